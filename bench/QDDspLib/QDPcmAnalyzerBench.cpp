// Block measures of the patch analysis over one block of 256 samples: RMS, peak and the signature;
// and the spectrum analyzer's peak search over a 512-bin spectrum (items: samples or bins).
#include <benchmark/benchmark.h>

#include <vector>

#include "QDPcmAnalyzer.h"
#include "QDSignalTestUtils.h"
#include "QDSpectrumAnalyzer.h"

using namespace quendra;

namespace {

constexpr int32_t kBlock = 256;

void BM_PcmAnalyzerLevels(benchmark::State& state)
{
    const auto block = test::makeSine(440.0, 44100.0, kBlock, 0.5);
    for (auto _ : state) {
        benchmark::DoNotOptimize(QDPcmAnalyzer::rms(block.data(), kBlock));
        benchmark::DoNotOptimize(QDPcmAnalyzer::peak(block.data(), kBlock));
        benchmark::DoNotOptimize(QDPcmAnalyzer::blockSignature(block.data()));
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_PcmAnalyzerLevels);

void BM_SpectrumPeakBin(benchmark::State& state)
{
    constexpr int32_t kBins = 512;
    const auto spectrum = test::makeSine(3.0, 1000.0, 2 * kBins, 1.0);
    QDSpectrumAnalyzer analyzer;
    for (auto _ : state)
        benchmark::DoNotOptimize(analyzer.findPeakBin(spectrum.data(), 2 * kBins));
    state.SetItemsProcessed(state.iterations() * kBins);
}
BENCHMARK(BM_SpectrumPeakBin);

} // namespace
