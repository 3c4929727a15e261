#include "QDRiffPacker.h"

#include <cstring>

namespace quendra {

namespace {

constexpr uint32_t kClassId = 0xC0000E;
// Smallest stored chunk: header and trailer.
constexpr int64_t kMinChunkSize = QDRiffPacker::kHeaderSize + QDRiffPacker::kTrailerSize;
// Fewer bytes than this are never a chunk in either form.
constexpr int64_t kMinParseLength = 16;
// Older form: id, size and child count, each a 32-bit word.
constexpr int64_t kLegacyHeaderSize = 12;

uint32_t readLe32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16)
        | (static_cast<uint32_t>(p[3]) << 24);
}

void writeLe32(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

} // namespace

QDRiffPacker::QDRiffPacker(uint32_t id) : chunkId_(id) {}

QDRiffPacker::QDRiffPacker(uint32_t id, int32_t length) : chunkId_(id) { setData(nullptr, length); }

QDRiffPacker::QDRiffPacker(uint32_t id, const void* source, int32_t length) : chunkId_(id)
{
    setData(static_cast<const uint8_t*>(source), length);
}

QDRiffPacker::QDRiffPacker(const void* bytes, int64_t length, bool verifyChecksum)
{
    valid_ = parse(static_cast<const uint8_t*>(bytes), length, verifyChecksum, 1);
}

QDRiffPacker::QDRiffPacker(const QDRiffPacker& other) : QDObject(other), chunkId_(other.chunkId_)
{
    setData(other.getConstData(), other.dataLength_);
    for (int32_t i = 0; i < other.children_.size(); ++i) {
        const QDRiffPacker* child = other.children_.itemPtrAt(i)->get();
        children_.append(QDSmartPtr<QDRiffPacker>(new QDRiffPacker(*child)));
    }
}

QDRiffPacker::~QDRiffPacker() = default;

QDObject* QDRiffPacker::clone() const { return new QDRiffPacker(*this); }

const char* QDRiffPacker::getClassName() const { return "QDRiffPacker"; }

void QDRiffPacker::reset() {}

uint32_t QDRiffPacker::getClassId() const { return kClassId; }

void QDRiffPacker::setActive(bool) {}

QDSmartPtr<QDRiffPacker> QDRiffPacker::childAt(int32_t index) const
{
    if (static_cast<uint32_t>(index) >= static_cast<uint32_t>(children_.size()))
        return {};
    return *children_.itemPtrAt(index);
}

int32_t QDRiffPacker::countChildren(uint32_t id) const
{
    int32_t found = 0;
    for (int32_t i = 0; i < children_.size(); ++i)
        if ((*children_.itemPtrAt(i))->chunkId_ == id)
            ++found;
    return found;
}

QDSmartPtr<QDRiffPacker> QDRiffPacker::findChild(uint32_t id, int32_t n) const
{
    if (n < 0)
        return {};
    for (int32_t i = 0; i < children_.size(); ++i) {
        const QDSmartPtr<QDRiffPacker>& child = *children_.itemPtrAt(i);
        if (child->chunkId_ == id && n-- == 0)
            return child;
    }
    return {};
}

QDSmartPtr<QDRiffPacker> QDRiffPacker::findDescendant(uint32_t id) const
{
    QDSmartPtr<QDRiffPacker> direct = findChild(id, 0);
    if (!direct.isEmpty())
        return direct;
    for (int32_t i = 0; i < children_.size(); ++i) {
        QDSmartPtr<QDRiffPacker> deeper = (*children_.itemPtrAt(i))->findDescendant(id);
        if (!deeper.isEmpty())
            return deeper;
    }
    return {};
}

bool QDRiffPacker::addChild(const QDSmartPtr<QDRiffPacker>& child)
{
    // A cycle would make every walk of the tree endless and its chunks never freed.
    if (child.isEmpty() || child.get() == this || child->contains(this))
        return false;
    children_.append(child);
    return true;
}

