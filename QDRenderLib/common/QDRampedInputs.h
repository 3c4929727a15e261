// QDRampedInputs: the variable input set of the sum and product operators: the input count (1 to 16,
// their whole attribute block) and one control-value track per input, from which each input's gain
// ramps across a block. The two operators keep their own class ids, names and way of combining the
// inputs, and hand everything else about their inputs to this object.
#pragma once

#include "QDControlValueTrack.h"
#include "QDResult.h"
#include "QDSmartPtr.h"
#include "QDString.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace quendra {

class QDNodeExecDesc;
class QDOperator;

class QDRampedInputs {
public:
    static constexpr int32_t kMaxInputs = 16;
    static constexpr int32_t kBlockSize = 4; // one int32

    // Folds one input into the output under a gain ramp: (output, input, sample count, start gain,
    // end gain), as the ramped block operations of QDVectorizedFuncs do.
    using RampOperation = void (*)(double*, const double*, int32_t, double, double);

    // The attribute block: one little-endian int32, the input count.
    void* getBlock() { return &inputCount_; }
    int32_t getInputCount() const { return inputCount_; }
    const QDControlValueTrack& getTrack(int32_t input) const { return tracks_[static_cast<std::size_t>(input)]; }

    // Takes the count from `block` when one is given (it may be this object's own block), wraps it
    // into 1..16 and gives `op` that many inputs when its input count differs.
    void applyBlock(QDOperator& op, const void* block);
    // Inputs only, 1 to 16, and only a changed count: a count of 0 would be stored as 0 and read
    // back as 15.
    bool setPortCount(QDOperator& op, int32_t kind, int32_t count);
    static bool canAddPort(const QDOperator& op, int32_t kind);
    // Parameter 0 would set the count within `op`'s integer range of parameter 0; that range is empty.
    QDResult setCountParameter(QDOperator& op, int32_t index, int32_t value);
    // Input i below `op`'s input count: `inputText` followed by i formatted with "%d "; output 0:
    // `outputName`; anything else an empty pointer.
    static QDSmartPtr<QDString> getPortName(const QDOperator& op, int32_t kind, int32_t index, const char* inputText,
                                            const char* outputName);

    // Unbinds every track; on activation `bind`(track, i) then binds track i to the control value
    // mapped onto input i (the operator's own binding rule).
    template <typename Bind>
    void bindTracks(bool active, Bind&& bind)
    {
        for (int32_t i = 0; i < kMaxInputs; ++i) {
            QDControlValueTrack& track = tracks_[static_cast<std::size_t>(i)];
            track.source = nullptr;
            if (active)
                bind(track, i);
        }
    }
    void clearTrackValues();

    // Audio thread. Writes input 0 times its gain ramp into `out` (zeros when there is no input),
    // then folds every further input into `out` with `fold` under its own gain ramp. With `routes`
    // (the operator's execution record), an input after 0 that has no route there is left out and
    // its track stays where it is; without one every input takes part. Inputs past 16 are ignored.
    void combine(const QDOperator& op, int32_t count, const double* const* inputs, double* out, int32_t n,
                 RampOperation fold, const QDNodeExecDesc* routes);

private:
    std::array<QDControlValueTrack, kMaxInputs> tracks_;
    int32_t inputCount_ = 1;
};

} // namespace quendra
