// Signal distorter (breakpoint curve, drive gain ramped) at 44.1 kHz in blocks of 256.
#include <benchmark/benchmark.h>

#include <vector>

#include "QDSignalDistorter.h"
#include "QDSignalTestUtils.h"

namespace {

void BM_SignalDistorter(benchmark::State& state)
{
    constexpr int kBlock = 256;
    quendra::QDSignalDistorter distorter(1.0, quendra::QDSignalDistorter::kBreakpointCurve);
    distorter.resetShape();
    // The curve is steepest in the middle: from 0.3 to 0.7 the output climbs 0.8 over 0.4, while
    // from 0.7 to 1.0 it climbs only 0.1 over 0.3.
    distorter.setBreakpoint(0.3, 0.1);
    distorter.setBreakpoint(0.7, 0.9);
    distorter.setBreakpoint(1.0, 1.0);
    distorter.setActive(true);
    const std::vector<double> in = quendra::test::makeSine(350.0, 44100.0, kBlock);
    std::vector<double> out(kBlock);
    for (auto _ : state) {
        // Input and output are separate buffers, so each iteration gets the same sine and the same
        // 0.8 to 1.2 gain range.
        distorter.process(out.data(), in.data(), kBlock, 0.8, 1.2);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_SignalDistorter);

} // namespace
