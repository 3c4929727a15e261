// QDOpOscillator: the patch's periodic source. A table oscillator reads one of the waveform tables at
// a frequency in Hz given sample by sample by input 0, times the input's scale factor and the control
// value mapped onto the input (ramped across each block from the previous block's value).
#pragma once

#include "QDControlValueTrack.h"
#include "QDOperator.h"
#include "QDOscillator.h"

#include <cstdint>
#include <optional>

namespace quendra {

class QDOpOscillator : public QDOperator {
public:
    // The attribute block as stored (16 bytes, little-endian).
    struct AttributeBlock {
        double phase = 0.0;       // fraction of a period, kept in [0, 1]
        int32_t waveformCode = 1; // waveform table type 1..11 (1 sine, 2 square, 3 triangle, 4 sawtooth)
        int32_t padding = 0;
    };
    static_assert(sizeof(AttributeBlock) == 16, "stored layout");

    explicit QDOpOscillator(QDRenderEngineAttributes* owner);
    QDOpOscillator(QDRenderEngineAttributes* owner, const QDSmartPtr<QDRiffPacker>& chunk);
    QDOpOscillator(const QDOpOscillator& other) = default; // the copy owns its oscillator and track
    ~QDOpOscillator() override = default;

    QDOpOscillator* clone() const override;
    const char* getClassName() const override;
    void reset() override; // oscillator back to its phase, track values to 0
    uint32_t getClassId() const override;
    void setActive(bool active) override; // activation binds the track to input 0's control value
    void* getAttributeBlock() override;
    int32_t getAttributeBlockSize() const override;
    QDSmartPtr<QDString> getPortName(int32_t kind, int32_t index) const override;
    const char* getDisplayName() const override;
    const char* getDescription() const override;
    // Wraps the code into 1..11 and the phase into [0, 1], then rebuilds the oscillator in place.
    void setAttributes(const void* block) override;
    void render(int32_t inputCount, const double* const* inputs, int32_t outputCount, double* const* outputs,
                int32_t sampleCount, const QDNodeExecDesc* execDesc) override;
    // The voices' oscillators in groups, each group in one loop (QDOscillator::processGroup).
    void renderVoices(const VoiceBlock* blocks, int32_t voiceCount, int32_t sampleCount) override;

    int32_t getParameterCount() const override;
    const char* getParameterName(int32_t index) const override;
    const char* getParameterDescription(int32_t index) const override;
    int32_t getParameterType(int32_t index) const override;
    QDFRange getRealParameterRange(int32_t index) const override;
    int32_t getEnumerationOptionCount(int32_t index) const override;
    int64_t getEnumerationOptionCode(int32_t index, int32_t option) const override;
    const char* getEnumerationOptionName(int32_t index, int32_t option) const override;
    double getRealParameter(int32_t index) const override;
    int32_t getEnumerationParameter(int32_t index) const override;
    QDResult setRealParameter(int32_t index, double value) override;
    QDResult setEnumerationParameter(int32_t index, int32_t option) override;
    bool isInputMappable(int32_t input) const override;

    // Reads the older 16-byte layout (waveform code at byte 0, phase at byte 8); null keeps the
    // current values.
    virtual void setLegacyAttributes(const void* oldBlock);

    const QDControlValueTrack& getFrequencyTrack() const { return frequencyTrack_; }

private:
    AttributeBlock attributes_;
    // The block's frequency input (the zero block when unrouted) and the scale ramp over it.
    const double* frequencyInput(int32_t inputCount, const double* const* inputs) const;
    void takeScales(double* startScale, double* endScale);

    std::optional<QDOscillator> oscillator_; // rebuilt in place by setAttributes
    QDControlValueTrack frequencyTrack_;     // follows the control value mapped onto input 0
};

} // namespace quendra
