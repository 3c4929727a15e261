// The layout of a 16-bit PCM WAV file as the capture writes it, and the check that decides whether an
// existing file may be continued: a "RIFF"/"WAVE" file whose "fmt " chunk says PCM, 16 bits, and the
// capture's rate and channel count, with its "data" chunk last, so new samples go at the file's end and
// two size fields are all that change. Reads only the bytes it is given.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quendra {

struct QDWavHeader {
    static constexpr int32_t kCanonicalSize = 44; // RIFF header, 16-byte "fmt " chunk, "data" header

    bool valid = false;
    int32_t channelCount = 0;
    uint32_t sampleRate = 0;
    int32_t bitsPerSample = 0;
    int64_t dataOffset = 0;     // the first sample byte
    uint32_t dataBytes = 0;     // the data chunk's stored size
    int64_t dataSizeOffset = 0; // where that size is stored
    // A PCM 16-bit file whose data chunk starts inside the file and is the last chunk seen, but whose
    // stored sizes disagree with the file's length: a capture cut short by a crash (samples after the
    // size last written) or a file cut off. The writer decides from the file's tail whether to continue it.
    bool cutShort = false;

    // Parses the first `length` bytes of a file of `fileSize` bytes (the whole header must be among
    // them). Valid only for PCM with 16 bits whose data chunk is the last chunk and ends within the file.
    static QDWavHeader parse(const uint8_t* bytes, size_t length, int64_t fileSize);
    // Whether a file with this header can be continued with samples of the given format.
    bool canAppend(uint32_t rate, int32_t channels, int64_t fileSize) const;
    // The canonical 44-byte header for `dataBytes` bytes of 16-bit samples.
    static void writeCanonical(uint8_t* out, uint32_t rate, int32_t channels, uint32_t dataBytes);
};

} // namespace quendra
