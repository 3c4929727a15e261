// QDOpValueSequencer: a 16-stage sequencer that advances one stage on every rising edge of its
// trigger input (a sample at or above 0.5 after one below it) and outputs the stage's value from
// its value-array parameter, quantised by input 1 and glided towards by input 2 (output 0); output
// 1 carries the stage number. Inputs 3 and 4 bound the run of stages (see QDSequencerStage). Every
// input is read per sample.
#pragma once

#include "QDOperator.h"
#include "QDSequencerStage.h"

#include <cstdint>

namespace quendra {

class QDOpValueSequencer : public QDOperator {
public:
    static constexpr int32_t kStageCount = QDSequencerStage::kStageCount;

    // The attribute block as stored: 40 little-endian bytes.
    struct Attributes {
        uint8_t reserved[8];             // carried along unchanged, never read
        int16_t valueCodes[kStageCount]; // stage value x 32767
    };
    static_assert(sizeof(Attributes) == 40);

    explicit QDOpValueSequencer(QDRenderEngineAttributes* owner);
    QDOpValueSequencer(QDRenderEngineAttributes* owner, const QDSmartPtr<QDRiffPacker>& chunk);
    QDOpValueSequencer(const QDOpValueSequencer& other) = default;
    ~QDOpValueSequencer() override; // waits for a running render step

    QDOpValueSequencer* clone() const override;
    const char* getClassName() const override;
    void reset() override; // stage 0; trigger state and output stay
    uint32_t getClassId() const override;
    // Only resets: the active flag is not stored.
    void setActive(bool active) override;
    void* getAttributeBlock() override;
    int32_t getAttributeBlockSize() const override;
    QDSmartPtr<QDString> getPortName(int32_t kind, int32_t index) const override;
    const char* getDisplayName() const override;
    const char* getDescription() const override;
    // Codes are reduced to -32766..32766: the remainder of division by 32767, except that the
    // full-scale codes (32767, -32767, -32768) are held at the top or bottom code.
    void setAttributes(const void* block) override;
    void render(int32_t inputCount, const double* const* inputs, int32_t outputCount, double* const* outputs,
                int32_t sampleCount, const QDNodeExecDesc* execDesc) override;

    int32_t getParameterCount() const override;
    const char* getParameterName(int32_t index) const override;
    const char* getParameterDescription(int32_t index) const override;
    int32_t getParameterType(int32_t index) const override;
    int32_t getEnumerationOptionCount(int32_t index) const override;
    // The 16 stage values (code / 32767).
    int32_t getValueArrayParameter(int32_t index, const double** values) const override;
    // Code i = low 16 bits of trunc(values[i] x 32767) for the first min(count, 16) values.
    QDResult setValueArrayParameter(int32_t index, int32_t count, const double* values) override;

    int32_t getStage() const { return stage_; }
    double getTargetValue() const { return targetValue_; }
    double getOutputValue() const { return outputValue_; }

private:
    Attributes block_{};
    double stageValues_[kStageCount] = {}; // code / 32767
    bool triggerHigh_ = false;             // the trigger was at or above 0.5 at the previous sample
    int32_t stage_ = 0;
    double targetValue_ = 0.0; // quantised value of the current stage
    double outputValue_ = 0.0; // smoothed output of the previous sample
};

} // namespace quendra
