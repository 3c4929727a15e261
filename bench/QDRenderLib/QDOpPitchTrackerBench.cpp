// Pitch tracker operator: one 256-sample block per iteration at 44.1 kHz (one analysis per block);
// ns per sample.
#include "QDOpPitchTracker.h"
#include "QDRenderEngineAttributes.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

using namespace quendra;

static void BM_OpPitchTrackerRender(benchmark::State& state)
{
    QDRenderEngineAttributes attributes;
    QDOpPitchTracker op(&attributes);
    op.setActive(true);
    std::vector<double> in(256), out(256);
    for (int32_t i = 0; i < 256; ++i)
        in[static_cast<size_t>(i)] = std::sin(0.3 * i);
    const double* inputs[1] = {in.data()};
    double* outputs[1] = {out.data()};
    for (auto _ : state) {
        op.render(1, inputs, 1, outputs, 256, nullptr);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 256);
}
BENCHMARK(BM_OpPitchTrackerRender);
