// DC blocker in place, blocks of 256 (run on every output channel of a patch renderer).
#include <benchmark/benchmark.h>

#include <vector>

#include "QDDcFilter.h"
#include "QDSignalTestUtils.h"

using namespace quendra;

namespace {

constexpr int32_t kBlock = 256;

void BM_DcFilter(benchmark::State& state)
{
    QDDcFilter filter;
    auto buffer = test::makeSine(440.0, 44100.0, kBlock, 0.5);
    for (auto _ : state) {
        filter.process(buffer.data(), kBlock);
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_DcFilter);

} // namespace
