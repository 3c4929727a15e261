// Sampler operator: one 256-sample block per iteration at 44.1 kHz; arg 0 records (a trigger held
// high, capacity 9 s so the recording never fills), arg 1 plays a 1-second loop at rate 1.37; ns
// per sample.
#include "QDOpSampler.h"
#include "QDRenderEngineAttributes.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

using namespace quendra;

static void BM_OpSamplerRender(benchmark::State& state)
{
    const bool recording = state.range(0) == 0;
    QDRenderEngineAttributes attributes;
    QDOpSampler op(&attributes);
    op.setActive(true);
    op.setRealParameter(0, 9.0);
    std::vector<double> signal(256), high(256, 1.0), low(256, 0.0), one(256, 1.0), rate(256, 1.37), out(256);
    for (size_t i = 0; i < signal.size(); ++i)
        signal[i] = std::sin(0.05 * static_cast<double>(i));
    const double* recordInputs[5] = {signal.data(), high.data(), low.data(), one.data(), rate.data()};
    const double* playInputs[5] = {signal.data(), low.data(), low.data(), one.data(), rate.data()};
    double* outputs[1] = {out.data()};
    if (!recording) {
        for (int i = 0; i < 172; ++i) // about one second
            op.render(5, recordInputs, 1, outputs, 256, nullptr);
        op.render(5, playInputs, 1, outputs, 256, nullptr);
    }
    int blocks = 0;
    for (auto _ : state) {
        if (recording && ++blocks == 1500) { // start a new recording before the capacity fills
            blocks = 0;
            op.render(5, playInputs, 1, outputs, 256, nullptr);
        }
        op.render(5, recording ? recordInputs : playInputs, 1, outputs, 256, nullptr);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 256);
}
BENCHMARK(BM_OpSamplerRender)->Arg(0)->Arg(1);
