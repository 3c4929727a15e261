// Delay line in blocks of 256: the block-copy path, the per-sample path, and a fade in every block.
#include <benchmark/benchmark.h>

#include <vector>

#include "QDDelayLine.h"
#include "QDSignalTestUtils.h"

using namespace quendra;

namespace {

constexpr int32_t kBlock = 256;

// Arg 0: delay as a fraction of an 11025-sample ring; 0.5 takes the block-copy path, 0.01 (111
// samples, under two blocks) the per-sample path.
void BM_DelayLine(benchmark::State& state)
{
    QDDelayLine line(220500);
    line.setMaxLength(true, 11025);
    line.setDelay(state.range(0) / 100.0);
    const auto in = test::makeSine(440.0, 44100.0, kBlock, 0.5);
    std::vector<double> out(kBlock);
    for (int i = 0; i < 4; ++i) // let the first fade finish
        line.process(kBlock, in.data(), out.data());
    for (auto _ : state) {
        line.process(kBlock, in.data(), out.data());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_DelayLine)->Arg(50)->Arg(1);

// A new delay every block: always cross-fading.
void BM_DelayLineFading(benchmark::State& state)
{
    QDDelayLine line(220500);
    line.setMaxLength(true, 11025);
    const auto in = test::makeSine(440.0, 44100.0, kBlock, 0.5);
    std::vector<double> out(kBlock);
    double fraction = 0.2;
    for (auto _ : state) {
        fraction = (fraction > 0.8) ? 0.2 : fraction + 0.01;
        line.setDelay(fraction);
        line.process(kBlock, in.data(), out.data());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_DelayLineFading);

} // namespace
