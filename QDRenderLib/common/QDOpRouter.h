// QDOpRouter: sends its input signal to one of 16 outputs arranged as 4 rows of 4, chosen by two
// address inputs (row and column); every other output carries silence.
//
// The address is read once per block, and only while no crossfade runs: row = the two lowest bits
// of trunc(|address X| x gain / stride divisor), column likewise from address Y and the offset
// divisor. When the port changes, the signal crossfades linearly from the old output to the new one
// over the longest change time scaled by the "Interval Scalar" input (at least 1 % of it); the
// crossfade runs to its end, spread over as many blocks as it needs, before a new address is taken.
#pragma once

#include "QDOperator.h"

namespace quendra {

class QDOpRouter : public QDOperator {
public:
    static constexpr int32_t kOutputCount = 16;
    static constexpr int32_t kInputCount = 4;

    // The attribute block as stored (12 bytes, little-endian).
    struct Attributes {
        int32_t maxChangeTime; // longest crossfade in milliseconds, 10..10000
        int32_t strideCode;    // "Modulo Step Stride" to the fourth power x 2147483647
        int32_t offsetCode;    // "Modulo Step Offset" to the fourth power x 2147483647
    };
    static constexpr Attributes kDefaultAttributes = {100, 1, 1};

    explicit QDOpRouter(QDRenderEngineAttributes* owner);
    QDOpRouter(QDRenderEngineAttributes* owner, const QDSmartPtr<QDRiffPacker>& chunk);
    QDOpRouter(const QDOpRouter& other) = default;
    ~QDOpRouter() override = default;

    QDOpRouter* clone() const override;
    const char* getClassName() const override;
    void reset() override;
    uint32_t getClassId() const override;
    void setActive(bool active) override;
    void* getAttributeBlock() override;
    int32_t getAttributeBlockSize() const override;
    QDSmartPtr<QDString> getPortName(int32_t kind, int32_t index) const override;
    const char* getDisplayName() const override;
    const char* getDescription() const override;
    void setAttributes(const void* block) override;
    void render(int32_t inputCount, const double* const* inputs, int32_t outputCount, double* const* outputs,
                int32_t sampleCount, const QDNodeExecDesc* execDesc) override;

    int32_t getParameterCount() const override;
    const char* getParameterName(int32_t index) const override;
    const char* getParameterDescription(int32_t index) const override;
    int32_t getParameterType(int32_t index) const override;
    QDIRange getIntegerParameterRange(int32_t index) const override;
    QDFRange getRealParameterRange(int32_t index) const override;
    int32_t getEnumerationOptionCount(int32_t index) const override;
    int32_t getIntegerParameter(int32_t index) const override;
    double getRealParameter(int32_t index) const override;
    QDResult setIntegerParameter(int32_t index, int32_t value) override;
    QDResult setRealParameter(int32_t index, double value) override;
    bool isInputMappable(int32_t input) const override;

    int32_t getCurrentOutput() const { return currentOutput_; }
    int32_t getPreviousOutput() const { return previousOutput_; }
    int32_t getTransitionLeft() const { return transitionLeft_; }
    int32_t getMaxChangeSamples() const { return maxChangeSamples_; }
    double getStrideDivisor() const { return strideDivisor_; }
    double getOffsetDivisor() const { return offsetDivisor_; }

private:
    // The output port that the address inputs select.
    int32_t selectPort(const double* addressX, const double* addressY) const;

    Attributes attributes_ = kDefaultAttributes;
    int32_t maxChangeSamples_ = 0; // maxChangeTime in samples
    int32_t transitionLeft_ = 0;   // samples left of the crossfade in progress
    double fadeStep_ = 0.0;        // gain change per sample of the crossfade
    double fadeGain_ = 1.0;        // gain of the output being left
    int32_t currentOutput_ = 0;    // port receiving the signal
    int32_t previousOutput_ = 0;   // port the crossfade started from
    double strideDivisor_ = 0.5;   // 1 / (strideCode + 1)
    double offsetDivisor_ = 0.5;   // 1 / (offsetCode + 1)
};

} // namespace quendra
