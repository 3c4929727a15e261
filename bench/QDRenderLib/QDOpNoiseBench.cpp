// Noise operator: one 256-sample block per iteration at 44.1 kHz; white noise (arg 0), brown walk
// (arg 1) and interpolated values at a 1 ms rate with "Change Interval" routed (arg 2). ns per sample.
#include "QDNodeExecDesc.h"
#include "QDOpNoise.h"
#include "QDRenderEngineAttributes.h"

#include <benchmark/benchmark.h>

#include <vector>

using namespace quendra;

static void BM_OpNoiseRender(benchmark::State& state)
{
    const int64_t variant = state.range(0);
    QDRenderEngineAttributes attributes;
    QDOpNoise op(&attributes);
    op.setEnumerationParameter(0, variant == 1 ? 1 : 0);
    op.setBooleanParameter(1, variant == 2);
    op.setActive(true);
    QDNodeExecDesc record;
    record.setPortCounts(2, 1);
    if (variant == 2)
        record.setInputBuffer(1, 0);
    std::vector<double> step(256, 0.01), interval(256, 1.0), out(256);
    const double* inputs[2] = {step.data(), interval.data()};
    double* outputs[1] = {out.data()};
    for (auto _ : state) {
        op.render(2, inputs, 1, outputs, 256, &record);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 256);
}
BENCHMARK(BM_OpNoiseRender)->Arg(0)->Arg(1)->Arg(2);
