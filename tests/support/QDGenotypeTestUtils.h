// Helpers for genotype tests and benchmarks: a rig that owns a gene pool and genotypes with their data
// blocks the way a population does, and the data bytes of a genotype.
#pragma once

#include "QDDataBlock.h"
#include "QDGenotype.h"
#include "QDRandom.h"

#include <cstdint>
#include <deque>
#include <set>
#include <vector>

namespace quendra {

class QDGenotypeRig {
public:
    static constexpr int32_t kPopulationGenePool = 18750;

    explicit QDGenotypeRig(int32_t genePoolSize = kPopulationGenePool) : genes(genePoolSize) {}
    ~QDGenotypeRig() { releaseAll(); }

    // A new genotype without genes, with an empty data block attached.
    QDGenotype& make()
    {
        blocks.emplace_back();
        genotypes.emplace_back();
        genotypes.back().setDataBlock(&blocks.back());
        return genotypes.back();
    }

    // A new genotype made by makeRandom with the population's data size (20 bytes per gene).
    QDGenotype& makeRandom(int32_t geneCount)
    {
        QDGenotype& genotype = make();
        genotype.makeRandom(geneCount, 20 * geneCount, genes);
        return genotype;
    }

    // Gives every gene back and re-attaches each genotype's block.
    void releaseAll()
    {
        for (size_t i = 0; i < genotypes.size(); ++i) {
            genotypes[i].releaseGenes(genes);
            genotypes[i].setDataBlock(&blocks[i]);
        }
    }

    // True when no gene in use belongs to two genotypes (or twice to one).
    bool genesAreDistinct() const
    {
        std::set<const QDGene*> seen;
        size_t used = 0;
        for (const QDGenotype& genotype : genotypes)
            for (int32_t i = 0; i < genotype.getGeneCount(); ++i)
                if (const QDGene* gene = genotype.getGene(i)) {
                    seen.insert(gene);
                    ++used;
                }
        return seen.size() == used;
    }

    QDGenePool genes;
    std::deque<QDDataBlock> blocks;
    std::deque<QDGenotype> genotypes;
};

// The merged bytes of a genotype's data block.
inline std::vector<uint8_t> qdGenotypeBytes(const QDGenotype& genotype)
{
    QDDataBlock* block = genotype.getDataBlock();
    if (block == nullptr)
        return {};
    block->consolidate();
    std::vector<uint8_t> bytes(static_cast<size_t>(block->getLength()));
    if (!bytes.empty())
        block->readWrapped(bytes.data(), 0, block->getLength(), 1);
    return bytes;
}

} // namespace quendra
