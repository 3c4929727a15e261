// QDEngineChunks: small readers and writers shared by the render engine's stored forms ("cmgr",
// "pmgr", ...): little-endian integers and doubles, and the "ver " chunk with its version number.
// Readers take a pointer the caller has checked against the chunk's data length.
#pragma once

#include "QDRiffPacker.h"
#include "QDSmartPtr.h"
#include "QDVersionInfo.h"

#include <cstdint>
#include <cstring>

namespace quendra::QDEngineChunks {

inline constexpr uint32_t kVersion = QDRiffPacker::fourCC("ver ");
// Bytes of "ver " that the version number reads (three of its four integers).
inline constexpr int32_t kVersionBytesRead = 12;
// Newest version number ((a x 100 + b) x 10 + c) x 100 that the readers accept.
inline constexpr uint32_t kNewestVersion = 104000;

inline int32_t readInt32(const uint8_t* bytes)
{
    uint32_t v = 0;
    for (int32_t i = 3; i >= 0; --i)
        v = (v << 8) | bytes[i];
    return static_cast<int32_t>(v);
}

inline uint16_t readUInt16(const uint8_t* bytes) { return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8)); }

inline void writeInt32(uint8_t* bytes, int32_t value)
{
    const auto v = static_cast<uint32_t>(value);
    for (int32_t i = 0; i < 4; ++i)
        bytes[i] = static_cast<uint8_t>(v >> (8 * i));
}

inline double readDouble(const uint8_t* bytes)
{
    uint64_t bits = 0;
    for (int32_t i = 7; i >= 0; --i)
        bits = (bits << 8) | bytes[i];
    double value = 0.0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

inline void writeDouble(uint8_t* bytes, double value)
{
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    for (int32_t i = 0; i < 8; ++i)
        bytes[i] = static_cast<uint8_t>(bits >> (8 * i));
}

// A chunk holding a copy of the bytes.
inline QDSmartPtr<QDRiffPacker> makeChunk(uint32_t id, const void* data = nullptr, int32_t length = 0)
{
    return QDSmartPtr<QDRiffPacker>(new QDRiffPacker(id, data, length));
}

// "ver " holding 1, 4, 0, 1.
inline QDSmartPtr<QDRiffPacker> makeVersionChunk()
{
    uint8_t bytes[16];
    const auto version = QDVersionInfo::getVersion();
    for (int32_t i = 0; i < 4; ++i)
        writeInt32(bytes + 4 * i, version[i]);
    return makeChunk(kVersion, bytes, 16);
}

// ((a x 100 + b) x 10 + c) x 100 of the first three integers, in 32-bit wrap-around arithmetic
// taken as unsigned; the chunk must hold at least kVersionBytesRead bytes.
inline uint32_t versionNumber(const QDRiffPacker& version)
{
    const uint8_t* v = version.getConstData();
    const auto a = static_cast<uint32_t>(readInt32(v));
    const auto b = static_cast<uint32_t>(readInt32(v + 4));
    const auto c = static_cast<uint32_t>(readInt32(v + 8));
    return ((a * 100u + b) * 10u + c) * 100u;
}

} // namespace quendra::QDEngineChunks
