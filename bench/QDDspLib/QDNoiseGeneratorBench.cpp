// Noise generator in blocks of 256: white, a brown walk per sample, and interpolated random values.
#include <benchmark/benchmark.h>

#include <vector>

#include "QDNoiseGenerator.h"

using namespace quendra;

namespace {

// Times three ways of filling a 256-sample block from one noise generator, which is prepared for
// 44.1 kHz before the loop and keeps running across iterations. The two later benchmarks also pass
// control values as arrays with one entry per sample, held constant here.
constexpr int32_t kBlock = 256;

void BM_NoiseWhite(benchmark::State& state)
{
    QDNoiseGenerator noise;
    noise.prepare(true, 44100.0);
    std::vector<double> out(kBlock);
    for (auto _ : state) {
        noise.fillWhite(out.data(), kBlock);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_NoiseWhite);

void BM_NoiseBrown(benchmark::State& state)
{
    QDNoiseGenerator noise;
    noise.prepare(true, 44100.0);
    std::vector<double> step(kBlock, 0.05), out(kBlock);
    for (auto _ : state) {
        noise.processBrown(out.data(), step.data(), 1.0, kBlock);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_NoiseBrown);

// Interpolated random values, a new one every millisecond.
void BM_NoiseSegments(benchmark::State& state)
{
    QDNoiseGenerator noise;
    noise.prepare(true, 44100.0);
    noise.setInterpolate(true);
    // A duration of 1.0 ms is 44.1 samples at this rate, so a block of 256 spans about 5.8 random
    // values, and the figure mixes picking new values with interpolating between them.
    std::vector<double> duration(kBlock, 1.0), step(kBlock, 0.0), out(kBlock);
    for (auto _ : state) {
        noise.process(out.data(), duration.data(), step.data(), 1.0, kBlock, 1.0);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_NoiseSegments);

} // namespace
