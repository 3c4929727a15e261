// Pass-through operator: one 256-sample block per iteration, with a fixed scale (arg 0) and with a
// mapped control value whose ramp changes every block (arg 1); ns per sample.
#include "QDOpPassThrough.h"
#include "QDOperatorBenchUtils.h"
#include "QDRenderEngineAttributes.h"

#include <benchmark/benchmark.h>

#include <vector>

using namespace quendra;

static void BM_OpPassThroughRender(benchmark::State& state)
{
    const bool mapped = state.range(0) != 0;
    QDRenderEngineAttributes attributes;
    bench::QDMovingControl control(0.0);
    QDOpPassThrough op(&attributes);
    op.setInputScale(0, 0.5);
    if (mapped) {
        op.setControlValueTable(control.getTable());
        op.setInputControlIndex(0, 0);
    }
    op.setActive(true);
    std::vector<double> in(bench::kBlockSamples, 0.25), out(bench::kBlockSamples);
    const double* inputs[1] = {in.data()};
    double* outputs[1] = {out.data()};
    bench::renderOperatorBlocks(state, op, inputs, outputs, [&] { control.step(); });
}
BENCHMARK(BM_OpPassThroughRender)->Arg(0)->Arg(1);
