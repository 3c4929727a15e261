// Output operator: one 256-sample block per iteration into two channels, the unpanned input plus
// one panned group (ns per sample at 44.1 kHz); and one whole voice, constant -> oscillator ->
// output holding a note, rendered block by block (ns per sample of the voice).
#include "QDOpConstantPcm.h"
#include "QDOpOscillator.h"
#include "QDOpOutput.h"
#include "QDOperatorBenchUtils.h"
#include "QDRenderEngineAttributes.h"
#include "QDSignalTestUtils.h"
#include "QDTestVoice.h"

#include <benchmark/benchmark.h>

#include <vector>

using namespace quendra;

static void BM_OpOutputRender(benchmark::State& state)
{
    QDRenderEngineAttributes attributes;
    QDOpOutput op(&attributes);
    op.setActive(true);
    op.noteEvent(60, 1.0);
    const std::vector<double> sine = test::makeSine(440.0, 44100.0, bench::kBlockSamples, 0.8);
    const std::vector<double> pan(bench::kBlockSamples, 0.3), zero(bench::kBlockSamples, 0.0);
    const double* inputs[5] = {sine.data(), sine.data(), pan.data(), zero.data(), zero.data()};
    std::vector<double> left(bench::kBlockSamples), right(bench::kBlockSamples);
    double* channels[2] = {left.data(), right.data()};
    bench::renderOperatorBlocks(state, op, inputs, channels);
}
BENCHMARK(BM_OpOutputRender);

static void BM_OpOutputVoiceOscillator(benchmark::State& state)
{
    QDRenderEngineAttributes attributes;
    QDTestVoice voice(attributes);
    auto* pitch = new QDOpConstantPcm(&attributes);
    pitch->setRealParameter(0, 440.0);
    const int32_t p = voice.add(pitch);
    const int32_t osc = voice.add(new QDOpOscillator(&attributes));
    const int32_t out = voice.add(new QDOpOutput(&attributes));
    voice.connect(p, 0, osc, 0);
    voice.connect(osc, 0, out, 0);
    voice.setRoot(out);
    if (!voice.prepare()) {
        state.SkipWithError("no plan");
        return;
    }
    voice.noteEvent(69, 1.0);
    bench::runBlocks(state, [&] {
        voice.renderBlock();
        return voice.channel(0);
    });
}
BENCHMARK(BM_OpOutputVoiceOscillator);
