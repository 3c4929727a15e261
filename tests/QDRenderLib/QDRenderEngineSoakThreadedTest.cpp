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
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <random>
#include <string>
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
// engine, for as long as `keepGoing` is called: a run that has ended is rated and started again, and an
// analysis renderer that a preset load removed is replaced.
class Breeder {
public:
    Breeder(QDRenderEngine& engine, QDEvolutionEngine& evolution) : engine_(engine), evolution_(evolution)
    {
        const std::vector<uint8_t> sine = packed(qdTonePatch(engine.getAttributes(), 330.0));

        int64_t renderer = 0;
        EXPECT_EQ(engine.addRenderer(false, &renderer), QD_OK);
        rendererId_.store(renderer);
        target_.engine = &engine;
        target_.manager = engine.getRendererManager();
        EXPECT_EQ(evolution.createPopulation(0, 0, nullptr, &population_), QD_OK);
        EXPECT_EQ(evolution.setGeneCount(population_, 3), QD_OK);
        EXPECT_EQ(evolution.setTargetPopulationSize(population_, QDGenotypePopulation::kMaxSize), QD_OK);
        EXPECT_EQ(evolution.setMutationFactor(population_, 0.05), QD_OK);
        EXPECT_EQ(evolution.setBreedingThrottle(population_, 9), QD_OK);
        EXPECT_EQ(evolution.setGenotypeTestCallback(population_, &Breeder::judge, this), QD_OK);
        EXPECT_EQ(evolution.addBreedingFinishedListener(population_, countFinished, &finished_), QD_OK);
        EXPECT_EQ(evolution.setOffspringCallback(population_, countChildren, &children_), QD_OK);
        EXPECT_EQ(evolution.addGenotypeFromPatch(population_, sine.data(), static_cast<int32_t>(sine.size()), &parent_),
                  QD_OK);
    }

    ~Breeder() { finish(); }

    // Interface thread: replaces a removed analysis renderer and starts a run when none is under way.
    void keepGoing()
    {
        if (!engine_.isIdInUse(rendererId_.load())) {
            int64_t renderer = 0;
            if (engine_.addRenderer(false, &renderer) == QD_OK)
                rendererId_.store(renderer);
        }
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
    int64_t rendererId() const { return rendererId_.load(); }

private:
    // The population's test callback: the analysis on the present analysis renderer.
    static void judge(void* user, const QDSmartPtr<QDRiffPacker>& patch, int32_t* score, bool* accept,
                      uint32_t optionBits, double seconds, QDIRange complexityRange, bool repairAllowed,
                      int32_t throttle, QDSmartPtr<QDRiffPacker>* replacement)
    {
        // The target is the population thread's own; only its yield count is read elsewhere.
        auto& self = *static_cast<Breeder*>(user);
        self.target_.rendererId = self.rendererId_.load();
        QDPatchAnalysis::analyzePatch(&self.target_, patch, score, accept, optionBits, seconds, complexityRange,
                                      repairAllowed, throttle, replacement);
    }

    QDRenderEngine& engine_;
    QDEvolutionEngine& evolution_;
    std::atomic<int64_t> rendererId_{0};
    int64_t population_ = 0;
    int64_t parent_ = 0;
    int32_t runs_ = 0;
    std::atomic<int32_t> finished_{0};
    std::atomic<int32_t> children_{0};
    QDPatchAnalysisTarget target_;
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

// ---- The soak ----

// Stored patches of the test set, packed, to load at random.
class SoakPatches {
public:
    explicit SoakPatches(QDRenderEngineAttributes& attributes)
        : patches_{packed(qdConstantPatch(attributes, 0.25)), packed(qdTonePatch(attributes, 220.0)),
                   packed(qdKeyOscillatorPatch(attributes)), packed(qdReferenceSynthPatch(attributes)),
                   packed(qdReferenceVoicePatch(attributes, QDReferenceCutoff::kEnvelope))}
    {}
    const std::vector<uint8_t>& at(uint32_t index) const { return patches_[index % patches_.size()]; }

private:
    std::array<std::vector<uint8_t>, 5> patches_;
};

// Seconds the soak runs: QD_SOAK_SECONDS when set (the long mode), else a few seconds for CI.
double soakSeconds(bool* longMode)
{
    const char* text = std::getenv("QD_SOAK_SECONDS");
    const double seconds = text != nullptr ? std::atof(text) : 0.0;
    *longMode = seconds > 0.0;
    return seconds > 0.0 ? seconds : 6.0;
}

// One worker of the soak: its name, a beat per finished step, and the interface call it is in.
struct Worker {
    const char* name = "";
    std::atomic<int64_t> beats{0};
    std::atomic<const char*> call{nullptr};
    std::atomic<bool> done{false}; // its thread has ended
};

// The calls each worker made, with the longest each took and the longest the audio thread waited for the
// engine lock while it was under way.
class CallLog {
public:
    void record(const char* call, double seconds)
    {
        std::lock_guard<std::mutex> hold(mutex_);
        Entry& entry = entries_[call];
        ++entry.count;
        entry.longestSeconds = std::max(entry.longestSeconds, seconds);
    }
    void blameWait(const char* call, double seconds)
    {
        std::lock_guard<std::mutex> hold(mutex_);
        Entry& entry = entries_[call];
        entry.longestAudioWaitSeconds = std::max(entry.longestAudioWaitSeconds, seconds);
    }
    void print() const
    {
        std::lock_guard<std::mutex> hold(mutex_);
        std::vector<std::pair<std::string, Entry>> sorted(entries_.begin(), entries_.end());
        std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
            return a.second.longestAudioWaitSeconds > b.second.longestAudioWaitSeconds;
        });
        std::printf("%-28s %10s %14s %22s\n", "call", "count", "longest ms", "audio lock wait ms");
        for (const auto& [call, entry] : sorted)
            std::printf("%-28s %10lld %14.3f %22.3f\n", call.c_str(), static_cast<long long>(entry.count),
                        entry.longestSeconds * 1e3, entry.longestAudioWaitSeconds * 1e3);
    }

private:
    struct Entry {
        int64_t count = 0;
        double longestSeconds = 0.0;
        double longestAudioWaitSeconds = 0.0;
    };
    mutable std::mutex mutex_;
    std::map<std::string, Entry> entries_;
};

