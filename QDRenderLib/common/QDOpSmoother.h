// QDOpSmoother: a one-pole low-pass smoother whose amount comes from the "Smoothing Factor" input once
// per block. The factor f is read centred at zero (-1..1 maps to 0..1) or at a half (0..1 as it is),
// limited to [0, 0.9999], and sets the coefficient (1 - f)^5: 0 passes the input unchanged, values
// near the top hold the output almost still. The smoothing stage exists only while the operator is
// active; an inactive operator renders silence.
#pragma once

#include "QDOperator.h"
#include "QDSignalSmoother.h"

#include <cstdint>
#include <optional>

namespace quendra {

class QDOpSmoother : public QDOperator {
public:
    static constexpr int32_t kCenterAtZero = 1;
    static constexpr int32_t kCenterAtHalf = 2;

    explicit QDOpSmoother(QDRenderEngineAttributes* owner);
    QDOpSmoother(QDRenderEngineAttributes* owner, const QDSmartPtr<QDRiffPacker>& chunk);
    QDOpSmoother(const QDOpSmoother& other) = default; // the copy owns its own smoother, if any
    ~QDOpSmoother() override;

    QDOpSmoother* clone() const override;
    const char* getClassName() const override;
    void reset() override; // smoothed value back to 0
    uint32_t getClassId() const override;
    // Activation starts a fresh smoother (value 0); deactivation removes it.
    void setActive(bool active) override;
    void* getAttributeBlock() override;
    int32_t getAttributeBlockSize() const override;
    QDSmartPtr<QDString> getPortName(int32_t kind, int32_t index) const override;
    const char* getDisplayName() const override;
    const char* getDescription() const override;
    // Block: one little-endian int32, the centre mode, wrapped into 1..2. Null changes nothing.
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

    bool hasSmoother() const { return smoother_.has_value(); }

private:
    int32_t centerMode_ = kCenterAtHalf;       // the attribute block
    std::optional<QDSignalSmoother> smoother_; // present only while active
};

} // namespace quendra
