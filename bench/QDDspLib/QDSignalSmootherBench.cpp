// One-pole signal smoother in place, blocks of 256.
#include <benchmark/benchmark.h>

#include <vector>

#include "QDSignalSmoother.h"
#include "QDSignalTestUtils.h"

using namespace quendra;

namespace {

constexpr int32_t kBlock = 256;

void BM_SignalSmoother(benchmark::State& state)
{
    QDSignalSmoother smoother;
    smoother.setCoefficient(0.9);
    auto buffer = test::makeSine(440.0, 44100.0, kBlock, 0.5);
    for (auto _ : state) {
        // The buffer isn't refilled between iterations, so each pass works on the result of the
        // one before. Only the first pass sees the plain sine at amplitude 0.5.
        smoother.processInPlace(buffer.data(), kBlock);
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_SignalSmoother);

} // namespace
