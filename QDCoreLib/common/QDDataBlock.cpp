/*
 * Collects bytes in one heap buffer plus a queue of pieces that did not fit. The valid bytes are
 * the first length_ bytes of the buffer followed by the queued pieces in order, and pendingBytes_
 * is the sum of the queued lengths. Methods that need contiguous bytes call consolidate first,
 * which may replace the buffer, so pointers handed out earlier can go stale on a merge.
 * readWrapped is const and skips that step, so it sees merged bytes only.
 */
#include "QDDataBlock.h"

#include "QDRiffPacker.h"

#include <cstring>

namespace quendra {

namespace {

constexpr uint32_t kDataBlockChunkId = 0x64626C6Bu; // "dblk"

} // namespace

QDDataBlock::QDDataBlock() = default;

QDDataBlock::QDDataBlock(int32_t capacity)
{
    // A capacity of 0 or less leaves the block without a buffer, which the other methods accept as
    // an empty block.
    if (capacity > 0) {
        buffer_ = new uint8_t[static_cast<size_t>(capacity)];
        capacity_ = capacity;
    }
}

QDDataBlock::QDDataBlock(const void* data, int32_t length)
{
    if (data != nullptr && length > 0) {
        buffer_ = new uint8_t[static_cast<size_t>(length)];
        std::memcpy(buffer_, data, static_cast<size_t>(length));
        length_ = length;
        capacity_ = length;
    }
}

QDDataBlock::QDDataBlock(const QDDataBlock& other) : QDObject(other) { takeMergedBytesOf(other); }

QDDataBlock& QDDataBlock::operator=(const QDDataBlock& other)
{
    // Without this test, clearing below would destroy the very bytes that are to be copied.
    if (&other == this)
        return *this;
    // takeMergedBytesOf overwrites buffer_ without freeing it, so the old buffer and pieces must
    // go first.
    clear(true);
    takeMergedBytesOf(other);
    setActive(other.isActive());
    return *this;
}

QDDataBlock::~QDDataBlock() { clear(true); }

// Expects this block to hold no buffer and no pieces, as in a fresh or fully cleared one. An empty
// source allocates nothing and leaves it that way.
void QDDataBlock::takeMergedBytesOf(const QDDataBlock& other)
{
    const int32_t total = other.getTotalLength();
    if (total <= 0)
        return;
    buffer_ = new uint8_t[static_cast<size_t>(total)];
    capacity_ = total;
    if (other.length_ > 0)
        std::memcpy(buffer_, other.buffer_, static_cast<size_t>(other.length_));
    length_ = other.length_ > 0 ? other.length_ : 0;
    for (int32_t i = 0; i < other.pending_.size(); ++i) {
        const QDAppendedDataBlock* piece = other.pending_.itemPtrAt(i);
        if (piece->length > 0 && piece->bytes() != nullptr)
            std::memcpy(buffer_ + length_, piece->bytes(), static_cast<size_t>(piece->length));
        length_ += piece->length;
    }
}

QDObject* QDDataBlock::clone() const { return new QDDataBlock(*this); }

const char* QDDataBlock::getClassName() const { return "QDDataBlock"; }

// Leaves the bytes untouched; clear is the call that empties a block.
void QDDataBlock::reset() {}

uint32_t QDDataBlock::getClassId() const { return 0xC00003u; }

bool QDDataBlock::appendBorrowed(const void* bytes, int32_t count)
{
    // Null must be refused here because appendPiece reads a null pointer as a request for zero
    // bytes.
    if (bytes == nullptr)
        return false;
    return appendPiece(bytes, count, true);
}

bool QDDataBlock::appendCopy(const void* bytes, int32_t count)
{
    if (bytes == nullptr)
        return false;
    return appendPiece(bytes, count, false);
}

bool QDDataBlock::appendZeros(int32_t count) { return appendPiece(nullptr, count, false); }

bool QDDataBlock::appendPiece(const void* bytes, int32_t count, bool borrow)
{
    // The sum is taken in 64 bits so that it cannot wrap; it keeps length_ + pendingBytes_ within
    // int32_t everywhere else.
    if (count <= 0 || static_cast<int64_t>(getTotalLength()) + count > INT32_MAX)
        return false;
    // Once a piece is queued, later ones must queue too, or bytes would change order. With
    // capacity 10 and length 8, an append of 5 is queued, and a following append of 1 goes behind
    // it although 2 bytes are free.
    if (pendingBytes_ == 0 && pending_.size() == 0 && capacity_ - length_ >= count) {
        if (bytes != nullptr)
            std::memcpy(buffer_ + length_, bytes, static_cast<size_t>(count));
        else
            std::memset(buffer_ + length_, 0, static_cast<size_t>(count));
        length_ += count;
        return true;
    }
    QDAppendedDataBlock piece;
    piece.length = count;
    if (borrow) {
        piece.borrowed = static_cast<const uint8_t*>(bytes);
    } else {
        piece.ownedCopy = new uint8_t[static_cast<size_t>(count)];
        piece.owned = true;
        if (bytes != nullptr)
            std::memcpy(piece.ownedCopy, bytes, static_cast<size_t>(count));
        else
            std::memset(piece.ownedCopy, 0, static_cast<size_t>(count));
    }
    // The piece's destructor frees nothing, so the owned copy passes to the queued entry and lives
    // until consolidate or freePending deletes it.
    pending_.append(piece);
    pendingBytes_ += count;
    return true;
}

// With keepBytes the new capacity must be at least length_. Without it, length_ is left as it was
// and the caller has to set it afterwards. Allocating before deleting leaves the block unchanged
// if the allocation throws.
void QDDataBlock::replaceBuffer(int32_t newCapacity, bool keepBytes)
{
    uint8_t* fresh = new uint8_t[static_cast<size_t>(newCapacity)];
    if (keepBytes && length_ > 0)
        std::memcpy(fresh, buffer_, static_cast<size_t>(length_));
    delete[] buffer_;
    buffer_ = fresh;
    capacity_ = newCapacity;
}

void QDDataBlock::consolidate()
{
    if (pending_.size() == 0)
        return;
    // Growth is exact, with no spare room: length 8 plus 5 pending bytes gives a buffer of 13, so
    // the next append is queued again.
    const int32_t need = length_ + pendingBytes_;
    if (capacity_ < need)
        replaceBuffer(need, true);
    for (int32_t i = 0; i < pending_.size(); ++i) {
        QDAppendedDataBlock* piece = pending_.itemPtrAt(i);
        std::memcpy(buffer_ + length_, piece->bytes(), static_cast<size_t>(piece->length));
        length_ += piece->length;
        if (piece->owned)
            delete[] piece->ownedCopy;
        piece->ownedCopy = nullptr;
    }
    pendingBytes_ = 0;
    pending_.clear();
}

void QDDataBlock::freePending()
{
    for (int32_t i = 0; i < pending_.size(); ++i) {
        QDAppendedDataBlock* piece = pending_.itemPtrAt(i);
        // Borrowed bytes belong to the caller and are merely forgotten here.
        if (piece->owned)
            delete[] piece->ownedCopy;
        piece->ownedCopy = nullptr;
    }
    pending_.clear();
    pendingBytes_ = 0;
}

void QDDataBlock::clear(bool freeBuffer)
{
    freePending();
    length_ = 0;
    if (freeBuffer) {
        delete[] buffer_;
        buffer_ = nullptr;
        capacity_ = 0;
    }
}

uint8_t* QDDataBlock::setLengthAndGetData(int32_t n)
{
    consolidate();
    if (n == 0)
        n = capacity_;
    // The merge has already happened when null is answered, so the length may have grown by the
    // pending bytes even then. Raising the length exposes buffer bytes as they are, without
    // zeroing them.
    if (n < 0 || n > capacity_)
        return nullptr;
    length_ = n;
    return buffer_;
}

uint8_t* QDDataBlock::getItems(int32_t index, int32_t itemSize, int32_t* outCount)
{
    consolidate();
    if (index < 0 || itemSize <= 0) {
        if (outCount != nullptr)
            *outCount = 0;
        return nullptr;
    }
    const int64_t offset = static_cast<int64_t>(index) * itemSize;
    if (outCount != nullptr) {
        // A partial item at the end does not count: with length 10 and item size 4, index 1 gives
        // (10 - 4) / 4 = 1 item, while index 2 gives 2 / 4 = 0 and so null.
        const int64_t items = (static_cast<int64_t>(length_) - offset) / itemSize;
        *outCount = items > 0 ? static_cast<int32_t>(items) : 0;
        if (items <= 0)
            return nullptr;
    }
    // Without an out count the limit is the capacity, not the length, so a caller may reach room
    // beyond the valid bytes.
    if (buffer_ == nullptr || offset > capacity_)
        return nullptr;
    return buffer_ + offset;
}

void QDDataBlock::readWrapped(void* destination, int32_t index, int32_t count, int32_t itemSize) const
{
    int64_t n = static_cast<int64_t>(count) * itemSize;
    if (destination == nullptr || length_ <= 0 || n <= 0 || index < 0 || itemSize <= 0)
        return;
    // The wrap works on bytes: with length 8 and item size 4, reading 2 items from index 3 starts
    // at 12 % 8 = 4, copies 4 bytes, then 4 more from offset 0. A count larger than the block goes
    // round again.
    int64_t offset = (static_cast<int64_t>(index) * itemSize) % length_;
    auto* out = static_cast<uint8_t*>(destination);
    while (n > 0) {
        const int64_t room = length_ - offset;
        const int64_t chunk = room >= n ? n : room;
        std::memcpy(out, buffer_ + offset, static_cast<size_t>(chunk));
        out += chunk;
        n -= chunk;
        offset = 0;
    }
}

void QDDataBlock::writeWrapped(const void* source, int32_t index, int32_t count, int32_t itemSize)
{
    consolidate();
    int64_t n = static_cast<int64_t>(count) * itemSize;
    if (source == nullptr || length_ <= 0 || n <= 0 || index < 0 || itemSize <= 0)
        return;
    // When the count exceeds the block, later source bytes overwrite earlier ones, so the last
    // length_ bytes written remain.
    int64_t offset = (static_cast<int64_t>(index) * itemSize) % length_;
    auto* in = static_cast<const uint8_t*>(source);
    while (n > 0) {
        const int64_t room = length_ - offset;
        const int64_t chunk = room >= n ? n : room;
        std::memcpy(buffer_ + offset, in, static_cast<size_t>(chunk));
        in += chunk;
        n -= chunk;
        offset = 0;
    }
}

void QDDataBlock::zeroToCapacity()
{
    consolidate();
    if (capacity_ > 0)
        std::memset(buffer_, 0, static_cast<size_t>(capacity_));
    length_ = capacity_;
}

QDSmartPtr<QDRiffPacker> QDDataBlock::writeRiff()
{
    consolidate();
    return QDSmartPtr<QDRiffPacker>(new QDRiffPacker(kDataBlockChunkId, buffer_, length_));
}

void QDDataBlock::readRiff(const QDSmartPtr<QDRiffPacker>& chunk)
{
    // Merging first empties the queue; otherwise old pieces would later be appended behind the
    // chunk's bytes.
    consolidate();
    if (chunk.isEmpty())
        return;
    const int32_t n = chunk->getDataLength();
    const uint8_t* data = chunk->getConstData();
    if (n <= 0 || data == nullptr) {
        // A chunk without data empties the block but keeps its buffer for reuse.
        length_ = 0;
        return;
    }
    if (capacity_ < n)
        replaceBuffer(n, false);
    std::memcpy(buffer_, data, static_cast<size_t>(n));
    length_ = n;
}

void QDDataBlock::resetWithCapacity(int32_t n)
{
    consolidate();
    // The old bytes need not be carried over because the length drops to 0; a negative n never
    // replaces the buffer.
    if (capacity_ < n)
        replaceBuffer(n, false);
    length_ = 0;
}

int32_t QDDataBlock::setLength(int32_t n)
{
    consolidate();
    if (n >= 0 && n < capacity_)
        length_ = n;
    return length_;
}

} // namespace quendra
