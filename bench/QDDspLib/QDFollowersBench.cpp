// The output stage's followers, blocks of 256: the envelope follower on a sine and the power follower
// matching a signal to a reference.
#include <benchmark/benchmark.h>

#include <vector>

#include "QDEnvFollower.h"
#include "QDPowerFollower.h"
#include "QDSignalTestUtils.h"

using namespace quendra;

namespace {

// Runs two followers over one repeated 256-sample block, each follower living across iterations so
// that its state carries on from block to block. The envelope follower writes to a separate
// output, while the power follower works in place.
constexpr int32_t kBlock = 256;

void BM_EnvFollower(benchmark::State& state)
{
    QDEnvFollower follower;
    follower.prepare(true, 44100.0);
    follower.setDecay(2.0);
    // The block holds about 2.55 periods (440 * 256 / 44100), so its end does not meet its start
    // smoothly when repeated.
    const auto input = test::makeSine(440.0, 44100.0, kBlock, 0.5);
    std::vector<double> output(kBlock);
    for (auto _ : state) {
        follower.process(output.data(), input.data(), kBlock);
        benchmark::DoNotOptimize(output.data());
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_EnvFollower);

void BM_PowerFollower(benchmark::State& state)
{
    QDPowerFollower follower;
    const auto reference = test::makeSine(440.0, 44100.0, kBlock, 0.8);
    const auto input = test::makeSine(220.0, 44100.0, kBlock, 0.3);
    std::vector<double> buffer(kBlock);
    for (auto _ : state) {
        // Refills the buffer that process overwrites; the copy is timed.
        buffer = input;
        follower.process(buffer.data(), reference.data(), kBlock);
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_PowerFollower);

} // namespace
