// Sum operator: one 256-sample block of 16 inputs per iteration, fixed scales (arg 0) or every input
// following a mapped control value that changes every block (arg 1); ns per output sample.
#include "QDControlValue.h"
#include "QDOpSum.h"
#include "QDRenderEngineAttributes.h"
#include "QDSignalTestUtils.h"

#include <benchmark/benchmark.h>

#include <vector>

using namespace quendra;

static void BM_OpSum16Inputs(benchmark::State& state)
{
    const bool mapped = state.range(0) != 0;
    QDRenderEngineAttributes attributes;
    QDControlValue control;
    QDVector<QDControlValue*> table;
    table.append(&control);
    QDOpSum op(&attributes);
    op.setPortCount(QD_PORT_INPUT, 16);
    op.setControlValueTable(&table);
    for (int32_t i = 0; i < 16; ++i) {
        op.setInputScale(i, 0.5);
        if (mapped)
            op.setInputControlIndex(i, 0);
    }
    op.setActive(true);
    std::vector<std::vector<double>> blocks;
    const double* inputs[16];
    for (int32_t i = 0; i < 16; ++i) {
        blocks.push_back(test::makeSine(100.0 * (i + 1), 44100.0, 256, 1000.0));
        inputs[i] = blocks.back().data();
    }
    std::vector<double> out(256);
    double* outputs[1] = {out.data()};
    double value = 0.5;
    for (auto _ : state) {
        value = value > 0.9 ? 0.5 : value + 0.1;
        control.storeValue(value);
        control.pollChange();
        op.render(16, inputs, 1, outputs, 256, nullptr);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 256);
}
BENCHMARK(BM_OpSum16Inputs)->Arg(0)->Arg(1);
