// QDOscillator: table-lookup oscillator without interpolation. It reads one QDWaveforms table at
// a rate given per sample by a frequency input in Hz (scaled by a ramp), the primitive behind the
// oscillator operator.
#pragma once

#include <cstdint>

#include "QDDspBase.h"

namespace quendra {

class QDOscillator : public QDDspBase {
public:
    explicit QDOscillator(int32_t waveformType);
    QDOscillator(const QDOscillator&) = default;
    ~QDOscillator() override = default;

    QDOscillator* clone() const override { return new QDOscillator(*this); }
    const char* getClassName() const override { return "QDOscillator"; }
    // Position = table length * phase.
    void reset() override;

    // With a false flag only the flag is stored. Otherwise binds the table of the waveform type and
    // sets the step factor to table length / sample rate. The position is kept, except when the
    // table is bound for the first time: then it starts at the phase.
    virtual void prepare(bool active, double sampleRate);
    // Renders count samples: each output is the table entry at the current position, then the
    // position advances by frequency input[i] * scale (or by scale alone without an input) Hz,
    // the scale ramping linearly from startScale towards endScale. A zero or non-finite frequency
    // runs at 0.1 Hz for that sample; a negative one reflects the position at 0. Without a bound
    // table (before prepare) the output is silence. A constant frequency under a constant scale is
    // read once for the block, and the position is then tested against the table end only where a
    // run of steps could reach it.
    virtual void process(double* output, const double* frequencyInput, int32_t count, double startScale,
                         double endScale);
    // At most this many oscillators run as one group.
    static constexpr int32_t kMaxGroup = 4;
    // Several oscillators' blocks (up to kMaxGroup; oscillator v reads frequencyInputs[v] under the
    // scale ramp startScales[v] to endScales[v] and writes outputs[v]) in one loop, each writing what
    // its own `process` would. Those at a constant frequency interleave their position steps, each of
    // which waits on the one before; the others run their own `process`.
    static void processGroup(QDOscillator* const* oscillators, double* const* outputs,
                             const double* const* frequencyInputs, const double* startScales, const double* endScales,
                             int32_t oscillatorCount, int32_t count);
    // Wraps the phase (fraction of a period) into [0, 0.99] and resets the position to it.
    virtual void setPhase(double phase);

private:
    // The stored position, folded into the table when a phase set before the table was bound left it
    // outside.
    double startPosition() const;
    // True, with the step per sample, when the block can run at one constant increment: fast paths on,
    // a bound table, a constant scale and a constant (or no) frequency input, and a step that is not
    // negative.
    bool constantIncrement(const double* frequencyInput, int32_t count, double startScale, double endScale,
                           double* increment) const;
    template <int N>
    static void runGroup(QDOscillator* const* oscillators, double* const* outputs, const double* increments,
                         int32_t count);
    // How many of the next `left` samples, from `position`, certainly stay below the table end.
    int32_t safeRun(double position, double increment, int32_t left) const;

    const double* table_ = nullptr; // owned by QDWaveforms
    int32_t waveformType_;
    double position_ = 0.0; // read position in table samples, [0, tableLength)
    double phase_ = 0.0;
    int32_t tableLength_ = 0;
    double sampleRate_ = 0.0;
    double stepFactor_ = 1.0; // table samples per Hz per sample
};

} // namespace quendra