bool QDRiffPacker::contains(const QDRiffPacker* chunk) const
{
    for (int32_t i = 0; i < children_.size(); ++i) {
        const QDRiffPacker* child = children_.itemPtrAt(i)->get();
        if (child == chunk || child->contains(chunk))
            return true;
    }
    return false;
}

uint64_t QDRiffPacker::getPackedSize() const
{
    uint64_t size = static_cast<uint64_t>(kMinChunkSize) + static_cast<uint64_t>(dataLength_);
    for (int32_t i = 0; i < children_.size(); ++i)
        size += (*children_.itemPtrAt(i))->getPackedSize();
    return size;
}

int64_t QDRiffPacker::getLegacyPackedSize() const
{
    int64_t size = kLegacyHeaderSize + dataLength_;
    for (int32_t i = 0; i < children_.size(); ++i)
        size += (*children_.itemPtrAt(i))->getLegacyPackedSize();
    return size;
}

bool QDRiffPacker::pack(void* buffer, bool withChecksum) const
{
    if (getPackedSize() > UINT32_MAX)
        return false;
    auto* out = static_cast<uint8_t*>(buffer);
    const uint64_t total = packInto(out);
    if (withChecksum) {
        out[7] = 1;
        writeLe32(out + total - kTrailerSize, computeChunkChecksum(out, total - kTrailerSize));
    }
    return true;
}

uint64_t QDRiffPacker::packInto(uint8_t* out) const
{
    // The total size is written once the children are in place, so every chunk is visited once.
    writeLe32(out, kMagic);
    out[4] = static_cast<uint8_t>(kFormatVersion & 0xFF);
    out[5] = static_cast<uint8_t>(kFormatVersion >> 8);
    out[6] = 0;
    out[7] = 0;
    writeLe32(out + 8, chunkId_);
    writeLe32(out + 16, static_cast<uint32_t>(dataLength_));
    writeLe32(out + 20, static_cast<uint32_t>(children_.size()));
    uint64_t position = kHeaderSize;
    for (int32_t i = 0; i < children_.size(); ++i)
        position += (*children_.itemPtrAt(i))->packInto(out + position);
    if (dataLength_ > 0) {
        std::memcpy(out + position, dataBytes(), static_cast<size_t>(dataLength_));
        position += static_cast<uint64_t>(dataLength_);
    }
    writeLe32(out + position, 0);
    position += kTrailerSize;
    writeLe32(out + 12, static_cast<uint32_t>(position));
    return position;
}

uint32_t QDRiffPacker::computeChunkChecksum(const void* bytes, uint64_t count)
{
    // For each byte i: h = ((h + t) mod 2^32) mod M with t = (signed byte << (i mod 8)) + (i mod 32767).
    // h stays below M and t lies in [-16384, 49022], so both moduli reduce to a correction: a sum
    // below 2^32 needs at most one subtraction of M; a negative sum wraps to 2^32 + x, and since
    // 2^32 = 32 M + 32 that is 32 + x modulo M.
    constexpr int64_t kModulus = 0x7FFFFFF;
    const auto* p = static_cast<const uint8_t*>(bytes);
    int64_t h = 0;
    int32_t position = 0; // i mod 32767
    for (uint64_t i = 0; i < count; ++i) {
        const uint32_t b = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(p[i])));
        const int32_t t = static_cast<int32_t>(b << (i & 7)) + position;
        int64_t x = h + t;
        if (x >= 0) {
            h = x >= kModulus ? x - kModulus : x;
        } else {
            x += 32;
            h = x < 0 ? x + kModulus : x;
        }
        if (++position == 32767)
            position = 0;
    }
    return static_cast<uint32_t>(h);
}

void QDRiffPacker::clear()
{
    chunkId_ = 0;
    children_.clear();
    data_.reset();
    dataLength_ = 0;
}

void QDRiffPacker::setData(const uint8_t* source, int32_t length)
{
    data_.reset();
    if (length <= 0) {
        dataLength_ = 0;
        return;
    }
    if (length > kInlineDataBytes)
        data_.reset(new uint8_t[static_cast<size_t>(length)]);
    dataLength_ = length;
    if (source != nullptr)
        std::memcpy(dataBytes(), source, static_cast<size_t>(length));
    else
        std::memset(dataBytes(), 0, static_cast<size_t>(length));
}

