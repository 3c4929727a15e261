/*
 * Accumulates per-channel sums, silent-block counts and jump counts block by block, and turns the
 * totals into a pass or fail. Calls for one channel must come in block order only as far as the
 * caller needs; the totals themselves don't depend on it.
 */
#include "QDPatchVerdict.h"

#include "QDPcmAnalyzer.h"

#include <algorithm>
#include <cmath>

namespace quendra {

QDPatchVerdict::QDPatchVerdict(int32_t channels) : channels_(std::clamp(channels, 0, kMaxChannels)) {}

void QDPatchVerdict::addBlock(int32_t channel, const double* samples)
{
    if (channel < 0 || channel >= channels_ || samples == nullptr)
        return;
    score_ += QDPcmAnalyzer::blockSignature(samples);
    double sum = 0.0;
    double peak = 0.0;
    int32_t zeroPairs = 0;
    int32_t jumps = 0;
    for (int32_t i = 0; i < kBlockLength; ++i) {
        sum += samples[i];
        peak = std::max(peak, std::fabs(samples[i]));
    }
    for (int32_t i = 0; i + 1 < kBlockLength; ++i) {
        zeroPairs += samples[i] == 0.0 && samples[i + 1] == 0.0 ? 1 : 0;
        jumps += std::fabs(samples[i + 1] - samples[i]) >= kJumpSize ? 1 : 0;
    }
    sums_[channel] += sum;
    // Silent blocks are totalled, not counted in a row: a loud block in between doesn't reset the
    // count.
    if (zeroPairs >= kSilentZeroPairs || peak < kSilentPeak)
        ++silentBlocks_[channel];
    jumps_[channel] += jumps;
}

bool QDPatchVerdict::failed() const
{
    bool allSilent = channels_ > 0;
    for (int32_t c = 0; c < channels_; ++c) {
        if (std::fabs(sums_[c]) > kOffsetLimit || jumps_[c] > 0)
            return true;
        allSilent = allSilent && silentBlocks_[c] >= kSilentBlocks;
    }
    return allSilent;
}

int32_t QDPatchVerdict::yieldInterval(int32_t throttle)
{
    // Throttle 10 gives 0, 6 gives 4, 5 gives 1 << 3 = 8 and 0 gives 1 << 8 = 256.
    int32_t h = 10 - std::clamp(throttle, 0, 10);
    if (h >= 5)
        h = 1 << (h - 2);
    return h;
}

} // namespace quendra
