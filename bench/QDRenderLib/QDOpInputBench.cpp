// Input operator: one 256-sample block per iteration at 44.1 kHz, copying host channel 1 of 2;
// ns per sample.
#include "QDOpInput.h"
#include "QDRenderEngineAttributes.h"

#include <benchmark/benchmark.h>

#include <vector>

using namespace quendra;

static void BM_OpInputRender(benchmark::State& state)
{
    QDRenderEngineAttributes attributes;
    QDOpInput op(&attributes);
    op.setIntegerParameter(0, 1);
    op.setActive(true);
    std::vector<double> left(256, 0.25), right(256, -0.5), out(256);
    const double* host[2] = {left.data(), right.data()};
    double* outputs[1] = {out.data()};
    for (auto _ : state) {
        op.render(2, host, 1, outputs, 256, nullptr);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 256);
}
BENCHMARK(BM_OpInputRender);
