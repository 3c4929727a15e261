// Biquad in blocks of 256 at 44.1 kHz: settled (the plain loop), gliding after a new frequency every
// block (the biquad operator), and gliding with the slow sine modulation (the sound-colour operator).
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "QDBiquadFilter.h"

using namespace quendra;

namespace {

std::vector<double> sineBlock(size_t n, double frequencyHz, double sampleRate)
{
    std::vector<double> x(n);
    for (size_t i = 0; i < n; ++i)
        x[i] = 0.5 * std::sin(6.283185307179586 * frequencyHz / sampleRate * static_cast<double>(i));
    return x;
}

constexpr int32_t kBlock = 256;

QDBiquadFilter makeBandPass()
{
    QDBiquadFilter filter;
    filter.setFilterType(QDBiquadFilter::kBandPass);
    filter.prepare(true, 44100.0);
    filter.setFrequency(1000.0);
    filter.setQ(1.0);
    return filter;
}

// Nothing glides or modulates: the plain loop.
void BM_BiquadSettled(benchmark::State& state)
{
    QDBiquadFilter filter = makeBandPass();
    const auto in = sineBlock(kBlock, 440.0, 44100.0);
    std::vector<double> out(kBlock);
    for (auto _ : state) {
        filter.process(out.data(), in.data(), kBlock);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_BiquadSettled);

// The operator's case while its frequency input moves: a recomputation per block and the glide.
void BM_BiquadGliding(benchmark::State& state)
{
    QDBiquadFilter filter = makeBandPass();
    filter.setGlide(1.0 / 44100.0);
    const auto in = sineBlock(kBlock, 440.0, 44100.0);
    std::vector<double> out(kBlock);
    double f = 1000.0;
    for (auto _ : state) {
        f = (f > 3000.0) ? 1000.0 : f + 1.0;
        filter.setFrequency(f);
        filter.process(out.data(), in.data(), kBlock);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_BiquadGliding);

// The sound-colour operator's quaver: glide and slow sine modulation.
void BM_BiquadModulated(benchmark::State& state)
{
    QDBiquadFilter filter = makeBandPass();
    filter.setGlide(0.01);
    filter.setModulation(0.5, 5.0);
    const auto in = sineBlock(kBlock, 440.0, 44100.0);
    std::vector<double> out(kBlock);
    for (auto _ : state) {
        filter.process(out.data(), in.data(), kBlock);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_BiquadModulated);

} // namespace
