// The voice: one voice of constant -> oscillator -> biquad -> ADSR -> output holding a note, block by
// block (ns per voice-sample); and the voice's own cost per block on a layer of 20 pass-through
// operators, rendered with full blocks and with one-sample blocks where the walk itself dominates
// (items are operators, so figures read as ns per operator; "block" reads as time per block).
#include "QDOpAdsrEnvelope.h"
#include "QDOpBiquad.h"
#include "QDOpConstantPcm.h"
#include "QDOpOscillator.h"
#include "QDOpOutput.h"
#include "QDOpPassThrough.h"
#include "QDOperatorBenchUtils.h"
#include "QDPolyPatch.h"
#include "QDRenderEngineAttributes.h"

#include <benchmark/benchmark.h>

#include <array>
#include <vector>

using namespace quendra;

namespace {

// Builds a graph of operators on one layer of a single voice, starts it with a note and times its
// rendering. Both benchmarks add nodes first, then connect them by slot number, then hand the last
// node's slot to the shared start helper, which reports whether the layer is ready to render. The
// first graph does real synthesis work; the second is a plain chain whose block length is the
// benchmark argument.
constexpr int32_t kLayer = 0;

// The count minus one is the new node's slot, as nodes are appended; routes and the root are given
// as such slots.
int32_t addTo(QDPolyPatch& voice, QDOperator* op)
{
    voice.addNode(kLayer, op);
    return voice.getNodeCount(kLayer) - 1;
}

// Returns false before activating anything when no network comes out of the root; otherwise the
// result tells whether the layer is bound after the note.
bool startPlaying(QDPolyPatch& voice, int32_t root)
{
    if (voice.buildNetworkInfo(kLayer, root).isEmpty())
        return false;
    voice.setActive(true);
    voice.refreshLayer(kLayer);
    voice.setLayerOn(kLayer, 0, true);
    voice.noteOn(69, 1.0);
    return voice.isLayerBound(kLayer);
}

} // namespace

static void BM_PolyPatchVoiceOscBiquadAdsr(benchmark::State& state)
{
    QDRenderEngineAttributes attributes;
    QDPolyPatch voice(&attributes);
    auto* pitch = new QDOpConstantPcm(&attributes);
    pitch->setRealParameter(0, 440.0);
    auto* q = new QDOpConstantPcm(&attributes);
    q->setRealParameter(0, 0.7);
    const int32_t p = addTo(voice, pitch);
    const int32_t qSlot = addTo(voice, q);
    const int32_t osc = addTo(voice, new QDOpOscillator(&attributes));
    const int32_t filter = addTo(voice, new QDOpBiquad(&attributes));
    const int32_t envelope = addTo(voice, new QDOpAdsrEnvelope(&attributes));
    const int32_t out = addTo(voice, new QDOpOutput(&attributes));
    // The single 440.0 constant drives the oscillator, the biquad's input 0 and the envelope's
    // input 1, so note number 69 sets no pitch here.
    voice.addRoute(kLayer, p, 0, osc, 0, false);
    voice.addRoute(kLayer, p, 0, filter, 0, false);
    voice.addRoute(kLayer, qSlot, 0, filter, 1, false);
    voice.addRoute(kLayer, osc, 0, filter, 3, false);
    voice.addRoute(kLayer, filter, 0, envelope, 0, false);
    voice.addRoute(kLayer, p, 0, envelope, 1, false); // held trigger
    voice.addRoute(kLayer, envelope, 0, out, 0, false);
    if (!startPlaying(voice, out)) {
        state.SkipWithError("no plan");
        return;
    }
    std::array<std::vector<double>, 2> channels{std::vector<double>(bench::kBlockSamples),
                                                std::vector<double>(bench::kBlockSamples)};
    double* channelPointers[2] = {channels[0].data(), channels[1].data()};
    bench::runBlocks(state, [&] {
        // Clears both channels so that nothing from the previous block remains; this is part of
        // the work done per block.
        for (std::vector<double>& c : channels)
            std::fill(c.begin(), c.end(), 0.0);
        voice.render(0, nullptr, 2, channelPointers, bench::kBlockSamples, 0);
        return channelPointers[0];
    });
}
BENCHMARK(BM_PolyPatchVoiceOscBiquadAdsr);

static void BM_PolyPatchBlockOverhead(benchmark::State& state)
{
    constexpr int32_t kOperators = 20;
    const int32_t sampleCount = static_cast<int32_t>(state.range(0));
    QDRenderEngineAttributes attributes;
    QDPolyPatch voice(&attributes);
    // The voice starts empty, so slot w equals the loop index and each operator after the first
    // reads output 0 of slot w - 1.
    for (int32_t w = 0; w < kOperators; ++w) {
        addTo(voice, new QDOpPassThrough(&attributes));
        if (w > 0)
            voice.addRoute(kLayer, w - 1, 0, w, 0, false);
    }
    if (!startPlaying(voice, kOperators - 1)) {
        state.SkipWithError("no plan");
        return;
    }
    // Sized for a full block, so a benchmark argument must not exceed bench::kBlockSamples.
    std::vector<double> channel(bench::kBlockSamples);
    double* channels[1] = {channel.data()};
    for (auto _ : state) {
        voice.render(0, nullptr, 1, channels, sampleCount, 0);
        benchmark::ClobberMemory();
    }
    // Counts 20 items per block whatever the sample count, unlike the sample-based figures
    // elsewhere.
    state.SetItemsProcessed(state.iterations() * kOperators);
    // The inverted rate is elapsed time over iterations: 1000 blocks in 2 ms read as 2 us.
    state.counters["block"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                 benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PolyPatchBlockOverhead)->Arg(1)->Arg(256);
