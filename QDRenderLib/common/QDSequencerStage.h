// QDSequencerStage: the stage step shared by the time and value sequencers. Two bounds taken from
// inputs choose the run of stages: a low bound below the high one runs upwards and wraps to the low
// bound, one above it runs downwards and wraps to the low bound, equal bounds hold the stage.
#pragma once

#include "QDMath.h"

#include <cstdint>

namespace quendra {

struct QDSequencerStage {
    static constexpr int32_t kStageCount = 16;

    // A bound from an input value: trunc(value x factor), reduced to a stage 0..15. Non-negative
    // values give the remainder of division by 16; a negative one counts back from the last stage
    // (-1 is stage 15), so no input, offset or control value can select a stage outside the 16.
    // NaN and values beyond the 32-bit range give stage 0.
    static int32_t bound(double value, double factor)
    {
        const int32_t remainder = qdTruncToInt32(value * factor) % kStageCount;
        return remainder < 0 ? remainder + kStageCount : remainder;
    }

    // The next stage after `stage` (0..15) between `lo` and `hi` (both 0..15); the result is 0..15.
    static int32_t step(int32_t stage, int32_t lo, int32_t hi)
    {
        if (lo < hi) {
            ++stage;
            if (stage > hi)
                stage = lo;
        } else if (lo > hi) {
            --stage;
            if (stage < hi)
                stage = lo;
        }
        return stage;
    }
};

} // namespace quendra
