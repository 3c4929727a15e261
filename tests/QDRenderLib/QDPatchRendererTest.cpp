// The patch renderer: voice allocation in polyphonic, mono and one-shot modes, the crossfade of a
// load measured sample by sample, clearing sounding layers, the edit guard on every way out of an
// edit, a note through the MIDI key input measured in Hz, and the allocation-free note and block path.
#include "QDAllocationCounter.h"
#include "QDControlManager.h"
#include "QDDataBlock.h"
#include "QDDcFilter.h"
#include "QDEngineTestRig.h"
#include "QDFastPathTestUtils.h"
#include "QDOperatorClassIds.h"
#include "QDOperatorRegistry.h"
#include "QDPatchAccessorProxy.h"
#include "QDPatchRenderer.h"
#include "QDRendererTestPatches.h"
#include "QDSignalTestUtils.h"
#include "QDVirtualOperatorFactory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <chrono>
#include <memory>
#include <vector>

using namespace quendra;

namespace {

// Adds input 0 into channel 0: an output operator without gate, volume or compressor, so that a
// test measures the renderer's crossfade alone. Registered under the output class before the
// system's operators.
class PlainOutput : public QDOperator {
public:
    explicit PlainOutput(QDRenderEngineAttributes* owner) : QDOperator(owner) { setOperatorPortCounts(2, 1); }
    PlainOutput(QDRenderEngineAttributes* owner, const QDSmartPtr<QDRiffPacker>& chunk) : QDOperator(owner, chunk)
    {
        setOperatorPortCounts(2, 1);
    }
    PlainOutput(const PlainOutput&) = default;
    PlainOutput* clone() const override { return new PlainOutput(*this); }
    const char* getClassName() const override { return "PlainOutput"; }
    // Voices find their output operator by this name.
    bool isA(const char* name) const override { return std::strcmp(name, "QDOpOutput") == 0 || QDOperator::isA(name); }
    uint32_t getClassId() const override { return QDOperatorClassIds::kOutput; }
    void render(int32_t inputCount, const double* const* inputs, int32_t outputCount, double* const* outputs,
                int32_t sampleCount, const QDNodeExecDesc* execDesc) override
    {
        if (inputCount > 0 && outputCount > 0)
            for (int32_t i = 0; i < sampleCount; ++i)
                outputs[0][i] += inputs[0][i];
        QDOperator::render(inputCount, inputs, outputCount, outputs, sampleCount, execDesc);
    }
};

class PlainOutputFactory : public QDVirtualOperatorFactory {
public:
    QDOperator* createOperator(QDRenderEngineAttributes* owner, const QDSmartPtr<QDRiffPacker>& chunk) override
    {
        return chunk.isEmpty() ? new PlainOutput(owner) : new PlainOutput(owner, chunk);
    }
};

constexpr int32_t kBlock = QDRenderEngineAttributes::kBlockLength;
constexpr int32_t kPoly = 2; // any mode but mono and one-shot

class PatchRendererTest : public ::testing::Test {
protected:
    PatchRendererTest() : controls(&rig.hub(), &rig.attributes())
    {
        controls.setSize(QDControlManager::getTableSizeFor(rig.attributes()));
        for (size_t c = 0; c < channels.size(); ++c)
            pointers[c] = channels[c].data();
    }

    QDPatchRenderer& make(int32_t polyphony, int32_t mode)
    {
        QDOperatorRegistry::registerAll(rig.attributes()); // a class registered before keeps its factory
        renderer = std::make_unique<QDPatchRenderer>(&rig.hub(), &rig.attributes(), &controls, polyphony);
        renderer->setActive(true);
        renderer->setMode(mode);
        rig.pumpEvents(); // the activation's voice-activity message
        rig.pumpAudio();  // the control values' first poll
        return *renderer;
    }

    QDResult load(int32_t layer, const QDSmartPtr<QDRiffPacker>& tree, int32_t fadeBlocks = 1)
    {
        return renderer->loadPatchData(layer, QDSmartPtr<QDObject>(tree), fadeBlocks);
    }

    // Channel 0 of whole blocks.
    std::vector<double> renderBlocks(int32_t blocks)
    {
        std::vector<double> out;
        for (int32_t b = 0; b < blocks; ++b) {
            renderer->render(0, nullptr, 2, pointers.data(), kBlock, 0);
            out.insert(out.end(), channels[0].begin(), channels[0].end());
        }
        return out;
    }

    void renderOnly(int32_t blocks)
    {
        for (int32_t b = 0; b < blocks; ++b)
            renderer->render(0, nullptr, 2, pointers.data(), kBlock, 0);
    }

    std::vector<uint32_t> partVoices() const
    {
        std::vector<uint32_t> voices;
        for (int32_t i = 0; i < renderer->getPartCount(); ++i)
            voices.push_back(renderer->getPart(i)->getVoiceIndex());
        return voices;
    }

    std::vector<int32_t> partStates() const
    {
        std::vector<int32_t> states;
        for (int32_t i = 0; i < renderer->getPartCount(); ++i)
            states.push_back(renderer->getPart(i)->getState());
        return states;
    }

