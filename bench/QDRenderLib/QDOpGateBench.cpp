// Gate operator: one 256-sample block per iteration at 44.1 kHz, mix input moving every sample,
// balanced at zero (arg 1) and at half (arg 2); ns per sample.
#include "QDOpGate.h"
#include "QDRenderEngineAttributes.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

using namespace quendra;

static void BM_OpGateRender(benchmark::State& state)
{
    QDRenderEngineAttributes attributes;
    QDOpGate op(&attributes);
    op.setEnumerationParameter(0, static_cast<int32_t>(state.range(0)) - 1);
    op.setActive(true);
    std::vector<double> a(256), b(256), mix(256), out(256);
    for (size_t i = 0; i < 256; ++i) {
        a[i] = std::sin(0.05 * static_cast<double>(i));
        b[i] = std::cos(0.03 * static_cast<double>(i));
        mix[i] = 3.0 * std::sin(0.01 * static_cast<double>(i));
    }
    const double* inputs[3] = {a.data(), b.data(), mix.data()};
    double* outputs[1] = {out.data()};
    for (auto _ : state) {
        op.render(3, inputs, 1, outputs, 256, nullptr);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 256);
}
BENCHMARK(BM_OpGateRender)->Arg(1)->Arg(2);
