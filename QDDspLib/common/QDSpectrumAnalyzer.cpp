/*
 * Keeps one shared analyser and finds the strongest bin of a spectrum. getInstance answers from
 * the cached pointer when it is set; otherwise it takes the lock, fills the holder if needed and
 * publishes the pointer. release undoes both under the same lock, so creation and removal cannot
 * interleave.
 */
#include "QDSpectrumAnalyzer.h"

#include <atomic>
#include <mutex>

#include "QDSmartPtr.h"

namespace quendra {

namespace {

std::mutex& instanceLock()
{
    static std::mutex lock;
    return lock;
}

QDSmartPtr<QDSpectrumAnalyzer>& instanceHolder()
{
    static QDSmartPtr<QDSpectrumAnalyzer> holder;
    return holder;
}

// Lets callers after the first reach the analyser without taking the lock.
std::atomic<QDSpectrumAnalyzer*> gCachedInstance{nullptr};

} // namespace

QDSpectrumAnalyzer* QDSpectrumAnalyzer::getInstance()
{
    if (QDSpectrumAnalyzer* cached = gCachedInstance.load(std::memory_order_acquire))
        return cached;
    std::lock_guard<std::mutex> guard(instanceLock());
    QDSmartPtr<QDSpectrumAnalyzer>& holder = instanceHolder();
    // Two threads can both miss the cache; the second to get the lock finds the holder filled and
    // creates nothing.
    if (holder.isEmpty())
        holder.reset(new QDSpectrumAnalyzer());
    gCachedInstance.store(holder.get(), std::memory_order_release);
    return holder.get();
}

void QDSpectrumAnalyzer::release()
{
    std::lock_guard<std::mutex> guard(instanceLock());
    // Cleared first, so that new callers go to the lock instead of picking up the pointer being
    // given up.
    gCachedInstance.store(nullptr, std::memory_order_release);
    instanceHolder().release();
}

int32_t QDSpectrumAnalyzer::findPeakBin(const double* spectrum, int32_t countOfDoubles) const
{
    if (spectrum == nullptr)
        return -1;
    int32_t best = -1;
    double bestPower = 0.0;
    for (int32_t k = 0; k < countOfDoubles / 2; ++k) {
        const double re = spectrum[2 * k];
        const double im = spectrum[2 * k + 1];
        const double power = re * re + im * im;
        // Bins (0, 0), (3, 4), (4, 3) have powers 0, 25, 25 and give 1. A NaN power fails the
        // comparison and is passed over.
        if (power > bestPower) {
            bestPower = power;
            best = k;
        }
    }
    return best;
}

} // namespace quendra
