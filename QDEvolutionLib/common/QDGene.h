// QDGene: one gene of a genotype, a short list of attributes, each naming a slice of the genotype's
// data block by byte offset and length. Genes live in a population's gene pool and are reused; a gene
// never owns data of its own. Stored as a "gene" chunk with one 8-byte "gatr" child per attribute.
#pragma once

#include "QDObject.h"
#include "QDRiffPacker.h"
#include "QDSmartPtr.h"
#include "QDTypeName.h"
#include "QDVector.h"

#include <cstdint>

namespace quendra {

class QDGene : public QDObject {
public:
    // One attribute: where its slice of the data block starts and how many bytes it holds. The offset
    // may be any 32-bit value; readers that need a position reduce it into the block.
    struct QDGeneAttribute {
        int32_t offset = 0;
        uint8_t length = 0;
    };

    static constexpr uint32_t kGeneChunkId = QDRiffPacker::fourCC("gene");
    static constexpr uint32_t kAttributeChunkId = QDRiffPacker::fourCC("gatr");
    static constexpr int32_t kAttributeChunkSize = 8; // offset (4), length (1), 3 unused bytes

    QDGene();
    // Copies the attribute table and count; the copy gets a fresh unique id.
    QDGene(const QDGene& other);
    // Copies the unique id and the active flag, then the other's attribute items over this gene's first
    // items (the table grows when shorter and keeps its items beyond the other's size), then the count.
    QDGene& operator=(const QDGene& other);
    ~QDGene() override;

    QDObject* clone() const override;
    const char* getClassName() const override;

    // True when the chunk is a "gene" chunk whose "gatr" children all hold at least 8 bytes.
    static bool isWellFormed(const QDSmartPtr<QDRiffPacker>& chunk);

    // Reads a "gene" chunk: one attribute per "gatr" child. A chunk that is not "gene", or a "gatr"
    // shorter than 8 bytes, answers false and leaves the gene as it was.
    virtual bool readRiff(const QDSmartPtr<QDRiffPacker>& chunk);
    // Every attribute in use becomes offset 0, length 0; the count becomes 0.
    virtual void clear();
    // A new "gene" chunk holding one "gatr" per attribute in use, in index order.
    virtual QDSmartPtr<QDRiffPacker> writeRiff() const;
    // Stores the attribute at index (a negative index changes nothing). The table grows to index + 1
    // when needed; the count becomes index + 1 when it was not above index, or always with setCount
    // (so with setCount the count can also shrink to index + 1).
    virtual void setAttribute(int32_t index, int32_t offset, uint8_t length, bool setCount);
    virtual void appendAttribute(int32_t offset, uint8_t length);
    virtual uint32_t getAttributeCount() const;
    // The attribute's offset or length; 0 for an index that is not in use.
    virtual int32_t getAttributeOffset(uint32_t index) const;
    virtual uint8_t getAttributeLength(uint32_t index) const;
    // `count` random attributes: for each, the offset (a full 32-bit draw), then the length (0 to 127).
    virtual void fillRandom(uint32_t count);

    // Becomes a mutated copy of the source. Rate 0 copies exactly; otherwise each attribute, from the
    // last to the first, is mutated with probability `rate`: half the time one random bit of its offset
    // flips, else its length is scaled by a factor from 0.5 to 1.5 (truncated, low 8 bits kept).
    void mutateFrom(const QDGene& source, double rate);

private:
    QDVector<QDGeneAttribute> attributes_; // may hold more entries than are in use
    uint32_t attributeCount_ = 0;          // entries 0 .. count - 1 are in use
};

QD_DECLARE_TYPE_NAME(QDGene::QDGeneAttribute, "struct quendra::QDGene::QDGeneAttribute");

} // namespace quendra
