// Product operator: one 256-sample block of 16 inputs per iteration (no execution record: every input
// takes part), fixed scales; ns per output sample.
#include "QDOpProduct.h"
#include "QDOperatorBenchUtils.h"
#include "QDRenderEngineAttributes.h"

#include <benchmark/benchmark.h>

#include <vector>

using namespace quendra;

static void BM_OpProduct16Inputs(benchmark::State& state)
{
    QDRenderEngineAttributes attributes;
    QDOpProduct op(&attributes);
    op.setPortCount(QD_PORT_INPUT, 16);
    op.setActive(true);
    std::vector<double> one(bench::kBlockSamples, 1.0001);
    const double* inputs[16];
    for (auto& input : inputs)
        input = one.data();
    std::vector<double> out(bench::kBlockSamples);
    double* outputs[1] = {out.data()};
    bench::renderOperatorBlocks(state, op, inputs, outputs);
}
BENCHMARK(BM_OpProduct16Inputs);
