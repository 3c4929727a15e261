// Router operator: one 256-sample block per iteration at 44.1 kHz into 16 outputs, with a fixed
// address (arg 0) and with an address that changes whenever a crossfade ends (arg 1); ns per sample.
#include "QDOpRouter.h"
#include "QDRenderEngineAttributes.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

using namespace quendra;

static void BM_OpRouterRender(benchmark::State& state)
{
    const bool moving = state.range(0) != 0;
    QDRenderEngineAttributes attributes;
    QDOpRouter op(&attributes);
    op.setActive(true);
    std::vector<double> signal(256), x(256, 0.6), y(256, 0.0), interval(256, 0.1);
    for (int32_t i = 0; i < 256; ++i)
        signal[static_cast<size_t>(i)] = std::sin(0.05 * i);
    std::vector<std::vector<double>> out(16, std::vector<double>(256));
    const double* inputs[4] = {signal.data(), x.data(), y.data(), interval.data()};
    double* outputs[16];
    for (int32_t k = 0; k < 16; ++k)
        outputs[k] = out[static_cast<size_t>(k)].data();
    double address = 0.0;
    for (auto _ : state) {
        if (moving) {
            address = address > 1.9 ? 0.0 : address + 0.5;
            y[0] = address;
        }
        op.render(4, inputs, 16, outputs, 256, nullptr);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 256);
}
BENCHMARK(BM_OpRouterRender)->Arg(0)->Arg(1);
