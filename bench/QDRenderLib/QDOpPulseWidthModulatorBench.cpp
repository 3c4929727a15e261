// Pulse-width modulator operator: one 256-sample block per iteration at 44.1 kHz, a 441 Hz square
// pulse at width 0.5 with the frequency control mapped, in modulation mode 1, 2 and 3 (arg); ns per
// sample.
#include "QDControlValue.h"
#include "QDOpPulseWidthModulator.h"
#include "QDRenderEngineAttributes.h"

#include <benchmark/benchmark.h>

#include <vector>

using namespace quendra;

static void BM_OpPulseWidthModulatorRender(benchmark::State& state)
{
    QDRenderEngineAttributes attributes;
    QDControlValue control;
    control.storeValue(1.0);
    control.pollChange();
    QDVector<QDControlValue*> table;
    table.append(&control);
    QDOpPulseWidthModulator op(&attributes);
    op.setEnumerationParameter(1, static_cast<int32_t>(state.range(0)) - 1);
    op.setControlValueTable(&table);
    op.setInputControlIndex(0, 0);
    op.setActive(true);
    std::vector<double> frequency(256, 441.0), width(256, 0.5), modulator(256, 0.3), out(256);
    const double* inputs[3] = {frequency.data(), width.data(), modulator.data()};
    double* outputs[1] = {out.data()};
    for (auto _ : state) {
        op.render(3, inputs, 1, outputs, 256, nullptr);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 256);
}
BENCHMARK(BM_OpPulseWidthModulatorRender)->Arg(1)->Arg(2)->Arg(3);
