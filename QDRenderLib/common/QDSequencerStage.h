// QDSequencerStage: what the time and value sequencers share: the stage step, their one parameter
// (the 16 stage entries as a value array) and the silence of a short render call. Two bounds taken
// from inputs choose the run of stages: a low bound below the high one runs upwards and wraps to the
// low bound, one above it runs downwards and wraps to the low bound, equal bounds hold the stage.
#pragma once

#include "QDMath.h"
#include "QDOperator.h"

#include <algorithm>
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

    // The one parameter: index 0, the 16 stage entries.
    static constexpr int32_t kArrayParameter = 0;

    static int32_t parameterType(int32_t index)
    {
        return index == kArrayParameter ? QD_PARAMETER_VALUE_ARRAY : QD_PARAMETER_NONE;
    }

    // `text` (the parameter's name or description) for index 0, null for any other index.
    static const char* parameterText(int32_t index, const char* text)
    {
        return index == kArrayParameter ? text : nullptr;
    }

    // Points *values (when given) at the 16 entries and answers 16; any other index answers 0 and
    // leaves *values untouched.
    static int32_t getArray(int32_t index, const double* entries, const double** values)
    {
        if (index != kArrayParameter)
            return 0;
        if (values != nullptr)
            *values = entries;
        return kStageCount;
    }

    // Code i = low 16 bits of trunc(values[i] x 32767) for the first min(count, 16) values. Another
    // index, or a positive count without values, is refused (QD_REJECTED) and writes nothing.
    static QDResult setArrayCodes(int32_t index, int32_t count, const double* values, int16_t* codes)
    {
        if (index != kArrayParameter || (count > 0 && values == nullptr))
            return QD_REJECTED;
        const int32_t n = std::min(count, kStageCount);
        for (int32_t i = 0; i < n; ++i)
            codes[i] = static_cast<int16_t>(static_cast<uint16_t>(qdTruncToInt64(values[i] * 32767.0)));
        return QD_OK;
    }

    // A render call with no samples or fewer ports than the sequencer has renders silence: every
    // output block given is zeroed and the answer is true. A full call is left alone (false).
    static bool silenceShortCall(int32_t inputCount, int32_t portInputs, int32_t outputCount, int32_t portOutputs,
                                 double* const* outputs, int32_t sampleCount)
    {
        if (sampleCount > 0 && outputCount >= portOutputs && inputCount >= portInputs)
            return false;
        for (int32_t k = 0; k < outputCount && sampleCount > 0; ++k)
            std::fill(outputs[k], outputs[k] + sampleCount, 0.0);
        return true;
    }
};

} // namespace quendra
