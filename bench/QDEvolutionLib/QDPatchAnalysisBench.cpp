// The offspring test per child as a population runs it: the child genotype translated into a patch,
// then the patch analysis on an analysis renderer of a real engine (load, complexity check and repair,
// one note, half a second rendered offline in 256-sample blocks, the verdict). Items processed are
// children, so items per second read as children tested per second on one core. Three kinds of child:
// one that passes (every block rendered), children bred from a sine and a two-oscillator synth, and the
// random genotypes of a first generation (100 genes).
#include "QDAnalysisEngineBench.h"
#include "QDGenotypeTestUtils.h"
#include "QDGenotypeTranslator.h"
#include "QDOperatorClassIds.h"
#include "QDPatchAnalysis.h"
#include "QDPolyPatch.h"
#include "QDRandom.h"
#include "QDRenderEngine.h"
#include "QDRendererManager.h"
#include "QDRendererTestPatches.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

using namespace quendra;

namespace {

// An active engine with one renderer set aside for the analysis, as a population window makes it.
struct AnalysisBench : QDAnalysisEngineBench {
    // The population's test of one child: translation, then the analysis with the population's range.
    bool test(const QDGenotype& child, int32_t geneCount)
    {
        const QDSmartPtr<QDRiffPacker> patch = QDGenotypeTranslator::genotypeToPatch(child);
        const int32_t start = geneCount / 4;
        int32_t score = 0;
        bool accepted = false;
        QDSmartPtr<QDRiffPacker> replacement;
        QDPatchAnalysis::analyzePatch(&target, patch, &score, &accepted, 0, 0.5, QDIRange(start, geneCount - start),
                                      true, 10, &replacement);
        return accepted;
    }
};

QDSmartPtr<QDRiffPacker> sinePatch(QDRenderEngineAttributes& attributes)
{
    QDPolyPatch voice(&attributes);
    const int64_t frequency = voice.addOperator(0, QDOperatorClassIds::kConstantPcm, {});
    const double hz = 220.0;
    voice.setOperatorParameter(0, frequency, 0, QD_PARAMETER_REAL, &hz, {});
    const int64_t oscillator = voice.addOperator(0, QDOperatorClassIds::kOscillator, {});
    voice.addRouteById(0, frequency, 0, oscillator, 0);
    voice.addRouteById(0, oscillator, 0, voice.addOperator(0, QDOperatorClassIds::kOutput, {}), 0);
    return voice.writeLayerRiff(0);
}

// Children whose messages the analysis prints (complexity out of range) are kept off the output.
void runChildren(benchmark::State& state, AnalysisBench& bench, const std::vector<const QDGenotype*>& children,
                 int32_t geneCount)
{
    std::fflush(stdout);
    const int saved = dup(STDOUT_FILENO);
    const int quiet = open("/dev/null", O_WRONLY);
    if (quiet >= 0)
        dup2(quiet, STDOUT_FILENO);
    int64_t accepted = 0;
    size_t next = 0;
    for (auto _ : state) {
        accepted += bench.test(*children[next], geneCount) ? 1 : 0;
        next = (next + 1) % children.size();
    }
    std::fflush(stdout);
    if (saved >= 0) {
        dup2(saved, STDOUT_FILENO);
        close(saved);
    }
    if (quiet >= 0)
        close(quiet);
    state.SetItemsProcessed(state.iterations());
    state.counters["accepted"] = static_cast<double>(accepted) / static_cast<double>(state.iterations());
}

} // namespace

static void BM_PatchAnalysisPassingChild(benchmark::State& state)
{
    AnalysisBench bench;
    QDGenotypeRig rig;
    QDGenotype& child = rig.make();
    QDGenotypeTranslator::patchToGenotype(rig.genes, sinePatch(bench.engine.getAttributes()), child, nullptr);
    runChildren(state, bench, {&child}, child.getGeneCount());
}
BENCHMARK(BM_PatchAnalysisPassingChild)->Unit(benchmark::kMillisecond);

static void BM_PatchAnalysisBredChildren(benchmark::State& state)
{
    AnalysisBench bench;
    QDGenotypeRig rig;
    QDGenotype& sine = rig.make();
    QDGenotypeTranslator::patchToGenotype(rig.genes, sinePatch(bench.engine.getAttributes()), sine, nullptr);
    QDGenotype& synth = rig.make();
    QDGenotypeTranslator::patchToGenotype(rig.genes, qdReferenceSynthPatch(bench.engine.getAttributes()), synth,
                                          nullptr);
    const int32_t geneCount = synth.getGeneCount();
    std::vector<const QDGenotype*> children;
    QDRandom::getInstance()->setSeed(7);
    for (int32_t i = 0; i < 64; ++i) {
        QDGenotype& child = rig.make();
        (i % 2 == 0 ? sine : synth).breed(i % 3 == 0 ? sine : synth, child, geneCount, rig.genes, 0.02, 0.02);
        children.push_back(&child);
    }
    runChildren(state, bench, children, geneCount);
}
BENCHMARK(BM_PatchAnalysisBredChildren)->Unit(benchmark::kMillisecond);

static void BM_PatchAnalysisRandomChildren(benchmark::State& state)
{
    AnalysisBench bench;
    constexpr int32_t kGenes = 100; // a population's default
    QDGenotypeRig rig;
    std::vector<const QDGenotype*> children;
    QDRandom::getInstance()->setSeed(7);
    for (int32_t i = 0; i < 8; ++i)
        children.push_back(&rig.makeRandom(kGenes));
    runChildren(state, bench, children, kGenes);
}
BENCHMARK(BM_PatchAnalysisRandomChildren)->Unit(benchmark::kMillisecond)->Iterations(16);
