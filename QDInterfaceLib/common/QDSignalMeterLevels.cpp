/*
 * Keeps a meter's current and held levels up to date through pushes, decay and paints, using
 * independent relaxed atomics.
 */
#include "QDSignalMeterLevels.h"

#include <cmath>

namespace quendra {

bool QDSignalMeterLevels::push(double level)
{
    if (std::isnan(level))
        return false;
    // The stored level is limited but the comparison uses the raw magnitude, so a push of 2.0
    // stores 1.2 and a second 2.0 still counts as a change.
    const double limited = level < 0.0 ? 0.0 : (level > kMaximumLevel ? kMaximumLevel : level);
    const double magnitude = std::fabs(level);
    bool changed = false;
    if (magnitude > current_.load(std::memory_order_relaxed)) {
        current_.store(limited, std::memory_order_relaxed);
        changed = true;
    }
    if (magnitude > peakHold_.load(std::memory_order_relaxed)) {
        peakHold_.store(limited, std::memory_order_relaxed);
        changed = true;
    }
    if (changed)
        dirty_.store(true, std::memory_order_relaxed);
    return changed;
}

double QDSignalMeterLevels::decayPeakHold(double decay)
{
    const double before = peakHold_.load(std::memory_order_relaxed);
    peakHold_.store(before * decay, std::memory_order_relaxed);
    return before;
}

// The held peak is left alone, so it outlives the paint and falls only through decayPeakHold.
void QDSignalMeterLevels::markPainted()
{
    dirty_.store(false, std::memory_order_relaxed);
    current_.store(0.0, std::memory_order_relaxed);
}

} // namespace quendra
