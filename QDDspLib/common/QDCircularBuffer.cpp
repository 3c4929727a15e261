/*
 * Hands bytes from a producer to a consumer through one block of storage. Each side limits its
 * request by the shared readable count, works in the region it gets, then moves its own position
 * and changes the count last, which is what passes the bytes over. Two marks follow how far the
 * storage has been written, so that it can be given back with its untouched zero part known.
 */
#include "QDCircularBuffer.h"

#include <algorithm>
#include <cstring>

namespace quendra {

QDCircularBuffer::QDCircularBuffer(int32_t sizeInBytes, bool mirrored)
    : size_(std::max(sizeInBytes, 0)), mirrored_(mirrored)
{}

// Storage given back keeps its zeroed remainder for the next ring of the same size.
QDCircularBuffer::~QDCircularBuffer() { recycleStorage(); }

// Reads and resets the marks of both sides, so neither may be active. The marks describe one
// storage block and start again at 0 for the next.
void QDCircularBuffer::recycleStorage()
{
    storage_.recycle(static_cast<size_t>(std::max(writerTouched_, readerTouched_)));
    writerTouched_ = 0;
    readerTouched_ = 0;
}

void QDCircularBuffer::allocate(bool allocateStorage)
{
    recycleStorage();
    // Widened to size_t before doubling, as twice a large size would overflow int32_t.
    if (allocateStorage && size_ > 0)
        storage_ = QDZeroedArray<uint8_t>(static_cast<size_t>(size_) * (mirrored_ ? 2u : 1u));
    restartPositions(); // new storage already reads zero
}

void QDCircularBuffer::restartPositions()
{
    readPosition_ = 0;
    writePosition_ = 0;
    readableBytes_.store(0, std::memory_order_release);
}

void* QDCircularBuffer::getReadPointer(int32_t& byteCount)
{
    if (!storage_ || size_ <= 0) {
        byteCount = 0;
        return nullptr;
    }
    const int32_t readable = readableBytes_.load(std::memory_order_acquire);
    byteCount = std::clamp(byteCount, 0, readable);
    const int64_t end = static_cast<int64_t>(readPosition_) + byteCount;
    // With size 16, read position 12 and 8 bytes readable, end is 20: plain mode cuts the region
    // to 4 bytes, mirrored mode copies 4 bytes behind the end and hands out all 8.
    if (end >= size_) {
        if (!mirrored_) {
            byteCount = size_ - readPosition_;
        } else {
            // The wrapped part lies in readable bytes at the start; the writer is not touching it.
            std::memcpy(storage_.get() + size_, storage_.get(), static_cast<size_t>(end - size_));
            readerTouched_ = std::max(readerTouched_, end);
        }
    }
    return storage_.get() + readPosition_;
}

void QDCircularBuffer::consume(int32_t bytes)
{
    if (!storage_ || size_ <= 0)
        return;
    bytes = std::clamp(bytes, 0, readableBytes_.load(std::memory_order_acquire));
    // The position moves before the count drops; the release then tells the producer that the
    // reads from these bytes are finished.
    readPosition_ = static_cast<int32_t>((static_cast<int64_t>(readPosition_) + bytes) % size_);
    readableBytes_.fetch_sub(bytes, std::memory_order_release);
}

void* QDCircularBuffer::getWritePointer(int32_t& byteCount)
{
    if (!storage_ || size_ <= 0) {
        byteCount = 0;
        return nullptr;
    }
    byteCount = std::max(byteCount, 0);
    if (!mirrored_ && static_cast<int64_t>(byteCount) + writePosition_ >= size_)
        byteCount = size_ - writePosition_;
    byteCount = std::min(byteCount, size_ - readableBytes_.load(std::memory_order_acquire));
    // Raised when the region is handed out, not on commit, because the caller may write into it
    // and commit less or nothing.
    writerTouched_ = std::max(writerTouched_, static_cast<int64_t>(writePosition_) + byteCount);
    return storage_.get() + writePosition_;
}

void QDCircularBuffer::commitWrite(int32_t bytes)
{
    if (!storage_ || size_ <= 0)
        return;
    bytes = std::clamp(bytes, 0, size_ - readableBytes_.load(std::memory_order_acquire));
    const int64_t end = static_cast<int64_t>(writePosition_) + bytes;
    // The copy must precede the count update, or the consumer could read stale bytes at the start.
    // With size 16, write position 12 and 8 bytes, bytes 16 to 19 go to 0 to 3 and the position
    // becomes 4.
    if (mirrored_ && end > size_)
        std::memcpy(storage_.get(), storage_.get() + size_, static_cast<size_t>(end - size_));
    writePosition_ = static_cast<int32_t>(end % size_);
    readableBytes_.fetch_add(bytes, std::memory_order_release);
}

int32_t QDCircularBuffer::getReadableBytes() const { return readableBytes_.load(std::memory_order_acquire); }

int32_t QDCircularBuffer::getWritableBytes() const { return size_ - readableBytes_.load(std::memory_order_acquire); }

void QDCircularBuffer::zeroFill()
{
    // Covers the first half only in mirrored mode; a wrapped read refills the second half from the
    // start before handing it out.
    if (storage_ && size_ > 0)
        std::memset(storage_.get(), 0, static_cast<size_t>(size_));
}

void QDCircularBuffer::prefill(int32_t bytes)
{
    if (!storage_ || size_ <= 0)
        return;
    bytes = std::clamp(bytes, 0, size_);
    std::memset(storage_.get(), 0, static_cast<size_t>(bytes));
    // A prefill of the full size wraps the write position to 0, equal to the read position; the
    // count alone tells full from empty.
    writePosition_ = bytes % size_;
    readPosition_ = 0;
    readableBytes_.store(bytes, std::memory_order_release);
}

void QDCircularBuffer::clear()
{
    zeroFill();
    restartPositions();
}

} // namespace quendra
