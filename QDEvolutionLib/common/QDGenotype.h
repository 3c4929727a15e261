// QDGenotype: the heritable form of a sound, a table of genes plus one block of data bytes that the
// genes' attributes point into. It makes random genotypes, breeds a child from two parents (a gene walk
// or a block crossover, each with mutation), stores itself as a "gtyp" chunk and draws a 128-bin
// profile that the interface shows as the genotype's icon.
//
// Nothing here allocates genes or data blocks one by one: genes are taken from and given back to the
// gene pool the caller hands in (a population keeps one), and the data block is attached by the caller
// and not owned. Every gene a genotype takes stays in its table until `setGeneCount` or `releaseGenes`
// gives it back, so a population's pools balance. Random draws all come from the process-wide
// QDRandom in the order the operations below describe, so a seed reproduces a genotype exactly.
// A genotype is used by one thread at a time and takes no lock.
#pragma once

#include "QDDataBlock.h"
#include "QDGene.h"
#include "QDItemBank.h"
#include "QDObject.h"
#include "QDResult.h"
#include "QDRiffPacker.h"
#include "QDSmartPtr.h"
#include "QDVector.h"

#include <cstdint>

namespace quendra {

using QDGenePool = QDItemBank<QDGene>;

class QDGenotype : public QDObject {
public:
    static constexpr uint32_t kGenotypeChunkId = QDRiffPacker::fourCC("gtyp");
    static constexpr uint32_t kRotationChunkId = QDRiffPacker::fourCC("rotg");
    static constexpr uint32_t kDataChunkId = QDRiffPacker::fourCC("dblk");
    static constexpr int32_t kProfileBins = 128;
    static constexpr int32_t kProfileTop = 65535;

    // No data block, an empty gene table, rotation 0, no genes in use.
    QDGenotype();
    // Shallow: the same data block and the same gene objects (now shared); a fresh unique id.
    QDGenotype(const QDGenotype& other);
    // Copies the unique id and the active flag, the data block pointer, the gene pointers over this
    // table's first slots (shared, not copied), the rotation and the last gene index.
    QDGenotype& operator=(const QDGenotype& other);
    ~QDGenotype() override;

    QDObject* clone() const override;
    const char* getClassName() const override;

    // Reads a "gtyp" tree into this genotype, whose data block must be attached (else QD_NOT_READY).
    // The whole tree is checked first: a chunk that is not "gtyp", one without "gene" children, a
    // "gatr" shorter than 8 bytes, a "rotg" shorter than 4 bytes or whose rotation does not lie within
    // the gene count answers QD_MALFORMED; too few free genes in the pool answers QD_CREATE_FAILED.
    // Either way the genotype is left as it was. On success (QD_OK) the genes are replaced whole
    // (genes already held are reused, surplus ones go back to the pool) and the data block holds the
    // "dblk" bytes (empty without one).
    virtual QDResult readRiff(const QDSmartPtr<QDRiffPacker>& chunk, QDGenePool& genePool);
    // Becomes an exact copy of the other's genes (its own genes, taken from the pool for empty slots),
    // rotation and data bytes. Stops early when the pool runs dry.
    virtual void copyGenesFrom(const QDGenotype& other, QDGenePool& genePool);
    // A new "gtyp" tree: a "gene" for each non-null slot up to the last gene index, "rotg", "dblk".
    virtual QDSmartPtr<QDRiffPacker> writeRiff() const;
    // Stores the gene pointer (not owned) in the slot, growing the table; the slot becomes the last
    // gene index. A negative index changes nothing.
    virtual void setGene(int32_t index, QDGene* gene);
    // Appends a copy of the bytes to the data block; false without a block or bytes.
    virtual bool appendData(const void* bytes, int32_t length);
    virtual void appendZeros(int32_t count);
    // Sets one attribute of one gene, taking a gene from the pool for an empty slot and raising the
    // last gene index to the gene index. False (nothing changed) for a negative index or a dry pool.
    virtual bool setGeneAttribute(int32_t geneIndex, int32_t attributeIndex, int32_t offset, uint8_t length,
                                  bool setCount, QDGenePool& genePool);
    // Makes the gene count `count`: new slots reuse the gene they already hold or take one from the
    // pool (stopping when it runs dry), dropped genes go back to the pool; every gene that is dropped
    // or newly put in use is cleared first. Answers the gene count afterwards.
    virtual int32_t setGeneCount(int32_t count, QDGenePool& genePool);
    virtual int32_t getGeneCount() const;
    // The gene in the slot; null beyond the last gene index, for a negative index or an empty slot.
    virtual QDGene* getGene(int32_t index) const;
    virtual QDDataBlock* getDataBlock() const;
    // Non-null slots from slot 0 up to the first empty slot or the end of the table.
    virtual int32_t countLeadingGenes() const;

    // `geneCount` genes of two random attributes each, and `dataSize` random bytes (0 to 127) at the
    // start of the data block, whose length becomes its whole capacity (a larger pooled block keeps
    // its earlier bytes beyond the data size). Stops early when the pool runs dry.
    void makeRandom(int32_t geneCount, int32_t dataSize, QDGenePool& genePool);
    // Breeds `child` from this genotype (parent A) and `other` (parent B) with `geneCount` genes as the
    // population asks (at least 1), mutation factor `mutation` and crossover factor `crossover`; the
    // child's genes come from the pool and its bytes fill its own data block. Answers false, changing nothing, when a
    // parent has no genes, any of the three has no data block, or the child is a parent or shares a
    // parent's data block.
    bool breed(QDGenotype& other, QDGenotype& child, int32_t geneCount, QDGenePool& genePool, double mutation,
               double crossover);
    // Clears every gene of the whole table, gives it back to the pool and empties its slot; detaches
    // the data block (which the caller gives back to its own pool); no genes are left in use.
    void releaseGenes(QDGenePool& genePool);
    // 128 values from 0 to 65535: gene offsets and data bytes summed into bins, scaled to the largest.
    void getProfile(int32_t* out) const;
    // The rotation becomes value modulo the last gene index (sign of the value) when that index is
    // above 0, else 0.
    void setRotation(int32_t value);
    int32_t getRotation() const { return rotation_; }
    // Slots in the gene table: what it once grew to, at least the gene count.
    int32_t getGeneTableSize() const { return genes_.size(); }
    void setDataBlock(QDDataBlock* block) { dataBlock_ = block; }

private:
    // The gene of slot `index` of the table, whatever the last gene index says; null when absent.
    QDGene* slot(int32_t index) const;
    // Takes a cleared gene from the pool; null when it is dry.
    static QDGene* takeGene(QDGenePool& genePool);
    static void giveGene(QDGene* gene, QDGenePool& genePool);

    void walkGenes(QDGenotype& other, QDGenotype& child, int32_t geneCount, QDGenePool& genePool, double mutation,
                   int32_t positionB);
    void crossBlocks(QDGenotype& other, QDGenotype& child, int32_t geneCount, QDGenePool& genePool, double mutation,
                     double crossover, int32_t positionB);

    QDDataBlock* dataBlock_ = nullptr; // attached by the caller, not owned
    QDVector<QDGene*> genes_;          // pooled genes, not owned; empty slots are null
    int32_t rotation_ = 0;             // where breeding starts walking this genotype as parent A
    int32_t lastGeneIndex_ = -1;       // gene count - 1
};

} // namespace quendra
