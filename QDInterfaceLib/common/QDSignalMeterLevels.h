// The levels of a signal meter: the loudest level pushed since the last paint, the held peak and the
// dirty flag. Pushes come from any thread (the audio thread, once per block); the meter's timer and
// paint read and reset them on the message thread. No JUCE, so it can be exercised under
// ThreadSanitizer.
//
// No lock is taken: each level is an atomic 64-bit real and the flag an atomic bool, each written
// whole; a push that meets a paint or a decay can only make one frame show a slightly stale level.
#pragma once

#include <atomic>

namespace quendra {

class QDSignalMeterLevels {
public:
    // Highest level a meter shows; pushes above it are shown at it.
    static constexpr double kMaximumLevel = 1.2;

    // Any thread. NaN is ignored (false). Otherwise the level is limited to 0 .. 1.2 and, when its
    // magnitude exceeds the current (or the held) level, replaces it and marks the meter dirty.
    // Answers whether a level changed.
    bool push(double level);

    double getCurrentLevel() const { return current_.load(std::memory_order_relaxed); }
    double getPeakHoldLevel() const { return peakHold_.load(std::memory_order_relaxed); }
    bool isDirty() const { return dirty_.load(std::memory_order_relaxed); }

    // Message thread. Multiplies the held level by the decay and answers the level before.
    double decayPeakHold(double decay);
    // Message thread, after a paint: the current level restarts at 0 and the meter is clean.
    void markPainted();

private:
    std::atomic<double> current_{0.0};
    std::atomic<double> peakHold_{0.0};
    std::atomic<bool> dirty_{false};
};

} // namespace quendra
