// Constant operator: one 256-sample block per iteration, ns per sample.
#include "QDOpConstantPcm.h"
#include "QDRenderEngineAttributes.h"

#include <benchmark/benchmark.h>

#include <vector>

using namespace quendra;

static void BM_OpConstantPcmRender(benchmark::State& state)
{
    QDRenderEngineAttributes attributes;
    QDOpConstantPcm op(&attributes);
    op.setRealParameter(0, 0.5);
    op.setActive(true);
    std::vector<double> out(256);
    double* outputs[1] = {out.data()};
    for (auto _ : state) {
        op.render(0, nullptr, 1, outputs, 256, nullptr);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 256);
}
BENCHMARK(BM_OpConstantPcmRender);
