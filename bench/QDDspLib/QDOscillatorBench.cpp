// Oscillator at 44.1 kHz in blocks of 256: with a per-sample frequency input and a scale ramp
// (as the oscillator operator drives it), and with the scale alone.
#include <benchmark/benchmark.h>

#include <vector>

#include "QDOscillator.h"
#include "QDWaveforms.h"

namespace {

constexpr int kBlock = 256;

void BM_Oscillator_FrequencyInput(benchmark::State& state)
{
    quendra::QDOscillator osc(quendra::QDWaveforms::kSine);
    osc.prepare(true, 44100.0);
    std::vector<double> frequency(kBlock, 440.0), out(kBlock);
    for (auto _ : state) {
        osc.process(out.data(), frequency.data(), kBlock, 0.99, 1.01);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_Oscillator_FrequencyInput);

void BM_Oscillator_ScaleOnly(benchmark::State& state)
{
    quendra::QDOscillator osc(quendra::QDWaveforms::kSawtooth);
    osc.prepare(true, 44100.0);
    std::vector<double> out(kBlock);
    for (auto _ : state) {
        osc.process(out.data(), nullptr, kBlock, 440.0, 440.0);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_Oscillator_ScaleOnly);

} // namespace
