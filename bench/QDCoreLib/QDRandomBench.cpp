// The process-wide random source: one draw per item, alone and with four threads drawing at once.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "QDFRange.h"
#include "QDRandom.h"

namespace {

// Both benchmarks fetch the shared generator once, outside the timed loop, and fold every draw
// into a local sink. Handing the sink to DoNotOptimize after the loop keeps the draws from being
// optimised away.
void BM_RandomNextBits(benchmark::State& state)
{
    quendra::QDRandom* random = quendra::QDRandom::getInstance();
    int32_t sink = 0;
    for (auto _ : state)
        sink ^= random->nextBits();
    benchmark::DoNotOptimize(sink);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RandomNextBits);
// Wall-clock time drives this run, so time the four threads spend waiting counts too.
BENCHMARK(BM_RandomNextBits)->Threads(4)->UseRealTime();

void BM_RandomNextDouble(benchmark::State& state)
{
    quendra::QDRandom* random = quendra::QDRandom::getInstance();
    const quendra::QDFRange range(-1.0, 2.0);
    double sink = 0.0;
    for (auto _ : state)
        sink += random->nextDouble(range);
    benchmark::DoNotOptimize(sink);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RandomNextDouble);

} // namespace
