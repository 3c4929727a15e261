// Oscillator operator: one 256-sample block per iteration from a constant frequency input, with a
// fixed scale (arg 0) and with a mapped control value whose ramp changes every block (arg 1); ns per
// sample at 44.1 kHz.
#include "QDControlValue.h"
#include "QDOpOscillator.h"
#include "QDRenderEngineAttributes.h"

#include <benchmark/benchmark.h>

#include <vector>

using namespace quendra;

static void BM_OpOscillatorRender(benchmark::State& state)
{
    const bool mapped = state.range(0) != 0;
    QDRenderEngineAttributes attributes;
    QDControlValue control;
    QDVector<QDControlValue*> table;
    table.append(&control);
    QDOpOscillator op(&attributes);
    if (mapped) {
        op.setControlValueTable(&table);
        op.setInputControlIndex(0, 0);
    }
    op.setActive(true);
    std::vector<double> frequency(256, 440.0), out(256);
    const double* inputs[1] = {frequency.data()};
    double* outputs[1] = {out.data()};
    double value = 0.5;
    for (auto _ : state) {
        value = value > 0.9 ? 0.5 : value + 0.1;
        control.storeValue(value);
        control.pollChange();
        op.render(1, inputs, 1, outputs, 256, nullptr);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 256);
}
BENCHMARK(BM_OpOscillatorRender)->Arg(0)->Arg(1);
