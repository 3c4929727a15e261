// Genotype translation per bred child: genotype -> patch tree, the patch loaded into a voice (operators
// made by the registry, routes, plan, activation), and patch -> genotype. The genotypes are those of a
// 16-operator patch with 20 routes; items processed are children, so figures read as time per child.
#include "QDGenotypeTestUtils.h"
#include "QDGenotypeTranslator.h"
#include "QDOpConstantPcm.h"
#include "QDOpOscillator.h"
#include "QDOpOutput.h"
#include "QDOpProduct.h"
#include "QDOpSum.h"
#include "QDOperatorChunkIds.h"
#include "QDOperatorRegistry.h"
#include "QDRenderEngineAttributes.h"
#include "QDTestPatchLoader.h"
#include "QDTestVoice.h"

#include <benchmark/benchmark.h>

using namespace quendra;

namespace {

// Builds the shared attributes on the first call and registers the operators once. The object is
// deliberately held by a static pointer and not deleted, so it stays valid for each benchmark in
// the process.
QDRenderEngineAttributes& engine()
{
    static QDRenderEngineAttributes* attributes = [] {
        auto* made = new QDRenderEngineAttributes();
        QDOperatorRegistry::registerAll(*made);
        return made;
    }();
    return *attributes;
}

// Makes one route record. The source is given relative to the position of the operator that owns
// the chunk, so -1 means the operator just before it.
QDSmartPtr<QDRiffPacker> routeChunk(int32_t sourceOffset, int32_t destinationPort)
{
    const int32_t fields[6] = {0, 0, sourceOffset, 0, destinationPort, 0};
    // fields is still an array here, so sizeof yields all 24 bytes (six int32_t values).
    return QDSmartPtr<QDRiffPacker>(new QDRiffPacker(QDRiffPacker::fourCC("rout"), fields, sizeof fields));
}

// Five voices of constant -> oscillator -> product (with the previous voice), summed into the output.
QDSmartPtr<QDRiffPacker> benchPatch()
{
    QDRenderEngineAttributes& a = engine();
    QDSmartPtr<QDRiffPacker> patch(new QDRiffPacker(QDRiffPacker::fourCC("ptch")));
    // Takes ownership of op: its state is written to a chunk, the routes are added as children,
    // and the operator is deleted. Only the chunk lives on in the patch, and the order of the
    // calls fixes the positions that the offsets count from.
    auto add = [&](QDOperator* op, std::initializer_list<std::pair<int32_t, int32_t>> routes) {
        QDSmartPtr<QDRiffPacker> chunk = op->writeRiff();
        for (const auto& [offset, port] : routes)
            chunk->addChild(routeChunk(offset, port));
        patch->addChild(chunk);
        delete op;
    };
    for (int32_t v = 0; v < 5; ++v) {
        add(new QDOpConstantPcm(&a), {});
        add(new QDOpOscillator(&a), {{-1, 0}});
        // Voice v fills positions 3v to 3v + 2, with the product last, so -3 reaches the previous
        // voice's product. Voice 0 has no predecessor and feeds its own oscillator to both ports.
        add(new QDOpProduct(&a), {{-1, 0}, {v == 0 ? -1 : -3, 1}});
    }
    // The sum sits at position 15, so the offsets -1, -4, -7, -10 and -13 pick the products at 14,
    // 11, 8, 5 and 2. Adding or removing an operator above means recomputing them.
    add(new QDOpSum(&a), {{-1, 0}, {-4, 1}, {-7, 2}, {-10, 3}, {-13, 4}});
    add(new QDOpOutput(&a), {{-1, 0}});
    return patch;
}

} // namespace

static void BM_GenotypeToPatch(benchmark::State& state)
{
    QDGenotypeRig rig;
    QDGenotype& genotype = rig.make();
    // The genotype is prepared once, outside the timed loop, so only the way back to a patch tree
    // is measured.
    QDGenotypeTranslator::patchToGenotype(rig.genes, benchPatch(), genotype, nullptr);
    for (auto _ : state) {
        QDSmartPtr<QDRiffPacker> patch = QDGenotypeTranslator::genotypeToPatch(genotype);
        benchmark::DoNotOptimize(patch.get());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GenotypeToPatch)->Unit(benchmark::kMicrosecond);

static void BM_TranslatedPatchLoad(benchmark::State& state)
{
    QDGenotypeRig rig;
    QDGenotype& genotype = rig.make();
    QDGenotypeTranslator::patchToGenotype(rig.genes, benchPatch(), genotype, nullptr);
    const QDSmartPtr<QDRiffPacker> patch = QDGenotypeTranslator::genotypeToPatch(genotype);
    for (auto _ : state) {
        // A new voice per iteration makes each load start from an empty one. Its construction and
        // destruction therefore count towards the measured time.
        QDTestVoice voice(engine());
        const QDTestPatchLoad load = qdLoadTestPatch(voice, engine(), patch);
        benchmark::DoNotOptimize(load.routeCount);
        benchmark::DoNotOptimize(voice.prepare());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TranslatedPatchLoad)->Unit(benchmark::kMicrosecond);

static void BM_PatchToGenotype(benchmark::State& state)
{
    QDGenotypeRig rig;
    QDGenotype& genotype = rig.make();
    // The patch is built before timing starts; each iteration then translates the same tree into
    // the same genotype object.
    const QDSmartPtr<QDRiffPacker> patch = benchPatch();
    for (auto _ : state)
        benchmark::DoNotOptimize(QDGenotypeTranslator::patchToGenotype(rig.genes, patch, genotype, nullptr));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PatchToGenotype)->Unit(benchmark::kMicrosecond);
