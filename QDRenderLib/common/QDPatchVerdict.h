// QDPatchVerdict: the judgement of the patch analysis over the blocks it renders offline. Per output
// channel it sums the samples (a strong constant offset), counts silent blocks and counts jumps
// between neighbouring samples; it also sums the block signatures into the child's score. A patch
// fails as soon as any channel's sum passes 4410 in magnitude or holds a jump, or every channel has
// been silent for ten blocks.
#pragma once

#include <cstdint>

namespace quendra {

class QDPatchVerdict {
public:
    static constexpr int32_t kBlockLength = 256;
    static constexpr int32_t kMaxChannels = 8;
    static constexpr double kOffsetLimit = 4410.0;
    static constexpr double kJumpSize = 0.1;
    static constexpr double kSilentPeak = 0.05;
    static constexpr int32_t kSilentZeroPairs = 255;
    static constexpr int32_t kSilentBlocks = 10;

    // `channels` output channels (at most kMaxChannels are judged).
    explicit QDPatchVerdict(int32_t channels);

    // Adds one rendered block of 256 samples of the channel.
    void addBlock(int32_t channel, const double* samples);
    // Whether the totals so far fail the patch.
    bool failed() const;
    int32_t getScore() const { return score_; }

    // The number of blocks between two yields of the processor for a throttle 0..10 (0: never).
    static int32_t yieldInterval(int32_t throttle);

private:
    int32_t channels_;
    int32_t score_ = 0;
    double sums_[kMaxChannels] = {};
    int32_t silentBlocks_[kMaxChannels] = {};
    int32_t jumps_[kMaxChannels] = {};
};

} // namespace quendra
