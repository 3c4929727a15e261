// Sum operator: one 256-sample block of 16 inputs per iteration, fixed scales (arg 0) or every input
// following a mapped control value that changes every block (arg 1); ns per output sample.
#include "QDOpSum.h"
#include "QDOperatorBenchUtils.h"
#include "QDRenderEngineAttributes.h"
#include "QDSignalTestUtils.h"

#include <benchmark/benchmark.h>

#include <vector>

using namespace quendra;

static void BM_OpSum16Inputs(benchmark::State& state)
{
    const bool mapped = state.range(0) != 0;
    QDRenderEngineAttributes attributes;
    bench::QDMovingControl control(0.5);
    QDOpSum op(&attributes);
    op.setPortCount(QD_PORT_INPUT, 16);
    op.setControlValueTable(control.getTable());
    for (int32_t i = 0; i < 16; ++i) {
        op.setInputScale(i, 0.5);
        if (mapped)
            op.setInputControlIndex(i, 0);
    }
    op.setActive(true);
    std::vector<std::vector<double>> blocks;
    const double* inputs[16];
    for (int32_t i = 0; i < 16; ++i) {
        blocks.push_back(test::makeSine(100.0 * (i + 1), 44100.0, bench::kBlockSamples, 1000.0));
        inputs[i] = blocks.back().data();
    }
    std::vector<double> out(bench::kBlockSamples);
    double* outputs[1] = {out.data()};
    bench::renderOperatorBlocks(state, op, inputs, outputs, [&] { control.step(); });
}
BENCHMARK(BM_OpSum16Inputs)->Arg(0)->Arg(1);
