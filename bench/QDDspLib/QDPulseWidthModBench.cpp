// Pulse-width modulator in its three modes, square-pulse table, blocks of 256.
#include <benchmark/benchmark.h>

#include <vector>

#include "QDPulseWidthMod.h"
#include "QDWaveforms.h"

using namespace quendra;

namespace {

constexpr int32_t kBlock = 256;

// Arg: mode 1 (stretched and offset), 2 (period locked), 3 (shape modulated).
void BM_PulseWidth(benchmark::State& state)
{
    int32_t length = 0;
    const double* table = QDWaveforms::getInstance()->getTable(QDWaveforms::kSquarePulse, &length);
    QDPulseWidthMod pulse;
    pulse.prepare(true, 44100.0);
    pulse.setWaveform(table, length, static_cast<int32_t>(state.range(0)));
    std::vector<double> frequency(kBlock, 220.0), out(kBlock);
    for (auto _ : state) {
        pulse.process(out.data(), frequency.data(), kBlock, 1.0, 1.0, 0.4, 0.3);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_PulseWidth)->Arg(1)->Arg(2)->Arg(3);

} // namespace
