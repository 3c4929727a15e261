// Pass-through operator: one 256-sample block per iteration, with a fixed scale (arg 0) and with a
// mapped control value whose ramp changes every block (arg 1); ns per sample.
#include "QDControlValue.h"
#include "QDOpPassThrough.h"
#include "QDRenderEngineAttributes.h"

#include <benchmark/benchmark.h>

#include <vector>

using namespace quendra;

static void BM_OpPassThroughRender(benchmark::State& state)
{
    const bool mapped = state.range(0) != 0;
    QDRenderEngineAttributes attributes;
    QDControlValue control;
    QDVector<QDControlValue*> table;
    table.append(&control);
    QDOpPassThrough op(&attributes);
    op.setInputScale(0, 0.5);
    if (mapped) {
        op.setControlValueTable(&table);
        op.setInputControlIndex(0, 0);
    }
    op.setActive(true);
    std::vector<double> in(256, 0.25), out(256);
    const double* inputs[1] = {in.data()};
    double* outputs[1] = {out.data()};
    double value = 0.0;
    for (auto _ : state) {
        value = value > 0.9 ? 0.0 : value + 0.1;
        control.storeValue(value);
        control.pollChange();
        op.render(1, inputs, 1, outputs, 256, nullptr);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 256);
}
BENCHMARK(BM_OpPassThroughRender)->Arg(0)->Arg(1);
