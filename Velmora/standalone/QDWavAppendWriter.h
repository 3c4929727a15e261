// A 16-bit PCM WAV writer that continues a file instead of starting a new one: an empty file gets a
// fresh header, an existing capture of the same format gets its new samples after its data, and the
// two size fields are patched when the writer is deleted. It writes on whatever thread calls it (the
// capture's background thread), never on the audio thread.
#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace quendra {

class QDWavAppendWriter : public juce::AudioFormatWriter {
public:
    // Opens `file` (created when missing) at the end of its samples. Null when it cannot be opened for
    // writing or holds anything but a 16-bit PCM WAV of this rate and channel count with its samples last.
    static std::unique_ptr<QDWavAppendWriter> open(const juce::File& file, double sampleRateHz, int channelCount);

    ~QDWavAppendWriter() override; // patches the RIFF and data sizes

    bool write(const int** samplesToWrite, int sampleCount) override;
    bool flush() override;

    int64_t getDataBytes() const { return dataBytes_; }

private:
    QDWavAppendWriter(juce::FileOutputStream* stream, double sampleRateHz, int channelCount, int64_t dataSizeOffset,
                      int64_t dataBytes);
    void patchSizes();

    int64_t dataSizeOffset_; // file offset of the data chunk's size field
    int64_t dataBytes_;      // sample bytes in the file, old and new
    std::vector<int16_t> interleaved_;
};

} // namespace quendra
