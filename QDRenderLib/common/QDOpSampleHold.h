// QDOpSampleHold: captures its signal input at each rising edge of the trigger input (crossing up to
// 0.5) and holds it; the output moves toward the held value by a fixed 10 % of the remaining
// distance per sample, so steps come out damped.
#pragma once

#include "QDOperator.h"
#include "QDMath.h"

namespace quendra {

class QDOpSampleHold : public QDOperator {
public:
    static constexpr double kDamping = qdSingle(0.1f); // fraction of the distance per sample
    static constexpr double kTriggerLevel = 0.5;

    explicit QDOpSampleHold(QDRenderEngineAttributes* owner);
    QDOpSampleHold(QDRenderEngineAttributes* owner, const QDSmartPtr<QDRiffPacker>& chunk);
    QDOpSampleHold(const QDOpSampleHold& other) = default;
    ~QDOpSampleHold() override; // waits for a running render step

    QDOpSampleHold* clone() const override;
    const char* getClassName() const override;
    void reset() override; // trigger, captured value and output back to 0
    uint32_t getClassId() const override;
    // Only resets: the stored active and voice-released flags are left as they are.
    void setActive(bool active) override;
    void* getAttributeBlock() override;
    int32_t getAttributeBlockSize() const override;
    QDSmartPtr<QDString> getPortName(int32_t kind, int32_t index) const override;
    const char* getDisplayName() const override;
    const char* getDescription() const override;
    // Block: one little-endian int32, the damping type; stored and restored, not used by render.
    void setAttributes(const void* block) override;
    void render(int32_t inputCount, const double* const* inputs, int32_t outputCount, double* const* outputs,
                int32_t sampleCount, const QDNodeExecDesc* execDesc) override;

    // No parameter is offered (the count is 0), but index 0 still names the damping type.
    const char* getParameterName(int32_t index) const override;
    const char* getParameterDescription(int32_t index) const override;
    int32_t getParameterType(int32_t index) const override;
    int32_t getEnumerationOptionCount(int32_t index) const override;
    int32_t getValueArrayParameter(int32_t index, const double** values) const override;
    QDResult setValueArrayParameter(int32_t index, int32_t count, const double* values) override;

    int32_t getDampingType() const { return dampingType_; }
    double getCapturedValue() const { return capturedValue_; }

private:
    int32_t dampingType_ = 0;    // the attribute block
    int32_t triggerState_ = 0;   // the trigger was at or above 0.5 at the previous sample
    double capturedValue_ = 0.0; // input sample taken at the last rising trigger
    double heldOutput_ = 0.0;    // output of the previous sample
};

} // namespace quendra
