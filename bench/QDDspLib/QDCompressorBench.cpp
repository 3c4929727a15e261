// Compressor at 44.1 kHz in blocks of 256 on a signal that keeps crossing the threshold.
#include <benchmark/benchmark.h>

#include <vector>

#include "QDCompressor.h"
#include "QDSignalTestUtils.h"

namespace {

void BM_Compressor(benchmark::State& state)
{
    constexpr int kBlock = 256;
    quendra::QDCompressor compressor;
    compressor.prepare(true, 44100.0);
    // A 210 Hz tone whose level drops to 0.3 of 1.2 in every other stretch of 700 samples.
    std::vector<double> source = quendra::test::makeSine(210.0, 44100.0, kBlock * 16, 1.2);
    for (size_t i = 0; i < source.size(); ++i)
        if ((i / 700) % 2 != 0)
            source[i] *= 0.3;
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
