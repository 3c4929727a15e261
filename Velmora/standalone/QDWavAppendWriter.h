// A 16-bit PCM WAV writer that continues a file instead of starting a new one: an empty file gets a
// fresh header, an existing capture of the same format gets its new samples after its data. It writes
// on whatever thread calls it (the capture's background thread), never on the audio thread.
//
// The header stays valid while it records: the two size fields are patched whenever another half
// second of samples has been written (and when the writer is flushed or deleted), so a crash loses at
// most the samples after the last patch, and any player reads the file up to there. A capture cut
// short that way (samples after its stored size, or fewer than it says) is continued from its last
// whole frame, unless what follows its stored samples looks like another chunk.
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
    int64_t patchedBytes_;   // dataBytes_ when the sizes were last patched
    int64_t patchEveryBytes_;
    std::vector<int16_t> interleaved_;
};

} // namespace quendra
