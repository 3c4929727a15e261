/*
 * Keeps a gene's attribute table, converts it to and from chunks, and fills or mutates it at
 * random. The table only grows, and the separate count tells how many entries are in use, so a
 * pooled gene can be refilled without a new allocation. Reading checks the whole chunk before it
 * touches the table. Random values come from the shared QDRandom instance, so the order of draws
 * is part of the result.
 */
#include "QDGene.h"

#include "QDFRange.h"
#include "QDMath.h"
#include "QDRandom.h"

#include <cstring>

namespace quendra {

// Makes offset 0, length 0 the table's default item, the same value clear() writes into entries
// that were in use.
QDGene::QDGene() { attributes_.setDefaultItem(QDGeneAttribute{}); }

QDGene::QDGene(const QDGene& other)
    : QDObject(other), attributes_(other.attributes_), attributeCount_(other.attributeCount_)
{}

QDGene& QDGene::operator=(const QDGene& other)
{
    if (&other == this)
        return *this;
    QDObject::operator=(other);
    attributes_.copyItems(other.attributes_);
    attributeCount_ = other.attributeCount_;
    return *this;
}

QDGene::~QDGene() = default;

QDObject* QDGene::clone() const { return new QDGene(*this); }

const char* QDGene::getClassName() const { return "QDGene"; }

// Children are walked by position: findChild per index would make reading quadratic in the count.
bool QDGene::isWellFormed(const QDSmartPtr<QDRiffPacker>& chunk)
{
    if (chunk.isEmpty() || chunk->getChunkId() != kGeneChunkId)
        return false;
    for (int32_t c = 0; c < chunk->getChildCount(); ++c) {
        const QDSmartPtr<QDRiffPacker> child = chunk->childAt(c);
        if (child->getChunkId() == kAttributeChunkId && child->getDataLength() < kAttributeChunkSize)
            return false;
    }
    return true;
}

bool QDGene::readRiff(const QDSmartPtr<QDRiffPacker>& chunk)
{
    // Everything that can be refused is refused here, before the first write. It also guarantees
    // the 8 bytes that the loop below reads from without testing.
    if (!isWellFormed(chunk))
        return false;
    const int32_t count = chunk->countChildren(kAttributeChunkId);

    if (attributes_.size() < count)
        attributes_.setSize(count);
    // i numbers the attributes and c the children, as other chunks may lie between: "gatr" chunks
    // at children 0 and 2 become attributes 0 and 1.
    int32_t i = 0;
    for (int32_t c = 0; c < chunk->getChildCount(); ++c) {
        const QDSmartPtr<QDRiffPacker> child = chunk->childAt(c);
        if (child->getChunkId() != kAttributeChunkId)
            continue;
        const uint8_t* bytes = child->getConstData();
        QDGeneAttribute attribute;
        // Copied bytewise because the chunk's data need not be aligned for an int32_t; the offset
        // is taken in the machine's own byte order, as writeRiff stores it.
        std::memcpy(&attribute.offset, bytes, sizeof attribute.offset);
        attribute.length = bytes[4];
        attributes_.setItem(i++, attribute);
    }
    attributeCount_ = static_cast<uint32_t>(count);
    return true;
}

void QDGene::clear()
{
    // Resets only the entries in use and keeps the table's size for the next use of the gene.
    for (int32_t i = static_cast<int32_t>(attributeCount_) - 1; i >= 0; --i)
        attributes_.setItem(i, QDGeneAttribute{});
    attributeCount_ = 0;
}

QDSmartPtr<QDRiffPacker> QDGene::writeRiff() const
{
    QDSmartPtr<QDRiffPacker> chunk(new QDRiffPacker(kGeneChunkId));
    for (uint32_t i = 0; i < attributeCount_; ++i) {
        const QDGeneAttribute* attribute = attributes_.itemPtrAt(static_cast<int32_t>(i));
        // Zeroed so that the three bytes after the length are written as 0 and equal genes give
        // equal chunks.
        uint8_t bytes[kAttributeChunkSize] = {};
        // A missing entry is still written, as zeros, so that later attributes keep their index
        // when read back.
        if (attribute != nullptr) {
            std::memcpy(bytes, &attribute->offset, sizeof attribute->offset);
            bytes[4] = attribute->length;
        }
        chunk->addChild(QDSmartPtr<QDRiffPacker>(new QDRiffPacker(kAttributeChunkId, bytes, kAttributeChunkSize)));
    }
    return chunk;
}

void QDGene::setAttribute(int32_t index, int32_t offset, uint8_t length, bool setCount)
{
    if (index < 0)
        return;
    const uint32_t needed = static_cast<uint32_t>(index) + 1u;
    if (index >= attributes_.size()) {
        attributes_.setSize(index + 1);
        attributeCount_ = needed;
    }
    // With 5 attributes in use, storing at index 2 leaves the count at 5, or cuts it to 3 with
    // setCount. Storing at index 5 raises it to 6 either way.
    if (setCount || attributeCount_ <= static_cast<uint32_t>(index))
        attributeCount_ = needed;
    attributes_.setItem(index, QDGeneAttribute{offset, length});
}

void QDGene::appendAttribute(int32_t offset, uint8_t length)
{
    // The count is the first free index, so the new attribute lands directly after those in use,
    // even when the table holds more entries.
    setAttribute(static_cast<int32_t>(attributeCount_), offset, length, true);
}

uint32_t QDGene::getAttributeCount() const { return attributeCount_; }

int32_t QDGene::getAttributeOffset(uint32_t index) const
{
    if (index >= attributeCount_)
        return 0;
    return attributes_.itemAt(static_cast<int32_t>(index)).offset;
}

uint8_t QDGene::getAttributeLength(uint32_t index) const
{
    if (index >= attributeCount_)
        return 0;
    return attributes_.itemAt(static_cast<int32_t>(index)).length;
}

void QDGene::fillRandom(uint32_t count)
{
    // Table positions are int32_t, so a larger count could not be addressed; the gene is then left
    // unchanged.
    if (count > static_cast<uint32_t>(INT32_MAX))
        return;
    attributeCount_ = count;
    if (attributes_.size() < static_cast<int32_t>(count))
        attributes_.setSize(static_cast<int32_t>(count));
    QDRandom* random = QDRandom::getInstance();
    for (uint32_t i = 0; i < count; ++i) {
        QDGeneAttribute attribute;
        attribute.offset = random->nextBits(); // drawn before the length
        attribute.length = random->nextByte();
        attributes_.setItem(static_cast<int32_t>(i), attribute);
    }
}

void QDGene::mutateFrom(const QDGene& source, double rate)
{
    const uint32_t count = source.attributeCount_;
    if (count > static_cast<uint32_t>(INT32_MAX))
        return;
    if (attributes_.size() < static_cast<int32_t>(count))
        attributes_.setSize(static_cast<int32_t>(count));
    // The source may be this gene itself, which is harmless: its count is written back unchanged
    // and the table did not need to grow.
    attributeCount_ = count;
    // Makes no random draws, so a plain copy, such as copyGenesFrom asks for, leaves the random
    // sequence where it was.
    if (rate == 0.0) {
        for (int32_t j = 0; j < static_cast<int32_t>(count); ++j)
            attributes_.setItem(j, source.attributes_.itemAt(j));
        return;
    }
    QDRandom* random = QDRandom::getInstance();
    // From the last attribute down; reading j before writing j keeps a gene mutating itself exact.
    for (int32_t j = static_cast<int32_t>(count) - 1; j >= 0; --j) {
        QDGeneAttribute attribute = source.attributes_.itemAt(j);
        if (random->chance(rate)) {
            if (random->chance(0.5)) {
                // The bit is flipped in a byte copy of the offset, so any of the 32 bits can
                // change, the sign bit included.
                uint8_t bytes[sizeof attribute.offset];
                std::memcpy(bytes, &attribute.offset, sizeof bytes);
                random->flipRandomBit(bytes, static_cast<int32_t>(sizeof bytes));
                std::memcpy(&attribute.offset, bytes, sizeof bytes);
            } else {
                // The range is a start and an extent, so factors run from 0.5 to 1.5. A length of
                // 200 times 1.5 gives 300, and keeping the low 8 bits stores 44.
                const double factor = random->nextDouble(QDFRange(0.5, 1.0));
                attribute.length = static_cast<uint8_t>(qdTruncToInt32(attribute.length * factor) & 0xFF);
            }
        }
        attributes_.setItem(j, attribute);
    }
}

} // namespace quendra
