// QDOpTimeSequencer: a 16-stage sequencer that advances on its own. Every stage lasts its interval
// (the stage's value-array entry squared, times one second) divided by the rate input, plus 64
// samples; each stage start emits a 32-sample pulse on output 0, and output 1 carries the stage
// number. Inputs 1 and 2 bound the run of stages (see QDSequencerStage). The rate and the bounds are
// read from the first sample of a block, and only from routed inputs; unrouted ones give rate 1,
// start 0 and end 1 (stages 0..15).
#pragma once

#include "QDOperator.h"
#include "QDSequencerStage.h"

#include <cstdint>

namespace quendra {

class QDOpTimeSequencer : public QDOperator {
public:
    static constexpr int32_t kStageCount = QDSequencerStage::kStageCount;
    static constexpr int32_t kPulseSamples = 32;        // length of the pulse at a stage start
    static constexpr int32_t kMinimumStageSamples = 64; // added to every stage's length

    explicit QDOpTimeSequencer(QDRenderEngineAttributes* owner);
    QDOpTimeSequencer(QDRenderEngineAttributes* owner, const QDSmartPtr<QDRiffPacker>& chunk);
    QDOpTimeSequencer(const QDOpTimeSequencer& other) = default;
    ~QDOpTimeSequencer() override; // waits for a running render step

    QDOpTimeSequencer* clone() const override;
    const char* getClassName() const override;
    void reset() override; // stage and both countdowns back to 0
    uint32_t getClassId() const override;
    // Only resets: the active flag is not stored (the sequencer runs from its first render).
    void setActive(bool active) override;
    void* getAttributeBlock() override;
    int32_t getAttributeBlockSize() const override;
    QDSmartPtr<QDString> getPortName(int32_t kind, int32_t index) const override;
    const char* getDisplayName() const override;
    const char* getDescription() const override;
    // Block: 16 little-endian int16 interval codes; each is reduced to its remainder of division by
    // 32767 (so -32766..32766) and the stage lengths are computed at the owner's sample rate.
    void setAttributes(const void* block) override;
    void render(int32_t inputCount, const double* const* inputs, int32_t outputCount, double* const* outputs,
                int32_t sampleCount, const QDNodeExecDesc* execDesc) override;

    int32_t getParameterCount() const override;
    const char* getParameterName(int32_t index) const override;
    const char* getParameterDescription(int32_t index) const override;
    int32_t getParameterType(int32_t index) const override;
    int32_t getEnumerationOptionCount(int32_t index) const override;
    // The 16 interval fractions (code / 32767).
    int32_t getValueArrayParameter(int32_t index, const double** values) const override;
    // Code i = low 16 bits of trunc(values[i] x 32767) for the first min(count, 16) values.
    QDResult setValueArrayParameter(int32_t index, int32_t count, const double* values) override;

    int32_t getStage() const { return stage_; }
    int32_t getSamplesToNextStage() const { return samplesToNextStage_; }
    double getIntervalSamples(int32_t stageIndex) const { return intervalSamples_[stageIndex & (kStageCount - 1)]; }

private:
    // Reaches a stage boundary: starts the pulse, steps the stage, and sets the new stage's length.
    void startNextStage(double rate, double start, double end);

    int16_t intervalCodes_[kStageCount] = {};    // the attribute block
    double intervalFractions_[kStageCount] = {}; // code / 32767
    double intervalSamples_[kStageCount] = {};   // stage length before the rate: fraction^2 x sample rate
    int32_t stage_ = 0;
    int32_t samplesToNextStage_ = 0;
    int32_t pulseSamplesLeft_ = 0;
};

} // namespace quendra
