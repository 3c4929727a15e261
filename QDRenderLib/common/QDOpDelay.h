// QDOpDelay: delays input 0 by a ratio of its maximum delay and scales the delayed signal by a fixed
// attenuation. The ratio is the first sample of input 1 (times the control value mapped onto it),
// limited to [0, 1], read once per block; a new ratio moves the delay line's read position with a
// 256-sample cross-fade (a request arriving during a fade waits for its end). A ratio of r gives a
// delay of r x maxDelaySamples rounded up, at least 1 sample and at most maxDelaySamples - 1.
//
// The delay line always stands at the delay the latest ratio asks for: a fresh operator, a reset and
// a change of the ring length (Max Delay, or the sample rate) put it at the maximum, which is what a
// ratio of 1.0 gives, and the next block's ratio moves it on from there. The line's storage holds
// five seconds at the owner's sample rate; activation resizes it when the rate has changed, and a
// setAttributes that finds it too small for the current rate rebuilds it.
#pragma once

#include "QDDelayLine.h"
#include "QDOperator.h"

#include <memory>

namespace quendra {

class QDOpDelay : public QDOperator {
public:
    // The attribute block as stored: two little-endian doubles.
    struct Attributes {
        double postDelayScalar; // factor applied to every output sample
        double maxDelaySeconds; // the longest delay
    };
    static_assert(sizeof(Attributes) == 16);

    static constexpr Attributes kDefaults = {0.75, 0.25};
    static constexpr double kCapacitySeconds = 5.0; // storage of the delay line, in seconds

    explicit QDOpDelay(QDRenderEngineAttributes* owner);
    QDOpDelay(QDRenderEngineAttributes* owner, const QDSmartPtr<QDRiffPacker>& chunk);
    QDOpDelay(const QDOpDelay& other); // the copy owns a copy of the delay line
    ~QDOpDelay() override = default;

    QDOpDelay* clone() const override;
    const char* getClassName() const override;
    void reset() override; // clears the line and puts it at the maximum delay
    uint32_t getClassId() const override;
    // Activation fits the storage to the sample rate and zeroes it; deactivation keeps it.
    void setActive(bool active) override;
    void* getAttributeBlock() override;
    int32_t getAttributeBlockSize() const override;
    QDSmartPtr<QDString> getPortName(int32_t kind, int32_t index) const override;
    const char* getDisplayName() const override;
    const char* getDescription() const override;
    // Wraps Max Delay into [0, 5] s and the scale into its range, then sets the ring length to the
    // maximum delay in samples (rounded up); an active operator's buffer is zeroed.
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
    bool isInputMappable(int32_t input) const override; // the ratio input (1) only

    int32_t getMaxDelaySamples() const { return maxDelaySamples_; }
    double getLastDelayRatio() const { return lastDelayRatio_; }
    const QDDelayLine& getDelayLine() const { return *delayLine_; }

    // Samples of storage for five seconds at `sampleRateHz`.
    static int32_t capacityForRate(double sampleRateHz);

private:
    // Builds a new delay line when the storage does not match the owner's sample rate: always when
    // `exactFit`, otherwise only when it is too small.
    void fitStorageToRate(bool exactFit);
    void updateMaxDelaySamples();
    // Sets the ring length to maxDelaySamples; when the length changes, the line starts again at
    // the maximum delay (ratio 1.0), otherwise a delay waiting for a cross-fade to end still waits.
    void applyRingLength(bool clear);
    void startAtMaximum();

    Attributes block_ = kDefaults;
    std::unique_ptr<QDDelayLine> delayLine_;
    double lastDelayRatio_ = 1.0; // the ratio the delay line stands at
    int32_t maxDelaySamples_ = 0; // Max Delay in samples at the owner's sample rate, rounded up
};

} // namespace quendra
