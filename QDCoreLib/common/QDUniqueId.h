// A 16-byte random identifier (a version-4 UUID) that tells stored items apart across files and across
// runs; stored as a "uuid" chunk holding one "uuid" child with the 16 bytes. All-zero bytes mean no id.
#pragma once

#include "QDRiffPacker.h"
#include "QDSmartPtr.h"

#include <cstdint>

namespace quendra {

class QDUniqueId {
public:
    static constexpr int32_t kSize = 16;
    static constexpr uint32_t kChunkId = QDRiffPacker::fourCC("uuid");

    // A new random id.
    QDUniqueId();
    // The 16 bytes of the chunk's first "uuid" child; all zero (no id) when the chunk is empty, lacks
    // that child or holds fewer than 16 bytes there.
    explicit QDUniqueId(const QDSmartPtr<QDRiffPacker>& chunk);
    QDUniqueId(const QDUniqueId& other) = default;
    QDUniqueId& operator=(const QDUniqueId& other) = default;

    // All 16 bytes zero.
    void clear();
    bool isEmpty() const;
    const uint8_t* getBytes() const { return bytes_; }

    // A new chunk "uuid" holding one child "uuid" with the 16 bytes.
    QDSmartPtr<QDRiffPacker> writeRiff() const;

    bool operator==(const QDUniqueId& other) const;
    bool operator!=(const QDUniqueId& other) const { return !(*this == other); }

private:
    uint8_t bytes_[kSize];
};

} // namespace quendra
