// Looped playback of a recording at a fractional speed, blocks of 256.
#include <benchmark/benchmark.h>

#include <vector>

#include "QDIRange.h"
#include "QDResampleLooper.h"
#include "QDSignalTestUtils.h"

using namespace quendra;

namespace {

constexpr int32_t kBlock = 256;

void BM_ResampleLooper(benchmark::State& state)
{
    const auto buffer = test::makeSine(440.0, 44100.0, 44100, 0.5);
    QDResampleLooper looper;
    // The looper is handed a raw pointer and a length, so the recording has to outlive it.
    // Declaring buffer first ensures that, since locals are destroyed in reverse order.
    looper.setBuffer(buffer.data(), static_cast<int32_t>(buffer.size()));
    looper.setLoopRange(QDIRange(1000, 30000, true));
    std::vector<double> out(kBlock);
    for (auto _ : state) {
        // At speed 1.37 a block of 256 output samples spans about 351 recorded ones (256 * 1.37 =
        // 350.72).
        looper.process(out.data(), kBlock, 1.37);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_ResampleLooper);

} // namespace
