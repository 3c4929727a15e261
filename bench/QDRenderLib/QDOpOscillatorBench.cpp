// Oscillator operator: one 256-sample block per iteration from a constant frequency input, with a
// fixed scale (arg 0) and with a mapped control value whose ramp changes every block (arg 1); ns per
// sample at 44.1 kHz.
#include "QDOpOscillator.h"
#include "QDOperatorBenchUtils.h"
#include "QDRenderEngineAttributes.h"

#include <benchmark/benchmark.h>

#include <vector>

using namespace quendra;

static void BM_OpOscillatorRender(benchmark::State& state)
{
    const bool mapped = state.range(0) != 0;
    QDRenderEngineAttributes attributes;
    bench::QDMovingControl control(0.5);
    QDOpOscillator op(&attributes);
    if (mapped) {
        op.setControlValueTable(control.getTable());
        op.setInputControlIndex(0, 0);
    }
    op.setActive(true);
    std::vector<double> frequency(bench::kBlockSamples, 440.0), out(bench::kBlockSamples);
    const double* inputs[1] = {frequency.data()};
    double* outputs[1] = {out.data()};
    bench::renderOperatorBlocks(state, op, inputs, outputs, [&] { control.step(); });
}
BENCHMARK(BM_OpOscillatorRender)->Arg(0)->Arg(1);
