// Control manager: one lock-free write, and one poll of a full 369-entry table in which 16 entries
// were written since the last poll (what the audio thread pays per block when 16 sliders move).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>

#include "QDControlManager.h"
#include "QDEngineTestRig.h"

namespace {

using quendra::QDControlManager;

struct Table {
    quendra::test::QDEngineTestHub rig;
    QDControlManager controls{&rig.hub(), &rig.attributes()};
    Table()
    {
        controls.setSize(QDControlManager::getTableSizeFor(rig.attributes()));
        for (int32_t i = 0; i < controls.getSize(); ++i)
            controls.acquireControlValue(controls.findFreeControlValueId());
    }
};

void BM_ControlWrite(benchmark::State& state)
{
    Table table;
    double value = 0.0;
    for (auto _ : state) {
        table.controls.setControlValue(7, value);
        value = value < 0.9 ? value + 0.001 : 0.0;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ControlWrite);

void BM_ControlPoll369With16Changed(benchmark::State& state)
{
    Table table;
    double value = 0.0;
    for (auto _ : state) {
        for (int32_t k = 0; k < 16; ++k)
            table.controls.setControlValue(static_cast<unsigned short>(1 + k * 23), value);
        value = value < 0.9 ? value + 0.02 : 0.0;
        // Only the poll is timed: the writes happen on other threads in the engine.
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(table.controls.pollValues());
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ControlPoll369With16Changed)->UseManualTime();

} // namespace
