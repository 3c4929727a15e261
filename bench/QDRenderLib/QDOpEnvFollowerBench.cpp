// Envelope follower operator: one voice at 44.1 kHz in blocks of 256 of a tone, ns per sample.
#include "QDOpEnvFollower.h"
#include "QDOperatorBenchUtils.h"
#include "QDRenderEngineAttributes.h"
#include "QDSignalTestUtils.h"

#include <benchmark/benchmark.h>

#include <vector>

using namespace quendra;

static void BM_OpEnvFollowerRender(benchmark::State& state)
{
    QDRenderEngineAttributes attributes;
    QDOpEnvFollower op(&attributes);
    op.setActive(true);
    const std::vector<double> signal = test::makeSine(440.0, 44100.0, bench::kBlockSamples);
    std::vector<double> out(bench::kBlockSamples);
    const double* inputs[1] = {signal.data()};
    double* outputs[1] = {out.data()};
    bench::renderOperatorBlocks(state, op, inputs, outputs);
}
BENCHMARK(BM_OpEnvFollowerRender);
