// A 512-point complex FFT (forward), reported per complex point, and the Hann window.
#include <benchmark/benchmark.h>

#include <vector>

#include "QDFFT.h"
#include "QDSignalTestUtils.h"
#include "QDWaveforms.h"

namespace {

// Times a forward transform of interleaved complex data and a window applied to a buffer in place.
// Input signal and window table are prepared before the loops.
void BM_FFT512(benchmark::State& state)
{
    constexpr int kPoints = 512;
    const std::vector<double> input = quendra::test::makeSine(2600.0, 44100.0, 2 * kPoints); // interleaved
    std::vector<double> data(2 * kPoints);
    for (auto _ : state) {
        // The transform overwrites data, so without this copy each pass would transform the
        // previous result. Copying 1024 doubles into existing storage is part of the measured
        // time.
        data = input;
        quendra::QDFFT::forward(data.data(), kPoints);
        benchmark::DoNotOptimize(data.data());
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_FFT512);

void BM_HannWindow1024(benchmark::State& state)
{
    quendra::QDWaveforms::getInstance()->buildHannTable();
    std::vector<double> data(1024, 1.0);
    for (auto _ : state) {
        quendra::QDFFT::applyHannWindow(data.data(), 1024);
        benchmark::DoNotOptimize(data.data());
    }
    state.SetItemsProcessed(state.iterations() * 1024);
}
BENCHMARK(BM_HannWindow1024);

} // namespace
