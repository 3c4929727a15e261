// ADSR envelope operator: one voice at 44.1 kHz in blocks of 256, ns per sample. The trigger is on for
// 40 blocks and off for 100, so the run passes through attack, decay, sustain, release and idle.
#include "QDOpAdsrEnvelope.h"
#include "QDOperatorBenchUtils.h"
#include "QDRenderEngineAttributes.h"
#include "QDSignalTestUtils.h"

#include <benchmark/benchmark.h>

#include <vector>

using namespace quendra;

static void BM_OpAdsrEnvelopeRender(benchmark::State& state)
{
    QDRenderEngineAttributes attributes;
    QDOpAdsrEnvelope op(&attributes);
    op.setActive(true);
    const std::vector<double> signal = test::makeSine(440.0, 44100.0, bench::kBlockSamples);
    std::vector<double> trigger(bench::kBlockSamples, 0.0), out0(bench::kBlockSamples), out1(bench::kBlockSamples);
    const double* inputs[2] = {signal.data(), trigger.data()};
    double* outputs[2] = {out0.data(), out1.data()};
    int64_t block = 0;
    bench::renderOperatorBlocks(state, op, inputs, outputs, [&] { trigger[0] = (block++ % 140) < 40 ? 1.0 : 0.0; });
}
BENCHMARK(BM_OpAdsrEnvelopeRender);
