// DC blocker in place, blocks of 256 (run on every output channel of a patch renderer).
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "QDDcFilter.h"

using namespace quendra;

namespace {

constexpr int32_t kBlock = 256;

std::vector<double> sineBlock(size_t n, double frequencyHz, double sampleRate)
{
    std::vector<double> x(n);
    for (size_t i = 0; i < n; ++i)
        x[i] = 0.5 * std::sin(6.283185307179586 * frequencyHz / sampleRate * static_cast<double>(i));
    return x;
}

void BM_DcFilter(benchmark::State& state)
{
    QDDcFilter filter;
    auto buffer = sineBlock(kBlock, 440.0, 44100.0);
    for (auto _ : state) {
        filter.process(buffer.data(), kBlock);
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_DcFilter);

} // namespace
