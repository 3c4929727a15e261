// The whole engine as a host drives it: float output, one buffer per channel, 512-frame host blocks
// through `processAudio` (category-4 delivery, renderer manager, mix, output ring, conversion).
//   BM_EngineReferencePatch: one renderer of 16 voices playing the reference patch through the
//     reference note schedule for a minute of audio at 44.1 kHz, the work of BM_ReferenceVoice and
//     BM_PlainReferenceLoop (QDReferenceVoiceBench.cpp), with the same argument (0: constant cutoff,
//     1: a second envelope sweeps it); "voice_sample" reads as time per voice-sample.
//   BM_EngineSixteenRenderersEightVoices: 16 renderers, each holding 8 notes of a 20-operator patch;
//     "realtime_fraction" is the share of one core that a second of audio takes; "peak" is the loudest
//     output sample, which stays at a level a host accepts (at most 1).
//   BM_EngineTwentyOperatorVoices/N: one renderer holding N notes of that patch; "voice_sample" per voice.
#include "QDOperator.h"
#include "QDOperatorClassIds.h"
#include "QDPolyPatch.h"
#include "QDReferenceVoices.h"
#include "QDRenderEngine.h"
#include "QDRendererManager.h"
#include "QDRendererTestPatches.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace quendra;

namespace {

constexpr int32_t kHostFrames = 512;
constexpr int32_t kChannels = 2;
constexpr double kRateHz = 44100.0;

// A host's float output buffers, one per channel.
struct HostOutput {
    std::vector<float> left = std::vector<float>(kHostFrames), right = std::vector<float>(kHostFrames);
    float* pointers[kChannels] = {left.data(), right.data()};
    void* data() { return pointers; }
};

std::vector<uint8_t> packed(const QDSmartPtr<QDRiffPacker>& tree)
{
    std::vector<uint8_t> bytes(static_cast<size_t>(tree->getPackedSize()));
    tree->pack(bytes.data(), true);
    return bytes;
}

void onLoaded(void* user, int64_t, int64_t, int64_t, int64_t, int32_t result)
{
    static_cast<std::atomic<int32_t>*>(user)->store(result);
}

// An active engine at 44.1 kHz with no input and two float output channels in 512-frame blocks.
std::unique_ptr<QDRenderEngine> makeEngine()
{
    auto engine = std::make_unique<QDRenderEngine>();
    engine->setActive(true);
    QDAudioFormat format;
    format.hostSampleRate = format.engineSampleRate = kRateHz;
    format.blockSize = kHostFrames;
    format.inputChannelCount = 0;
    format.outputChannelCount = kChannels;
    format.inputLayout = format.outputLayout = QDAudioFormat::kBufferPerChannel;
    format.inputSampleType = format.outputSampleType = QDAudioFormat::kFloat32;
    if (engine->setAudioFormat(&format) != QD_OK)
        return nullptr;
    return engine;
}

// A started renderer of `voices` voices in poly mode playing the patch; 0 when it could not be had.
int64_t addPolyRenderer(QDRenderEngine& engine, const QDSmartPtr<QDRiffPacker>& patch, int32_t voices)
{
    QDRendererManager& renderers = *engine.getRendererManager();
    const int64_t id = renderers.addRenderer(0, voices, false, 0, true);
    if (id == 0)
        return 0;
    renderers.setVoiceMode(id, QDPatchRenderer::kPolyMode);
    const std::vector<uint8_t> bytes = packed(patch);
    std::atomic<int32_t> loaded{0};
    if (engine.loadPatchData(bytes.data(), static_cast<int32_t>(bytes.size()), id, 0.0, &onLoaded, &loaded) != 6)
        return 0;
    HostOutput out;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (loaded.load() == 0 && std::chrono::steady_clock::now() < deadline) {
        int32_t frames = 0;
        engine.processAudio(out.data(), kHostFrames, &frames);
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    if (loaded.load() != QD_OK || engine.startPlaying(id) != 6)
        return 0;
    return id;
}

int64_t addOperator(QDPolyPatch& voice, uint32_t classId)
{
    return voice.addOperator(0, classId, QDSmartPtr<QDDataBlock>());
}

void setReal(QDPolyPatch& voice, int64_t id, int32_t index, double value)
{
    voice.setOperatorParameter(0, id, index, QD_PARAMETER_REAL, &value, QDSmartPtr<QDDataBlock>());
}

// Twenty operators: MIDI key input -> four sawtooth oscillators -> four low-pass biquads (shared cutoff
// and Q constants), summed with noise, shaped by an ADSR, tremolo from a 5 Hz oscillator through a
// product, two pass-throughs and the output. The product's third input is a constant level of 1/128 (the
// 21st operator), so that 16 renderers of 8 voices mix to a peak below 1.
QDSmartPtr<QDRiffPacker> twentyOperatorPatch(QDRenderEngineAttributes& attributes)
{
    QDPolyPatch voice(&attributes);
    const int64_t key = addOperator(voice, QDOperatorClassIds::kMidiKeyIn);
    const int64_t cutoff = addOperator(voice, QDOperatorClassIds::kConstantPcm);
    const int64_t q = addOperator(voice, QDOperatorClassIds::kConstantPcm);
    const int64_t noise = addOperator(voice, QDOperatorClassIds::kNoise);
    const int64_t sum = addOperator(voice, QDOperatorClassIds::kSum);
    setReal(voice, cutoff, 0, 1800.0);
    setReal(voice, q, 0, 0.7);
    voice.setOperatorInputCount(0, sum, 5);
    for (int32_t i = 0; i < 4; ++i) {
        const int64_t osc = addOperator(voice, QDOperatorClassIds::kOscillator);
        const int64_t filter = addOperator(voice, QDOperatorClassIds::kBiquad);
        const int32_t sawtooth = 3;
        voice.setOperatorParameter(0, osc, 0, QD_PARAMETER_ENUMERATION, &sawtooth, QDSmartPtr<QDDataBlock>());
        voice.addRouteById(0, key, 0, osc, 0);
        voice.addRouteById(0, cutoff, 0, filter, 0);
        voice.addRouteById(0, q, 0, filter, 1);
        voice.addRouteById(0, osc, 0, filter, 3);
        voice.addRouteById(0, filter, 0, sum, i);
    }
    voice.addRouteById(0, noise, 0, sum, 4);
    const int64_t envelope = addOperator(voice, QDOperatorClassIds::kAdsrEnvelope);
    voice.addRouteById(0, sum, 0, envelope, 0);
    voice.addRouteById(0, key, 1, envelope, 1);
    const int64_t rate = addOperator(voice, QDOperatorClassIds::kConstantPcm);
    const int64_t tremolo = addOperator(voice, QDOperatorClassIds::kOscillator);
    setReal(voice, rate, 0, 5.0);
    voice.addRouteById(0, rate, 0, tremolo, 0);
    const int64_t product = addOperator(voice, QDOperatorClassIds::kProduct);
    voice.setOperatorInputCount(0, product, 3);
    voice.addRouteById(0, envelope, 0, product, 0);
    voice.addRouteById(0, tremolo, 0, product, 1);
    const int64_t level = addOperator(voice, QDOperatorClassIds::kConstantPcm);
    setReal(voice, level, 0, 1.0 / 128.0);
    voice.addRouteById(0, level, 0, product, 2);
    const int64_t first = addOperator(voice, QDOperatorClassIds::kPassThrough);
    const int64_t second = addOperator(voice, QDOperatorClassIds::kPassThrough);
    const int64_t out = addOperator(voice, QDOperatorClassIds::kOutput);
    voice.addRouteById(0, product, 0, first, 0);
    voice.addRouteById(0, first, 0, second, 0);
    voice.addRouteById(0, second, 0, out, 0);
    return voice.writeLayerRiff(0);
}

} // namespace

static void BM_EngineReferencePatch(benchmark::State& state)
{
    constexpr int32_t kVoices = QDReferenceSchedule::kVoices;
    constexpr int32_t kEngineBlocksPerHostBlock = kHostFrames / QDReferenceSchedule::kBlockLength;
    constexpr int32_t kHostBlocks = QDReferenceSchedule::kMinuteBlocks / kEngineBlocksPerHostBlock;
    const QDReferenceCutoff cutoff = state.range(0) == 0 ? QDReferenceCutoff::kConstant : QDReferenceCutoff::kEnvelope;
    HostOutput out;
    float peak = 0.0f;
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<QDRenderEngine> engine = makeEngine();
        const int64_t id =
            engine ? addPolyRenderer(*engine, qdReferenceVoicePatch(engine->getAttributes(), cutoff), kVoices) : 0;
        if (id == 0) {
            state.SkipWithError("the engine or its renderer is not ready");
            return;
        }
        state.ResumeTiming();
        for (int32_t hostBlock = 0; hostBlock < kHostBlocks; ++hostBlock) {
            // The schedule's notes of both engine blocks of this host block, given before it. Each voice
            // of the schedule plays keys of its own, so the renderer gives every one a voice of its own.
            for (int32_t b = 0; b < kEngineBlocksPerHostBlock; ++b)
                for (int32_t v = 0; v < kVoices; ++v) {
                    int32_t scheduled = 0;
                    const int32_t block = hostBlock * kEngineBlocksPerHostBlock + b;
                    const int32_t event = QDReferenceSchedule::eventAt(v, block, &scheduled);
                    const int32_t note =
                        (block - v * QDReferenceSchedule::kVoiceOffsetBlocks) / QDReferenceSchedule::kNotePeriodBlocks;
                    const int32_t midiNote = 24 + 4 * v + note % 4;
                    if (event > 0)
                        engine->noteOnAllRenderers(midiNote, QDReferenceSchedule::kVelocity);
                    else if (event < 0)
                        engine->noteOffAllRenderers(midiNote);
                }
            int32_t frames = 0;
            engine->processAudio(out.data(), kHostFrames, &frames);
            benchmark::DoNotOptimize(out.left.data());
            benchmark::ClobberMemory();
            peak = std::max(peak, std::fabs(out.left[0]));
        }
        state.PauseTiming();
        engine.reset();
        state.ResumeTiming();
    }
    if (peak == 0.0f)
        state.SkipWithError("the engine rendered silence");
    const double voiceSamples = static_cast<double>(kVoices) * kHostBlocks * kHostFrames;
    state.SetItemsProcessed(static_cast<int64_t>(static_cast<double>(state.iterations()) * voiceSamples));
    state.counters["voice_sample"] =
        benchmark::Counter(voiceSamples, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_EngineReferencePatch)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

static void BM_EngineSixteenRenderersEightVoices(benchmark::State& state)
{
    constexpr int32_t kRenderers = 16;
    constexpr int32_t kVoices = 8;
    std::unique_ptr<QDRenderEngine> engine = makeEngine();
    if (!engine) {
        state.SkipWithError("the engine is not ready");
        return;
    }
    const QDSmartPtr<QDRiffPacker> patch = twentyOperatorPatch(engine->getAttributes());
    for (int32_t r = 0; r < kRenderers; ++r)
        if (addPolyRenderer(*engine, patch, kVoices) == 0) {
            state.SkipWithError("a renderer is not ready");
            return;
        }
    for (int32_t v = 0; v < kVoices; ++v)
        engine->noteOnAllRenderers(48 + 3 * v, 0.8);
    HostOutput out;
    float peak = 0.0f;
    const auto measurePeak = [&] {
        for (int32_t i = 0; i < kHostFrames; ++i)
            peak = std::max({peak, std::fabs(out.left[i]), std::fabs(out.right[i])});
    };
    // The notes sound from the second host block on (the output ring's latency): the run starts with them.
    for (int32_t warmUp = 0; warmUp < 4; ++warmUp) {
        int32_t frames = 0;
        engine->processAudio(out.data(), kHostFrames, &frames);
        measurePeak();
    }
    for (auto _ : state) {
        int32_t frames = 0;
        engine->processAudio(out.data(), kHostFrames, &frames);
        benchmark::DoNotOptimize(out.left.data());
        benchmark::ClobberMemory();
        measurePeak();
    }
    int32_t playing = 0;
    int64_t id = 0;
    engine->getRendererIdAt(kRenderers - 1, &id);
    engine->getPlayingVoiceCount(id, &playing);
    if (playing != kVoices)
        state.SkipWithError("not every voice plays");
    else if (!(peak > 0.0f && peak <= 1.0f))
        state.SkipWithError(("the output peaks at " + std::to_string(peak) + ", not in (0, 1]").c_str());
    state.SetItemsProcessed(state.iterations() * kHostFrames);
    state.counters["voices"] = kRenderers * playing;
    state.counters["peak"] = peak;
    state.counters["realtime_fraction"] = benchmark::Counter(
        kHostFrames / kRateHz, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_EngineSixteenRenderersEightVoices);

// One renderer holding `range(0)` notes of the 20-operator patch: the per-voice cost as the voice count
// grows ("voice_sample" at 16 and at 64 voices).
static void BM_EngineTwentyOperatorVoices(benchmark::State& state)
{
    const auto voices = static_cast<int32_t>(state.range(0));
    std::unique_ptr<QDRenderEngine> engine = makeEngine();
    const int64_t id = engine ? addPolyRenderer(*engine, twentyOperatorPatch(engine->getAttributes()), voices) : 0;
    if (id == 0) {
        state.SkipWithError("the engine or its renderer is not ready");
        return;
    }
    for (int32_t v = 0; v < voices; ++v)
        engine->noteOnAllRenderers(24 + v, 0.8);
    HostOutput out;
    for (int32_t warmUp = 0; warmUp < 4; ++warmUp) {
        int32_t frames = 0;
        engine->processAudio(out.data(), kHostFrames, &frames);
    }
    for (auto _ : state) {
        int32_t frames = 0;
        engine->processAudio(out.data(), kHostFrames, &frames);
        benchmark::DoNotOptimize(out.left.data());
        benchmark::ClobberMemory();
    }
    int32_t playing = 0;
    engine->getPlayingVoiceCount(id, &playing);
    if (playing != voices)
        state.SkipWithError("not every voice plays");
    const double voiceSamples = static_cast<double>(voices) * kHostFrames;
    state.SetItemsProcessed(static_cast<int64_t>(static_cast<double>(state.iterations()) * voiceSamples));
    state.counters["voice_sample"] =
        benchmark::Counter(voiceSamples, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_EngineTwentyOperatorVoices)->Arg(16)->Arg(64);
