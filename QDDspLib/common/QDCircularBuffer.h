// QDCircularBuffer: a byte ring that passes blocks from one producer thread to one consumer thread.
//
// The producer asks `getWritePointer` for room, writes, and publishes with `commitWrite`; the
// consumer asks `getReadPointer` for data, reads, and frees it with `consume`. The readable byte
// count is the only field both sides touch: it changes by atomic addition (release) and is read with
// acquire, so bytes written before a commit are visible to the reader, and bytes read before a
// consume are finished before the writer may reuse them. Each position belongs to one side.
//
// Plain mode hands out regions up to the end of the storage (the rest follows from the start on the
// next call). Mirrored mode allocates twice the size and keeps every region contiguous: a write
// that runs past the end goes into the second half and is copied back to the start on commit; a
// read that wraps gets the start copied behind the end. `allocate`, `clear`, `prefill` and
// `zeroFill` run while neither side is active.
#pragma once

#include <atomic>
#include <cstdint>

#include "QDZeroedArray.h"

namespace quendra {

class QDCircularBuffer {
public:
    // No storage until `allocate` (true).
    QDCircularBuffer(int32_t sizeInBytes, bool mirrored);
    QDCircularBuffer(const QDCircularBuffer&) = delete;
    QDCircularBuffer& operator=(const QDCircularBuffer&) = delete;
    virtual ~QDCircularBuffer();

    virtual const char* getClassName() const { return "QDCircularBuffer"; }
    // Frees the storage and zeroes the readable count; with the flag allocates the size (twice it
    // when mirrored), then `clear`.
    virtual void allocate(bool allocateStorage);
    // Consumer. Limits byteCount to the readable bytes (and, plain, to the end of the storage) and
    // answers the region; null with a count of 0 without storage.
    virtual void* getReadPointer(int32_t& byteCount);
    // Consumer. Frees up to the readable bytes.
    virtual void consume(int32_t bytes);
    // Producer. Limits byteCount to the free bytes (and, plain, to the end of the storage).
    virtual void* getWritePointer(int32_t& byteCount);
    // Producer. Publishes up to the free bytes.
    virtual void commitWrite(int32_t bytes);
    virtual int32_t getReadableBytes() const;
    virtual int32_t getWritableBytes() const;
    // Zeroes the storage; positions and count stay.
    virtual void zeroFill();
    // Makes n bytes of silence (limited to the size) ready to read from the start of the storage.
    virtual void prefill(int32_t bytes);
    // Zeroes the storage, both positions and the readable count.
    virtual void clear();

    int32_t getSize() const { return size_; }
    bool isMirrored() const { return mirrored_; }

private:
    void restartPositions();
    void recycleStorage();

    QDZeroedArray<uint8_t> storage_; // made zeroed: a new ring writes nothing through it
    // The storage reads zero from the larger of these on: every region written since it was made ends below.
    int64_t writerTouched_ = 0; // producer only: the regions handed out for writing
    int64_t readerTouched_ = 0; // consumer only: the wrapped starts copied behind the end
    int32_t size_;
    int32_t readPosition_ = 0;              // consumer only
    int32_t writePosition_ = 0;             // producer only
    std::atomic<int32_t> readableBytes_{0}; // both sides
    bool mirrored_;
};

} // namespace quendra
