// Sample-and-hold operator: one 256-sample block per iteration at 44.1 kHz with a trigger that rises
// every 32 samples; ns per sample.
#include "QDOpSampleHold.h"
#include "QDRenderEngineAttributes.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

using namespace quendra;

static void BM_OpSampleHoldRender(benchmark::State& state)
{
    QDRenderEngineAttributes attributes;
    QDOpSampleHold op(&attributes);
    op.setActive(true);
    std::vector<double> signal(256), trigger(256), out(256);
    for (int32_t i = 0; i < 256; ++i) {
        signal[static_cast<size_t>(i)] = std::sin(0.02 * i);
        trigger[static_cast<size_t>(i)] = (i % 32) < 16 ? 1.0 : 0.0;
    }
    const double* inputs[2] = {signal.data(), trigger.data()};
    double* outputs[1] = {out.data()};
    for (auto _ : state) {
        op.render(2, inputs, 1, outputs, 256, nullptr);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 256);
}
BENCHMARK(BM_OpSampleHoldRender);
