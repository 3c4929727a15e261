// QDOpGate: cross-fades sample by sample between Signal A and Signal B under the mix input. The mix
// input acts modulo 1 (its integer part is dropped); the one parameter chooses whether the equal mix
// sits at a mix value of 0 ("Balanced at zero") or of +-0.5 ("Balanced at Half"): Signal A's weight is
// (f + 1) / 2 or |f| for the fractional part f of the scaled mix value (sign kept). A mix value that
// is not finite counts as 0; a finite one beyond the 32-bit range still acts modulo 1.
#pragma once

#include "QDOperator.h"

namespace quendra {

class QDOpGate : public QDOperator {
public:
    static constexpr int32_t kBalancedAtZero = 1;
    static constexpr int32_t kBalancedAtHalf = 2;

    explicit QDOpGate(QDRenderEngineAttributes* owner);
    QDOpGate(QDRenderEngineAttributes* owner, const QDSmartPtr<QDRiffPacker>& chunk);
    QDOpGate(const QDOpGate& other) = default;
    ~QDOpGate() override;

    QDOpGate* clone() const override;
    const char* getClassName() const override;
    void reset() override;
    uint32_t getClassId() const override;
    void setActive(bool active) override;
    void* getAttributeBlock() override;
    int32_t getAttributeBlockSize() const override;
    QDSmartPtr<QDString> getPortName(int32_t kind, int32_t index) const override;
    const char* getDisplayName() const override;
    const char* getDescription() const override;
    // Block: one little-endian int32, the mix mode code, wrapped into 1..2. Null changes nothing.
    void setAttributes(const void* block) override;
    void render(int32_t inputCount, const double* const* inputs, int32_t outputCount, double* const* outputs,
                int32_t sampleCount, const QDNodeExecDesc* execDesc) override;

    int32_t getParameterCount() const override;
    const char* getParameterName(int32_t index) const override;
    const char* getParameterDescription(int32_t index) const override;
    int32_t getParameterType(int32_t index) const override;
    int32_t getEnumerationOptionCount(int32_t index) const override;
    int64_t getEnumerationOptionCode(int32_t index, int32_t option) const override;
    const char* getEnumerationOptionName(int32_t index, int32_t option) const override;
    int32_t getIntegerParameter(int32_t index) const override;
    int32_t getEnumerationParameter(int32_t index) const override;
    QDResult setEnumerationParameter(int32_t index, int32_t option) override;
    QDResult setBooleanParameter(int32_t index, bool value) override;
    bool isInputMappable(int32_t input) const override;

private:
    int32_t mixModeCode_ = kBalancedAtZero; // the attribute block
};

} // namespace quendra