bool QDRiffPacker::parse(const uint8_t* bytes, int64_t length, bool verifyChecksum, int depth)
{
    if (bytes == nullptr || length < kMinParseLength || depth > kMaxNestingDepth) {
        clear();
        return false;
    }
    if (readLe32(bytes) == kMagic)
        return unpack(bytes, length, verifyChecksum, depth);
    return unpackLegacy(bytes, length, verifyChecksum, depth);
}

QDSmartPtr<QDRiffPacker> QDRiffPacker::parseChild(const uint8_t* bytes, int64_t length, int depth)
{
    QDSmartPtr<QDRiffPacker> child(new QDRiffPacker(0));
    if (!child->parse(bytes, length, false, depth))
        return {};
    return child;
}

bool QDRiffPacker::unpack(const uint8_t* bytes, int64_t length, bool verifyChecksum, int depth)
{
    const int64_t total = readLe32(bytes + 12);
    if (total < kMinChunkSize || total > length) {
        clear();
        return false;
    }
    if (verifyChecksum
        && computeChunkChecksum(bytes, static_cast<uint64_t>(total - kTrailerSize))
            != readLe32(bytes + total - kTrailerSize)) {
        clear();
        return false;
    }
    const int64_t declaredData = readLe32(bytes + 16);
    if (declaredData > total - kMinChunkSize || declaredData > INT32_MAX) {
        clear();
        return false;
    }
    chunkId_ = readLe32(bytes + 8);
    const uint32_t childCount = readLe32(bytes + 20);
    // A child is given only the bytes up to its parent's end: one that claims more is refused as it
    // is parsed, before anything beyond the parent is read.
    int64_t position = kHeaderSize;
    for (uint32_t i = 0; i < childCount; ++i) {
        QDSmartPtr<QDRiffPacker> child = parseChild(bytes + position, total - position, depth + 1);
        if (child.isEmpty()) {
            clear();
            return false;
        }
        position += static_cast<int64_t>(child->getPackedSize());
        if (position > total) {
            clear();
            return false;
        }
        children_.append(child);
    }
    if (position + declaredData + kTrailerSize != total) {
        clear();
        return false;
    }
    setData(bytes + position, static_cast<int32_t>(declaredData));
    return true;
}

bool QDRiffPacker::unpackLegacy(const uint8_t* bytes, int64_t length, bool verifyChecksum, int depth)
{
    chunkId_ = readLe32(bytes);
    const int64_t size = static_cast<int32_t>(readLe32(bytes + 4));
    // With verification a checksum word follows the size; it is not counted in the size.
    const int64_t extra = verifyChecksum ? 4 : 0;
    if (size < kLegacyHeaderSize || size + extra > length) {
        clear();
        return false;
    }
    if (verifyChecksum && readLe32(bytes + 8) != computeChunkChecksum(bytes + 12, static_cast<uint64_t>(size - 12))) {
        clear();
        return false;
    }
    const uint32_t childCount = readLe32(bytes + 8 + extra);
    if (4 * static_cast<int64_t>(childCount) >= size) {
        clear();
        return false;
    }
    int64_t counter = kLegacyHeaderSize;
    for (uint32_t i = 0; i < childCount; ++i) {
        // A child may run to the end of the buffer, as the older reader allowed: an empty last child
        // is shorter than the parse minimum, and a child in the current form occupies more bytes than
        // its size in the older form, by which the counter advances.
        const int64_t offset = counter + extra;
        QDSmartPtr<QDRiffPacker> child = parseChild(bytes + offset, length - offset, depth + 1);
        if (child.isEmpty()) {
            clear();
            return false;
        }
        counter += child->getLegacyPackedSize();
        if (counter > size) {
            clear();
            return false;
        }
        children_.append(child);
    }
    if (counter < size)
        setData(bytes + counter + extra, static_cast<int32_t>(size - counter));
    return true;
}

} // namespace quendra
