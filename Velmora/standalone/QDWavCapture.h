// Capture of the standalone program's output to a 16-bit WAV file.
//
// Threads: the message thread starts, appends and stops; the device's output thread hands each
// rendered block to `writeBlock`. The output thread never waits, allocates or touches the disk: it
// converts the block (clamped to full scale, NaN written as 0) in a 32-frame scratch table and pushes
// it into the FIFO of JUCE's threaded writer, whose own background thread writes the file. The writer
// is handed over through one atomic pointer: the message thread installs a fully made writer; to retire
// it, it swaps the pointer to null, waits until the output thread is not inside `writeBlock` (counted in
// `busy_`, one block at most) and deletes it itself, which flushes the FIFO and finalises the file.
// Start and append while a capture runs end the running one, finalised, first.
#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <cstdint>

namespace quendra {

class QDWavCapture {
public:
    static constexpr int kScratchFrames = 32;
    static constexpr int kMaxChannels = 8;

    QDWavCapture();
    ~QDWavCapture(); // stops a running capture, finalising its file

    QDWavCapture(const QDWavCapture&) = delete;
    QDWavCapture& operator=(const QDWavCapture&) = delete;

    // Message thread. `start` makes `chosen` the capture file (an existing file deleted and captured
    // into under the same name; a new name without extension gets ".wav"; missing folders created)
    // and appends to it. `append` continues the
    // capture file: only a file this writer made with the same rate and channel count is continued.
    // Both answer whether capture now runs; on failure capture is off and the file is left as it was.
    bool start(const juce::File& chosen, double sampleRateHz, int channelCount);
    bool append(double sampleRateHz, int channelCount);
    void stop();
    bool isCapturing() const { return writer_.load() != nullptr; }
    juce::File getCaptureFile() const { return captureFile_; }
    void forgetCaptureFile() { captureFile_ = juce::File(); }

    // Output thread: writes `frameCount` interleaved frames of `channelCount` samples while capturing.
    void writeBlock(const float* interleaved, int channelCount, int frameCount);
    // Frames the writer's FIFO had no room for (the disk fell behind); read on any thread.
    int64_t getDroppedFrames() const { return droppedFrames_.load(); }

    // The sample clamped to [-1, 1], NaN as 0.
    static float toCaptureSample(float sample);
    // The 16-bit value stored for a sample: the clamped sample times 2^31, truncated to 32 bits, upper
    // half (0.625 stores 20480).
    static int16_t toStoredSample(float sample);
    // The float that the framework's writer turns into exactly that stored value.
    static float carrierOf(int16_t stored);

private:
    juce::TimeSliceThread diskThread_{"WAV capture"};
    juce::File captureFile_;
    std::atomic<juce::AudioFormatWriter::ThreadedWriter*> writer_{nullptr};
    std::atomic<int32_t> busy_{0};           // output thread inside writeBlock
    std::atomic<int32_t> writerChannels_{0}; // set before writer_ is published
    std::atomic<int64_t> droppedFrames_{0};
    float scratch_[kMaxChannels][kScratchFrames] = {}; // output thread only
};

} // namespace quendra
