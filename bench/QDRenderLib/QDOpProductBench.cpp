// Product operator: one 256-sample block of 16 inputs per iteration (no execution record: every input
// takes part), fixed scales; ns per output sample.
#include "QDOpProduct.h"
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
    std::vector<double> one(256, 1.0001);
    const double* inputs[16];
    for (auto& input : inputs)
        input = one.data();
    std::vector<double> out(256);
    double* outputs[1] = {out.data()};
    for (auto _ : state) {
        op.render(16, inputs, 1, outputs, 256, nullptr);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 256);
}
BENCHMARK(BM_OpProduct16Inputs);
