// Streaming resampler as the engine runs it on host input.
#include <benchmark/benchmark.h>

#include <vector>

#include "QDPcmResampler.h"
#include "QDSignalTestUtils.h"

using namespace quendra;

namespace {

constexpr int32_t kBlock = 256;

// The engine's input path: host blocks of 256 at 48 kHz brought to 44.1 kHz.
void BM_ResamplerStream(benchmark::State& state)
{
    QDPcmResampler resampler;
    const double step = 48000.0 / 44100.0;
    const auto source = test::makeSine(440.0, 48000.0, kBlock, 0.5);
    std::vector<double> out(kBlock);
    int64_t produced = 0;
    for (auto _ : state) {
        int32_t consumed = 0, made = 0;
        resampler.processStream(out.data(), source.data(), kBlock, kBlock, consumed, made, step);
        produced += made;
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(produced);
}
BENCHMARK(BM_ResamplerStream);

} // namespace
