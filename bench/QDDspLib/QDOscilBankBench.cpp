// Oscillator bank: the summed output of 8, 32 and 128 oscillators, blocks of 256 (items: output samples).
#include <benchmark/benchmark.h>

#include <vector>

#include "QDOscilBank.h"

using namespace quendra;

namespace {

constexpr int32_t kBlock = 256;

void BM_OscilBank(benchmark::State& state)
{
    const auto count = static_cast<int32_t>(state.range(0));
    QDOscilBank bank;
    bank.allocate(true, 44100.0, count, 440.0, 4);
    std::vector<double> parameters(2 * static_cast<size_t>(count));
    for (int32_t k = 0; k < count; ++k)
        parameters[2 * k] = 1.0 / count; // amplitude; no frequency offset
    std::vector<double> output(kBlock);
    for (auto _ : state) {
        bank.process(kBlock, parameters.data(), output.data());
        benchmark::DoNotOptimize(output.data());
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_OscilBank)->Arg(8)->Arg(32)->Arg(128);

} // namespace
