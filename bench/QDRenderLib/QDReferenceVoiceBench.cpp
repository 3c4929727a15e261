// The reference voice against its yardstick: 16 voices of the reference patch (MIDI key input -> saw
// oscillator -> biquad low-pass -> ADSR -> output) playing the reference note schedule for 60 s of
// audio at 44.1 kHz, and the plain hand-written loop doing the same work (QDPlainReferenceVoice.h).
// Argument 0: constant cutoff; 1: a second envelope sweeps the cutoff through a sum. One iteration
// is the whole minute; "voice_sample" reads as time per voice-sample.
#include "QDPlainReferenceVoice.h"
#include "QDReferenceVoices.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

using namespace quendra;

namespace {

QDReferenceCutoff cutoffOf(const benchmark::State& state)
{
    return state.range(0) == 0 ? QDReferenceCutoff::kConstant : QDReferenceCutoff::kEnvelope;
}

// Renders the minute once per iteration with fresh voices made (untimed) by `make`.
template <typename Make>
void renderMinutes(benchmark::State& state, Make&& make)
{
    constexpr int32_t n = QDReferenceSchedule::kBlockLength;
    std::vector<double> left(n), right(n);
    for (auto _ : state) {
        state.PauseTiming();
        auto voices = make();
        if (!voices->isReady()) {
            state.SkipWithError("the voices are not ready");
            return;
        }
        state.ResumeTiming();
        for (int32_t block = 0; block < QDReferenceSchedule::kMinuteBlocks; ++block) {
            voices->renderBlock(block, left.data(), right.data());
            benchmark::DoNotOptimize(left.data());
            benchmark::DoNotOptimize(right.data());
            benchmark::ClobberMemory();
        }
        state.PauseTiming();
        voices.reset();
        state.ResumeTiming();
    }
    const double voiceSamples =
        static_cast<double>(QDReferenceSchedule::kVoices) * QDReferenceSchedule::kMinuteBlocks * n;
    state.SetItemsProcessed(static_cast<int64_t>(static_cast<double>(state.iterations()) * voiceSamples));
    state.counters["voice_sample"] =
        benchmark::Counter(voiceSamples, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

} // namespace

static void BM_ReferenceVoice(benchmark::State& state)
{
    const QDReferenceCutoff cutoff = cutoffOf(state);
    renderMinutes(state, [cutoff] { return std::make_unique<QDReferenceVoices>(cutoff); });
}
BENCHMARK(BM_ReferenceVoice)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

static void BM_PlainReferenceLoop(benchmark::State& state)
{
    const QDReferenceCutoff cutoff = cutoffOf(state);
    renderMinutes(state, [cutoff] { return std::make_unique<bench::QDPlainReferenceVoices>(cutoff); });
}
BENCHMARK(BM_PlainReferenceLoop)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
