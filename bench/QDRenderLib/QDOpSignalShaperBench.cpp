// Signal shaper operator: one 256-sample block per iteration at 44.1 kHz through a 5-point curve,
// with a fixed drive (arg 0) and with a mapped control value whose ramp changes every block (arg 1);
// ns per sample.
#include "QDControlValue.h"
#include "QDOpSignalShaper.h"
#include "QDRenderEngineAttributes.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

using namespace quendra;

static void BM_OpSignalShaperRender(benchmark::State& state)
{
    const bool mapped = state.range(0) != 0;
    QDRenderEngineAttributes attributes;
    QDControlValue control;
    QDVector<QDControlValue*> table;
    table.append(&control);
    QDOpSignalShaper op(&attributes);
    if (mapped) {
        op.setControlValueTable(&table);
        op.setInputControlIndex(0, 0);
    }
    const double points[] = {0.0, 0.0, 0.3, 0.8, 0.5, 0.5, 0.7, 0.2, 1.0, 1.0};
    op.setBreakpointParameter(0, 5, points);
    op.setActive(true);
    std::vector<double> in(256), out(256);
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = std::sin(0.07 * static_cast<double>(i));
    const double* inputs[1] = {in.data()};
    double* outputs[1] = {out.data()};
    double value = 0.0;
    for (auto _ : state) {
        value = value > 0.9 ? 0.1 : value + 0.1;
        control.storeValue(value);
        control.pollChange();
        op.render(1, inputs, 1, outputs, 256, nullptr);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 256);
}
BENCHMARK(BM_OpSignalShaperRender)->Arg(0)->Arg(1);
