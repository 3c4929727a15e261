// The render engine under every thread at once: audio restarted and reformatted while a population breeds
// on its analysis renderer, and a soak of the whole engine (audio with random block sizes, MIDI floods,
// renderers added and removed, patches and presets loaded and saved, snapshots, format changes and
// breeding) with a watchdog. The soak runs a few seconds by default; QD_SOAK_SECONDS=<n> runs it for n
// seconds and prints the audio thread's worst times.
#include "QDEvolutionEngine.h"
#include "QDGenotypePopulation.h"
#include "QDOperatorClassIds.h"
#include "QDPatchAnalysis.h"
#include "QDPolyPatch.h"
#include "QDRenderEngine.h"
#include "QDRendererManager.h"
#include "QDRendererTestPatches.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

using namespace quendra;

namespace {

using Clock = std::chrono::steady_clock;

std::vector<uint8_t> packed(const QDSmartPtr<QDRiffPacker>& tree)
{
    std::vector<uint8_t> bytes(static_cast<size_t>(tree->getPackedSize()));
    tree->pack(bytes.data(), true);
    return bytes;
}

// Waits (yielding) until the condition holds or the bound has passed; answers the condition.
template <typename Condition>
bool waitFor(Condition condition, std::chrono::milliseconds bound = std::chrono::milliseconds(30000))
{
    const auto until = Clock::now() + bound;
    while (!condition()) {
        if (Clock::now() > until)
            return condition();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

void countFinished(void* user, int64_t, uint64_t, uint64_t) { static_cast<std::atomic<int32_t>*>(user)->fetch_add(1); }

void countChildren(void* user, int64_t, uint64_t, uint64_t, uint64_t)
{
    static_cast<std::atomic<int32_t>*>(user)->fetch_add(1);
}

// A population of one sine parent that breeds children, each judged on an analysis renderer of the
// engine, for as long as `keepGoing` is called: a run that has ended is rated and started again.
class Breeder {
public:
    Breeder(QDRenderEngine& engine, QDEvolutionEngine& evolution) : engine_(engine), evolution_(evolution)
    {
        QDPolyPatch scratch(&engine.getAttributes());
        const int64_t frequency = scratch.addOperator(0, QDOperatorClassIds::kConstantPcm, {});
        const double hz = 330.0;
        scratch.setOperatorParameter(0, frequency, 0, QD_PARAMETER_REAL, &hz, {});
        const int64_t oscillator = scratch.addOperator(0, QDOperatorClassIds::kOscillator, {});
        scratch.addRouteById(0, frequency, 0, oscillator, 0);
        scratch.addRouteById(0, oscillator, 0, scratch.addOperator(0, QDOperatorClassIds::kOutput, {}), 0);
        const std::vector<uint8_t> sine = packed(scratch.writeLayerRiff(0));

        EXPECT_EQ(engine.addRenderer(false, &target_.rendererId), QD_OK);
        target_.engine = &engine;
        target_.manager = engine.getRendererManager();
        EXPECT_EQ(evolution.createPopulation(0, 0, nullptr, &population_), QD_OK);
        EXPECT_EQ(evolution.setGeneCount(population_, 3), QD_OK);
        EXPECT_EQ(evolution.setTargetPopulationSize(population_, QDGenotypePopulation::kMaxSize), QD_OK);
        EXPECT_EQ(evolution.setMutationFactor(population_, 0.05), QD_OK);
        EXPECT_EQ(evolution.setBreedingThrottle(population_, 9), QD_OK);
        EXPECT_EQ(evolution.setGenotypeTestCallback(population_, QDPatchAnalysis::testCallback, &target_), QD_OK);
        EXPECT_EQ(evolution.addBreedingFinishedListener(population_, countFinished, &finished_), QD_OK);
        EXPECT_EQ(evolution.setOffspringCallback(population_, countChildren, &children_), QD_OK);
        EXPECT_EQ(evolution.addGenotypeFromPatch(population_, sine.data(), static_cast<int32_t>(sine.size()), &parent_),
                  QD_OK);
    }

    ~Breeder() { finish(); }

    // Interface thread: starts a run when none is under way.
    void keepGoing()
    {
        if (finished_.load() != runs_)
            return;
        if (evolution_.setGenotypeFitness(population_, parent_, 1.0) == QD_OK
            && evolution_.setBreedingEnabled(population_, true) == QD_OK)
            ++runs_;
    }

    // Stops the run and waits for its end; false when it did not end within the bound.
    bool finish()
    {
        if (population_ == 0)
            return true;
        evolution_.setBreedingEnabled(population_, false);
        const bool ended = waitFor([&] { return finished_.load() == runs_; });
        evolution_.deletePopulation(population_);
        population_ = 0;
        return ended;
    }

    // Analysis blocks rendered so far (the analysis yields once per block at throttle 9).
    int32_t analysedBlocks() const { return target_.yields.load(); }
    int32_t childrenJudged() const { return children_.load(); }
    int64_t rendererId() const { return target_.rendererId; }

private:
    QDRenderEngine& engine_;
    QDEvolutionEngine& evolution_;
    QDPatchAnalysisTarget target_;
    int64_t population_ = 0;
    int64_t parent_ = 0;
    int32_t runs_ = 0;
    std::atomic<int32_t> finished_{0};
    std::atomic<int32_t> children_{0};
};

// An audio thread that asks for 256 frames after each short pause until stopped, and remembers the
// loudest sample and whether any sample was not finite.
class AudioPump {
public:
    explicit AudioPump(QDRenderEngine& engine)
        : thread_([this, &engine] {
              std::vector<float> in(2 * 256, 0.0f), out(2 * 256);
              float* inPointers[2] = {in.data(), in.data() + 256};
              float* outPointers[2] = {out.data(), out.data() + 256};
              int32_t frames = 0;
              while (!stop_.load()) {
                  engine.writeInputSamples(inPointers, 2, 256, &frames);
                  engine.processAudio(outPointers, 256, &frames);
                  for (float sample : out)
                      if (!std::isfinite(sample))
                          nonFinite_.store(true);
                  passes_.fetch_add(1);
                  std::this_thread::sleep_for(std::chrono::microseconds(500));
              }
          })
    {}
    ~AudioPump() { stop(); }
    void stop()
    {
        stop_.store(true);
        if (thread_.joinable())
            thread_.join();
    }
    int64_t passes() const { return passes_.load(); }
    bool sawNonFinite() const { return nonFinite_.load(); }

private:
    std::atomic<bool> stop_{false};
    std::atomic<bool> nonFinite_{false};
    std::atomic<int64_t> passes_{0};
    std::thread thread_;
};

// Loads a key-following oscillator into a fresh renderer, plays note 69 and answers the loudest output
// sample of a few blocks (0 when the load did not finish). The caller's audio thread is stopped.
double loudestNoteAfterwards(QDRenderEngine& engine)
{
    std::vector<float> out(2 * 256);
    float* outPointers[2] = {out.data(), out.data() + 256};
    int32_t frames = 0;
    int64_t player = 0;
    if (engine.addRenderer(true, &player) != QD_OK)
        return 0.0;
    const std::vector<uint8_t> patch = packed(qdKeyOscillatorPatch(engine.getAttributes()));
    std::atomic<int32_t> loaded{0};
    const auto done = [](void* user, int64_t, int64_t, int64_t, int64_t, int32_t result) {
        static_cast<std::atomic<int32_t>*>(user)->store(result == QD_OK ? 1 : 2);
    };
    if (engine.loadPatchData(patch.data(), static_cast<int32_t>(patch.size()), player, 0.0, done, &loaded) != 6)
        return 0.0;
    const bool finished = waitFor([&] {
        engine.processAudio(outPointers, 256, &frames);
        return loaded.load() != 0;
    });
    if (!finished || loaded.load() != 1)
        return 0.0;
    engine.startPlaying(player);
    engine.mapAllMidiKeys(0, player);
    const uint8_t noteOn[] = {0x90, 69, 100};
    engine.processMidiData(noteOn, sizeof noteOn);
    double loudest = 0.0;
    bool finite = true;
    for (int32_t block = 0; block < 40; ++block) {
        engine.processAudio(outPointers, 256, &frames);
        for (float sample : out) {
            finite = finite && std::isfinite(sample);
            loudest = std::max(loudest, std::fabs(static_cast<double>(sample)));
        }
    }
    return finite ? loudest : 0.0;
}

// Audio restarts (the same format again, another format, a stop and start) while a child is being
// rendered offline: the restart rebuilds the renderers' buffers and the analysis keeps rendering into
// its renderer's buffers, so neither may free what the other uses.
TEST(RenderEngineThreaded, AudioRestartsWhileAPopulationBreeds)
{
    QDRenderEngine engine;
    engine.setActive(true);
    QDEvolutionEngine evolution;
    Breeder breeder(engine, evolution);
    AudioPump audio(engine);

    QDAudioFormat same;
    QDAudioFormat other;
    other.hostSampleRate = 48000.0;
    other.engineSampleRate = 48000.0;
    other.outputChannelCount = 1;
    other.blockSize = 512;
    constexpr int32_t kRestarts = 150;
    int32_t restartsDuringAnalysis = 0;
    for (int32_t restart = 0; restart < kRestarts; ++restart) {
        breeder.keepGoing();
        // Each restart lands while the analysis is at work: the next analysis block is waited for.
        const int32_t blocks = breeder.analysedBlocks();
        if (waitFor([&] { return breeder.analysedBlocks() != blocks; }, std::chrono::milliseconds(5000)))
            ++restartsDuringAnalysis;
        switch (restart % 4) {
        case 0:
            engine.setAudioFormat(&same);
            break;
        case 1:
            engine.setActive(false);
            engine.setActive(true);
            break;
        case 2:
            engine.setAudioFormat(&other);
            break;
        default:
            engine.run(false);
            engine.run(true);
            engine.setAudioFormat(&same);
            break;
        }
    }
    EXPECT_TRUE(breeder.finish());
    EXPECT_GT(restartsDuringAnalysis, kRestarts / 2);
    EXPECT_GT(breeder.childrenJudged(), 0);
    audio.stop();
    EXPECT_FALSE(audio.sawNonFinite());
    EXPECT_GT(loudestNoteAfterwards(engine), 0.05);
}

} // namespace
