// QDOpBiquad: filters input 3 through a biquad of a selectable type (low-pass, high-pass, band-pass,
// notch, all-pass) whose centre frequency and Q follow the first samples of inputs 0 and 1, each
// times its input scale and the control value mapped onto it, block by block. The filter's own glide
// carries its coefficients toward new targets; right after a type change or a reset the first
// coefficients take effect at once. Q is a bandwidth in octaves for band-pass and notch.
#pragma once

#include "QDBiquadFilter.h"
#include "QDOperator.h"

#include <optional>

namespace quendra {

class QDOpBiquad : public QDOperator {
public:
    static constexpr int32_t kDefaultFilterType = QDBiquadFilter::kBandPass;
    static constexpr double kActivationQ = 0.5; // Q set on activation until the next block sets its own

    explicit QDOpBiquad(QDRenderEngineAttributes* owner);
    QDOpBiquad(QDRenderEngineAttributes* owner, const QDSmartPtr<QDRiffPacker>& chunk);
    QDOpBiquad(const QDOpBiquad& other) = default; // the copy owns its own filter
    ~QDOpBiquad() override = default;

    QDOpBiquad* clone() const override;
    const char* getClassName() const override;
    void reset() override; // clears the filter; when active, glide 1 / sample rate and Q 0.5
    uint32_t getClassId() const override;
    void setActive(bool active) override;
    void* getAttributeBlock() override;
    int32_t getAttributeBlockSize() const override;
    QDSmartPtr<QDString> getPortName(int32_t kind, int32_t index) const override;
    const char* getDisplayName() const override;
    const char* getDescription() const override;
    // Block: one little-endian int32, the filter-type code, wrapped into 1..5. Starts a fresh filter
    // of that type (built in place, without allocating).
    void setAttributes(const void* block) override;
    void render(int32_t inputCount, const double* const* inputs, int32_t outputCount, double* const* outputs,
                int32_t sampleCount, const QDNodeExecDesc* execDesc) override;
    // The voices' filters in groups, each group in one loop (QDBiquadFilter::processGroup).
    void renderVoices(const VoiceBlock* blocks, int32_t voiceCount, int32_t sampleCount) override;

    int32_t getParameterCount() const override;
    const char* getParameterName(int32_t index) const override;
    const char* getParameterDescription(int32_t index) const override;
    int32_t getParameterType(int32_t index) const override;
    int32_t getEnumerationOptionCount(int32_t index) const override;
    int64_t getEnumerationOptionCode(int32_t index, int32_t option) const override;
    const char* getEnumerationOptionName(int32_t index, int32_t option) const override;
    int32_t getEnumerationParameter(int32_t index) const override;
    QDResult setEnumerationParameter(int32_t index, int32_t option) override;
    bool isInputMappable(int32_t input) const override; // every input but the signal (3)

    const QDBiquadFilter& getFilter() const { return *filter_; }

private:
    // The first sample of a control input times its scale and its mapped control value.
    double controlInput(int32_t input, const double* block) const;
    // True when the block has the ports to filter; then the filter takes the block's frequency and Q.
    bool takeControls(int32_t inputCount, const double* const* inputs, int32_t outputCount, int32_t sampleCount);

    int32_t filterTypeCode_ = kDefaultFilterType; // the attribute block
    std::optional<QDBiquadFilter> filter_;        // always present once constructed
};

} // namespace quendra
