// The renderer manager's mix: 16 renderers of 2 output channels, each holding one part of the reference
// patch, rendered and added into the output block with their volume ramps (items are renderer-samples,
// so figures read as ns per renderer-sample). The second benchmark is the mix alone: renderers whose
// layers are empty, so only the per-renderer walk and the gain ramps are measured.
#include "QDControlManager.h"
#include "QDEngineTestRig.h"
#include "QDOperatorRegistry.h"
#include "QDRendererManager.h"
#include "QDRendererTestPatches.h"

#include <benchmark/benchmark.h>

#include <array>
#include <mutex>
#include <vector>

using namespace quendra;

namespace {

void runMix(benchmark::State& state, bool withPatches)
{
    constexpr int32_t kRenderers = QDRendererManager::kMaxRenderers;
    constexpr int32_t kBlock = QDRenderEngineAttributes::kBlockLength;
    test::QDEngineTestHub rig;
    QDOperatorRegistry::registerAll(rig.attributes());
    QDControlManager controls(&rig.hub(), &rig.attributes());
    controls.setSize(QDControlManager::getTableSizeFor(rig.attributes()));
    QDRendererManager manager(&rig.hub(), &rig.attributes(), &controls);
    manager.setActive(true);
    manager.prepareBuffers(true);
    const QDSmartPtr<QDObject> patch(qdReferenceSynthPatch(rig.attributes()));
    for (int32_t r = 0; r < kRenderers; ++r) {
        const int64_t id = manager.addRenderer(0, 1, true, 0, false);
        if (withPatches && manager.loadLayerPatch(id, 0, patch) != 1) {
            state.SkipWithError("load failed");
            return;
        }
        manager.startPlaying(id);
        manager.noteOn(id, 50 + r, 0.8, 0.0);
        // A volume of its own for each renderer.
        controls.setControlValue(manager.getVolumeControlId(id), 0.5 + 0.01 * r);
    }
    rig.pumpAudio();
    std::array<std::vector<double>, 2> channels{std::vector<double>(kBlock), std::vector<double>(kBlock)};
    double* pointers[2] = {channels[0].data(), channels[1].data()};
    std::lock_guard<QDLocker> engine(rig.attributes().getLock());
    for (auto _ : state) {
        manager.render(0, nullptr, 2, pointers, kBlock, 0);
        benchmark::DoNotOptimize(pointers[0]);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBlock * kRenderers);
}

} // namespace

static void BM_RendererManagerMixSixteenRenderers(benchmark::State& state) { runMix(state, true); }
BENCHMARK(BM_RendererManagerMixSixteenRenderers);

static void BM_RendererManagerMixSixteenEmptyRenderers(benchmark::State& state) { runMix(state, false); }
BENCHMARK(BM_RendererManagerMixSixteenEmptyRenderers);
