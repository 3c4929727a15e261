// Looped playback of a recording at a fractional speed, blocks of 256.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "QDIRange.h"
#include "QDResampleLooper.h"

using namespace quendra;

namespace {

constexpr int32_t kBlock = 256;

std::vector<double> sineBlock(size_t n, double frequencyHz, double sampleRate)
{
    std::vector<double> x(n);
    for (size_t i = 0; i < n; ++i)
        x[i] = 0.5 * std::sin(6.283185307179586 * frequencyHz / sampleRate * static_cast<double>(i));
    return x;
}

void BM_ResampleLooper(benchmark::State& state)
{
    const auto buffer = sineBlock(44100, 440.0, 44100.0);
    QDResampleLooper looper;
    looper.setBuffer(buffer.data(), static_cast<int32_t>(buffer.size()));
    looper.setLoopRange(QDIRange(1000, 30000, true));
    std::vector<double> out(kBlock);
    for (auto _ : state) {
        looper.process(out.data(), kBlock, 1.37);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_ResampleLooper);

} // namespace
