// Spectral tweaker: one frame of 512 new samples per iteration.
#include <benchmark/benchmark.h>

#include <vector>

#include "QDFreqTweaker.h"
#include "QDSignalTestUtils.h"

using namespace quendra;

namespace {

// One frame of 512 samples per iteration (the time per iteration is the time per frame). Arg: the
// tweak type; 1 Stretched, 3 Convolved (two forward transforms), 9 Twisted, 11 Morph, 12 Blur.
void BM_FreqTweakerFrame(benchmark::State& state)
{
    QDFreqTweaker tweaker;
    tweaker.setTweakType(static_cast<int32_t>(state.range(0)));
    tweaker.setActive(true);
    const auto a = test::makeSine(440.0, 44100.0, QDFreqTweaker::kHopLength, 0.5);
    const auto b = test::makeSine(1234.0, 44100.0, QDFreqTweaker::kHopLength, 0.5);
    std::vector<double> out(QDFreqTweaker::kHopLength);
    for (auto _ : state) {
        tweaker.process(out.data(), a.data(), b.data(), 0.37);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * QDFreqTweaker::kHopLength);
}
BENCHMARK(BM_FreqTweakerFrame)->Arg(1)->Arg(3)->Arg(9)->Arg(11)->Arg(12);

} // namespace
