// Fuzz target for the readers of genes, genotypes and patches-as-genotypes: a stored chunk tree goes
// through QDGene::readRiff, QDGenotype::readRiff or QDGenotypeTranslator::patchToGenotype (chosen by
// the first byte). Whatever reads must store the same bytes again after a second reading, a refused
// tree must leave the genotype as it was, every genotype read must translate into a patch whose
// operators the registry makes, and the gene pool must balance after every run.
#include "QDDataBlock.h"
#include "QDGene.h"
#include "QDGenotype.h"
#include "QDGenotypeTranslator.h"
#include "QDOperator.h"
#include "QDOperatorChunkIds.h"
#include "QDOperatorRegistry.h"
#include "QDRenderEngineAttributes.h"
#include "QDRiffPacker.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

using namespace quendra;

namespace {

constexpr int32_t kPoolGenes = 2000;

QDRenderEngineAttributes& engine()
{
    static QDRenderEngineAttributes* attributes = [] {
        auto* made = new QDRenderEngineAttributes();
        QDOperatorRegistry::registerAll(*made);
        return made;
    }();
    return *attributes;
}

QDGenePool& pool()
{
    static QDGenePool* genes = new QDGenePool(kPoolGenes);
    return *genes;
}

std::vector<uint8_t> packed(const QDSmartPtr<QDRiffPacker>& chunk)
{
    std::vector<uint8_t> bytes(static_cast<size_t>(chunk->getPackedSize()));
    if (!chunk->pack(bytes.data(), false))
        std::abort();
    return bytes;
}

QDSmartPtr<QDRiffPacker> parsed(const std::vector<uint8_t>& bytes)
{
    QDSmartPtr<QDRiffPacker> chunk(new QDRiffPacker(bytes.data(), static_cast<int64_t>(bytes.size()), false));
    if (!chunk->isValid())
        std::abort();
    return chunk;
}

// The patch of a genotype: one "op  " per gene, each made by the registry.
void translateAndMake(const QDGenotype& genotype)
{
    const QDSmartPtr<QDRiffPacker> patch = QDGenotypeTranslator::genotypeToPatch(genotype);
    const int32_t count = patch->countChildren(QDOperatorChunkIds::kOperator);
    if (count > genotype.getGeneCount())
        std::abort();
    for (int32_t k = 0; k < count; ++k) {
        std::unique_ptr<QDOperator> op(engine().createOperator(patch->findChild(QDOperatorChunkIds::kOperator, k)));
        if (!op)
            std::abort();
    }
}

// A genotype with its own data block that gives its genes back when done.
struct Subject {
    Subject() { genotype.setDataBlock(&block); }
    ~Subject() { genotype.releaseGenes(pool()); }
    QDDataBlock block;
    QDGenotype genotype;
};

void readGene(const QDSmartPtr<QDRiffPacker>& tree)
{
    QDGene gene;
    gene.appendAttribute(5, 5);
    const std::vector<uint8_t> before = packed(gene.writeRiff());
    if (!gene.readRiff(tree)) {
        if (packed(gene.writeRiff()) != before)
            std::abort();
        return;
    }
    const std::vector<uint8_t> written = packed(gene.writeRiff());
    QDGene again;
    if (!again.readRiff(parsed(written)) || packed(again.writeRiff()) != written)
        std::abort();
}

void readGenotype(const QDSmartPtr<QDRiffPacker>& tree)
{
    Subject subject;
    subject.genotype.makeRandom(3, 60, pool());
    const std::vector<uint8_t> before = packed(subject.genotype.writeRiff());
    if (subject.genotype.readRiff(tree, pool()) != QD_OK) {
        if (packed(subject.genotype.writeRiff()) != before)
            std::abort();
        return;
    }
    const std::vector<uint8_t> written = packed(subject.genotype.writeRiff());
    Subject again;
    if (again.genotype.readRiff(parsed(written), pool()) != QD_OK || packed(again.genotype.writeRiff()) != written)
        std::abort();
    translateAndMake(subject.genotype);
}

void readPatch(const QDSmartPtr<QDRiffPacker>& tree)
{
    Subject subject;
    if (!QDGenotypeTranslator::patchToGenotype(pool(), tree, subject.genotype, nullptr))
        return;
    if (subject.genotype.getGeneCount() != tree->countChildren(QDOperatorChunkIds::kOperator))
        std::abort();
    translateAndMake(subject.genotype);
    // The translated patch reads back into a genotype of as many genes.
    Subject again;
    const QDSmartPtr<QDRiffPacker> patch = QDGenotypeTranslator::genotypeToPatch(subject.genotype);
    if (!QDGenotypeTranslator::patchToGenotype(pool(), parsed(packed(patch)), again.genotype, nullptr)
        || again.genotype.getGeneCount() != subject.genotype.getGeneCount())
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2 || size > 16384)
        return 0;
    const uint8_t mode = data[0] % 3;
    const QDSmartPtr<QDRiffPacker> tree(new QDRiffPacker(data + 1, static_cast<int64_t>(size - 1), false));
    if (!tree->isValid())
        return 0;
    if (mode == 0)
        readGene(tree);
    else if (mode == 1)
        readGenotype(tree);
    else
        readPatch(tree);
    if (pool().freeCount() != pool().capacity())
        std::abort();
    return 0;
}
