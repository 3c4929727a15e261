// Biquad in blocks of 256 at 44.1 kHz: settled (the plain loop), gliding after a new frequency every
// block (the biquad operator), and gliding with the slow sine modulation (the sound-colour operator);
// and the filters of four or eight voices run as one group.
#include <benchmark/benchmark.h>

#include <vector>

#include "QDBiquadFilter.h"
#include "QDSignalTestUtils.h"

using namespace quendra;

namespace {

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

// Filters one block of a 440 Hz tone per iteration, after `beforeBlock` (which may retune the filter).
template <typename BeforeBlock>
void filterBlocks(benchmark::State& state, QDBiquadFilter& filter, BeforeBlock&& beforeBlock)
{
    const auto in = test::makeSine(440.0, 44100.0, kBlock, 0.5);
    std::vector<double> out(kBlock);
    for (auto _ : state) {
        beforeBlock();
        filter.process(out.data(), in.data(), kBlock);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}

// Nothing glides or modulates: the plain loop.
void BM_BiquadSettled(benchmark::State& state)
{
    QDBiquadFilter filter = makeBandPass();
    filterBlocks(state, filter, [] {});
}
BENCHMARK(BM_BiquadSettled);

// The operator's case while its frequency input moves: a recomputation per block and the glide.
void BM_BiquadGliding(benchmark::State& state)
{
    QDBiquadFilter filter = makeBandPass();
    filter.setGlide(1.0 / 44100.0);
    double f = 1000.0;
    filterBlocks(state, filter, [&] {
        f = (f > 3000.0) ? 1000.0 : f + 1.0;
        filter.setFrequency(f);
    });
}
BENCHMARK(BM_BiquadGliding);

// The sound-colour operator's quaver: glide and slow sine modulation.
void BM_BiquadModulated(benchmark::State& state)
{
    QDBiquadFilter filter = makeBandPass();
    filter.setGlide(0.01);
    filter.setModulation(0.5, 5.0);
    filterBlocks(state, filter, [] {});
}
BENCHMARK(BM_BiquadModulated);

} // namespace

// Settled (first argument 0) or gliding (1) filters of four or eight voices (second argument) as one
// group: items are filter-samples, comparable with BM_BiquadSettled and BM_BiquadGliding.
void BM_BiquadGroup(benchmark::State& state)
{
    const bool gliding = state.range(0) != 0;
    const auto size = static_cast<int32_t>(state.range(1));
    std::vector<QDBiquadFilter> filters(static_cast<size_t>(size), makeBandPass());
    QDBiquadFilter* group[QDBiquadFilter::kMaxGroup];
    double* outputs[QDBiquadFilter::kMaxGroup];
    const double* inputs[QDBiquadFilter::kMaxGroup];
    const auto in = test::makeSine(440.0, 44100.0, kBlock + size, 0.5);
    std::vector<double> out(static_cast<size_t>(size * kBlock));
    for (int32_t v = 0; v < size; ++v) {
        filters[static_cast<size_t>(v)].setGlide(1.0 / 44100.0);
        group[v] = &filters[static_cast<size_t>(v)];
        outputs[v] = out.data() + v * kBlock;
        inputs[v] = in.data() + v;
    }
    double f = 1000.0;
    for (auto _ : state) {
        if (gliding) {
            f = (f > 3000.0) ? 1000.0 : f + 1.0;
            for (QDBiquadFilter& filter : filters)
                filter.setFrequency(f);
        }
        QDBiquadFilter::processGroup(group, outputs, inputs, size, kBlock);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * size * kBlock);
}
BENCHMARK(BM_BiquadGroup)->Args({0, 4})->Args({1, 4})->Args({0, 8})->Args({1, 8});
