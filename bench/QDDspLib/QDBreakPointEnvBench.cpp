// Breakpoint envelope drawn over a block of 256 from eight points (as the distorter's curve is built).
#include <benchmark/benchmark.h>

#include <vector>

#include "QDBreakPointEnv.h"

using namespace quendra;

namespace {

constexpr int32_t kBlock = 256;

void BM_BreakPointEnvRender(benchmark::State& state)
{
    QDBreakPointEnv envelope;
    for (int32_t i = 0; i < 8; ++i)
        envelope.addPoint(i / 7.0, (i % 2 == 0) ? 0.25 * i : -0.1 * i);
    std::vector<double> output(kBlock);
    for (auto _ : state) {
        envelope.render(output.data(), kBlock, true);
        benchmark::DoNotOptimize(output.data());
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_BreakPointEnvRender);

} // namespace
