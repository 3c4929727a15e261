// The busy guard's cost: a smoother rendering 16-sample blocks (where the guard's compare-and-swap
// and store weigh most) with the guard off, as in the plug-ins, and on, as in the standalone program;
// ns per sample.
#include "QDOpSmoother.h"
#include "QDRenderEngineAttributes.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

using namespace quendra;

static void BM_OperatorRenderStep(benchmark::State& state)
{
    constexpr int32_t kBlock = 16;
    QDOperator::setBusyGuardEnabled(state.range(0) != 0);
    QDRenderEngineAttributes attributes;
    QDOpSmoother op(&attributes);
    op.setActive(true);
    std::vector<double> signal(kBlock), factor(kBlock, 0.5), out(kBlock);
    for (size_t i = 0; i < signal.size(); ++i)
        signal[i] = std::sin(0.1 * static_cast<double>(i));
    const double* inputs[2] = {signal.data(), factor.data()};
    double* outputs[1] = {out.data()};
    for (auto _ : state) {
        op.render(2, inputs, 1, outputs, kBlock, nullptr);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
    QDOperator::setBusyGuardEnabled(false);
}
BENCHMARK(BM_OperatorRenderStep)->Arg(0)->Arg(1);
