// QDOpSampler: records its input while the trigger input (1) is above 0.5 and otherwise loops the
// latest recording. Inputs 2 and 3 choose the loop as fractions of the recording (start, and length
// of what follows the start), input 4 the playback speed (0.05..16); all three and the trigger are
// read from the first sample of a block, times their mapped control values.
//
// Recording copies the input into the buffer and passes it straight to the output. A recording
// ends on the first block whose trigger is 0.5 or less, or when it has filled the capacity; after a
// filled recording the trigger must fall below 0.25 before the next one can start. The buffer is
// made on activation for a little more than ten seconds at the owner's sample rate and is the
// ceiling of every capacity: the capacity parameter (plus one second) can only shorten it.
#pragma once

#include "QDOperator.h"
#include "QDResampleLooper.h"
#include "QDMath.h"
#include "QDZeroedArray.h"

#include <cstdint>
#include <memory>

namespace quendra {

class QDOpSampler : public QDOperator {
public:
    static constexpr double kDefaultCapacitySeconds = 2.0;
    static constexpr double kBufferSeconds = qdSingle(10.1f);
    static constexpr int32_t kMinimumCapacityFrames = 256;

    enum State : int32_t { kRecording = 0, kPlaying = 1 };

    explicit QDOpSampler(QDRenderEngineAttributes* owner);
    QDOpSampler(QDRenderEngineAttributes* owner, const QDSmartPtr<QDRiffPacker>& chunk);
    QDOpSampler(const QDOpSampler& other); // inactive, without buffer or looper of its own yet
    ~QDOpSampler() override;

    QDOpSampler* clone() const override;
    const char* getClassName() const override;
    // Zeroes the recordable part of the buffer and starts over with an empty recording; the looper
    // goes back to its start (it keeps playing the buffer as it now stands).
    void reset() override;
    uint32_t getClassId() const override;
    // Activation makes the buffer (the whole of it recordable) and the looper; deactivation frees
    // both. Either way the sampler plays (silence until a recording ends).
    void setActive(bool active) override;
    void* getAttributeBlock() override;
    int32_t getAttributeBlockSize() const override;
    QDSmartPtr<QDString> getPortName(int32_t kind, int32_t index) const override;
    const char* getDisplayName() const override;
    const char* getDescription() const override;
    // Block: one little-endian double, the capacity in seconds, wrapped into [0.25, 10]. The
    // recordable frames become (capacity + 1 s) x sample rate rounded up, at least 256 and at most
    // the buffer; the recordable part is zeroed and the recording starts over.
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
    bool isInputMappable(int32_t input) const override; // every input but the rate (4)

    int32_t getCapacityFrames() const { return capacityFrames_; }
    int32_t getBufferFrames() const { return bufferFrames_; }
    int32_t getRecordedLength() const { return recordedLength_; }
    int32_t getSamplerState() const { return samplerState_; }
    bool isBufferFull() const { return bufferFull_; }
    double getPlaybackRate() const { return playbackRate_; }
    const QDResampleLooper* getLooper() const { return looper_.get(); }

    // Frames of the buffer made on activation at `sampleRateHz`: 10.1 s rounded up.
    static int32_t bufferFramesForRate(double sampleRateHz);

private:
    void clearRecording();

    double capacitySeconds_ = kDefaultCapacitySeconds; // the attribute block
    std::unique_ptr<QDResampleLooper> looper_;         // plays the latest finished recording
    double lastTrigger_ = 0.0;
    double loopStart_ = 0.0;             // fraction 0..1 of the recorded length
    double loopDuration_ = 1.0;          // fraction 0..1 of what follows the loop start
    double playbackRate_ = 1.0;          // 0.05..16
    QDZeroedArray<double> recordBuffer_; // made zeroed by the system: activation writes nothing through it
    int32_t bufferFrames_ = 0;           // size of recordBuffer (0 while there is none)
    int32_t writtenFrames_ = 0;          // the buffer reads zero from here on: clearing stops here
    int32_t samplerState_ = kPlaying;
    int32_t recordedLength_ = 0;
    int32_t capacityFrames_ = 0; // frames a recording may fill, never more than the buffer
    int32_t playbackLength_ = 0; // frames of the recording the looper plays
    bool bufferFull_ = false;
};

} // namespace quendra
