// Helpers for tests of how operators read older or damaged stored forms: an "op  " chunk with a
// given "ver " record, and the bytes of a small record.
#pragma once

#include "QDOperatorTestUtils.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace quendra {

// An "op  " chunk of class `classId` with the "attr" payload `attr` and, when `version` is given,
// a "ver " child holding its four int32 values.
inline QDSmartPtr<QDRiffPacker> qdVersionedOperatorChunk(int32_t classId, const std::vector<uint8_t>& attr,
                                                         const int32_t (*version)[4] = nullptr)
{
    QDSmartPtr<QDRiffPacker> chunk = qdOperatorChunk(classId, &attr);
    if (version != nullptr)
        chunk->addChild(qdDataChunk(QDOperatorChunkIds::kVersion, *version, sizeof *version));
    return chunk;
}

// The bytes of a trivially copyable record, as stored.
template <class T>
std::vector<uint8_t> qdRecordBytes(const T& record)
{
    std::vector<uint8_t> bytes(sizeof record);
    std::memcpy(bytes.data(), &record, sizeof record);
    return bytes;
}

} // namespace quendra
