// Compressor at 44.1 kHz in blocks of 256 on a signal that keeps crossing the threshold.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "QDCompressor.h"

namespace {

void BM_Compressor(benchmark::State& state)
{
    constexpr int kBlock = 256;
    quendra::QDCompressor compressor;
    compressor.prepare(true, 44100.0);
    std::vector<double> source(kBlock * 16);
    for (size_t i = 0; i < source.size(); ++i)
        source[i] = 1.2 * std::sin(0.03 * static_cast<double>(i)) * ((i / 700) % 2 ? 0.3 : 1.0);
    std::vector<double> buffer(kBlock);
    size_t at = 0;
    for (auto _ : state) {
        // The copy of the next input block (about 20 ns) is part of the figure.
        std::copy(source.begin() + at, source.begin() + at + kBlock, buffer.begin());
        at = (at + kBlock) % source.size();
        compressor.process(buffer.data(), kBlock);
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_Compressor);

} // namespace
