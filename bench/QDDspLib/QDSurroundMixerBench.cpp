// Surround mixer at 44.1 kHz in blocks of 256: mono, stereo (pan law with ramps) and six channels.
#include <benchmark/benchmark.h>

#include <vector>

#include "QDSurroundMixer.h"

namespace {

void BM_SurroundMix(benchmark::State& state)
{
    constexpr int kBlock = 256;
    const int channels = static_cast<int>(state.range(0));
    std::vector<std::vector<double>> buffers(channels, std::vector<double>(kBlock, 0.0));
    std::vector<double*> ptrs;
    // The mixer takes an array of channel pointers. They point into the inner vectors, so buffers
    // must not be resized once they have been collected.
    for (auto& b : buffers)
        ptrs.push_back(b.data());
    std::vector<double> source(kBlock, 0.3), pan(kBlock, 0.4), position(kBlock, 0.0);
    quendra::QDSurroundMixer* mixer = quendra::QDSurroundMixer::getInstance();
    for (auto _ : state) {
        mixer->mix(ptrs.data(), channels, source.data(), kBlock, pan.data(), 0.9, 1.1, position.data(), 1.0, 1.0, 0.5,
                   0.6);
        // Channel 0 exists for each tested count, including mono.
        benchmark::DoNotOptimize(ptrs[0]);
    }
    // Items are source samples, not channel samples: six channels still count 256 per call, so the
    // figures show how cost grows with the channel count.
    state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_SurroundMix)->Arg(1)->Arg(2)->Arg(6);

} // namespace
