// QDOpOutput: the sink of a patch and the gate of its voice. Input 0 is added unpanned into every
// output channel; up to three groups of four inputs (signal, pan position, position, unused) are
// panned across the channels by the shared surround mixer. Every channel's mix then passes through
// the operator's own compressor and is added into the renderer's channel buffers, which the voice
// passes in place of outputs (the operator has no output ports).
//
// The gate: one level per voice scales everything, changed once per block and ramped across it.
// Activation puts it at 0 and it rises by one step per block to 1; a note puts it at 1 at once; after
// releaseVoice it falls by one step per block to 0, and from then on the operator lets the voice go
// (isVoiceFinished). Both steps are taken from the rise and release times at activation.
#pragma once

#include "QDCompressor.h"
#include "QDControlValueTrack.h"
#include "QDOperator.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace quendra {

class QDOpOutput : public QDOperator {
public:
    // The attribute block as stored (40 bytes, little-endian). A code c of a real parameter with
    // range (minimum, span) stands for c / 2147483647 x span + minimum.
    struct AttributeBlock {
        double riseTime = 0.0;      // seconds, [0.05, 10]
        double releaseTime = 0.0;   // seconds, [0.05, 10]
        int32_t panGroupCount = 0;  // 0..3
        int32_t volumeCode = 0;     // read as signed
        int32_t spareCode = 0;      // never read
        uint32_t rollOffCode = 0;   // read as unsigned
        uint32_t thresholdCode = 0; // read as unsigned
        uint8_t evolByte = 0;       // 1 in every block the operator makes
        uint8_t padding[3] = {0, 0, 0};
    };
    static_assert(sizeof(AttributeBlock) == 40, "stored layout");

    static constexpr int32_t kMaxChannels = 8;
    static constexpr int32_t kMaxPanGroups = 3;

    explicit QDOpOutput(QDRenderEngineAttributes* owner);
    QDOpOutput(QDRenderEngineAttributes* owner, const QDSmartPtr<QDRiffPacker>& chunk);
    // The copy owns its own compressors (copies of the source's), channel buffers and tracks.
    QDOpOutput(const QDOpOutput& other);
    ~QDOpOutput() override;

    QDOpOutput* clone() const override;
    const char* getClassName() const override;
    void reset() override; // track values to 0 and the voice no longer released; level and compressors kept
    uint32_t getClassId() const override;
    // Level to 0, gate steps from the times; activation builds one compressor and buffer per output
    // channel of the owner (at most 8) and binds the group tracks; deactivation frees them.
    void setActive(bool active) override;
    void* getAttributeBlock() override;
    int32_t getAttributeBlockSize() const override;
    QDSmartPtr<QDString> getPortName(int32_t kind, int32_t index) const override;
    // Inputs only; the count is raised to the next 4k + 1 (k = 0..3).
    bool setPortCount(int32_t kind, int32_t count) override;
    const char* getDisplayName() const override;
    const char* getDescription() const override;
    // Null sets the whole block to zero. Every value is wrapped into its range; an active operator's
    // compressors are re-prepared in place. The gate steps change only at the next setActive.
    void setAttributes(const void* block) override;
    // outputCount and outputs are the renderer's channels, into which the operator adds.
    void render(int32_t inputCount, const double* const* inputs, int32_t outputCount, double* const* outputs,
                int32_t sampleCount, const QDNodeExecDesc* execDesc) override;
    void noteEvent(int32_t key, double velocity) override; // any note, note-off too, opens the gate
    void startVoice(double velocity) override;
    void releaseVoice() override;
    bool isVoiceFinished() override;

    int32_t getParameterCount() const override;
    bool canAddPort(int32_t kind) const override;
    const char* getParameterName(int32_t index) const override;
    const char* getParameterDescription(int32_t index) const override;
    int32_t getParameterType(int32_t index) const override;
    QDIRange getIntegerParameterRange(int32_t index) const override;
    QDFRange getRealParameterRange(int32_t index) const override;
    double getRealParameter(int32_t index) const override;
    QDResult setIntegerParameter(int32_t index, int32_t value) override;
    QDResult setRealParameter(int32_t index, double value) override; // 24 for a value out of range
    QDResult setBooleanParameter(int32_t index, bool value) override;

    // Older 24-byte layouts: group count at byte 0 and time at byte 16, or (swapped) time at byte 8
    // and group count at byte 16. Null reads as one group and times of 0.05 s.
    virtual void setLegacyAttributes(const void* oldBlock);
    virtual void setLegacyAttributesSwapped(const void* oldBlock);

    double getOutputLevel() const { return outputLevel_; }
    double getLevelRiseStep() const { return levelRiseStep_; }
    double getLevelFallStep() const { return levelFallStep_; }
    int32_t getReleaseCount() const { return releaseCount_; }
    double getVolumeFactor() const { return volumeFactor_; }
    double getRollOffSeconds() const { return rollOffSeconds_; }
    double getThresholdFactor() const { return thresholdFactor_; }
    int32_t getCompressorCount() const { return static_cast<int32_t>(compressors_.size()); }

private:
    void applyLegacyBlock(double seconds, int32_t groups);
    void setInputCountForGroups();
    void prepareCompressor(QDCompressor& compressor) const;
    // Compressors 1 .. sharedChannels_ - 1 take the state of the first; then none shares it.
    void takeSharedCompressorState();

    AttributeBlock attributes_;
    double levelRiseStep_ = 0.0;                             // level added per block while the voice is not released
    double levelFallStep_ = 0.0;                             // level removed per block once it is released
    double outputLevel_ = 0.0;                               // the gate level, 0..1
    int32_t releaseCount_ = 0;                               // releaseVoice calls since the last setActive or reset
    std::vector<std::unique_ptr<QDCompressor>> compressors_; // one per channel while active
    // Channels 0 .. sharedChannels_ - 1 carried the mono mix alone since their compressors last held
    // one state: only the first compressor was run, the others hold that state without having taken it.
    int32_t sharedChannels_ = 0;
    double rollOffSeconds_ = 1.0;
    double thresholdFactor_ = 0.5;
    double volumeFactor_ = 1.0;
    std::array<std::unique_ptr<double[]>, kMaxChannels> channelBuffers_; // 256 samples each while active
    std::array<QDControlValueTrack, 16> panScaleTracks_;                 // only 0..2 are bound
    std::array<QDControlValueTrack, 16> gainTracks_;                     // only 0..2 are bound
};

} // namespace quendra
