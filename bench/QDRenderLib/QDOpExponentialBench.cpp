// Exponential envelope operator: one voice at 44.1 kHz in blocks of 256, ns per sample; retriggered
// every 100 blocks, so the envelope is always running (a power per sample), and idle (finished).
#include "QDOpExponential.h"
#include "QDOperatorBenchUtils.h"
#include "QDRenderEngineAttributes.h"
#include "QDSignalTestUtils.h"

#include <benchmark/benchmark.h>

#include <vector>

using namespace quendra;

static void renderExponential(benchmark::State& state, bool running)
{
    QDRenderEngineAttributes attributes;
    QDOpExponential op(&attributes);
    op.setActive(true);
    const std::vector<double> signal = test::makeSine(440.0, 44100.0, bench::kBlockSamples);
    std::vector<double> trigger(bench::kBlockSamples, 0.0), out0(bench::kBlockSamples), out1(bench::kBlockSamples);
    const double* inputs[2] = {signal.data(), trigger.data()};
    double* outputs[2] = {out0.data(), out1.data()};
    int64_t block = 0;
    bench::renderOperatorBlocks(state, op, inputs, outputs,
                                [&] { trigger[0] = (running && block++ % 100 == 0) ? 1.0 : 0.0; });
}

static void BM_OpExponentialRenderRunning(benchmark::State& state) { renderExponential(state, true); }
static void BM_OpExponentialRenderIdle(benchmark::State& state) { renderExponential(state, false); }
BENCHMARK(BM_OpExponentialRenderRunning);
BENCHMARK(BM_OpExponentialRenderIdle);
