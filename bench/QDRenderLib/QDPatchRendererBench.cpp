// The patch renderer: 16 voices of the reference patch (MIDI key input -> saw oscillator -> biquad
// low-pass -> ADSR -> output) holding 16 notes, rendered by one renderer block by block, with its DC
// filters and part walk (items are voice-samples, so figures read as ns per voice-sample).
#include "QDControlManager.h"
#include "QDEngineTestRig.h"
#include "QDOperatorRegistry.h"
#include "QDPatchRenderer.h"
#include "QDRendererTestPatches.h"

#include <benchmark/benchmark.h>

#include <array>
#include <vector>

using namespace quendra;

static void BM_PatchRendererSixteenVoices(benchmark::State& state)
{
    constexpr int32_t kVoices = 16;
    constexpr int32_t kBlock = QDRenderEngineAttributes::kBlockLength;
    test::QDEngineTestHub rig;
    QDOperatorRegistry::registerAll(rig.attributes());
    QDControlManager controls(&rig.hub(), &rig.attributes());
    controls.setSize(QDControlManager::getTableSizeFor(rig.attributes()));
    QDPatchRenderer renderer(&rig.hub(), &rig.attributes(), &controls, kVoices);
    renderer.setActive(true);
    renderer.setMode(2);
    if (renderer.loadPatchData(0, QDSmartPtr<QDObject>(qdReferenceSynthPatch(rig.attributes()))) != 1) {
        state.SkipWithError("load failed");
        return;
    }
    for (int32_t v = 0; v < kVoices; ++v)
        renderer.noteOn(49 + v, 0.8);
    if (renderer.getPartCount() != kVoices) {
        state.SkipWithError("not every voice plays");
        return;
    }
    std::array<std::vector<double>, 2> channels{std::vector<double>(kBlock), std::vector<double>(kBlock)};
    double* pointers[2] = {channels[0].data(), channels[1].data()};
    for (auto _ : state) {
        renderer.render(0, nullptr, 2, pointers, kBlock, 0);
        benchmark::DoNotOptimize(pointers[0]);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBlock * kVoices);
    renderer.setActive(false);
}
BENCHMARK(BM_PatchRendererSixteenVoices);
