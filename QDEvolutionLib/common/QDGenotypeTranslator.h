// QDGenotypeTranslator: turns genotypes into patches ("ptch" chunk trees whose "op  " chunks the
// operator factory reads) and patches back into genotypes. Genotype to patch is total: every number
// read from the genotype is folded into its valid range, so any genotype, a random one included,
// yields a well-formed patch.
//
// Gene i describes operator i. Its attributes point into the genotype's data block:
//   0      4 bytes, the operator's class index (position in the class table below)
//   1      the operator's attribute block
//   2      192 bytes: 16 input scales (doubles) then 16 control-map indices (32-bit)
//   3..6   128 bytes each of filler (a Fibonacci sequence), room for mutation to move into
//   7 + j  80 bytes for route j that ends at the operator: its "rout" bytes, zero-padded
// Both translations take only the genotype and tree they are given; any thread may call them.
#pragma once

#include "QDGenotype.h"
#include "QDObject.h"
#include "QDRiffPacker.h"
#include "QDSmartPtr.h"

#include <cstdint>

namespace quendra {

class QDGenotypeTranslator : public QDObject {
public:
    static constexpr uint32_t kPatchChunkId = QDRiffPacker::fourCC("ptch");
    static constexpr uint32_t kRouteChunkId = QDRiffPacker::fourCC("rout");
    static constexpr int32_t kClassCount = 26;
    static constexpr int32_t kInputSlots = 16;
    static constexpr int32_t kInputBytes = kInputSlots * 8 + kInputSlots * 4; // 192
    static constexpr int32_t kFillerValues = 32;                              // per filler attribute
    static constexpr int32_t kFillerAttributes = 4;                           // attributes 3 to 6
    static constexpr int32_t kRouteBytes = 80;
    static constexpr int32_t kFirstRouteAttribute = 7;
    static constexpr double kInputScaleLimit = 32768.0;

    // One row of the class table: the class id and the bytes of "attr" written for it.
    struct QDClassEntry {
        uint32_t classId;
        int32_t attributeSize;
    };
    static const QDClassEntry kClassTable[kClassCount];

    const char* getClassName() const override;

    // The class index of a stored class id (matched on its low 16 bits, as the operator registry
    // matches it), or -1 when the table has no such class.
    static int32_t classIndexOf(int32_t storedClassId);

    // Fills the genotype from a "ptch" tree. The data block, when given, is attached first. The
    // genotype's earlier genes go back to the pool and its data block is emptied, so the genotype
    // holds the patch alone. False when the tree is not "ptch", holds no "op  " child, the genotype
    // has no data block, or the pool runs dry (the genotype is then left without genes).
    static bool patchToGenotype(QDGenePool& genePool, const QDSmartPtr<QDRiffPacker>& patch, QDGenotype& genotype,
                                QDDataBlock* dataBlock);
    // A new "ptch" tree: "ver ", then one "op  " chunk per gene up to the first empty slot. Never fails.
    static QDSmartPtr<QDRiffPacker> genotypeToPatch(const QDGenotype& genotype);
};

} // namespace quendra
