// The check of an existing WAV file before capture continues it: any bytes give either "not ours" or a
// header whose samples end exactly at the file's end inside a PCM 16-bit format, never a read past the
// bytes given; a canonical header made from the input's first bytes always parses back to itself.
#include "QDWavHeader.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using quendra::QDWavHeader;
    // A copy of exactly the given bytes, so that reading past them is caught.
    const std::vector<uint8_t> bytes(data, data + size);
    for (const int64_t extra : {int64_t{0}, int64_t{1}, int64_t{4096}}) {
        const int64_t fileSize = static_cast<int64_t>(size) + extra;
        const QDWavHeader header = QDWavHeader::parse(bytes.data(), bytes.size(), fileSize);
        // A capture cut short is never taken as whole, and its samples begin inside the file.
        if (header.cutShort && (header.valid || header.dataOffset > fileSize || header.bitsPerSample != 16))
            std::abort();
        if (!header.valid)
            continue;
        if (header.bitsPerSample != 16 || header.channelCount <= 0 || header.dataOffset > fileSize
            || header.dataOffset + static_cast<int64_t>(header.dataBytes) != fileSize
            || header.dataSizeOffset + 4 != header.dataOffset)
            std::abort();
        if (!header.canAppend(header.sampleRate, header.channelCount, fileSize))
            std::abort();
    }

    uint32_t rate = 44100;
    int32_t channels = 2;
    uint32_t dataBytes = 0;
    if (size >= 7) {
        rate = static_cast<uint32_t>(data[0] | (data[1] << 8) | (data[2] << 16)) + 1;
        channels = data[3] % 8 + 1;
        dataBytes = static_cast<uint32_t>(data[4] | (data[5] << 8)) * 2u * static_cast<uint32_t>(channels);
        dataBytes = data[6] % 2 == 0 ? dataBytes : 0;
    }
    std::vector<uint8_t> made(QDWavHeader::kCanonicalSize);
    QDWavHeader::writeCanonical(made.data(), rate, channels, dataBytes);
    const QDWavHeader back =
        QDWavHeader::parse(made.data(), made.size(), QDWavHeader::kCanonicalSize + static_cast<int64_t>(dataBytes));
    if (!back.valid || back.sampleRate != rate || back.channelCount != channels || back.dataBytes != dataBytes
        || back.dataOffset != QDWavHeader::kCanonicalSize)
        std::abort();
    return 0;
}
