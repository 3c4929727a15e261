// Biquad operator: one voice at 44.1 kHz in blocks of 256, ns per sample; a steady centre frequency
// (coefficients settled) and one that moves every block (coefficients recomputed and gliding).
#include "QDOpBiquad.h"
#include "QDOperatorBenchUtils.h"
#include "QDRenderEngineAttributes.h"
#include "QDSignalTestUtils.h"

#include <benchmark/benchmark.h>

#include <vector>

using namespace quendra;

static void renderBiquad(benchmark::State& state, bool moving)
{
    QDRenderEngineAttributes attributes;
    QDOpBiquad op(&attributes);
    op.setEnumerationParameter(0, 0);
    op.setActive(true);
    const std::vector<double> signal = test::makeSine(440.0, 44100.0, bench::kBlockSamples, 0.5);
    std::vector<double> frequency(bench::kBlockSamples, 1000.0), q(bench::kBlockSamples, 0.7071),
        unused(bench::kBlockSamples, 0.0), out(bench::kBlockSamples);
    const double* inputs[4] = {frequency.data(), q.data(), unused.data(), signal.data()};
    double* outputs[1] = {out.data()};
    int64_t block = 0;
    bench::renderOperatorBlocks(state, op, inputs, outputs, [&] {
        if (moving)
            frequency[0] = 500.0 + static_cast<double>(block++ % 64) * 50.0;
    });
}

static void BM_OpBiquadRenderSteady(benchmark::State& state) { renderBiquad(state, false); }
static void BM_OpBiquadRenderMovingFrequency(benchmark::State& state) { renderBiquad(state, true); }
BENCHMARK(BM_OpBiquadRenderSteady);
BENCHMARK(BM_OpBiquadRenderMovingFrequency);
