// QDFastPaths: the process-wide switch of the block fast paths. Primitives, operators and voices take
// a fast path when their state for the whole block allows it (a smoother that has settled on its
// input, a compressor that does not engage, a constant frequency, an unrouted input...), decided once
// before the sample loop. Every fast path writes the samples the general path would write, so the
// switch exists only to check them against each other: tests and diagnostics turn it off to run the
// general paths alone. On by default; read once per block, from any thread.
#pragma once

#include <atomic>

namespace quendra {

class QDFastPaths {
public:
    static bool isEnabled() { return enabled_.load(std::memory_order_relaxed); }
    static void setEnabled(bool enabled) { enabled_.store(enabled, std::memory_order_relaxed); }

private:
    inline static std::atomic<bool> enabled_{true};
};

} // namespace quendra
