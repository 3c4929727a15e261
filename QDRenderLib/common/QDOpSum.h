// QDOpSum: mixes 1 to 16 inputs into one output, each input scaled by its scale factor and by the
// control value mapped onto it (ramped across the block). A block-rate limiter then holds the mix's
// RMS level at or below 32768, spreading each change of its gain over one block.
#pragma once

#include "QDOperator.h"
#include "QDRampedInputs.h"

#include <cstdint>

namespace quendra {

class QDOpSum : public QDOperator {
public:
    static constexpr int32_t kMaxInputs = QDRampedInputs::kMaxInputs;
    static constexpr double kMaxRmsLevel = 32768.0;

    explicit QDOpSum(QDRenderEngineAttributes* owner);
    QDOpSum(QDRenderEngineAttributes* owner, const QDSmartPtr<QDRiffPacker>& chunk);
    QDOpSum(const QDOpSum& other) = default; // the copy owns its own tracks
    ~QDOpSum() override = default;

    QDOpSum* clone() const override;
    const char* getClassName() const override;
    void reset() override; // track values to 0, limiter gain to 1
    uint32_t getClassId() const override;
    // Activation binds track i to input i's control value; deactivation unbinds every track.
    void setActive(bool active) override;
    void* getAttributeBlock() override;
    int32_t getAttributeBlockSize() const override;
    QDSmartPtr<QDString> getPortName(int32_t kind, int32_t index) const override;
    // Inputs only, 1 to 16.
    bool setPortCount(int32_t kind, int32_t count) override;
    const char* getDisplayName() const override;
    const char* getDescription() const override;
    // Block: one little-endian int32, the input count, wrapped into 1..16.
    void setAttributes(const void* block) override;
    void render(int32_t inputCount, const double* const* inputs, int32_t outputCount, double* const* outputs,
                int32_t sampleCount, const QDNodeExecDesc* execDesc) override;

    bool canAddPort(int32_t kind) const override;
    int32_t getEnumerationOptionCount(int32_t index) const override;
    QDResult setIntegerParameter(int32_t index, int32_t value) override; // the range is empty: always 17
    bool isInputMappable(int32_t input) const override;

    double getLimiterGain() const { return limiterGain_; }
    const QDControlValueTrack& getInputTrack(int32_t input) const { return rampedInputs_.getTrack(input); }

private:
    double limiterGain_ = 1.0;    // the limiter's gain at the end of the previous block
    QDRampedInputs rampedInputs_; // the input count (the attribute block) and the tracks
};

} // namespace quendra