    test::QDEngineTestHub rig;
    QDControlManager controls;
    std::unique_ptr<QDPatchRenderer> renderer;
    std::array<std::array<double, kBlock>, 2> channels{};
    std::array<double*, 2> pointers{};
};

// ---- Voices and parts ----

TEST_F(PatchRendererTest, PolyphonyFourAllocatesFromTheTopAndReusesTheLatestFreedVoice)
{
    make(4, kPoly); // no patch: a released voice finishes in its first block
    struct Step {
        const char* what;
        std::function<void(QDPatchRenderer&)> act;
        std::vector<uint32_t> voices; // part voices, oldest first
    };
    const auto on = [](int32_t key) { return [key](QDPatchRenderer& r) { r.noteOn(key, 1.0); }; };
    const auto off = [](int32_t key) { return [key](QDPatchRenderer& r) { r.noteOff(key, 0.0); }; };
    const std::vector<Step> steps = {
        {"on 61", on(61), {3}},
        {"on 62", on(62), {3, 2}},
        {"on 63", on(63), {3, 2, 1}},
        {"on 64", on(64), {3, 2, 1, 0}},
        {"on 65 with no free voice is dropped", on(65), {3, 2, 1, 0}},
        {"off 62 releases its part", off(62), {3, 2, 1, 0}},
        {"render: the released voice finishes", [this](QDPatchRenderer&) { renderBlocks(1); }, {3, 2, 1, 0}},
        {"render: the finished part goes", [this](QDPatchRenderer&) { renderBlocks(1); }, {3, 1, 0}},
        {"on 66 takes the freed voice", on(66), {3, 1, 0, 2}},
        {"off 61, off 63",
         [](QDPatchRenderer& r) {
             r.noteOff(61, 0.0);
             r.noteOff(63, 0.0);
         },
         {3, 1, 0, 2}},
        {"two renders free voices 1 then 3", [this](QDPatchRenderer&) { renderBlocks(2); }, {0, 2}},
        {"on 67 takes voice 3", on(67), {0, 2, 3}},
        {"on 68 takes voice 1", on(68), {0, 2, 3, 1}},
        {"stop ends every part at once", [](QDPatchRenderer& r) { r.stopPlaying(); }, {}},
        {"on 69 after stop", on(69), {0}},
    };
    for (const Step& step : steps) {
        step.act(*renderer);
        EXPECT_EQ(partVoices(), step.voices) << step.what;
    }
}

// A voice that comes back to the free list after a note-off plays its next note at the level of its
// first note for as long as the note is held, whichever way the voice came back: its release ran out,
// the parts were stopped while it still faded, or a change to mono mode stopped them.
TEST_F(PatchRendererTest, AVoiceBackFromAReleasePlaysItsNextNoteUntilItsNoteOff)
{
    constexpr int32_t kKey = 70;
    const auto heldLevel = [this] {
        renderBlocks(8); // the output's rise
        return test::rms(renderBlocks(120));
    };
    struct Case {
        const char* how;
        std::function<void()> freeTheVoice; // after the note-off
        std::function<void()> playAgain;
    };
    const std::vector<Case> cases = {
        {"the release ran out",
         [this] {
             for (int32_t block = 0; block < 1000 && renderer->getPartCount() > 0; ++block)
                 renderOnly(1);
             ASSERT_EQ(renderer->getPartCount(), 0);
         },
         [this] { renderer->noteOn(kKey, 1.0); }},
        {"stopped while the release ran",
         [this] {
             renderOnly(1);
             renderer->stopPlaying();
         },
         [this] { renderer->noteOn(kKey, 1.0); }},
        {"mono mode stopped the parts",
         [this] {
             renderOnly(1);
             renderer->setMode(QDPatchRenderer::kMonoMode);
         },
         [this] {
             renderer->startPlaying();
             renderer->noteOn(kKey, 1.0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        make(1, kPoly);
        ASSERT_EQ(load(0, qdTonePatch(rig.attributes(), 1000.0)), QDPatchRenderer::kDone);
        renderer->noteOn(kKey, 1.0);
        const double first = heldLevel();
        ASSERT_GT(first, 0.1);
        for (int32_t again = 0; again < 2; ++again) {
            renderer->noteOff(kKey, 0.0);
            c.freeTheVoice();
            c.playAgain();
            EXPECT_NEAR(heldLevel(), first, 0.01 * first) << "note " << again + 2;
        }
    }
}

TEST_F(PatchRendererTest, ANoteOffReleasesEveryPartOfItsKeyAndNoOther)
{
    make(4, kPoly);
    renderer->noteOn(70, 1.0);
    renderer->noteOn(71, 1.0);
    renderer->noteOn(70, 1.0);
    renderer->noteOff(70, 0.0);
    EXPECT_EQ(partStates(), (std::vector<int32_t>{4, 1, 4})) << "both parts of key 70, not key 71";
    renderer->noteOn(70, 1.0);
    EXPECT_EQ(partStates(), (std::vector<int32_t>{4, 1, 4, 1})) << "a new note-on of the key plays on";
    renderer->noteOff(70, 0.0);
    renderer->noteOff(71, 0.0);
    EXPECT_EQ(partStates(), (std::vector<int32_t>{4, 4, 4, 4}));
    renderBlocks(2);
    EXPECT_EQ(renderer->getPartCount(), 0);
}

TEST_F(PatchRendererTest, MonoAndOneShotTables)
{
    make(4, QDPatchRenderer::kMonoMode);
    int32_t key = -1;
    double velocity = -1.0;
    const auto mono = [&]() {
        key = -1;
        velocity = -1.0;
        renderer->getMonoNote(0, &key, &velocity);
        return std::make_pair(key, velocity);
    };
    renderer->noteOn(61, 1.0);
    EXPECT_EQ(renderer->getPartCount(), 0) << "mono: a note before start does nothing";
    renderer->startPlaying();
    EXPECT_EQ(partVoices(), std::vector<uint32_t>{3});
    EXPECT_EQ(mono(), std::make_pair(0, 0.0));
    renderer->noteOn(61, 0.5);
    EXPECT_EQ(mono(), std::make_pair(61, 0.5)) << "the single part is retargeted";
    renderer->noteOn(65, 0.25);
    renderer->noteOff(61, 0.0);
    EXPECT_EQ(mono(), std::make_pair(65, 0.25)) << "a note-off of another key does nothing";
    renderer->noteOff(65, 0.7);
    EXPECT_EQ(mono(), std::make_pair(0, 0.0));
    EXPECT_EQ(partVoices(), std::vector<uint32_t>{3}) << "the part stays until stopped";
    renderer->startPlaying();
    EXPECT_EQ(renderer->getPartCount(), 1) << "one part only";

    renderer->setMode(QDPatchRenderer::kOneShotMode);
    EXPECT_EQ(renderer->getPartCount(), 0) << "a mode change ends every part";
    renderer->noteOn(61, 1.0);
    renderer->noteOn(62, 1.0);
    EXPECT_EQ(partStates(), (std::vector<int32_t>{1, 1}));
    renderBlocks(1);
    EXPECT_EQ(partStates(), (std::vector<int32_t>{4, 4})) << "one-shot: released after the first block";
    renderBlocks(1);
    EXPECT_EQ(partStates(), (std::vector<int32_t>{0, 0}));
    renderBlocks(1);
    EXPECT_EQ(renderer->getPartCount(), 0);
}

// ---- Signals ----

// A note with key index 70 (MIDI note 69) through the MIDI key input drives an oscillator at 440 Hz.
TEST_F(PatchRendererTest, NoteSixtyNineThroughTheKeyInputSoundsFourHundredFortyHertz)
{
    make(2, kPoly);
    ASSERT_EQ(load(0, qdKeyOscillatorPatch(rig.attributes())), QDPatchRenderer::kDone);
    renderer->noteOn(69 + 1, 1.0);
    renderBlocks(8); // glide and DC filter settle
    const std::vector<double> out = renderBlocks(172);
    // Upward zero crossings, interpolated.
    std::vector<double> crossings;
    for (size_t i = 1; i < out.size(); ++i)
        if (out[i - 1] < 0.0 && out[i] >= 0.0)
            crossings.push_back(static_cast<double>(i - 1) + out[i - 1] / (out[i - 1] - out[i]));
    ASSERT_GT(crossings.size(), 100u);
    const double periods = static_cast<double>(crossings.size() - 1);
    const double frequencyHz =
        periods * rig.attributes().getEngineSampleRate() / (crossings.back() - crossings.front());
    EXPECT_NEAR(frequencyHz, 440.0, 0.5);
}

// Sounding parts render in groups of up to four voices. Six notes that start, end and start again at
// different blocks (parts joining and leaving groups, released parts finishing between sounding ones)
// give with the fast paths what every part rendered on its own gives without them.
// The key-oscillator patch starts a note at its pitch, for a fresh voice and for one back from a
// released note: its first 10 ms are a 440 Hz sine like a constant 440 Hz oscillator's, with no
// sample beyond what that tone reaches (the renderer's DC filter lets any sine onset overshoot its
// steady peak by a few percent, the tone's as well).
TEST_F(PatchRendererTest, ANotesFirstTenMillisecondsAreItsPitchWithoutAThump)
{
    const int32_t tenMs = static_cast<int32_t>(0.010 * rig.attributes().getEngineSampleRate());
    const auto firstNotes = [&](const QDSmartPtr<QDRiffPacker>& patch) {
        make(1, kPoly);
        EXPECT_EQ(load(0, patch), QDPatchRenderer::kDone);
        std::vector<std::vector<double>> notes;
        for (int32_t note = 0; note < 2; ++note) {
            renderer->noteOn(70, 1.0); // MIDI note 69
            notes.push_back(renderBlocks(60));
            renderer->noteOff(70, 0.0);
            for (int32_t block = 0; block < 1000 && renderer->getPartCount() > 0; ++block)
                renderOnly(1);
            EXPECT_EQ(renderer->getPartCount(), 0);
        }
        return notes;
    };
    QDOperatorRegistry::registerAll(rig.attributes()); // before the patches are built
    const auto keyed = firstNotes(qdKeyOscillatorPatch(rig.attributes()));
    const auto tone = firstNotes(qdTonePatch(rig.attributes(), 440.0));
    for (size_t note = 0; note < keyed.size(); ++note) {
        SCOPED_TRACE(note);
        const std::vector<double> start(keyed[note].begin(), keyed[note].begin() + tenMs);
        const std::vector<double> steady(keyed[note].end() - 20 * kBlock, keyed[note].end());
        const double steadyPeak = test::peak(steady);
        ASSERT_GT(steadyPeak, 0.1);
        EXPECT_NEAR(test::peak(tone[note].data() + tone[note].size() - 20 * kBlock, 20 * kBlock), steadyPeak,
                    0.01 * steadyPeak);
        EXPECT_LE(test::peak(start), test::peak(tone[note].data(), static_cast<size_t>(tenMs)) * 1.001);
        EXPECT_LE(test::peak(start), steadyPeak * 1.06);
        // The same rising zero crossings as the tone's (the DC filter's onset moves both alike).
        const double rate = rig.attributes().getEngineSampleRate();
        EXPECT_NEAR(test::zeroCrossingFrequency(start, rate),
                    test::zeroCrossingFrequency(tone[note].data(), tenMs, rate), 2.0)
            << "no glide up to the pitch";
    }
}

TEST_F(PatchRendererTest, GroupedPartsRenderWhatEachPartRendersAlone)
{
    const auto [fast, general] = qdRenderBothPaths([this] {
        make(6, kPoly);
        EXPECT_EQ(load(0, qdReferenceVoicePatch(rig.attributes(), QDReferenceCutoff::kEnvelope)),
                  QDPatchRenderer::kDone);
        std::vector<double> all;
        for (int32_t block = 0; block < 240; ++block) {
            for (int32_t n = 0; n < 6; ++n) {
                const int32_t key = 50 + 3 * n;
                if (block == 4 * n || block == 150 + 7 * n)
                    renderer->noteOn(key, 0.8);
                if (block == 40 + 13 * n)
                    renderer->noteOff(key, 0.0);
            }
            renderer->render(0, nullptr, 2, pointers.data(), kBlock, 0);
            for (const auto& channel : channels)
                all.insert(all.end(), channel.begin(), channel.end());
        }
        double peak = 0.0;
        for (double x : all)
            peak = std::max(peak, std::fabs(x));
        EXPECT_GT(peak, 0.05); // the notes sound: silence would match too
        return all;
    });
    EXPECT_TRUE(qdSameSamples(fast, general));
}

// Constant A plays; B is loaded with an N-block crossfade. The output before the DC filter is A, then
// B plus A times a gain falling linearly from 1 to 0 across N blocks, then B alone; the renderer's DC
// filter is replayed on that signal (reset where the renderer resets it: at the first note and at
// a load into the only used layer).
TEST_F(PatchRendererTest, CrossfadedLoadIsAnExactLinearRamp)
{
    constexpr double kA = 0.5;
    constexpr double kB = 0.25;
    constexpr int32_t kFade = 4;
    rig.attributes().registerOperatorFactory(QDOperatorClassIds::kOutput, new PlainOutputFactory());
    make(1, kPoly);
    ASSERT_EQ(load(0, qdConstantPatch(rig.attributes(), kA)), QDPatchRenderer::kDone) << "no part: at once";
    renderer->noteOn(61, 1.0);
    const std::vector<double> before = renderBlocks(2);
    ASSERT_EQ(load(0, qdConstantPatch(rig.attributes(), kB), kFade), QDPatchRenderer::kCrossfadeRunning);
    std::vector<double> fading;
    for (int32_t b = 0; b < kFade; ++b) {
        EXPECT_EQ(renderer->commitPatchEdit(kFade, true), QDPatchRenderer::kCrossfadeRunning) << b;
        const std::vector<double> block = renderBlocks(1);
        fading.insert(fading.end(), block.begin(), block.end());
    }
    EXPECT_EQ(renderer->commitPatchEdit(kFade, true), QDPatchRenderer::kDone);
    EXPECT_EQ(renderer->getLayerOperatorCount(renderer->getScratchLayerIndex()), 0) << "scratch cleared";
    const std::vector<double> after = renderBlocks(2);

    QDDcFilter reference;
    reference.setCoefficient(QDPatchRenderer::kDcCoefficient);
    reference.setActive(true);
    std::vector<double> expected(before.size(), kA);
    reference.process(expected.data(), static_cast<int32_t>(expected.size()));
    for (size_t i = 0; i < before.size(); ++i)
        ASSERT_NEAR(before[i], expected[i], 1e-12) << i;

    reference.reset();
    std::vector<double> ideal;
    for (int32_t b = 0; b < kFade; ++b)
        for (int32_t i = 0; i < kBlock; ++i) {
            const double gain = (kFade - b) / double(kFade) - (1.0 / kFade) * i / kBlock;
            ideal.push_back(kB + kA * gain);
        }
    ideal.insert(ideal.end(), after.size(), kB);
    reference.process(ideal.data(), static_cast<int32_t>(ideal.size()));
    fading.insert(fading.end(), after.begin(), after.end());
    ASSERT_EQ(fading.size(), ideal.size());
    for (size_t i = 0; i < ideal.size(); ++i)
        ASSERT_NEAR(fading[i], ideal[i], 1e-12) << "sample " << i;
}

// ---- Layers and edits ----

TEST_F(PatchRendererTest, LayerAndEditAnswers)
{
    make(1, kPoly);
    const QDSmartPtr<QDRiffPacker> patch = qdConstantPatch(rig.attributes(), 0.5);
    EXPECT_EQ(load(3, patch), QDPatchRenderer::kNotBelowScratch) << "the scratch layer";
    EXPECT_EQ(load(7, patch), QDPatchRenderer::kNotBelowScratch);
    EXPECT_EQ(renderer->getLayerOperatorCount(3), 0);
    EXPECT_EQ(renderer->getUsedLayerCount(), 0);
    EXPECT_EQ(renderer->commitPatchEdit(1, false), QDPatchRenderer::kWrongState) << "no edit open";

    ASSERT_EQ(load(0, patch), QDPatchRenderer::kDone);
    EXPECT_EQ(renderer->getUsedLayerCount(), 1);
    EXPECT_TRUE(renderer->isLayerFilled(0));
    EXPECT_EQ(renderer->getExecutionCount(0), 2);

    ASSERT_EQ(renderer->beginPatchEdit(0), QDPatchRenderer::kDone);
    EXPECT_EQ(renderer->getLayerOperatorCount(3), 2) << "the scratch layer holds a copy";
    EXPECT_EQ(renderer->beginPatchEdit(0), QDPatchRenderer::kEditOpen);
    EXPECT_EQ(renderer->beginPatchEdit(1), QDPatchRenderer::kEditOpen);
    EXPECT_EQ(load(1, patch), QDPatchRenderer::kEditOpen);
    EXPECT_EQ(renderer->clearLayer(1, false), QDPatchRenderer::kTryAgain) << "the edit holds the guard";
    EXPECT_EQ(renderer->getExecutionCount(3), 2);
    EXPECT_TRUE(renderer->getVoice(0)->getNetworkInfo(3).isEmpty()) << "counting stores no plan";
    EXPECT_EQ(renderer->commitPatchEdit(1, false), QDPatchRenderer::kDone) << "no part: at once";
    EXPECT_EQ(renderer->getLayerOperatorCount(3), 0);
    EXPECT_TRUE(renderer->isLayerFilled(0));
    EXPECT_EQ(renderer->beginPatchEdit(1), QDPatchRenderer::kDone) << "a new edit after the commit";
    EXPECT_EQ(renderer->commitPatchEdit(1, false), QDPatchRenderer::kDone);
    EXPECT_EQ(std::string(renderer->getLayerName(2)->getText()),
              "Sub patch " + std::to_string(renderer->getUniqueId()) + " - Layer 2");
}

// A snapshot is one moment of voice 0's layer. Making one deletes the earlier ones nobody opened; a
// patch-change listener that wants one gets its id; accessors answer 19 once the renderer is gone.
TEST_F(PatchRendererTest, SnapshotsOfALayerAndTheirLifeline)
{
    make(1, kPoly);
    ASSERT_EQ(load(0, qdConstantPatch(rig.attributes(), 0.5)), QDPatchRenderer::kDone);

    const int64_t first = renderer->createSnapshot(0);
    ASSERT_NE(first, 0);
    const int64_t second = renderer->createSnapshot(0);
    EXPECT_FALSE(renderer->openSnapshot(first)) << "an unopened snapshot goes with the next one";
    const QDSmartPtr<QDPolyPatch_proxy> snapshot = renderer->openSnapshot(second);
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->getOperatorCount(), 2);
    renderer->createSnapshot(0);
    EXPECT_TRUE(renderer->openSnapshot(second)) << "an opened snapshot stays";
    EXPECT_TRUE(renderer->releaseSnapshot(second));
    EXPECT_FALSE(renderer->releaseSnapshot(first));

    struct Told {
        std::vector<uint64_t> snapshotIds;
    } told;
    auto listener = [](void* user, int64_t, uint64_t snapshotId, uint64_t) {
        static_cast<Told*>(user)->snapshotIds.push_back(snapshotId);
    };
    ASSERT_EQ(renderer->addPatchChangeListener(0, true, listener, &told), QDPatchRenderer::kDone);
    ASSERT_EQ(renderer->clearLayer(0, true), QDPatchRenderer::kDone);
    ASSERT_EQ(told.snapshotIds.size(), 1u);
    const QDSmartPtr<QDPolyPatch_proxy> cleared = renderer->openSnapshot(static_cast<int64_t>(told.snapshotIds[0]));
    ASSERT_TRUE(cleared);
    EXPECT_EQ(cleared->getOperatorCount(), 0) << "the layer as the listener was told of it";

    QDPatchAccessorProxy accessor(snapshot, second, renderer->getSnapshotLifeline());
    EXPECT_EQ(accessor.getOperatorCount(), 2);
    renderer.reset();
    EXPECT_EQ(accessor.getOperatorCount(), 0);
    const char* text = nullptr;
    int32_t length = 0;
    EXPECT_EQ(accessor.getPatchParameterName(0, &text, &length), 19) << "the renderer is gone";
}

// As first written, a clear that found the layer sounding kept the edit guard: every later clear
// answered 3 and every edit waited for ever.
TEST_F(PatchRendererTest, ClearingASoundingLayerAnswersFourUntilItHasFadedOut)
{
    make(1, kPoly);
    ASSERT_EQ(load(0, qdConstantPatch(rig.attributes(), 0.5)), QDPatchRenderer::kDone);
    ASSERT_EQ(load(1, qdConstantPatch(rig.attributes(), 0.25)), QDPatchRenderer::kDone);
    renderer->noteOn(61, 1.0);
    renderBlocks(1);
    ASSERT_TRUE(renderer->isLayerSounding(1));

    EXPECT_EQ(renderer->clearLayer(1, false), QDPatchRenderer::kLayerSounding);
    EXPECT_EQ(renderer->clearLayer(1, false), QDPatchRenderer::kLayerSounding) << "the guard was released";
    renderer->switchLayer(1, 2, false);
    EXPECT_EQ(renderer->clearLayer(1, false), QDPatchRenderer::kLayerSounding) << "still fading";
    renderBlocks(2);
    EXPECT_FALSE(renderer->isLayerSounding(1));
    EXPECT_EQ(renderer->clearLayer(1, false), QDPatchRenderer::kDone);
    EXPECT_FALSE(renderer->isLayerFilled(1));
    EXPECT_TRUE(renderer->isLayerFilled(0)) << "layer 0 untouched";

    // Every layer: layer 0 still sounds, so the clear stops there.
    EXPECT_EQ(renderer->clearLayer(-1, false), QDPatchRenderer::kLayerSounding);
    renderer->switchLayer(0, 1, false);
    renderBlocks(1);
    EXPECT_EQ(renderer->clearLayer(-1, false), QDPatchRenderer::kDone);
    EXPECT_EQ(renderer->getUsedLayerCount(), 0);
    const std::vector<double> out = renderBlocks(2);
    for (double s : out)
        ASSERT_EQ(s, 0.0);
    EXPECT_EQ(renderer->beginPatchEdit(0), QDPatchRenderer::kDone) << "no guard left behind";
    EXPECT_EQ(renderer->commitPatchEdit(1, false), QDPatchRenderer::kCrossfadeRunning) << "a note is held";
    renderBlocks(1);
    EXPECT_EQ(renderer->commitPatchEdit(1, false), QDPatchRenderer::kDone);
}

// As first written, a failed load while a note sounded left its commit fading with nobody to finish
// it: every later load answered 20.
TEST_F(PatchRendererTest, AFailedLoadWhileANoteSoundsEndsItsEdit)
{
    make(1, kPoly);
    ASSERT_EQ(load(0, qdConstantPatch(rig.attributes(), 0.5)), QDPatchRenderer::kDone);
    renderer->noteOn(61, 1.0);
    renderBlocks(1);
    const uint8_t junk[] = {'R', 'I', 'F', 'F', 1, 2, 3};
    const QDResult failed = renderer->loadPatchData(0, QDSmartPtr<QDObject>(new QDDataBlock(junk, sizeof junk)));
    EXPECT_EQ(failed, 14);
    EXPECT_EQ(renderer->getEditLayer(), -1);
    EXPECT_FALSE(renderer->isLayerFilled(0)) << "the target layer is empty after a failed load";
    EXPECT_EQ(load(0, qdConstantPatch(rig.attributes(), 0.25)), QDPatchRenderer::kCrossfadeRunning);
    renderBlocks(1);
    EXPECT_EQ(renderer->commitPatchEdit(1, true), QDPatchRenderer::kDone);
    EXPECT_TRUE(renderer->isLayerFilled(0));
}

// As first written, voices of parts ended by stop kept their fades, which never advanced: a commit
// fading such a layer answered 2 for ever.
TEST_F(PatchRendererTest, ACrossfadeFinishesAfterEveryPartWasStopped)
{
    make(1, kPoly);
    ASSERT_EQ(load(0, qdConstantPatch(rig.attributes(), 0.5)), QDPatchRenderer::kDone);
    renderer->noteOn(61, 1.0);
    renderBlocks(1);
    ASSERT_EQ(load(0, qdConstantPatch(rig.attributes(), 0.25), 8), QDPatchRenderer::kCrossfadeRunning);
    renderer->stopPlaying();
    renderBlocks(1);
    EXPECT_EQ(renderer->commitPatchEdit(8, false), QDPatchRenderer::kDone);
}

// ---- Notifications through the event hub ----

struct Calls {
    std::vector<int64_t> ids;
    static void record(void* user, int64_t id, uint64_t, uint64_t) { static_cast<Calls*>(user)->ids.push_back(id); }
};

TEST_F(PatchRendererTest, VoiceActivityIsToldOnTheEventThreadOncePerRunAndWaitsForAnEdit)
{
    make(4, kPoly);
    Calls activity;
    Calls changes;
    EXPECT_EQ(renderer->addVoiceActivityListener(&Calls::record, &activity), 1);
    EXPECT_EQ(renderer->addPatchChangeListener(0, false, &Calls::record, &changes), 1);
    EXPECT_EQ(renderer->handleEvent(nullptr), QDPatchRenderer::kNoDirectEvents);

    renderer->noteOn(61, 1.0);
    renderer->noteOn(62, 1.0);
    EXPECT_TRUE(activity.ids.empty()) << "never on the audio thread";
    rig.pumpEvents();
    EXPECT_EQ(activity.ids, std::vector<int64_t>{renderer->getUniqueId()}) << "two notes, one notification";

    ASSERT_EQ(renderer->beginPatchEdit(0), QDPatchRenderer::kDone);
    renderer->noteOn(63, 1.0);
    rig.pumpEvents();
    EXPECT_EQ(activity.ids.size(), 1u) << "deferred while the edit is open";
    EXPECT_EQ(renderer->commitPatchEdit(0, true), QDPatchRenderer::kDone);
    EXPECT_EQ(changes.ids.size(), 1u) << "the edit of layer 0 is told";
    rig.pumpEvents();
    EXPECT_EQ(activity.ids.size(), 2u);

    EXPECT_EQ(renderer->removeVoiceActivityListener(&Calls::record, &activity), 1);
    EXPECT_EQ(renderer->removeVoiceActivityListener(&Calls::record, &activity), 19);
    EXPECT_EQ(renderer->removeOutputSignalListener(nullptr, &activity), 6);
}

struct Blocks {
    int32_t calls = 0;
    int32_t lastBytes = 0;
    double firstSample = 0.0;
    static void record(void* user, int64_t, const void*, const void*, const void* block, int32_t bytes)
    {
        auto* self = static_cast<Blocks*>(user);
        ++self->calls;
        self->lastBytes = bytes;
        self->firstSample = static_cast<const double*>(block)[0];
    }
};

TEST_F(PatchRendererTest, PeaksAndOutputBlocksAfterTheDcFilter)
{
    rig.attributes().registerOperatorFactory(QDOperatorClassIds::kOutput, new PlainOutputFactory());
    make(1, kPoly);
    ASSERT_EQ(load(0, qdConstantPatch(rig.attributes(), 0.5)), QDPatchRenderer::kDone);
    Blocks blocks;
    ASSERT_EQ(renderer->addOutputSignalListener(&Blocks::record, &blocks), 1);
    double peak = -1.0;
    EXPECT_EQ(renderer->readPeakLevel(0, &peak), QDPatchRenderer::kWrongState) << "metering off";
    renderer->setPeakMeteringOn(true);
    renderer->resetPeakLevels();
    EXPECT_EQ(renderer->readPeakLevel(2, &peak), QDPatchRenderer::kOutOfRange);
    EXPECT_EQ(renderer->readPeakLevel(-1, &peak), QDPatchRenderer::kOutOfRange);

    renderer->noteOn(61, 1.0);
    renderBlocks(1);
    EXPECT_EQ(renderer->readPeakLevel(0, &peak), 1);
    EXPECT_EQ(peak, 0.0) << "the first reading after a reset";
    EXPECT_EQ(renderer->readPeakLevel(0, &peak), 1);
    EXPECT_DOUBLE_EQ(peak, 0.5 * QDPatchRenderer::kDcCoefficient) << "the block's peak, after the DC filter";
    EXPECT_EQ(blocks.calls, 1);
    EXPECT_EQ(blocks.lastBytes, kBlock * 8);
    EXPECT_DOUBLE_EQ(blocks.firstSample, 0.5 * QDPatchRenderer::kDcCoefficient);

    renderer->setNotificationsEnabled(false);
    renderBlocks(1);
    EXPECT_EQ(blocks.calls, 1) << "notifications off";
    EXPECT_EQ(renderer->removeOutputSignalListener(&Blocks::record, &blocks), 1);
}

// ---- The audio path allocates nothing ----

TEST_F(PatchRendererTest, NotesAndBlocksAllocateNothing)
{
    make(4, kPoly);
    ASSERT_EQ(load(0, qdReferenceSynthPatch(rig.attributes())), QDPatchRenderer::kDone);
    renderOnly(1);
    const int64_t before = test::qdAllocationCount();
    for (int32_t round = 0; round < 8; ++round) {
        for (int32_t key = 60; key < 66; ++key)
            renderer->noteOn(key, 1.0); // the last two are dropped
        renderOnly(2);
        for (int32_t key = 60; key < 66; ++key)
            renderer->noteOff(key, 0.0);
        renderOnly(2);
    }
    renderer->setMode(QDPatchRenderer::kOneShotMode);
    renderer->noteOn(60, 1.0);
    renderOnly(2);
    EXPECT_EQ(test::qdAllocationCount(), before);
}

} // namespace

namespace {

// Loads with crossfades, clears and refills on one thread (as the event thread makes them) while the
// audio thread plays notes through the renderer block by block under the engine lock.
TEST(PatchRendererThreaded, LoadsAndClearsWhileTheAudioThreadPlays)
{
    test::QDEngineTestHub rig;
    QDOperatorRegistry::registerAll(rig.attributes());
    QDControlManager controls(&rig.hub(), &rig.attributes());
    controls.setSize(QDControlManager::getTableSizeFor(rig.attributes()));
    QDPatchRenderer renderer(&rig.hub(), &rig.attributes(), &controls, 4);
    renderer.setActive(true);
    {
        rig.attributes().getLock().lock();
        renderer.setMode(kPoly);
        rig.attributes().getLock().unlock();
    }
    const QDSmartPtr<QDObject> patches[2] = {QDSmartPtr<QDObject>(qdKeyOscillatorPatch(rig.attributes())),
                                             QDSmartPtr<QDObject>(qdReferenceSynthPatch(rig.attributes()))};
    std::array<std::array<double, kBlock>, 2> channels{};
    double* pointers[2] = {channels[0].data(), channels[1].data()};
    int64_t pass = 0;
    std::atomic<bool> finite{true};
    test::QDAudioThreadDriver driver(rig, [&] {
        const int32_t key = 60 + static_cast<int32_t>(pass % 5);
        if (pass % 3 == 0)
            renderer.noteOn(key, 0.9);
        else if (pass % 3 == 2)
            renderer.noteOff(key, 0.0);
        renderer.render(0, nullptr, 2, pointers, kBlock, 0);
        for (double s : channels[0])
            if (!std::isfinite(s))
                finite.store(false);
        ++pass;
    });
    driver.start();

    // Retries the way the event thread does: 2 commits again, 3 and 4 try again after a fade.
    const auto settle = [&](int32_t layer, QDResult result, const std::function<QDResult()>& again) {
        for (int32_t tries = 0; tries < 20000 && result != QDPatchRenderer::kDone && result != 14; ++tries) {
            std::this_thread::sleep_for(std::chrono::microseconds(100));
            rig.pumpEvents();
            if (result == QDPatchRenderer::kCrossfadeRunning) {
                result = renderer.commitPatchEdit(2, true);
                continue;
            }
            if (result == QDPatchRenderer::kLayerSounding)
                renderer.switchLayer(layer, 2, false);
            result = again();
        }
        return result;
    };
    // Loads go on for 1.2 s, and on a loaded machine until the loads and the audio passes counted
    // below have happened (bounded generously).
    int32_t loads = 0;
    const auto busyFor = std::chrono::steady_clock::now() + std::chrono::milliseconds(1200);
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    const auto goOn = [&] {
        const auto now = std::chrono::steady_clock::now();
        return now < busyFor || ((loads <= 4 || driver.getPassCount() <= 10) && now < bound);
    };
    for (int32_t i = 0; goOn(); ++i) {
        const int32_t layer = i % 2;
        const QDSmartPtr<QDObject>& patch = patches[(i / 2) % 2];
        const auto load = [&] { return renderer.loadPatchData(layer, patch, 2); };
        ASSERT_EQ(settle(layer, load(), load), QDPatchRenderer::kDone) << "load " << i;
        ++loads;
        if (i % 5 == 4) {
            const auto clear = [&] { return renderer.clearLayer(1, true); };
            ASSERT_EQ(settle(1, clear(), clear), QDPatchRenderer::kDone) << "clear " << i;
        }
    }
    driver.stop();
    EXPECT_TRUE(finite.load());
    EXPECT_GT(loads, 4);
    EXPECT_GT(driver.getPassCount(), 10);
    EXPECT_EQ(renderer.getEditLayer(), -1);
}

// A view removes its patch-change listener and is deleted at once: the removal must not return while
// another thread is inside the listener it found just before, or that thread goes on in freed memory.
TEST_F(PatchRendererTest, ThreadedRemovalWaitsForACallUnderWay)
{
    make(1, kPoly);
    ASSERT_EQ(load(0, qdConstantPatch(rig.attributes(), 0.5)), QDPatchRenderer::kDone);
    struct Listener {
        std::atomic<bool> entered{false};
        std::atomic<bool> release{false};
        std::atomic<int32_t> order{0};
        std::atomic<int32_t> leftAt{0};
        static void call(void* user, int64_t, uint64_t, uint64_t)
        {
            auto* self = static_cast<Listener*>(user);
            self->entered = true;
            for (int i = 0; i < 10000 && !self->release; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            self->leftAt = ++self->order;
        }
    } listener;
    ASSERT_EQ(renderer->addPatchChangeListener(0, false, &Listener::call, &listener), QDPatchRenderer::kDone);
    std::thread reporter([&] { renderer->clearLayer(0, true); });
    while (!listener.entered)
        std::this_thread::yield();

    std::atomic<int32_t> removedAt{0};
    std::thread remover([&] {
        EXPECT_EQ(renderer->removePatchChangeListener(&Listener::call, &listener), QDPatchRenderer::kDone);
        removedAt = ++listener.order;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(removedAt.load(), 0) << "the removal returned while the call was under way";
    listener.release = true;
    remover.join();
    reporter.join();
    EXPECT_EQ(listener.leftAt.load(), 1);
    EXPECT_EQ(removedAt.load(), 2);
}

} // namespace
