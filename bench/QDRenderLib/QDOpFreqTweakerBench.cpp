// Frequency tweaker operator: one 256-sample block per iteration at 44.1 kHz (a 512-sample frame
// every second block), per algorithm (arg 0 = option); ns per sample.
#include "QDOpFreqTweaker.h"
#include "QDRenderEngineAttributes.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

using namespace quendra;

static void BM_OpFreqTweakerRender(benchmark::State& state)
{
    QDRenderEngineAttributes attributes;
    QDOpFreqTweaker op(&attributes);
    op.setEnumerationParameter(0, static_cast<int32_t>(state.range(0)));
    op.setActive(true);
    std::vector<double> a(256), b(256), control(256, 0.5), out(256);
    for (int32_t i = 0; i < 256; ++i) {
        a[static_cast<size_t>(i)] = std::sin(0.07 * i);
        b[static_cast<size_t>(i)] = std::sin(0.011 * i);
    }
    const double* inputs[3] = {a.data(), b.data(), control.data()};
    double* outputs[1] = {out.data()};
    for (auto _ : state) {
        op.render(3, inputs, 1, outputs, 256, nullptr);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 256);
}
BENCHMARK(BM_OpFreqTweakerRender)->DenseRange(0, 11);
