// QDOpExponential: an exponential attack-decay envelope, restarted whenever the trigger input is loud
// enough, output together with the input signal multiplied by it. The curve is a QDExponentialPulse:
// after a restart it rises from the level last rendered to Full On along (t / attack)^Attack Velocity,
// then falls to Full Off along 1 - (t / decay)^(1 / Decay Velocity), and holds Full Off. A negative
// velocity makes its segment a step (the curve never leaves the span between its levels).
//
// The trigger is the largest magnitude of input 1 in the block times its input scale and the control
// value mapped onto it: at or above Threshold the envelope restarts at the block's first sample. Any
// parameter change discards the running envelope and starts from a finished, freshly built pulse.
#pragma once

#include "QDExponentialPulse.h"
#include "QDOperator.h"

#include <optional>

namespace quendra {

class QDOpExponential : public QDOperator {
public:
    // The attribute block as stored: seven little-endian doubles.
    struct Attributes {
        double attackVelocity; // power of the attack curve
        double decayVelocity;  // power of the decay curve
        double fullOn;         // level at the end of the attack
        double fullOff;        // level at the end of the decay, held until the next trigger
        double attackDuration; // seconds
        double decayDuration;  // seconds ("Release Duration")
        double threshold;      // trigger level
    };
    static_assert(sizeof(Attributes) == 56);

    // The block the default constructor applies (0.05 and 0.9 in single precision).
    static constexpr Attributes kDefaults = {0.5, 0.5, 1.0, 0.0, 0.05000000074505806, 1.5, 0.8999999761581421};

    explicit QDOpExponential(QDRenderEngineAttributes* owner);
    // Reads the "attr" child, then (for an older layout) the chunk's own data bytes as a block.
    QDOpExponential(QDRenderEngineAttributes* owner, const QDSmartPtr<QDRiffPacker>& chunk);
    QDOpExponential(const QDOpExponential& other) = default; // the copy owns a reset copy of the pulse
    ~QDOpExponential() override = default;

    QDOpExponential* clone() const override;
    const char* getClassName() const override;
    void reset() override; // the envelope finished, at Full Off
    uint32_t getClassId() const override;
    void setActive(bool active) override;
    void* getAttributeBlock() override;
    int32_t getAttributeBlockSize() const override;
    QDSmartPtr<QDString> getPortName(int32_t kind, int32_t index) const override;
    const char* getDisplayName() const override;
    const char* getDescription() const override;
    // Wraps every value into its range and builds a fresh, finished pulse in place (no allocation).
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
    double getRealParameter(int32_t index) const override;
    QDResult setRealParameter(int32_t index, double value) override;

    int32_t getAttackSamples() const { return attackSamples_; }
    int32_t getDecaySamples() const { return decaySamples_; }
    const QDExponentialPulse& getPulse() const { return *pulse_; }

private:
    double* member(int32_t index);

    Attributes block_ = kDefaults;
    std::optional<QDExponentialPulse> pulse_; // present once constructed
    int32_t attackSamples_ = 0;
    int32_t decaySamples_ = 0;
};

} // namespace quendra
