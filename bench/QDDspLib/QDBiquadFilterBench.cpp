// Biquad in blocks of 256 at 44.1 kHz: settled (the plain loop), gliding after a new frequency every
// block (the biquad operator), and gliding with the slow sine modulation (the sound-colour operator);
// and four filters of four voices run as one group.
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

// Four settled (argument 0) or gliding (argument 1) filters of four voices as one group: items are
// filter-samples, comparable with BM_BiquadSettled and BM_BiquadGliding.
void BM_BiquadGroupOfFour(benchmark::State& state)
{
    const bool gliding = state.range(0) != 0;
    QDBiquadFilter filters[4] = {makeBandPass(), makeBandPass(), makeBandPass(), makeBandPass()};
    QDBiquadFilter* group[4];
    for (int32_t v = 0; v < 4; ++v) {
        filters[v].setGlide(1.0 / 44100.0);
        group[v] = &filters[v];
    }
    const auto in = test::makeSine(440.0, 44100.0, kBlock + 3, 0.5);
    std::vector<double> out(4 * kBlock);
    double* outputs[4] = {out.data(), out.data() + kBlock, out.data() + 2 * kBlock, out.data() + 3 * kBlock};
    const double* inputs[4] = {in.data(), in.data() + 1, in.data() + 2, in.data() + 3};
    double f = 1000.0;
    for (auto _ : state) {
        if (gliding) {
            f = (f > 3000.0) ? 1000.0 : f + 1.0;
            for (QDBiquadFilter& filter : filters)
                filter.setFrequency(f);
        }
        QDBiquadFilter::processGroup(group, outputs, inputs, 4, kBlock);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * 4 * kBlock);
}
BENCHMARK(BM_BiquadGroupOfFour)->Arg(0)->Arg(1);
