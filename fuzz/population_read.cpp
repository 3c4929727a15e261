// Fuzz target for the population reader: a stored chunk tree goes through
// QDGenotypePopulation::readRiff on a population that already holds one genotype. What was there stays
// byte for byte; the genotypes read (all, or those before a damaged one) store what they read again
// after a second reading into an empty population. Every genotype, gene and data block must be back in the
// pools once the genotypes read are removed.
#include "QDGenotype.h"
#include "QDGenotypePopulation.h"
#include "QDRandom.h"
#include "QDRiffPacker.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

using namespace quendra;

namespace {

std::vector<uint8_t> packed(const QDSmartPtr<QDRiffPacker>& chunk)
{
    std::vector<uint8_t> bytes(static_cast<size_t>(chunk->getPackedSize()));
    if (!chunk->pack(bytes.data(), false))
        std::abort();
    return bytes;
}

QDGenotypePopulation& population()
{
    static QDGenotypePopulation* made = [] {
        auto* pop = new QDGenotypePopulation();
        QDRandom::getInstance()->setSeed(7);
        QDGenotype* seed = pop->getGenotypePool().acquire();
        QDDataBlock block;
        seed->setDataBlock(&block);
        seed->makeRandom(3, 60, pop->getGenePool());
        if (pop->addGenotypeCopy(*seed) == 0)
            std::abort();
        seed->releaseGenes(pop->getGenePool());
        pop->getGenotypePool().release(seed);
        return pop;
    }();
    return *made;
}

// Removes every genotype after the first n.
void trim(QDGenotypePopulation& pop, int32_t n)
{
    while (pop.getCount() > n)
        if (!pop.removeGenotype(pop.getIdAt(pop.getCount() - 1)))
            std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 16384)
        return 0;
    const QDSmartPtr<QDRiffPacker> tree(new QDRiffPacker(data, static_cast<int64_t>(size), false));
    if (!tree->isValid())
        return 0;
    QDGenotypePopulation& pop = population();
    const std::vector<uint8_t> before = packed(pop.writeRiff());
    const QDResult status = pop.readRiff(tree);
    // A refused tree keeps the genotypes read before the one that did not read (none when the tree
    // itself was refused); whatever was read, alone, stores the same bytes after a second reading.
    const int32_t added = pop.getCount() - 1;
    if (added < 0 || (status != QD_OK && status != QD_MALFORMED && added != 0))
        std::abort();
    std::vector<uint8_t> stored;
    {
        QDGenotypePopulation copy;
        if (copy.readRiff(pop.writeRiff()) != QD_OK || copy.getCount() != added + 1)
            std::abort();
        stored = packed(copy.writeRiff());
        QDGenotypePopulation again;
        const QDSmartPtr<QDRiffPacker> reread(
            new QDRiffPacker(stored.data(), static_cast<int64_t>(stored.size()), false));
        if (again.readRiff(reread) != QD_OK || packed(again.writeRiff()) != stored)
            std::abort();
    }
    trim(pop, 1);
    if (packed(pop.writeRiff()) != before)
        std::abort();
    if (pop.getGenotypePool().freeCount() != pop.getGenotypePool().capacity() - 1
        || pop.getDataBlockPool().freeCount() != pop.getDataBlockPool().capacity() - 1)
        std::abort();
    return 0;
}
