// MIDI key input operator: one 256-sample block per iteration at 44.1 kHz with a note held, both
// outputs; normal mode with the pitch control moving every block (arg 0) and percussive mode (arg 1).
// ns per sample.
#include "QDControlValue.h"
#include "QDOpMidiKeyIn.h"
#include "QDRenderEngineAttributes.h"

#include <benchmark/benchmark.h>

#include <vector>

using namespace quendra;

static void BM_OpMidiKeyInRender(benchmark::State& state)
{
    const bool percussive = state.range(0) != 0;
    QDRenderEngineAttributes attributes;
    QDControlValue pitch;
    QDOpMidiKeyIn op(&attributes);
    op.setBooleanParameter(1, percussive);
    op.setRealParameter(2, 2.0);
    op.setRealParameter(3, 0.25);
    op.setPitchControl(&pitch);
    op.setActive(true);
    op.noteEvent(69, 1.0);
    std::vector<double> frequency(256), velocity(256);
    double* outputs[2] = {frequency.data(), velocity.data()};
    double bend = 0.5;
    for (auto _ : state) {
        bend = bend > 0.6 ? 0.4 : bend + 0.01;
        pitch.storeValue(bend);
        pitch.pollChange();
        op.render(0, nullptr, 2, outputs, 256, nullptr);
        benchmark::DoNotOptimize(frequency.data());
        benchmark::DoNotOptimize(velocity.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 256);
}
BENCHMARK(BM_OpMidiKeyInRender)->Arg(0)->Arg(1);
