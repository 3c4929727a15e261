// Time sequencer operator: one 256-sample block per iteration at 44.1 kHz with every input routed;
// arg 0: stages of about 10 ms, arg 1: stages of 64 samples (several stage starts per block); ns per
// sample.
#include "QDNodeExecDesc.h"
#include "QDOpTimeSequencer.h"
#include "QDRenderEngineAttributes.h"

#include <benchmark/benchmark.h>

#include <vector>

using namespace quendra;

static void BM_OpTimeSequencerRender(benchmark::State& state)
{
    QDRenderEngineAttributes attributes;
    QDOpTimeSequencer op(&attributes);
    const std::vector<double> intervals(16, state.range(0) == 0 ? 0.5 : 0.0);
    op.setValueArrayParameter(0, 16, intervals.data());
    QDNodeExecDesc execDesc;
    for (int32_t k = 0; k < 3; ++k)
        execDesc.setInputBuffer(k, k);
    op.setActive(true);
    std::vector<double> rate(256, 20.0), start(256, 0.1), end(256, 0.9), pulse(256), stage(256);
    const double* inputs[3] = {rate.data(), start.data(), end.data()};
    double* outputs[2] = {pulse.data(), stage.data()};
    for (auto _ : state) {
        op.render(3, inputs, 2, outputs, 256, &execDesc);
        benchmark::DoNotOptimize(pulse.data());
        benchmark::DoNotOptimize(stage.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 256);
}
BENCHMARK(BM_OpTimeSequencerRender)->Arg(0)->Arg(1);
