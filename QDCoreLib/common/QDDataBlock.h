// Growable byte block: raw payloads (patch bytes, population data, buffers handed between parts) pass
// through it, and it stores itself as a "dblk" chunk. Appends are cheap: bytes that fit into the spare
// room are copied at once; once that fails, every append is queued as a pending piece (borrowed or
// owned) and the pieces are merged into one buffer of exactly the needed size when the bytes are next
// touched. Fixed-size items can be read and written at an item index with wrap-around at the end, so a
// block can serve as a ring buffer. One thread uses a block at a time.
#pragma once

#include "QDObject.h"
#include "QDSmartPtr.h"
#include "QDTypeName.h"
#include "QDVector.h"

#include <cstdint>

namespace quendra {

class QDRiffPacker;

class QDDataBlock : public QDObject {
public:
    // One queued append. Owned copies are freed by the block (when merging or clearing), never here.
    struct QDAppendedDataBlock {
        virtual ~QDAppendedDataBlock() = default;
        // The piece's bytes: the borrowed pointer when set, else the owned copy.
        const uint8_t* bytes() const { return borrowed != nullptr ? borrowed : ownedCopy; }

        const uint8_t* borrowed = nullptr; // the caller's bytes, used without copying
        uint8_t* ownedCopy = nullptr;      // a copy made at append time
        int32_t length = 0;                // number of bytes in the piece
        bool owned = false;                // true when the owned copy must be freed by the block
    };

    QDDataBlock();
    // An allocated buffer of `capacity` bytes (content not initialised), length 0.
    explicit QDDataBlock(int32_t capacity);
    // Buffer, length and capacity equal to a copy of the bytes.
    QDDataBlock(const void* data, int32_t length);
    // Holds the source's bytes with its pending appends merged in (the source is not changed); capacity
    // and length are that total. Gets a new unique id.
    QDDataBlock(const QDDataBlock& other);
    // Replaces this block's bytes by the other's bytes with its pending appends merged in; keeps this
    // block's unique id.
    QDDataBlock& operator=(const QDDataBlock& other);
    ~QDDataBlock() override;

    QDObject* clone() const override;
    const char* getClassName() const override;
    void reset() override;
    uint32_t getClassId() const override;

    // Append rule: bytes that fit into the spare room while nothing is pending are written at once;
    // otherwise a piece is queued. A borrowed piece refers to the caller's bytes, which must stay valid
    // and unchanged until the next merge. A count of 0 or less, null bytes, or a total beyond 2^31 - 1
    // bytes appends nothing and answers false.
    bool appendBorrowed(const void* bytes, int32_t count);
    // Append rule; a queued piece is an owned copy.
    bool appendCopy(const void* bytes, int32_t count);
    // Append rule with `count` zero bytes.
    bool appendZeros(int32_t count);

    // Merges; n = 0 means the whole capacity; n above the capacity (or negative) answers null and
    // changes nothing; otherwise the length becomes n and the buffer is answered.
    uint8_t* setLengthAndGetData(int32_t n);
    // Merges; answers the buffer plus index × item size. With an out count, it receives the number of
    // whole items from there to the end, and a count of 0 or less answers null. A negative index or an
    // item size of 0 or less answers null (out count 0).
    uint8_t* getItems(int32_t index, int32_t itemSize, int32_t* outCount);
    // Length plus pending bytes (no merge).
    int32_t getTotalLength() const { return length_ + pendingBytes_; }
    int32_t getCapacity() const { return capacity_; }
    // Number of valid bytes in the buffer, pending pieces not counted (no merge).
    int32_t getLength() const { return length_; }
    // Ring read of count items from item `index` on, wrapping at the length; reads the buffer as it is,
    // without merging. Nothing for a length of 0, a count × item size of 0 or less, a negative index
    // or a null destination.
    void readWrapped(void* destination, int32_t index, int32_t count, int32_t itemSize) const;
    // Merges, then the ring write; nothing for a null source, a length of 0, a negative index or an
    // item size of 0 or less.
    void writeWrapped(const void* source, int32_t index, int32_t count, int32_t itemSize);
    // Merges, fills the whole capacity with zero bytes and makes the capacity the length.
    void zeroToCapacity();
    // Frees the owned pending pieces and empties the list, sets pending bytes and length to 0; with the
    // flag also frees the buffer (capacity 0).
    void clear(bool freeBuffer);

    // The merge: pending pieces are copied in order after the length, into a buffer of exactly the
    // needed size when the capacity is short.
    void consolidate();
    // Merges and answers a new "dblk" chunk holding a copy of the length bytes.
    QDSmartPtr<QDRiffPacker> writeRiff();
    // Merges, then takes the chunk's data bytes (growing the buffer when the capacity is short); an
    // empty pointer changes nothing.
    void readRiff(const QDSmartPtr<QDRiffPacker>& chunk);
    // Merges; a capacity below n is replaced by a buffer of n bytes; the length becomes 0.
    void resetWithCapacity(int32_t n);
    // Merges; when n is below the capacity (and not negative) the length becomes n and n is answered;
    // otherwise nothing changes and the current length is answered.
    int32_t setLength(int32_t n);

private:
    bool appendPiece(const void* bytes, int32_t count, bool borrow);
    void freePending();
    void replaceBuffer(int32_t newCapacity, bool keepBytes);
    void takeMergedBytesOf(const QDDataBlock& other);

    uint8_t* buffer_ = nullptr;
    int32_t length_ = 0;
    int32_t capacity_ = 0;
    QDVector<QDAppendedDataBlock> pending_;
    int32_t pendingBytes_ = 0;
};

QD_DECLARE_TYPE_NAME(QDDataBlock::QDAppendedDataBlock, "struct quendra::QDDataBlock::QDAppendedDataBlock");

} // namespace quendra
