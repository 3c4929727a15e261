/*
 * Renders a triggered pulse block by block from a position counter that picks the rise, the fall
 * or the constant end level. A new pulse starts out finished, so process gives the end level until
 * trigger sets the position to 0. After each block, process publishes the last level as an
 * integer, and trigger takes its start level from there, so retriggering in mid-pulse continues
 * from that level.
 */
#include "QDExponentialPulse.h"
#include "QDMath.h"

#include <algorithm>
#include <cmath>

namespace quendra {

namespace {

constexpr double kSharedScale = 2147483647.0;
// Stands in for a fall power of 0, which would divide by zero in the exponent. The exponent
// becomes about 10000, so the pulse stays near its peak until just before the end of the fall.
constexpr double kZeroFallPower = qdSingle(0.0001f);

// The curve term of a segment, (fraction of the segment)^power, is at most 1 for a power of 0 or
// more; a negative power would take it (and the pulse) far beyond its levels, so it is limited to 1
// (a NaN term counts as 1 too). That makes a segment with a negative power a step.
inline double curveTerm(double term) { return term < 1.0 ? term : 1.0; }

} // namespace

QDExponentialPulse::QDExponentialPulse(int32_t riseLength, int32_t fallLength, double fallPower, double peakLevel,
                                       double endLevel, double startLevel, double risePower)
    : startLevel_(startLevel),
      lastOutput_(endLevel),
      riseLength_(riseLength),
      fallLength_(fallLength == 0 ? 1 : fallLength),
      totalLength_(static_cast<int64_t>(riseLength) + fallLength),
      peakLevel_(peakLevel),
      endLevel_(endLevel),
      risePower_(risePower),
      fallPower_(fallPower == 0.0 ? kZeroFallPower : fallPower)
{
    // With a rise of 100 and a fall of 0 the total is 100, but position 100 still belongs to the
    // rise and gives the peak. The counter must therefore reach 101 to give the end level.
    finishedPosition_ = std::max(totalLength_, static_cast<int64_t>(riseLength_) + 1);
    position_ = totalLength_;
    sharedLevel_.store(toSharedLevel(endLevel), std::memory_order_relaxed);
}

QDExponentialPulse::QDExponentialPulse(const QDExponentialPulse& other)
    : QDDspBase(other),
      startLevel_(other.startLevel_),
      riseLength_(other.riseLength_),
      fallLength_(other.fallLength_),
      totalLength_(other.totalLength_),
      finishedPosition_(other.finishedPosition_),
      peakLevel_(other.peakLevel_),
      endLevel_(other.endLevel_),
      risePower_(other.risePower_),
      fallPower_(other.fallPower_)
{
    // Sets the members left out above: the position, the last output and the shared level. It also
    // replaces the copied start level with the end level.
    reset();
}

// The limits are tested before the cast because converting NaN or an out-of-range double to an
// integer is undefined. Level 1.0 maps to INT32_MAX, and a level of 1.5 saturates there, so a
// retrigger from it starts at 1.0.
int32_t QDExponentialPulse::toSharedLevel(double level)
{
    const double scaled = level * kSharedScale;
    if (std::isnan(scaled))
        return 0;
    if (scaled >= kSharedScale)
        return INT32_MAX;
    if (scaled <= -2147483648.0)
        return INT32_MIN;
    return static_cast<int32_t>(scaled);
}

void QDExponentialPulse::reset()
{
    position_ = static_cast<int64_t>(riseLength_) + fallLength_;
    lastOutput_ = endLevel_;
    startLevel_ = endLevel_;
    sharedLevel_.store(toSharedLevel(endLevel_), std::memory_order_relaxed);
}

void QDExponentialPulse::setActive(bool /*active*/) { reset(); }

void QDExponentialPulse::trigger()
{
    position_ = 0;
    startLevel_ = sharedLevel_.load(std::memory_order_relaxed) / kSharedScale;
}

void QDExponentialPulse::process(double* output, int32_t count)
{
    if (count <= 0)
        return;
    const double endLevel = endLevel_;
    // Publishing the end level here makes the next trigger rise from it.
    if (position_ >= totalLength_) {
        for (int32_t i = 0; i < count; ++i)
            output[i] = endLevel;
        lastOutput_ = endLevel;
        sharedLevel_.store(toSharedLevel(endLevel), std::memory_order_relaxed);
        return;
    }

    const int64_t rise = riseLength_;
    const int64_t total = totalLength_;
    const int64_t finished = finishedPosition_;
    const double riseD = static_cast<double>(rise);
    const double fallD = fallLength_;
    const double riseSpan = peakLevel_ - startLevel_;
    const double fallSpan = peakLevel_ - endLevel;
    const double startLevel = startLevel_;
    const double risePower = risePower_;
    const double fallExponent = 1.0 / fallPower_;
    int64_t position = position_;
    for (int32_t i = 0; i < count; ++i) {
        // Counting before evaluating makes the first sample position 1, so a rise of 0 never
        // reaches the division by the rise length. With a rise of 4, power 1, start 0 and peak 1,
        // the samples are 0.25, 0.5, 0.75 and 1.
        if (position < finished)
            ++position;
        double v;
        if (position <= rise)
            v = curveTerm(std::pow(static_cast<double>(position) / riseD, risePower)) * riseSpan + startLevel;
        else if (position < total)
            v = (1.0 - curveTerm(std::pow(static_cast<double>(position - rise) / fallD, fallExponent))) * fallSpan
                + endLevel;
        else
            v = endLevel;
        output[i] = v;
    }
    position_ = position;
    lastOutput_ = output[count - 1];
    sharedLevel_.store(toSharedLevel(lastOutput_), std::memory_order_relaxed);
}

} // namespace quendra
