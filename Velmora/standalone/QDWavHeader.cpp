/*
 * Decodes and lays out the RIFF header bytes of a capture file, working only on buffers the caller
 * supplies. Parsing walks the chunks from byte 12, keeps the format when it meets one and gives
 * its verdict at the first data chunk. A later check holds that verdict against the wanted format
 * and the file's length. The number helpers build little-endian values byte by byte, so host byte
 * order and alignment don't matter.
 */
#include "QDWavHeader.h"

#include <cstring>

namespace quendra {

namespace {

uint32_t readU32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16)
        | (static_cast<uint32_t>(p[3]) << 24);
}

uint16_t readU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

void writeU32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

void writeU16(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

constexpr uint16_t kPcmFormat = 1;

} // namespace

QDWavHeader QDWavHeader::parse(const uint8_t* bytes, size_t length, int64_t fileSize)
{
    // Both flags start false, so each early return below means "not continuable", even when some
    // format fields are already filled in.
    QDWavHeader header;
    if (bytes == nullptr || length < 12 || fileSize < 12 || static_cast<int64_t>(length) > fileSize)
        return header;
    if (std::memcmp(bytes, "RIFF", 4) != 0 || std::memcmp(bytes + 8, "WAVE", 4) != 0)
        return header;
    bool haveFormat = false;
    size_t at = 12;
    while (at + 8 <= length) {
        const uint8_t* chunk = bytes + at;
        const uint32_t size = readU32(chunk + 4);
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            // Only the first 16 bytes of the chunk are read, so a longer format chunk passes too.
            if (size < 16 || at + 8 + 16 > length)
                return header;
            const uint8_t* fmt = chunk + 8;
            if (readU16(fmt) != kPcmFormat)
                return header;
            header.channelCount = readU16(fmt + 2);
            header.sampleRate = readU32(fmt + 4);
            header.bitsPerSample = readU16(fmt + 14);
            haveFormat = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            header.dataSizeOffset = static_cast<int64_t>(at) + 4;
            header.dataOffset = static_cast<int64_t>(at) + 8;
            header.dataBytes = size;
            // Continuing is only safe when nothing follows the samples.
            const bool format = haveFormat && header.bitsPerSample == 16 && header.channelCount > 0;
            // With samples from byte 44 and a stored size of 1000, a 1044-byte file is valid; one
            // of 1500 or 900 bytes is cut short instead. A data chunk met before any format chunk
            // sets neither flag.
            header.valid = format && header.dataOffset + static_cast<int64_t>(size) == fileSize;
            header.cutShort = format && !header.valid && header.dataOffset <= fileSize;
            return header;
        }
        // Chunks are padded to even length: one at 36 with size 5 puts the next at 50. The 64-bit
        // sum keeps a huge stored size from wrapping back into the buffer.
        const uint64_t next = static_cast<uint64_t>(at) + 8 + size + (size & 1u);
        if (next > length)
            return header;
        at = static_cast<size_t>(next);
    }
    return header;
}

bool QDWavHeader::canAppend(uint32_t rate, int32_t channels, int64_t fileSize) const
{
    return valid && sampleRate == rate && channelCount == channels && bitsPerSample == 16
        && dataOffset + static_cast<int64_t>(dataBytes) == fileSize;
}

void QDWavHeader::writeCanonical(uint8_t* out, uint32_t rate, int32_t channels, uint32_t dataBytes)
{
    const uint16_t blockAlign = static_cast<uint16_t>(channels * 2);
    std::memcpy(out, "RIFF", 4);
    // The RIFF size leaves out its own 8-byte header: 44 - 8 = 36, so 1000 sample bytes store
    // 1036.
    writeU32(out + 4, 36u + dataBytes);
    std::memcpy(out + 8, "WAVE", 4);
    std::memcpy(out + 12, "fmt ", 4);
    writeU32(out + 16, 16);
    writeU16(out + 20, kPcmFormat);
    writeU16(out + 22, static_cast<uint16_t>(channels));
    writeU32(out + 24, rate);
    writeU32(out + 28, rate * blockAlign);
    writeU16(out + 32, blockAlign);
    writeU16(out + 34, 16);
    std::memcpy(out + 36, "data", 4);
    writeU32(out + 40, dataBytes);
}

} // namespace quendra
