// QDOpConstantPcm: a source without inputs whose one output holds a constant value in every sample,
// for example a fixed control signal feeding another operator's control input.
#pragma once

#include "QDHeldBlocks.h"
#include "QDOperator.h"

namespace quendra {

class QDOpConstantPcm : public QDOperator {
public:
    explicit QDOpConstantPcm(QDRenderEngineAttributes* owner);
    QDOpConstantPcm(QDRenderEngineAttributes* owner, const QDSmartPtr<QDRiffPacker>& chunk);
    QDOpConstantPcm(const QDOpConstantPcm& other) = default;
    ~QDOpConstantPcm() override = default;

    QDOpConstantPcm* clone() const override;
    const char* getClassName() const override;
    void reset() override;
    uint32_t getClassId() const override;
    void setActive(bool active) override;
    void* getAttributeBlock() override;
    int32_t getAttributeBlockSize() const override;
    QDSmartPtr<QDString> getPortName(int32_t kind, int32_t index) const override;
    const char* getDisplayName() const override;
    const char* getDescription() const override;
    // Block: one little-endian double, the value; wrapped into [0, 32768].
    void setAttributes(const void* block) override;
    void render(int32_t inputCount, const double* const* inputs, int32_t outputCount, double* const* outputs,
                int32_t sampleCount, const QDNodeExecDesc* execDesc) override;

    int32_t getParameterCount() const override;
    const char* getParameterName(int32_t index) const override;
    const char* getParameterDescription(int32_t index) const override;
    int32_t getParameterType(int32_t index) const override;
    QDIRange getIntegerParameterRange(int32_t index) const override;
    QDFRange getRealParameterRange(int32_t index) const override;
    bool hasRealParameterDefault(int32_t index) const override;
    double getRealParameterDefault(int32_t index) const override;
    int32_t getEnumerationOptionCount(int32_t index) const override;
    double getRealParameter(int32_t index) const override;
    QDResult setRealParameter(int32_t index, double value) override;

    static constexpr double kDefaultValue = 1.0; // value after the default constructor

private:
    double constantValue_ = kDefaultValue; // the attribute block: the value output
    QDHeldBlocks held_;                    // output blocks that already hold the value
};

} // namespace quendra
