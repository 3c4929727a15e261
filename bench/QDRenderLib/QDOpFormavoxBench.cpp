// Sound colour operator: one 256-sample block per iteration at 44.1 kHz. Arg 0: a routed noise
// source through the series filters; arg 1: the glottal pulse source with breath noise and quaver
// through the parallel filters, the vowel moving every block; ns per sample.
#include "QDNodeExecDesc.h"
#include "QDOpFormavox.h"
#include "QDRenderEngineAttributes.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

using namespace quendra;

static void BM_OpFormavoxRender(benchmark::State& state)
{
    const bool generated = state.range(0) != 0;
    QDRenderEngineAttributes attributes;
    QDOpFormavox op(&attributes);
    QDNodeExecDesc execDesc;
    if (generated) {
        op.setEnumerationParameter(0, 1);
        op.setRealParameter(1, 0.5);
        op.setRealParameter(2, 5.0);
        op.setRealParameter(3, 0.2);
    } else {
        execDesc.setInputBuffer(0, 0);
    }
    op.setActive(true);
    std::mt19937 engine(3);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    std::vector<double> source(256), x(256, 0.2), y(256, 0.7), articulation(256, 0.5), reduction(256, 0.3),
        shift(256, 180.0), out(256);
    for (double& s : source)
        s = uniform(engine);
    if (!generated)
        shift.assign(256, 0.25);
    const double* inputs[6] = {source.data(), x.data(), y.data(), articulation.data(), reduction.data(), shift.data()};
    double* outputs[1] = {out.data()};
    double position = 0.0;
    for (auto _ : state) {
        if (generated) {
            position = position > 0.99 ? 0.0 : position + 0.01;
            x[0] = position;
        }
        op.render(6, inputs, 1, outputs, 256, &execDesc);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 256);
}
BENCHMARK(BM_OpFormavoxRender)->Arg(0)->Arg(1);
