// Exponential pulse retriggered every other block of 256.
#include <benchmark/benchmark.h>

#include <vector>

#include "QDExponentialPulse.h"

using namespace quendra;

namespace {

constexpr int32_t kBlock = 256;

// A pulse retriggered every block: rise and fall with non-trivial powers.
void BM_ExponentialPulse(benchmark::State& state)
{
    QDExponentialPulse pulse(100, 400, 2.5, 1.0, 0.0, 0.0, 0.7);
    std::vector<double> out(kBlock);
    int block = 0;
    for (auto _ : state) {
        if ((block++ & 1) == 0)
            pulse.trigger();
        pulse.process(out.data(), kBlock);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_ExponentialPulse);

} // namespace
