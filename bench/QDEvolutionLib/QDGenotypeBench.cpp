// Breeding one child from two parents (a gene walk or a block crossover, chosen at random as in a
// population) and mutating one gene. The parents are genotypes of a 16-operator patch and a random
// genotype of 20 genes; items processed are children (or genes), so figures read as time per child.
#include "QDGenotypeTestUtils.h"
#include "QDGenotypeTranslator.h"
#include "QDOpOscillator.h"
#include "QDOpOutput.h"
#include "QDOperatorRegistry.h"
#include "QDRandom.h"
#include "QDRenderEngineAttributes.h"

#include <benchmark/benchmark.h>

using namespace quendra;

namespace {

// A patch-made parent of 16 genes: oscillators into an output, 7 to 8 attributes per gene.
void makePatchParent(QDGenotypeRig& rig, QDGenotype& genotype)
{
    QDRenderEngineAttributes attributes;
    QDOperatorRegistry::registerAll(attributes);
    QDSmartPtr<QDRiffPacker> patch(new QDRiffPacker(QDRiffPacker::fourCC("ptch")));
    for (int32_t k = 0; k < 16; ++k) {
        QDOperator* op = k == 15 ? static_cast<QDOperator*>(new QDOpOutput(&attributes))
                                 : static_cast<QDOperator*>(new QDOpOscillator(&attributes));
        QDSmartPtr<QDRiffPacker> chunk = op->writeRiff();
        if (k > 0) {
            const int32_t fields[6] = {0, 0, -1, 0, 0, 0};
            chunk->addChild(QDSmartPtr<QDRiffPacker>(new QDRiffPacker(QDRiffPacker::fourCC("rout"), fields, 24)));
        }
        patch->addChild(chunk);
        delete op;
    }
    QDGenotypeTranslator::patchToGenotype(rig.genes, patch, genotype, nullptr);
}

} // namespace

static void BM_BreedChild(benchmark::State& state)
{
    const double mutation = state.range(0) / 100.0;
    QDGenotypeRig rig;
    QDRandom::getInstance()->setSeed(17);
    QDGenotype& a = rig.make();
    makePatchParent(rig, a);
    QDGenotype& b = rig.makeRandom(20);
    QDGenotype& child = rig.make();
    for (auto _ : state) {
        a.breed(b, child, 20, rig.genes, mutation, 0.1);
        benchmark::DoNotOptimize(child.getGeneCount());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BreedChild)->Arg(5)->Arg(30)->Unit(benchmark::kMicrosecond);

static void BM_MutateGene(benchmark::State& state)
{
    QDGenotypeRig rig;
    QDRandom::getInstance()->setSeed(23);
    QDGenotype& a = rig.make();
    makePatchParent(rig, a);
    QDGene gene;
    for (auto _ : state) {
        gene.mutateFrom(*a.getGene(3), 0.3);
        benchmark::DoNotOptimize(gene.getAttributeCount());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MutateGene);
