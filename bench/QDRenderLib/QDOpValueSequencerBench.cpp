// Value sequencer operator: one 256-sample block per iteration at 44.1 kHz, a trigger stepping every
// 32 samples, quantised and smoothed; ns per sample.
#include "QDOpValueSequencer.h"
#include "QDRenderEngineAttributes.h"

#include <benchmark/benchmark.h>

#include <vector>

using namespace quendra;

// Loads sixteen step values once, then renders the same unchanged input buffers in every iteration
// with one operator object that lives through the whole run.
static void BM_OpValueSequencerRender(benchmark::State& state)
{
    QDRenderEngineAttributes attributes;
    QDOpValueSequencer op(&attributes);
    std::vector<double> values(16);
    // Rises by 1/17 per step from -0.4 to 15/17 - 0.4, about 0.48, so both signs occur.
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = static_cast<double>(i) / 17.0 - 0.4;
    op.setValueArrayParameter(0, 16, values.data());
    std::vector<double> trigger(256), quantize(256, 0.3), smoothing(256, 0.5), start(256, 0.0), end(256, 0.9),
        value(256), stage(256);
    // Eight rising edges per block; sample 255 is low (255 % 32 = 31), so sample 0 of the next
    // block rises again.
    for (size_t i = 0; i < trigger.size(); ++i)
        trigger[i] = (i % 32) < 16 ? 1.0 : 0.0;
    const double* inputs[5] = {trigger.data(), quantize.data(), smoothing.data(), start.data(), end.data()};
    double* outputs[2] = {value.data(), stage.data()};
    for (auto _ : state) {
        op.render(5, inputs, 2, outputs, 256, nullptr);
        benchmark::DoNotOptimize(value.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 256);
}
BENCHMARK(BM_OpValueSequencerRender);
