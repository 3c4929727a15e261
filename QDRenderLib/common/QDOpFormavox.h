// QDOpFormavox: a vocal (formant) filter, the "Sound Color" operator. A source signal, either the
// signal routed into input 0 or a glottal pulse made by the operator itself (its frequency in Hz is
// input 5, with optional breath noise), runs through four band-pass filters, one per formant, in
// series or in parallel (f0 - f1 + f2 - f3). Inputs 1 and 2 (X, Y) pick a vowel from a 32 x 32 map;
// its four formant frequencies, pulled towards the middle of the first two by the reduction input
// (4) and scaled by the formant shift (input 5, factor 0.5..8.5), tune the filters, which glide to
// new frequencies at a speed set by the articulation input (3). A slow "quaver" modulates each
// filter. The output is scaled so that its power follows the source's, the gain measured on one
// block being applied, ramped, on the next.
//
// Inputs 1 to 5 are read once per block, from their first sample. Filter frequencies, glide and
// quaver are set only when their inputs change. Blocks hold at most 256 samples (the work buffers'
// size); samples past 256 are written as silence.
#pragma once

#include "QDBiquadFilter.h"
#include "QDControlValueTrack.h"
#include "QDNoiseGenerator.h"
#include "QDOperator.h"
#include "QDPowerFollower.h"
#include "QDPulseWidthMod.h"

#include <cstdint>
#include <memory>

namespace quendra {

class QDOpFormavox : public QDOperator {
public:
    static constexpr int32_t kFormantCount = 4;
    static constexpr int32_t kVowelCount = 12;
    static constexpr int32_t kMaxBlockSamples = 256;
    static constexpr int32_t kSeries = 1;
    static constexpr int32_t kParallel = 2;

    // The attribute block as stored: four little-endian 32-bit words.
    struct Attributes {
        int32_t filterTopology;   // 1 Series, 2 Parallel
        uint32_t quaverDepthCode; // quaver depth x 32767
        uint32_t quaverRateCode;  // quaver rate / 16 x 32767
        uint32_t breathinessCode; // breathiness x 32767
    };
    static_assert(sizeof(Attributes) == 16);

    explicit QDOpFormavox(QDRenderEngineAttributes* owner);
    QDOpFormavox(QDRenderEngineAttributes* owner, const QDSmartPtr<QDRiffPacker>& chunk);
    QDOpFormavox(const QDOpFormavox& other); // inactive: builds its own working state when activated
    ~QDOpFormavox() override;

    QDOpFormavox* clone() const override;
    const char* getClassName() const override;
    void reset() override;
    uint32_t getClassId() const override;
    // Activation builds the filters (tuned to vowel 6), the pulse and noise generators, the work
    // buffers and the gain memory; deactivation frees them (render is then silent).
    void setActive(bool active) override;
    void* getAttributeBlock() override;
    int32_t getAttributeBlockSize() const override;
    QDSmartPtr<QDString> getPortName(int32_t kind, int32_t index) const override;
    const char* getDisplayName() const override;
    const char* getDescription() const override;
    // Null changes nothing. The topology is wrapped into 1..2; the codes are taken as they are.
    void setAttributes(const void* block) override;
    void render(int32_t inputCount, const double* const* inputs, int32_t outputCount, double* const* outputs,
                int32_t sampleCount, const QDNodeExecDesc* execDesc) override;
    bool drawsOnSharedState() const override { return true; } // the process-wide random generator

    int32_t getParameterCount() const override;
    const char* getParameterName(int32_t index) const override;
    const char* getParameterDescription(int32_t index) const override;
    int32_t getParameterType(int32_t index) const override;
    QDFRange getRealParameterRange(int32_t index) const override;
    int32_t getEnumerationOptionCount(int32_t index) const override;
    int64_t getEnumerationOptionCode(int32_t index, int32_t option) const override;
    const char* getEnumerationOptionName(int32_t index, int32_t option) const override;
    int32_t getIntegerParameter(int32_t index) const override;
    double getRealParameter(int32_t index) const override;
    int32_t getEnumerationParameter(int32_t index) const override;
    // Refuses (QD_REJECTED) an index outside 1..3 and a value outside [minimum, minimum + span).
    QDResult setRealParameter(int32_t index, double value) override;
    QDResult setEnumerationParameter(int32_t index, int32_t option) override;
    QDResult setBooleanParameter(int32_t index, bool value) override; // accepted, changes nothing
    bool isInputMappable(int32_t input) const override;               // articulation (3) and reduction (4)

    // The vowel map entry for X and Y: row trunc(y x 31.999) & 31, column trunc(x x 31.999) & 31.
    static int32_t lookupVowel(double x, double y);
    // Formant `formant` (0..3) of vowel `vowel` (0..11), in Hz.
    static double vowelFormant(int32_t vowel, int32_t formant);

    const QDBiquadFilter* getFormantFilter(int32_t index) const
    {
        return index >= 0 && index < kFormantCount ? formantFilters_[index].get() : nullptr;
    }
    int32_t getLastVowel() const { return lastVowel_; }

private:
    void restartQuaver(int32_t filter);
    void freeWorkingState();

    Attributes block_{kSeries, 0, 0, 0};
    int32_t lastVowel_ = 6;
    double lastFormantShift_ = 0.5;
    double lastArticulation_ = 0.0; // 1 / sample rate until the first articulation arrives
    double lastReduction_ = 1.0;
    std::unique_ptr<QDBiquadFilter> formantFilters_[kFormantCount];
    std::unique_ptr<QDPulseWidthMod> glottalPulse_;
    std::unique_ptr<double[]> scratchBuffer_; // kMaxBlockSamples
    std::unique_ptr<double[]> sourceBuffer_;  // kMaxBlockSamples
    std::unique_ptr<QDPowerFollower> gainMemory_;
    double quaverDepth_ = 0.0;
    double quaverRate_ = 0.0;
    double breathiness_ = 0.0;
    std::unique_ptr<QDNoiseGenerator> breathNoise_;
    double quaverSteps_[kFormantCount] = {}; // per-block phase step of each filter's quaver sweep
    const double* quaverTable_ = nullptr;    // the shared sine table, not owned
    int32_t quaverTableLength_ = 0;
    double quaverPhases_[kFormantCount] = {}; // position of each sweep in quaverTable
    QDControlValueTrack shiftControlLink_;    // the control value mapped onto input 5
};

} // namespace quendra
