// A chunk of the chunk-tree container in which every stored structure is written: a four-character
// id, an ordered list of shared child chunks and a run of data bytes. Writers build a tree, ask
// `getPackedSize` and `pack` it into a buffer of that size; readers parse bytes with the parsing
// constructor and walk the result with `findChild`, `countChildren`, `childAt` and `getData`.
//
// Stored form, every field little-endian. A chunk is a 24-byte header (the magic "QDRF", the format
// word 0x0401, a reserved 0 byte, the checksum flag byte, the chunk id, the total size T of the
// chunk, the data length D and the child count N), then its N children in the same form, then the D
// data bytes, then a 4-byte trailer: the checksum of the chunk's first T - 4 bytes when the flag is
// set, else zero (so packing is byte-reproducible). Only the top chunk of a `pack` gets a checksum.
//
// The parser also reads the older form that nothing writes any more: id, signed size S, an optional
// checksum word (present only when the caller verifies), child count, children, data. Every size
// and offset is checked against the buffer before it is used, a child that runs past its parent is
// refused, and nesting is limited to `kMaxNestingDepth` levels, so damaged or hostile bytes give an
// invalid chunk, never a crash or a read outside the buffer.
#pragma once

#include "QDObject.h"
#include "QDSmartPtr.h"
#include "QDVector.h"

#include <cstdint>
#include <memory>

namespace quendra {

class QDRiffPacker : public QDObject {
public:
    // The chunk id spelled by four characters, the first one most significant ("ver " is 0x76657220).
    static constexpr uint32_t fourCC(const char (&text)[5])
    {
        return (static_cast<uint32_t>(static_cast<uint8_t>(text[0])) << 24)
            | (static_cast<uint32_t>(static_cast<uint8_t>(text[1])) << 16)
            | (static_cast<uint32_t>(static_cast<uint8_t>(text[2])) << 8)
            | static_cast<uint32_t>(static_cast<uint8_t>(text[3]));
    }

    static constexpr uint32_t kMagic = 0x51445246; // "QDRF"
    static constexpr uint16_t kFormatVersion = 0x0401;
    static constexpr uint32_t kHeaderSize = 24;
    static constexpr uint32_t kTrailerSize = 4;
    // Deepest tree the parser accepts, counting the top chunk as level 1.
    static constexpr int kMaxNestingDepth = 64;

    // An empty chunk: no data, no children; valid.
    explicit QDRiffPacker(uint32_t chunkId);
    // A chunk with a zero-filled data area of length bytes (none for 0 or less); valid.
    QDRiffPacker(uint32_t chunkId, int32_t length);
    // A chunk holding a copy of length bytes from data (no data for 0 or less; zero bytes when data
    // is null); valid.
    QDRiffPacker(uint32_t chunkId, const void* data, int32_t length);
    // Parses a stored chunk tree of length bytes, current or older form. When verifyChecksum is set
    // the top chunk's checksum must match. Never throws: a fault gives a chunk whose `isValid` is
    // false and which holds nothing (id 0, no children, no data).
    QDRiffPacker(const void* bytes, int64_t length, bool verifyChecksum);
    // Deep copy: the same id, a copy of the data and a new copy of every child; valid; new unique id.
    QDRiffPacker(const QDRiffPacker& other);
    QDRiffPacker& operator=(const QDRiffPacker&) = delete;
    ~QDRiffPacker() override;

    QDObject* clone() const override;
    const char* getClassName() const override;
    void reset() override;
    uint32_t getClassId() const override;
    // A chunk's active flag stays false.
    void setActive(bool active) override;

    bool isValid() const { return valid_; }
    uint32_t getChunkId() const { return chunkId_; }
    void setChunkId(uint32_t id) { chunkId_ = id; }

    int32_t getChildCount() const { return children_.size(); }
    // The child at list position index; empty when index (taken as unsigned) is not below the count.
    QDSmartPtr<QDRiffPacker> childAt(int32_t index) const;
    // Number of direct children with the id.
    int32_t countChildren(uint32_t id) const;
    // The n-th direct child with the id (n counts only children with that id); empty when none.
    QDSmartPtr<QDRiffPacker> findChild(uint32_t id, int32_t n = 0) const;
    // The first direct child with the id, else the first hit of the same search in each child in
    // list order; empty when none.
    QDSmartPtr<QDRiffPacker> findDescendant(uint32_t id) const;
    // Appends the child, which stays shared with its other holders. An empty pointer is ignored, and
    // so is a chunk that is this chunk or contains it (a tree never contains itself); answers whether
    // the child was appended.
    bool addChild(const QDSmartPtr<QDRiffPacker>& child);
    // Makes room for the count of children, so that a writer that knows how many it adds grows the list once.
    void reserveChildren(int32_t count) { children_.reserve(count); }

    // The data bytes; null when the data length is 0.
    uint8_t* getData() { return dataLength_ > 0 ? dataBytes() : nullptr; }
    const uint8_t* getConstData() const { return dataLength_ > 0 ? dataBytes() : nullptr; }
    int32_t getDataLength() const { return dataLength_; }

    // Byte size of the tree in the stored form (walks the whole tree).
    uint64_t getPackedSize() const;
    // Writes the tree in the stored form into buffer, which must hold `getPackedSize` bytes; the top
    // chunk's trailer holds the checksum when withChecksum is set. Answers true; false (nothing
    // written) only for a tree too large for the 32-bit size fields.
    bool pack(void* buffer, bool withChecksum) const;
    // Size of the tree in the older form.
    int64_t getLegacyPackedSize() const;

    // The constant "RIFF".
    static constexpr uint32_t getRiffId() { return 0x52494646; }
    // The container's checksum of count bytes.
    static uint32_t computeChunkChecksum(const void* bytes, uint64_t count);

private:
    // Parses one chunk at nesting level depth (the top chunk is level 1); false on any fault, the
    // chunk then being cleared.
    bool parse(const uint8_t* bytes, int64_t length, bool verifyChecksum, int depth);
    bool unpack(const uint8_t* bytes, int64_t length, bool verifyChecksum, int depth);
    bool unpackLegacy(const uint8_t* bytes, int64_t length, bool verifyChecksum, int depth);
    // Parses a child chunk into a new object; empty on failure.
    static QDSmartPtr<QDRiffPacker> parseChild(const uint8_t* bytes, int64_t length, int depth);
    void clear();
    void setData(const uint8_t* source, int32_t length);
    // Writes this chunk (trailer without checksum) and answers its size.
    uint64_t packInto(uint8_t* out) const;
    bool contains(const QDRiffPacker* chunk) const;

    uint32_t chunkId_ = 0;
    QDVector<QDSmartPtr<QDRiffPacker>> children_;
    // Data of up to kInlineDataBytes (most chunks: a number, a version record) lives in the chunk itself.
    static constexpr int32_t kInlineDataBytes = 16;
    uint8_t* dataBytes() { return dataLength_ > kInlineDataBytes ? data_.get() : inlineData_; }
    const uint8_t* dataBytes() const { return dataLength_ > kInlineDataBytes ? data_.get() : inlineData_; }

    std::unique_ptr<uint8_t[]> data_; // data longer than kInlineDataBytes
    alignas(16) uint8_t inlineData_[kInlineDataBytes];
    int32_t dataLength_ = 0;
    bool valid_ = true;
};

} // namespace quendra
