// Smoother operator: one 256-sample block per iteration at 44.1 kHz, the smoothing factor changing
// every block (a new coefficient each time); ns per sample.
#include "QDOpSmoother.h"
#include "QDRenderEngineAttributes.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

using namespace quendra;

static void BM_OpSmootherRender(benchmark::State& state)
{
    QDRenderEngineAttributes attributes;
    QDOpSmoother op(&attributes);
    op.setActive(true);
    std::vector<double> signal(256), factor(256, 0.5), out(256);
    for (size_t i = 0; i < 256; ++i)
        signal[i] = std::sin(0.1 * static_cast<double>(i));
    const double* inputs[2] = {signal.data(), factor.data()};
    double* outputs[1] = {out.data()};
    for (auto _ : state) {
        factor[0] = factor[0] > 0.9 ? 0.1 : factor[0] + 0.01;
        op.render(2, inputs, 1, outputs, 256, nullptr);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 256);
}
BENCHMARK(BM_OpSmootherRender);
