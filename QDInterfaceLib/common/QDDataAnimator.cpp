/*
 * Drives a live view from a timer: each tick borrows the arrived bytes from the feed, hands them
 * to pushData and then gives them back. The feed is started before the timer and stopped after it,
 * so ticks run only on a started feed.
 */
#include "QDDataAnimator.h"

#include <cmath>

namespace quendra {

QDDataAnimator::QDDataAnimator(int32_t intervalMs)
    : interval_(intervalMs), feed_(QDDataAnimatorFeed::capacityForInterval(intervalMs))
{
    setInterceptsMouseClicks(false, true);
}

QDDataAnimator::~QDDataAnimator()
{
    // Named with its class because the derived part is already destroyed here.
    QDDataAnimator::setBufferSize(false);
    stopTimer();
}

void QDDataAnimator::setBufferSize(bool allocate)
{
    setRunning(false);
    feed_.setBufferSize(allocate);
}

void QDDataAnimator::setRunning(bool run)
{
    if (run) {
        feed_.setRunning(true);
        startTimer(interval_);
    } else {
        stopTimer();
        feed_.setRunning(false);
    }
}

void QDDataAnimator::timerCallback()
{
    int32_t bytes = 0;
    const double* samples = feed_.beginRead(bytes);
    pushData(samples, static_cast<uint32_t>(bytes));
    feed_.finishRead(bytes);
}

int32_t QDDataAnimator::findRisingZeroCrossing(const double* x, int32_t n)
{
    // The samples -1, 0, 2 give k = 2, as 0 still counts as below.
    for (int32_t k = 1; k < n; ++k)
        if (x[k - 1] <= 0.0 && x[k] > 0.0)
            return k;
    return n;
}

float QDDataAnimator::toCoordinate(double value)
{
    constexpr double limit = 100000.0;
    if (std::isnan(value))
        return static_cast<float>(value);
    return static_cast<float>(value < -limit ? -limit : (value > limit ? limit : value));
}

} // namespace quendra
