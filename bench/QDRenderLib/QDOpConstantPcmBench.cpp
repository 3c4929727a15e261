// Constant operator: one 256-sample block per iteration, ns per sample.
#include "QDOpConstantPcm.h"
#include "QDOperatorBenchUtils.h"
#include "QDRenderEngineAttributes.h"

#include <benchmark/benchmark.h>

#include <vector>

using namespace quendra;

static void BM_OpConstantPcmRender(benchmark::State& state)
{
    QDRenderEngineAttributes attributes;
    QDOpConstantPcm op(&attributes);
    // Set once before activation and left alone, so the timed blocks measure a settled value, not
    // a change.
    op.setRealParameter(0, 0.5);
    op.setActive(true);
    std::vector<double> out(bench::kBlockSamples);
    double* outputs[1] = {out.data()};
    // The input list is empty and no per-block step is passed, so nothing varies between
    // iterations.
    bench::renderOperatorBlocks(state, op, {}, outputs);
}
BENCHMARK(BM_OpConstantPcmRender);
