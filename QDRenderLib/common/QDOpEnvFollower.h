// QDOpEnvFollower: follows the positive amplitude envelope of its input: the output jumps up to each
// sample's magnitude and otherwise falls linearly by Decay Rate per second. The follower exists only
// while the operator is active; an inactive operator renders silence.
#pragma once

#include "QDEnvFollower.h"
#include "QDOperator.h"

#include <optional>

namespace quendra {

class QDOpEnvFollower : public QDOperator {
public:
    static constexpr double kDefaultDecayRate = 0.5; // value after the default constructor

    explicit QDOpEnvFollower(QDRenderEngineAttributes* owner);
    QDOpEnvFollower(QDRenderEngineAttributes* owner, const QDSmartPtr<QDRiffPacker>& chunk);
    QDOpEnvFollower(const QDOpEnvFollower& other) = default; // the copy owns its own follower, if any
    ~QDOpEnvFollower() override = default;

    QDOpEnvFollower* clone() const override;
    const char* getClassName() const override;
    void reset() override; // the followed level back to 0
    uint32_t getClassId() const override;
    // Activation starts a fresh follower at the owner's sample rate; deactivation removes it.
    void setActive(bool active) override;
    void* getAttributeBlock() override;
    int32_t getAttributeBlockSize() const override;
    QDSmartPtr<QDString> getPortName(int32_t kind, int32_t index) const override;
    const char* getDisplayName() const override;
    const char* getDescription() const override;
    // Block: one little-endian double, the decay per second, wrapped into [0.005, 10]. An active
    // follower takes the new decay at once and keeps its level.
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

    bool hasFollower() const { return follower_.has_value(); }

private:
    double decayRate_ = kDefaultDecayRate;  // the attribute block: decay per second
    std::optional<QDEnvFollower> follower_; // present only while active
};

} // namespace quendra
