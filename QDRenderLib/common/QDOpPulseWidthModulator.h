// QDOpPulseWidthModulator: a periodic pulse generator. Each period plays one of the eleven shared
// waveform tables over a fraction of the period (the pulse width) in one of three modulation modes.
// The frequency input is read sample by sample (times its scale, ramped across the block from the
// previous block's mapped control value); width and the modulator input are read once per block.
// The waveform tables are all built by the constructors, so changing the pulse type later never
// builds one on the audio thread.
#pragma once

#include "QDControlValueTrack.h"
#include "QDOperator.h"
#include "QDPulseWidthMod.h"

#include <cstdint>

namespace quendra {

class QDOpPulseWidthModulator : public QDOperator {
public:
    // The attribute block as stored (8 bytes, little-endian).
    struct AttributeBlock {
        int32_t pulseType = 6;      // waveform table type 1..11
        int32_t modulationType = 2; // 1 stretched and offset, 2 period locked, 3 shape modulated
    };
    static_assert(sizeof(AttributeBlock) == 8, "stored layout");

    explicit QDOpPulseWidthModulator(QDRenderEngineAttributes* owner);
    QDOpPulseWidthModulator(QDRenderEngineAttributes* owner, const QDSmartPtr<QDRiffPacker>& chunk);
    QDOpPulseWidthModulator(const QDOpPulseWidthModulator& other) = default; // own generator and track
    ~QDOpPulseWidthModulator() override;                                     // waits for a running render step

    QDOpPulseWidthModulator* clone() const override;
    const char* getClassName() const override;
    void reset() override; // the control track's values back to 0; the phase runs on
    uint32_t getClassId() const override;
    // Both directions restart the phase at the owner's sample rate; activation binds the frequency
    // track to input 0's control value.
    void setActive(bool active) override;
    void* getAttributeBlock() override;
    int32_t getAttributeBlockSize() const override;
    QDSmartPtr<QDString> getPortName(int32_t kind, int32_t index) const override;
    const char* getDisplayName() const override;
    const char* getDescription() const override;
    // Copies a whole block when given one, wraps both codes into range and hands the generator its
    // table and mode (in place, no allocation).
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
    int32_t getEnumerationParameter(int32_t index) const override;
    QDResult setEnumerationParameter(int32_t index, int32_t option) override;
    bool isInputMappable(int32_t input) const override;

private:
    AttributeBlock attributes_;
    QDPulseWidthMod pulseGenerator_;
    QDControlValueTrack frequencyControlLink_; // the control value mapped onto input 0
};

} // namespace quendra