// Aborts the process, naming the workers that made no step for the stall bound: a deadlock fails the
// test at once instead of running into the test's time limit.
class Watchdog {
public:
    Watchdog(std::vector<Worker*> workers, std::chrono::seconds stallBound)
        : workers_(std::move(workers)), thread_([this, stallBound] {
              std::vector<int64_t> last(workers_.size(), -1);
              std::vector<Clock::time_point> since(workers_.size(), Clock::now());
              while (!stop_.load()) {
                  std::this_thread::sleep_for(std::chrono::milliseconds(100));
                  for (size_t i = 0; i < workers_.size(); ++i) {
                      const int64_t beats = workers_[i]->beats.load();
                      if (beats != last[i] || workers_[i]->done.load()) {
                          last[i] = beats;
                          since[i] = Clock::now();
                      } else if (Clock::now() - since[i] > stallBound) {
                          const char* call = workers_[i]->call.load();
                          std::fprintf(stderr, "Watchdog: %s made no step for %lld s (in %s)\n", workers_[i]->name,
                                       static_cast<long long>(stallBound.count()), call != nullptr ? call : "-");
                          std::abort();
                      }
                  }
              }
          })
    {}
    ~Watchdog()
    {
        stop_.store(true);
        thread_.join();
    }

private:
    std::vector<Worker*> workers_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// The formats the soak switches between: planar float throughout (the audio thread's buffers fit every
// one), with equal and different rates, one to four outputs and several host block sizes.
std::vector<QDAudioFormat> soakFormats()
{
    std::vector<QDAudioFormat> formats;
    const struct {
        double host, engine;
        int32_t inputs, outputs, block;
    } table[] = {{44100.0, 44100.0, 2, 2, 256},
                 {48000.0, 48000.0, 2, 1, 512},
                 {48000.0, 44100.0, 1, 2, 1024},
                 {96000.0, 48000.0, 2, 4, 128},
                 {44100.0, 44100.0, 0, 2, 64}};
    for (const auto& row : table) {
        QDAudioFormat format;
        format.hostSampleRate = row.host;
        format.engineSampleRate = row.engine;
        format.inputChannelCount = row.inputs;
        format.outputChannelCount = row.outputs;
        format.blockSize = row.block;
        formats.push_back(format);
    }
    return formats;
}

// The whole engine at once for a bounded time: an audio thread with random block sizes, a MIDI flood,
// renderers added, removed, loaded, edited, played and saved, presets saved and loaded, snapshots opened,
// the format changed and the engine stopped and started, and two populations breeding on analysis
// renderers. A watchdog aborts on a worker that stops making steps. Afterwards the output was finite
// throughout and a note still plays.
TEST(RenderEngineThreaded, SoakOfTheWholeEngine)
{
    bool longMode = false;
    const double seconds = soakSeconds(&longMode);
    QDRenderEngine engine;
    engine.setActive(true);
    QDEvolutionEngine evolution;
    Breeder breeders[2] = {Breeder(engine, evolution), Breeder(engine, evolution)};
    SoakPatches patches(engine.getAttributes());

    std::atomic<bool> stop{false};
    CallLog calls;
    Worker audioWorker, midiWorker, rendererWorker, presetWorker, snapshotWorker, formatWorker, breedWorker;
    audioWorker.name = "audio";
    midiWorker.name = "midi";
    rendererWorker.name = "renderers";
    presetWorker.name = "presets";
    snapshotWorker.name = "snapshots";
    formatWorker.name = "format";
    breedWorker.name = "breeding";
    Worker* interfaceWorkers[] = {&midiWorker,     &rendererWorker, &presetWorker,
                                  &snapshotWorker, &formatWorker,   &breedWorker};
    Watchdog watchdog(
        {&audioWorker, &midiWorker, &rendererWorker, &presetWorker, &snapshotWorker, &formatWorker, &breedWorker},
        std::chrono::seconds(longMode ? 120 : 60));

    // Runs one interface call, timed and named for the audio thread's blame.
    const auto timed = [&](Worker& worker, const char* name, auto&& call) {
        worker.call.store(name);
        const auto start = Clock::now();
        call();
        calls.record(name, std::chrono::duration<double>(Clock::now() - start).count());
        worker.call.store(nullptr);
    };
    // A renderer the interface threads may play with: not an analysis renderer.
    const auto ownRenderer = [&](std::mt19937& random) -> int64_t {
        int32_t count = 0;
        engine.getRendererCount(&count);
        if (count == 0)
            return 0;
        int64_t id = 0;
        engine.getRendererIdAt(static_cast<int32_t>(random() % static_cast<uint32_t>(count)), &id);
        for (const Breeder& breeder : breeders)
            if (id == breeder.rendererId())
                return 0;
        return id;
    };

    std::atomic<double> worstProcessSeconds{0.0};
    std::atomic<double> worstLockWaitSeconds{0.0};
    std::atomic<bool> nonFinite{false};
    std::thread audio([&] {
        std::mt19937 random(1);
        constexpr int32_t kMaxFrames = 1024;
        std::vector<float> in(2 * kMaxFrames, 0.05f);
        std::vector<float> out(QDRenderEngine::kMaxOutputChannels * kMaxFrames);
        const float* inPointers[2] = {in.data(), in.data() + kMaxFrames};
        float* outPointers[QDRenderEngine::kMaxOutputChannels];
        for (int32_t c = 0; c < QDRenderEngine::kMaxOutputChannels; ++c)
            outPointers[c] = out.data() + c * kMaxFrames;
        QDLocker& lock = engine.getAttributes().getLock();
        while (!stop.load()) {
            const auto frames = static_cast<int32_t>(1 + random() % kMaxFrames);
            int32_t done = 0;
            std::fill(out.begin(), out.end(), 0.0f);
            engine.writeInputSamples(inPointers, 2, frames, &done);
            // The engine lock is taken here first (it is recursive) to time the wait for it alone.
            const auto start = Clock::now();
            lock.lock();
            const auto locked = Clock::now();
            engine.processAudio(outPointers, frames, &done);
            lock.unlock();
            const double wait = std::chrono::duration<double>(locked - start).count();
            const double whole = std::chrono::duration<double>(Clock::now() - start).count();
            if (whole > worstProcessSeconds.load())
                worstProcessSeconds.store(whole);
            if (wait > worstLockWaitSeconds.load())
                worstLockWaitSeconds.store(wait);
            if (wait > 0.0005)
                for (Worker* worker : interfaceWorkers)
                    if (const char* call = worker->call.load())
                        calls.blameWait(call, wait);
            for (float sample : out)
                if (!std::isfinite(sample))
                    nonFinite.store(true);
            audioWorker.beats.fetch_add(1);
            // About half of real time, so the other threads find the lock free now and then.
            std::this_thread::sleep_for(std::chrono::microseconds(frames * 10));
        }
    });

    std::thread midi([&] {
        std::mt19937 random(2);
        while (!stop.load()) {
            uint8_t bytes[48];
            int32_t length = 0;
            while (length < 45) {
                const uint32_t kind = random() % 10;
                const auto note = static_cast<uint8_t>(36 + random() % 60);
                if (kind < 4) { // note-on
                    bytes[length++] = static_cast<uint8_t>(0x90 | (random() % 2));
                    bytes[length++] = note;
                    bytes[length++] = static_cast<uint8_t>(1 + random() % 127);
                } else if (kind < 8) { // note-off
                    bytes[length++] = static_cast<uint8_t>(0x80 | (random() % 2));
                    bytes[length++] = note;
                    bytes[length++] = 0;
                } else if (kind == 8) { // a controller, now and then all notes off
                    bytes[length++] = 0xB0;
                    bytes[length++] = static_cast<uint8_t>(random() % 4 == 0 ? 123 : random() % 120);
                    bytes[length++] = static_cast<uint8_t>(random() % 128);
                } else { // a stray byte
                    bytes[length++] = static_cast<uint8_t>(random() % 256);
                }
            }
            timed(midiWorker, "processMidiData", [&] { engine.processMidiData(bytes, length); });
            midiWorker.beats.fetch_add(1);
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    });

    std::thread renderers([&] {
        std::mt19937 random(3);
        int64_t pendingEdit = 0; // a renderer whose edit by this thread is still crossfading
        while (!stop.load()) {
            const int64_t id = ownRenderer(random);
            switch (random() % 10) {
            case 0: {
                int32_t count = 0;
                engine.getRendererCount(&count);
                if (count < 8)
                    timed(rendererWorker, "addRenderer", [&] {
                        int64_t added = 0;
                        if (engine.addRenderer(true, &added) == QD_OK) {
                            engine.mapAllMidiKeys(0, added);
                            engine.startPlaying(added);
                        }
                    });
                break;
            }
            case 1:
                if (id != 0 && random() % 3 == 0)
                    timed(rendererWorker, "removeRenderer", [&] { engine.removeRenderer(id); });
                break;
            case 2:
            case 3: {
                const std::vector<uint8_t>& bytes = patches.at(random());
                timed(rendererWorker, "loadPatchData", [&] {
                    engine.loadPatchData(bytes.data(), static_cast<int32_t>(bytes.size()), id,
                                         0.01 * static_cast<double>(random() % 4), nullptr, nullptr);
                });
                break;
            }
            case 4:
                timed(rendererWorker, "unloadPatch", [&] { engine.unloadPatch(id, nullptr, nullptr, 0.01); });
                break;
            case 5:
                timed(rendererWorker, "savePatchData", [&] {
                    int32_t size = 0;
                    if (engine.getPatchDataSize(id, &size) == QD_OK && size > 0) {
                        std::vector<uint8_t> saved(static_cast<size_t>(size));
                        engine.savePatchData(id, saved.data(), size);
                    }
                });
                break;
            case 6:
                timed(rendererWorker, "edit", [&] {
                    // An edit of this thread whose crossfade was still running is committed again first, as
                    // the interface does until it is done; other threads' edits (loads) are left alone.
                    if (pendingEdit != 0) {
                        if (engine.commitPatchEdit(pendingEdit, 0.01, true) == 2)
                            return;
                        pendingEdit = 0;
                    }
                    if (engine.beginPatchEdit(id) != QD_OK)
                        return;
                    int64_t op = 0;
                    engine.addOperator(id, static_cast<int32_t>(2 + random() % 26), nullptr, 0, &op);
                    if (engine.commitPatchEdit(id, 0.01, true) == 2)
                        pendingEdit = id;
                });
                break;
            case 7:
                timed(rendererWorker, "startStopPlaying", [&] {
                    if (random() % 2 == 0)
                        engine.startPlaying(id);
                    else
                        engine.stopPlaying(id);
                });
                break;
            case 8:
                timed(rendererWorker, "noteOnOffAll", [&] {
                    const auto note = static_cast<int32_t>(40 + random() % 40);
                    engine.noteOnAllRenderers(note, 0.8);
                    engine.noteOffAllRenderers(note);
                });
                break;
            default:
                timed(rendererWorker, "queries", [&] {
                    int32_t nameLength = 0;
                    int32_t operators = 0;
                    int32_t voices = 0;
                    double peak = 0.0;
                    engine.getLayerInfo(id, &nameLength, &operators);
                    engine.getPlayingVoiceCount(id, &voices);
                    engine.setPeakMeteringEnabled(id, true);
                    engine.readPeakLevel(id, 0, &peak);
                });
                break;
            }
            rendererWorker.beats.fetch_add(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });

    std::thread presets([&] {
        std::mt19937 random(4);
        std::vector<uint8_t> saved;
        while (!stop.load()) {
            if (saved.empty() || random() % 4 != 0) {
                timed(presetWorker, "savePresetData", [&] {
                    int32_t size = 0;
                    if (engine.getPresetDataSize(&size) == QD_OK && size > 0) {
                        saved.assign(static_cast<size_t>(size), 0);
                        if (engine.savePresetData(saved.data(), size) != QD_OK)
                            saved.clear();
                    }
                });
            } else {
                timed(presetWorker, "loadPresetData",
                      [&] { engine.loadPresetData(0.01, saved.data(), static_cast<int32_t>(saved.size())); });
            }
            presetWorker.beats.fetch_add(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(longMode ? 50 : 20));
        }
    });

    std::thread snapshots([&] {
        std::mt19937 random(5);
        while (!stop.load()) {
            const int64_t id = ownRenderer(random);
            timed(snapshotWorker, "snapshot", [&] {
                int64_t snapshot = 0;
                QDPatchAccessorProxy* accessor = nullptr;
                if (engine.createPatchSnapshot(id, &snapshot) == QD_OK
                    && engine.openPatchAccessor(snapshot, &accessor) == QD_OK) {
                    const int32_t operators = accessor->getOperatorCount();
                    for (int32_t i = 0; i < operators; ++i) {
                        int64_t operatorId = 0;
                        int32_t type = 0;
                        if (accessor->getOperatorId(i, &operatorId) == QD_OK)
                            accessor->getOperatorType(operatorId, &type);
                    }
                    engine.closePatchAccessor(snapshot);
                }
            });
            snapshotWorker.beats.fetch_add(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
        }
    });

    std::thread format([&] {
        std::mt19937 random(6);
        const std::vector<QDAudioFormat> formats = soakFormats();
        while (!stop.load()) {
            switch (random() % 5) {
            case 0:
            case 1: {
                const QDAudioFormat& next = formats[random() % formats.size()];
                timed(formatWorker, "setAudioFormat", [&] { engine.setAudioFormat(&next); });
                break;
            }
            case 2:
                timed(formatWorker, "setActive", [&] {
                    engine.setActive(false);
                    engine.setActive(true);
                });
                break;
            case 3:
                timed(formatWorker, "run", [&] {
                    engine.run(false);
                    engine.run(true);
                });
                break;
            default:
                timed(formatWorker, "reset", [&] { engine.reset(); });
                break;
            }
            formatWorker.beats.fetch_add(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(longMode ? 200 : 40));
        }
    });

    std::thread breeding([&] {
        while (!stop.load()) {
            for (Breeder& breeder : breeders)
                timed(breedWorker, "keepBreeding", [&] { breeder.keepGoing(); });
            breedWorker.beats.fetch_add(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });

    const auto until = Clock::now() + std::chrono::duration<double>(seconds);
    // Each worker's thread is joined in turn; one that never ends trips the watchdog.
    while (Clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    stop.store(true);
    std::thread* threads[] = {&audio, &midi, &renderers, &presets, &snapshots, &format, &breeding};
    Worker* workers[] = {&audioWorker,    &midiWorker,   &rendererWorker, &presetWorker,
                         &snapshotWorker, &formatWorker, &breedWorker};
    for (size_t i = 0; i < std::size(threads); ++i) {
        threads[i]->join();
        workers[i]->done.store(true);
    }
    for (Breeder& breeder : breeders)
        EXPECT_TRUE(breeder.finish());

    if (longMode) {
        std::printf("Soak of %.0f s: worst processAudio %.3f ms, worst wait for the engine lock %.3f ms\n", seconds,
                    worstProcessSeconds.load() * 1e3, worstLockWaitSeconds.load() * 1e3);
        calls.print();
    }
    EXPECT_FALSE(nonFinite.load());
    for (const Worker* worker : workers)
        EXPECT_GT(worker->beats.load(), 0) << worker->name;

    // Back to the default format and running: a fresh renderer plays its note.
    const QDAudioFormat standard;
    ASSERT_EQ(engine.setAudioFormat(&standard), QD_OK);
    engine.setActive(true);
    EXPECT_GT(loudestNoteAfterwards(engine), 0.05);
}

} // namespace
