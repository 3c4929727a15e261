// Delay operator: one voice at 44.1 kHz in blocks of 256, ns per sample; a steady ratio (block copies)
// and a ratio that changes every other block (256-sample cross-fades).
#include "QDOpDelay.h"
#include "QDOperatorBenchUtils.h"
#include "QDRenderEngineAttributes.h"
#include "QDSignalTestUtils.h"

#include <benchmark/benchmark.h>

#include <vector>

using namespace quendra;

static void renderDelay(benchmark::State& state, bool moving)
{
    QDRenderEngineAttributes attributes;
    QDOpDelay op(&attributes);
    op.setActive(true);
    const std::vector<double> signal = test::makeSine(440.0, 44100.0, bench::kBlockSamples);
    std::vector<double> ratio(bench::kBlockSamples, 0.5), out(bench::kBlockSamples);
    const double* inputs[2] = {signal.data(), ratio.data()};
    double* outputs[1] = {out.data()};
    int64_t block = 0;
    bench::renderOperatorBlocks(state, op, inputs, outputs, [&] {
        if (moving)
            ratio[0] = (block++ % 4) < 2 ? 0.25 : 0.5;
    });
}

static void BM_OpDelayRenderSteady(benchmark::State& state) { renderDelay(state, false); }
static void BM_OpDelayRenderCrossFading(benchmark::State& state) { renderDelay(state, true); }
BENCHMARK(BM_OpDelayRenderSteady);
BENCHMARK(BM_OpDelayRenderCrossFading);
