// The renderer manager: the volume ramp of the mix measured sample by sample against an identical
// renderer rendered offline, the event-handler table driven by a scripted renderer, the "rndm" round trip
// with its control ids and values, damaged trees, the preset fade, and table changes racing rendering.
#include "QDControlManager.h"
#include "QDEngineChunks.h"
#include "QDEngineTestRig.h"
#include "QDLogCapture.h"
#include "QDMidiManager.h"
#include "QDOperatorRegistry.h"
#include "QDRendererManager.h"
#include "QDRendererTestPatches.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <map>
#include <random>
#include <set>
#include <thread>
#include <vector>

using namespace quendra;

namespace {

// Renders in these tests are one block of this many samples. The 87-block fade lengths expected
// further down are literals, worked out from half a second at 44100 Hz being 86.13 blocks, that is
// 22050 / 256, so another block length would need new literals there.
constexpr int32_t kBlock = QDRenderEngineAttributes::kBlockLength;

using Block = std::array<std::array<double, kBlock>, 2>;

// Flattens a chunk tree to bytes so that two trees can be compared byte for byte. The size is
// asked first because pack writes into a buffer the caller provides. A failed pack marks the test
// as failed but still returns the buffer.
std::vector<uint8_t> packed(const QDSmartPtr<QDRiffPacker>& tree)
{
    std::vector<uint8_t> bytes(tree->getPackedSize());
    EXPECT_TRUE(tree->pack(bytes.data(), false));
    return bytes;
}

class RendererManagerTest : public ::testing::Test {
protected:
    // The order matters to a reader changing it: the operators are registered before the table
    // size is worked out from the same attributes, and the table has its size before the manager
    // that draws control ids from it is built.
    RendererManagerTest() : controls(&rig.hub(), &rig.attributes())
    {
        QDOperatorRegistry::registerAll(rig.attributes());
        controls.setSize(QDControlManager::getTableSizeFor(rig.attributes()));
        manager = std::make_unique<QDRendererManager>(&rig.hub(), &rig.attributes(), &controls);
        manager->setActive(true);
        manager->prepareBuffers(true);
        // The manager renders through channel pointers, which point into the fixture's own arrays
        // and so stay valid for the whole test.
        for (int32_t c = 0; c < 2; ++c) {
            mixPointers[c] = mix[c].data();
            twinPointers[c] = twin[c].data();
        }
    }

    // A renderer playing a constant patch (mono mode, its part started).
    int64_t addPlaying(double level)
    {
        // One voice, included in presets, with id 0 leaving the choice of id to the manager. The
        // returned id is what later calls use to address the renderer; 0 would mean that no slot
        // was free.
        const int64_t id = manager->addRenderer(0, 1, true, 0, false);
        EXPECT_EQ(manager->loadLayerPatch(id, 0, QDSmartPtr<QDObject>(qdConstantPatch(rig.attributes(), level))),
                  QD_OK);
        manager->startPlaying(id);
        rig.pumpAudio(); // the new control values' poll
        return id;
    }

    void renderMix()
    {
        // The mix is rendered with the engine lock held, whereas renderTwin calls renderOffline
        // without taking it.
        std::lock_guard<QDLocker> engine(rig.attributes().getLock());
        manager->render(0, nullptr, 2, mixPointers.data(), kBlock, 0);
    }

    void renderTwin(int64_t id)
    {
        // A failed ASSERT leaves just this helper, so the calling test goes on and compares
        // against whatever the twin buffer held before.
        ASSERT_EQ(manager->renderOffline(id, 0, nullptr, 2, twinPointers.data(), kBlock, 0), QD_OK);
    }

    // A volume as the renderer reads it back from the control table.
    static double level(double volume) { return QDControlValue::decode(QDControlValue::encode(volume)); }

    // The mix of one renderer equals its twin's block times a gain ramped linearly from g0 to g1.
    void expectRamp(double g0, double g1)
    {
        // The step divides by the block length, not by one less, so g1 is not reached inside the
        // block but is the gain of the next block's first sample. From 0 to 1 over 256 samples,
        // sample 0 gets 0, sample 128 gets 0.5 and sample 255 gets about 0.996.
        const double step = (g1 - g0) / kBlock;
        double peak = 0.0;
        for (int32_t c = 0; c < 2; ++c)
            for (int32_t k = 0; k < kBlock; ++k) {
                // The comparison allows only rounding differences, so the twin must have the same
                // history as the mixed renderer: the same patch, started alike, and the same
                // number of blocks rendered.
                ASSERT_DOUBLE_EQ(mix[c][k], twin[c][k] * (g0 + k * step)) << "channel " << c << " sample " << k;
                peak = std::max(peak, std::fabs(twin[c][k]));
            }
        // Without this check two silent renderers would satisfy any ramp.
        EXPECT_GT(peak, 1e-4); // the twin really played (its DC filter lets the constant decay)
    }

    // The ids a preset stores, and with `all` the activator's too.
    std::set<unsigned short> controlIdsOf(int64_t id, bool all = true)
    {
        // The result is a set, so an id used twice within one renderer collapses into one entry.
        // Comparing the sets of different renderers is what shows sharing.
        std::set<unsigned short> ids{manager->getVolumeControlId(id)};
        if (all)
            ids.insert(manager->getActivatorControlId(id));
        for (int32_t i = 0; i < manager->getPatchParameterCount(id); ++i)
            ids.insert(manager->getPatchParameterControlId(id, i));
        // There is one layer fade control fewer than there are layers, hence the minus one.
        for (int32_t layer = 0; layer < rig.attributes().getLayerCount() - 1; ++layer)
            ids.insert(manager->getLayerFadeControlId(id, layer));
        return ids;
    }

    // A preset load as the engine queues it: the control table first, then the renderers.
    QDResult loadPreset(const QDSmartPtr<QDRiffPacker>& cmgr, const QDSmartPtr<QDRiffPacker>& rndm)
    {
        EXPECT_EQ(controls.readRiff(cmgr), QD_OK);
        QDEvent* event = rig.hub().obtainEvent();
        event->setType(QDRendererManager::kFullPresetEvent);
        event->setData(QDSmartPtr<QDObject>(rndm));
        int32_t answer = manager->handleEvent(event);
        // The same event is handed in again after each kTryAgain, because the handler may keep its
        // progress in it. The bound turns a fade that does not end into a returned kTryAgain,
        // which the caller's check reports, instead of an endless loop.
        for (int32_t retries = 0; answer == QDPatchRenderer::kTryAgain && retries < 200; ++retries) {
            // A fade-out advances by rendered blocks, so without this render the handler would go
            // on asking for another try.
            renderMix(); // sounding renderers fade out first
            answer = manager->handleEvent(event);
        }
        // The event goes back to the hub after the last retry, since until then the loop still
        // passes it to the manager.
        rig.hub().releaseEvent(event);
        rig.pumpAudio();
        rig.pumpEvents();
        return answer;
    }

    // Declaration order is a lifetime rule here. The controls take pointers into the rig, and the
    // manager takes pointers to both, so members destroyed in reverse order leave the manager
    // nothing dangling to hold.
    test::QDEngineTestHub rig;
    QDControlManager controls;
    std::unique_ptr<QDRendererManager> manager;
    Block mix{}, twin{};
    std::array<double*, 2> mixPointers{}, twinPointers{};
};

// ---- The mix ----

TEST_F(RendererManagerTest, VolumeRampsLinearlyAcrossTheBlockAfterAChangeAndANewRendererFadesIn)
{
    // Two renderers with the same patch are both added before the first render. Taking the second
    // out of the mix leaves the first as the sole source of the mix, and the second supplies the
    // same signal without the volume gain.
    const int64_t mixed = addPlaying(0.4);
    const int64_t offline = addPlaying(0.4);
    ASSERT_EQ(manager->setRendererOffline(offline, true), QD_OK);

    // One rendered block: the volume to write before it, and the gain expected at its first sample
    // and at the first sample of the block after it.
    struct Step {
        double volume; // written before the block; < 0 leaves it
        double g0, g1;
    };
    // The table holds volumes encoded, so 0.5 may come back slightly different. The expectation
    // goes through the same encoding, or the near-exact comparison could fail.
    const double half = level(0.5);
    // The steps depend on each other, as each starts at the gain where the last ended. A new
    // renderer rises from 0 to 1, holds, falls to half in the one block after the change, holds
    // again, and falls from half to 0 at volume 0.
    const Step steps[] = {{-1, 0.0, 1.0}, {-1, 1.0, 1.0}, {0.5, 1.0, half}, {-1, half, half}, {0.0, half, 0.0}};
    for (const Step& step : steps) {
        if (step.volume >= 0.0) {
            controls.setControlValue(manager->getVolumeControlId(mixed), step.volume);
            // The written value reaches the renderer through this poll. Without it the next block
            // would still hold the old gain.
            rig.pumpAudio();
        }
        // Mix and twin are each rendered once per step, which keeps their internal filter states
        // in step.
        renderMix();
        renderTwin(offline);
        expectRamp(step.g0, step.g1);
    }
}

// MIDI bytes through the MIDI manager into a 4-voice polyphonic renderer: whatever note-ons of a key
// came before, its last note-off leaves no voice of that key sounding.
TEST_F(RendererManagerTest, NoVoiceSoundsAfterTheLastNoteOffOfItsKey)
{
    using Buffers = std::vector<std::vector<uint8_t>>;
    // Each inner vector is one call into the MIDI manager, followed by a rendered block. Splitting
    // the same messages differently therefore tests both notes arriving within one block and notes
    // arriving while an earlier voice already sounds.
    struct Case {
        const char* what;
        Buffers buffers;
        bool soundingAtTheEnd;
    };
    // The messages are note-on 0x90 and note-off 0x80 for key 60, with 0x91 and 0x81 for the
    // second channel. In the running-status case the second 0x3C, 0x64 pair has no status byte and
    // repeats the note-on. The last case strikes the key four times, as many as there are voices,
    // and a single note-off per channel has to end both strikes of that channel.
    const std::vector<Case> cases = {
        {"on, on, off in three buffers", {{0x90, 0x3C, 0x64}, {0x90, 0x3C, 0x64}, {0x80, 0x3C, 0x00}}, false},
        {"on, on, off in one buffer", {{0x90, 0x3C, 0x64, 0x90, 0x3C, 0x64, 0x80, 0x3C, 0x00}}, false},
        {"on, on by running status, then a note-on of velocity 0",
         {{0x90, 0x3C, 0x64, 0x3C, 0x64}, {0x90, 0x3C, 0x00}},
         false},
        {"on, off, on in one buffer ends with the note on",
         {{0x90, 0x3C, 0x64, 0x80, 0x3C, 0x00, 0x90, 0x3C, 0x64}},
         true},
        {"on, off, on across buffers ends with the note on",
         {{0x90, 0x3C, 0x64}, {0x80, 0x3C, 0x00}, {0x90, 0x3C, 0x64}},
         true},
        {"on, off, on, off across buffers",
         {{0x90, 0x3C, 0x64}, {0x80, 0x3C, 0x00}, {0x90, 0x3C, 0x64}, {0x80, 0x3C, 0x00}},
         false},
        {"the same key on two channels",
         {{0x90, 0x3C, 0x64, 0x91, 0x3C, 0x64}, {0x80, 0x3C, 0x00}, {0x81, 0x3C, 0x00}},
         false},
        {"the same key on two channels, struck twice on each",
         {{0x90, 0x3C, 0x64, 0x91, 0x3C, 0x64},
          {0x90, 0x3C, 0x64, 0x91, 0x3C, 0x64},
          {0x81, 0x3C, 0x00},
          {0x80, 0x3C, 0x00}},
         false},
    };
    QDMidiManager midi(&rig.hub(), &controls);
    rig.hub().addHandler(&midi);
    rig.hub().addHandler(manager.get()); // the note events reach the renderers through it
    const int64_t id = manager->addRenderer(0, 4, true, 0, false);
    manager->setVoiceMode(id, 2); // polyphonic
    ASSERT_EQ(manager->loadLayerPatch(id, 0, QDSmartPtr<QDObject>(qdKeyOscillatorPatch(rig.attributes()))), QD_OK);
    // Both channels send their full key range to the same renderer, so that the two-channel cases
    // meet in one set of voices.
    for (int32_t channel = 0; channel < 2; ++channel)
        ASSERT_TRUE(midi.setKeyRangeToRenderer(channel, QDIRange(0, QDMidiChannel::kKeyCount - 1), id));
    // Returns the largest absolute sample of the first channel over the given number of blocks. It
    // renders them, so calling it also moves releases and envelopes forward.
    const auto peakOver = [this](int32_t blocks) {
        double peak = 0.0;
        for (int32_t b = 0; b < blocks; ++b) {
            renderMix();
            for (double x : mix[0])
                peak = std::max(peak, std::fabs(x));
        }
        return peak;
    };
    // The cases share one renderer, so each has to leave it with no part before the next begins.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const std::vector<uint8_t>& buffer : c.buffers) {
            midi.processMidiDataBuffer(buffer.data(), static_cast<int32_t>(buffer.size()));
            rig.pumpAudio();
            renderMix();
        }
        // A released voice may need some blocks to die away. The loop waits for the count to come
        // down to 1 or 0 and gives up after 2000 blocks, leaving the comparison below to report a
        // stuck voice.
        for (int32_t block = 0; block < 2000 && manager->getPartCount(id) > (c.soundingAtTheEnd ? 1 : 0); ++block)
            renderMix();
        EXPECT_EQ(manager->getPartCount(id), c.soundingAtTheEnd ? 1 : 0);
        if (c.soundingAtTheEnd) {
            // The part count alone would accept a voice that exists but is silent, so the held
            // note must also be heard.
            EXPECT_GT(peakOver(40), 0.1);
            // Ends the note that the case leaves held. The count is then asserted to be 0, because
            // a left-over part would spoil the counts of the cases after it.
            const std::vector<uint8_t> off = {0x80, 0x3C, 0x00};
            midi.processMidiDataBuffer(off.data(), 3);
            rig.pumpAudio();
            for (int32_t block = 0; block < 2000 && manager->getPartCount(id) > 0; ++block)
                renderMix();
            ASSERT_EQ(manager->getPartCount(id), 0);
        }
        EXPECT_LT(peakOver(20), 1e-3);
    }
    // Both handlers are taken off the hub while they still exist, as the MIDI manager is a local
    // of this test.
    rig.hub().removeHandler(manager->getUniqueId());
    rig.hub().removeHandler(midi.getUniqueId());
}

TEST_F(RendererManagerTest, MixSkipsWhatItMustAndOfflineRenderRefusesMixedRenderers)
{
    // The buffers start with a value that is not silence. With no renderer present, render must
    // still overwrite each sample with 0, or the 7.0 would show through.
    for (auto& channel : mix)
        channel.fill(7.0);
    renderMix();
    for (const auto& channel : mix)
        EXPECT_TRUE(std::all_of(channel.begin(), channel.end(), [](double x) { return x == 0.0; }));

    const int64_t id = addPlaying(0.4);
    // A renderer that takes part in the mix may not be rendered offline as well, and gets
    // QD_NOT_READY. The id after the single existing one belongs to no renderer and gets a
    // different code.
    EXPECT_EQ(manager->renderOffline(id, 0, nullptr, 2, twinPointers.data(), kBlock, 0), QD_NOT_READY);
    EXPECT_EQ(manager->renderOffline(id + 1, 0, nullptr, 2, twinPointers.data(), kBlock, 0), QD_UNKNOWN_ID);

    // A row puts the renderer in one state, renders a block and undoes the state, so that the next
    // row starts from a mixed renderer. The last row changes nothing and thereby also shows that
    // the undo steps brought the sound back.
    struct Case {
        const char* what;
        std::function<void()> apply, undo;
        bool heard;
    };
    const Case cases[] = {
        {"output muted", [&] { manager->setOutputMuted(id, true); }, [&] { manager->setOutputMuted(id, false); },
         false},
        {"disabled", [&] { manager->setRendererDisabled(id, true); }, [&] { manager->setRendererDisabled(id, false); },
         false},
        {"offline", [&] { manager->setRendererOffline(id, true); }, [&] { manager->setRendererOffline(id, false); },
         false},
        {"as added", [] {}, [] {}, true},
    };
    for (const Case& c : cases) {
        c.apply();
        renderMix();
        // The test is for exact zero: a skipped renderer must add nothing at all, not merely
        // something quiet. A fade-in after the undo does not disturb it, since one nonzero sample
        // counts as heard.
        const bool heard = std::any_of(mix[0].begin(), mix[0].end(), [](double x) { return x != 0.0; });
        EXPECT_EQ(heard, c.heard) << c.what;
        c.undo();
    }
    // Disabled, the renderer may be rendered offline.
    manager->setRendererDisabled(id, true);
    EXPECT_EQ(manager->renderOffline(id, 0, nullptr, 2, twinPointers.data(), kBlock, 0), QD_OK);
}

// ---- Events ----

// Answers a chosen code from its load, clear and commit, and records the layer switches asked of it.
class ScriptedRenderer : public QDPatchRenderer {
public:
    using QDPatchRenderer::QDPatchRenderer;
    // This override and the two below ignore their arguments and do no work, so the handler's
    // reaction depends on the scripted code alone.
    QDResult loadPatchData(int32_t, const QDSmartPtr<QDObject>&, int32_t) override { return answer; }
    QDResult clearLayer(int32_t, bool) override { return answer; }
    QDResult commitPatchEdit(int32_t, bool) override { return answer; }
    // The request is recorded but not passed to the base class, so no fade runs. A row can then
    // check what was asked without rendering anything.
    void setLayerOn(int32_t layer, int32_t fadeBlocks, bool on) override
    {
        switches.push_back({layer, fadeBlocks, on ? 1 : 0});
    }
    QDResult answer = 1;
    std::vector<std::array<int32_t, 3>> switches;
};

// Replaces the factory method so that the manager's ordinary addRenderer puts scripted renderers
// into its table, leaving the event handling under test unchanged.
class ScriptedManager : public QDRendererManager {
public:
    ScriptedManager(QDEventHandler* parent, QDRenderEngineAttributes* attributes, QDControlManager* controls)
        : QDRendererManager(parent, attributes, controls), attributes_(attributes), controls_(controls)
    {}
    // The renderer made last, borrowed from the table. It has to be read again after each add,
    // because clearing the table ends the use of the old one.
    ScriptedRenderer* last = nullptr;

protected:
    QDPatchRenderer* createRenderer(int32_t polyphony) override
    {
        last = new ScriptedRenderer(this, attributes_, controls_, polyphony);
        return last;
    }

private:
    QDRenderEngineAttributes* attributes_;
    QDControlManager* controls_;
};

// Counts completion calls and keeps the result of the latest. The event carries its address as the
// user pointer, so it must live until the event's last handling.
struct Completion {
    int32_t calls = 0;
    int32_t result = 0;
    static void callback(void* user, int64_t, int64_t, int64_t, int64_t, int32_t result)
    {
        auto* self = static_cast<Completion*>(user);
        ++self->calls;
        self->result = result;
    }
};

TEST_F(RendererManagerTest, EventTableRetriesFinishesOrReportsByTheRenderersAnswer)
{
    ScriptedManager scripted(&rig.hub(), &rig.attributes(), &controls);
    const QDSmartPtr<QDObject> patch(qdConstantPatch(rig.attributes(), 0.1));
    // A preset with a version and no renderer in it, so a load that succeeds visibly empties the
    // table.
    QDSmartPtr<QDRiffPacker> emptyPreset(new QDRiffPacker(QDRiffPacker::fourCC("rndm")));
    emptyPreset->addChild(QDEngineChunks::makeVersionChunk());

    constexpr int32_t kNone = -1;
    // The event type and the code the renderer gives, then what the handler must answer, the type
    // the event must have afterwards, the result reported to the completion, and whether a
    // fade-out must have been asked for.
    struct Row {
        int32_t type;
        QDResult rendererAnswer;
        int32_t handlerAnswer;
        int32_t typeAfter;
        int32_t reported; // kNone: no completion
        bool fadesOut;
    };
    // For type 5, code 4 starts a fade-out and asks for a retry, code 2 asks for a retry with the
    // event turned into type 18, code 3 asks for a plain retry, and 20 and 14 come back unchanged
    // and are reported. Type 6 waits on 4 alone, and type 18 on 4 and 2 without asking for a fade;
    // otherwise both finish with 1. Type 7 differs in that its completion is called with 3 even
    // while the handler answers 3.
    const Row rows[] = {
        {5, 4, 3, 5, kNone, true}, {5, 2, 3, 18, kNone, false},  {5, 3, 3, 5, kNone, false},
        {5, 20, 20, 5, 20, false}, {5, 14, 14, 5, 14, false},    {6, 4, 3, 6, kNone, true},
        {6, 2, 1, 6, 1, false},    {6, 3, 1, 6, 1, false},       {6, 20, 1, 6, 1, false},
        {6, 14, 1, 6, 1, false},   {18, 4, 3, 18, kNone, false}, {18, 2, 3, 18, kNone, false},
        {18, 3, 1, 18, 1, false},  {18, 20, 1, 18, 1, false},    {18, 14, 1, 18, 1, false},
        {7, 4, 3, 7, 3, true},     {7, 2, 1, 7, 1, false},       {7, 3, 1, 7, 1, false},
        {7, 20, 1, 7, 1, false},   {7, 14, 1, 7, 1, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "type " << row.type << ", renderer answers " << row.rendererAnswer);
        // Clearing first gives each row a fresh renderer with an empty switch record, so a
        // fade-out asked for in one row cannot satisfy another.
        scripted.clearRenderers(false);
        const int64_t id = scripted.addRenderer(0, 1, true, 0, false);
        ScriptedRenderer* renderer = scripted.last;
        // The code is set after the add, since the renderer does not exist before it.
        renderer->answer = row.rendererAnswer;

        QDEvent* event = rig.hub().obtainEvent();
        Completion completion;
        event->setType(row.type);
        event->setIdArg(0, id);
        // The arguments serve more than one type: where a fade is expected, types 5 and 6 pass on
        // layer 1 and 9 blocks, while type 7 works out its length from the 0.5 in the double
        // argument and asks for layer -1.
        event->setIntArg(0, 1); // layer
        event->setIntArg(1, 9); // fade blocks
        event->setDoubleArg(0, 0.5);
        event->setData(row.type == 7 ? QDSmartPtr<QDObject>(emptyPreset) : patch);
        event->setCompletion(&Completion::callback, &completion);

        // The handler is called once per row, so a retry is checked as an answer and not carried
        // through to its end.
        EXPECT_EQ(scripted.handleEvent(event), row.handlerAnswer);
        EXPECT_EQ(event->getType(), row.typeAfter);
        EXPECT_EQ(completion.calls, row.reported == kNone ? 0 : 1);
        if (row.reported != kNone) {
            EXPECT_EQ(completion.result, row.reported);
        }
        if (row.fadesOut) {
            // 0.5 s at 44100 Hz is 86.13 blocks, taken up to 87.
            const std::array<int32_t, 3> expected =
                row.type == 7 ? std::array<int32_t, 3>{-1, 87, 0} : std::array<int32_t, 3>{1, 9, 0};
            ASSERT_FALSE(renderer->switches.empty());
            EXPECT_EQ(renderer->switches.back(), expected);
        }
        // An answer of 3 must leave the renderer in place, because the preset has not been applied
        // yet. With any other answer in these rows the empty preset has replaced it.
        if (row.type == 7) {
            EXPECT_EQ(scripted.hasRenderer(id), row.handlerAnswer == 3); // replaced by the (empty) preset
        }
        rig.hub().releaseEvent(event);
    }
}

TEST_F(RendererManagerTest, OfflineRendererTakesNoAudioThreadEventsAndRemovalOfAnUnknownIdChangesNothing)
{
    const int64_t id = addPlaying(0.3);
    // The counts below start from 0, so they rely on the part started by addPlaying no longer
    // counting after the switch to polyphonic mode.
    manager->setVoiceMode(id, QDPatchRenderer::kPolyMode);
    // Hands one event straight to the manager and expects QD_OK. That holds for a note dropped by
    // an offline renderer and for the removal of an unknown id too: neither is treated as an
    // error.
    auto deliver = [&](int32_t type, int64_t target, int32_t key) {
        QDEvent* event = rig.hub().obtainEvent();
        event->setType(type);
        event->setIdArg(0, target);
        event->setIntArg(0, key);
        event->setDoubleArg(0, 1.0);
        EXPECT_EQ(manager->handleEvent(event), QD_OK);
        rig.hub().releaseEvent(event);
    };
    manager->setRendererOffline(id, true);
    deliver(QDRendererManager::kNoteOnEvent, id, 61);
    EXPECT_EQ(manager->getPartCount(id), 0);
    // The identical note is sent again once the renderer is back in the mix. Its part shows that
    // the offline state, and not the event itself, kept the first one out.
    manager->setRendererOffline(id, false);
    deliver(QDRendererManager::kNoteOnEvent, id, 61);
    EXPECT_EQ(manager->getPartCount(id), 1);

    deliver(QDRendererManager::kRemoveRendererEvent, id + 1, 0);
    EXPECT_EQ(manager->getRendererCount(), 1);
    deliver(QDRendererManager::kRemoveRendererEvent, id, 0);
    EXPECT_EQ(manager->getRendererCount(), 0);
}

TEST_F(RendererManagerTest, TableReusesEmptySlotsAndListenersAreKeptOncePerCallback)
{
    struct Counter {
        int32_t calls = 0;
        static void callback(void* user, int64_t, uint64_t, uint64_t) { ++static_cast<Counter*>(user)->calls; }
    } first, second;
    manager->addRendererListListener(&Counter::callback, &first);
    // The same callback with other user data overwrites the entry instead of adding one. That is
    // why the first counter stays at 0, while the second counts four changes: three adds and one
    // removal.
    manager->addRendererListListener(&Counter::callback, &second); // replaces the first registration

    const int64_t r1 = manager->addRenderer(0, 1, true, 0, true);
    const int64_t r2 = manager->addRenderer(0, 1, true, 0, true);
    manager->removeRenderer(r1, true);
    const int64_t r3 = manager->addRenderer(0, 1, true, 0, true);
    // The third renderer takes the slot the first one left, and the second keeps its position, so
    // table order is not the order of creation.
    EXPECT_EQ(manager->getRendererIdAt(0), r3);
    EXPECT_EQ(manager->getRendererIdAt(1), r2);
    EXPECT_EQ(manager->findRenderer(r3), 0);
    EXPECT_EQ(first.calls, 0);
    EXPECT_EQ(second.calls, 4);

    // Fills the slots that are still free. Once the table is full, an add answers 0 instead of an
    // id, also when a particular id is asked for.
    for (int32_t i = manager->getRendererCount(); i < QDRendererManager::kMaxRenderers; ++i)
        EXPECT_NE(manager->addRenderer(0, 1, true, 0, false), 0);
    EXPECT_EQ(manager->addRenderer(0, 1, true, 0, false), 0); // sixteen fixed slots
    EXPECT_EQ(manager->addRenderer(0, 1, true, r2, false), 0);
}

// ---- Presets ----

TEST_F(RendererManagerTest, StoredVolumeComesBackAndTheTreeRoundTripsByteIdentical)
{
    const int64_t first = addPlaying(0.2);
    const int64_t second = manager->addRenderer(0, 3, true, 0, false);
    manager->addRenderer(0, 1, false, 0, false); // not included in presets
    // The patch goes into layer 1 with layer 0 left empty, so the filled flags checked after the
    // load also prove that a patch returns to its own layer.
    manager->loadLayerPatch(second, 1, QDSmartPtr<QDObject>(qdKeyOscillatorPatch(rig.attributes())));
    manager->setVoiceMode(second, QDPatchRenderer::kPolyMode);
    controls.setControlValue(manager->getVolumeControlId(first), 0.8);
    rig.pumpAudio();

    const QDSmartPtr<QDRiffPacker> cmgr = controls.writeRiff();
    const std::vector<uint8_t> stored = packed(manager->writeRiff());
    // The activator id is left out because the preset does not store it, so it need not be the
    // same after the load.
    const std::set<unsigned short> idsOfSecond = controlIdsOf(second, false);

    ASSERT_EQ(loadPreset(cmgr, manager->writeRiff()), QD_OK);
    // Three renderers were in the table and two remain: a preset load replaces the whole table,
    // including the renderer that was not stored.
    ASSERT_EQ(manager->getRendererCount(), 2);
    EXPECT_EQ(manager->getRendererIdAt(0), first);
    EXPECT_EQ(manager->getRendererIdAt(1), second);
    EXPECT_EQ(controls.getControlValue(manager->getVolumeControlId(first)), level(0.8));
    EXPECT_EQ(controlIdsOf(second, false), idsOfSecond);
    EXPECT_EQ(manager->getPolyphony(second), 3);
    EXPECT_EQ(manager->getVoiceMode(second), QDPatchRenderer::kPolyMode);
    EXPECT_FALSE(manager->isLayerFilled(second, 0));
    EXPECT_TRUE(manager->isLayerFilled(second, 1));
    // Writing the restored state once more catches differences in order or content that the single
    // checks above do not look at.
    EXPECT_EQ(packed(manager->writeRiff()), stored);
}

TEST_F(RendererManagerTest, NoTwoRenderersShareAControlIdAfterAnySequenceOfAddsRemovesAndLoads)
{
    // The fixed seed makes the sequence of actions repeatable, so a failure at a given step can be
    // reproduced.
    std::mt19937 random(20240611);
    QDSmartPtr<QDRiffPacker> savedControls, savedRenderers;
    std::map<int64_t, double> savedVolumes;
    for (int32_t step = 0; step < 120; ++step) {
        // The actions are add, remove, save and load. A step does nothing when its action cannot
        // apply, such as an add to a full table or a load before the first save.
        const uint32_t action = random() % 4;
        const int32_t count = manager->getRendererCount();
        if (action == 0 && count < QDRendererManager::kMaxRenderers) {
            // About one renderer in four is created outside presets, so a load has to drop some
            // renderers and release their ids while bringing others back.
            const int64_t id = manager->addRenderer(0, 1, random() % 4 != 0, 0, false);
            controls.setControlValue(manager->getVolumeControlId(id), (random() % 1000) / 1000.0);
        } else if (action == 1 && count > 0) {
            manager->removeRenderer(manager->getRendererIdAt(static_cast<int32_t>(random() % count)), false);
        } else if (action == 2) {
            rig.pumpAudio();
            savedControls = controls.writeRiff();
            savedRenderers = manager->writeRiff();
            savedVolumes.clear();
            // Volumes are noted for the renderers that will not be stored as well. After a load
            // the check therefore runs one way: a restored renderer must have been saved, but a
            // saved id may be absent.
            for (int32_t i = 0; i < count; ++i) {
                const int64_t id = manager->getRendererIdAt(i);
                savedVolumes[id] = controls.getControlValue(manager->getVolumeControlId(id));
            }
        } else if (action == 3 && savedRenderers) {
            ASSERT_EQ(loadPreset(savedControls, savedRenderers), QD_OK);
            for (int32_t i = 0; i < manager->getRendererCount(); ++i) {
                const int64_t id = manager->getRendererIdAt(i);
                ASSERT_EQ(savedVolumes.count(id), 1u);
                EXPECT_EQ(controls.getControlValue(manager->getVolumeControlId(id)), savedVolumes[id]);
            }
        }
        // Runs after each step, whatever the action was. Ids must be nonzero, held by one
        // renderer, and have a reference count of exactly 1; a higher count would reveal a
        // reference kept by a renderer that is already gone.
        std::set<unsigned short> seen;
        for (int32_t i = 0; i < manager->getRendererCount(); ++i)
            for (unsigned short id : controlIdsOf(manager->getRendererIdAt(i))) {
                ASSERT_NE(id, 0) << "step " << step;
                ASSERT_TRUE(seen.insert(id).second) << "id " << id << " shared at step " << step;
                ASSERT_EQ(controls.getReferenceCount(id), 1) << "step " << step;
            }
    }
}

TEST_F(RendererManagerTest, DamagedTreesAnswerACodeAndLeaveTheRenderersThatWereThere)
{
    // The log is opened before the loads, so that the message searched for at the end has
    // somewhere to go.
    test::QDLogCapture::ensureOpen();
    const int64_t kept = manager->addRenderer(0, 1, true, 0, false);
    const auto chunk = [](const char* id, std::vector<uint8_t> bytes = {}) {
        // fourCC takes an array of four characters plus the terminator, so a name passed here must
        // be exactly four long. Shorter ones are padded with spaces, as in "id  " and "ver ".
        const uint32_t fourCC = QDRiffPacker::fourCC(*reinterpret_cast<const char(*)[5]>(id));
        return QDEngineChunks::makeChunk(fourCC, bytes.data(), static_cast<int32_t>(bytes.size()));
    };
    const auto int32 = [](int32_t v) {
        std::vector<uint8_t> bytes(4);
        QDEngineChunks::writeInt32(bytes.data(), v);
        return bytes;
    };
    const auto renderer = [&](std::vector<QDSmartPtr<QDRiffPacker>> children) {
        QDSmartPtr<QDRiffPacker> rndr = chunk("rndr");
        for (const auto& child : children)
            rndr->addChild(child);
        return rndr;
    };
    // The smallest renderer that loads: three layers and a polyphony of 2, without id, voice mode
    // or patch.
    const auto good = [&] { return renderer({chunk("subc", int32(3)), chunk("maxp", int32(2))}); };
    QDSmartPtr<QDRiffPacker> garbagePatch = chunk("ptch");
    garbagePatch->addChild(chunk("ver ", {1, 0, 0, 0}));
    garbagePatch->addChild(chunk("junk", {4}));

    struct Case {
        const char* what;
        std::vector<QDSmartPtr<QDRiffPacker>> children; // of "rndm"
        QDResult answer;
        int32_t added;     // renderers added beside the kept one
        int32_t polyphony; // of the first added
    };
    // Missing or short required chunks, or a patch that fails, reject the whole load: with a good
    // renderer before a damaged one, nothing is added. Polyphony is brought into range instead, so
    // 1 << 30 becomes kMaxPolyphony and -7 becomes 1. A short id is passed over. Of seventeen
    // renderers fifteen get in, because the kept one holds one of the sixteen slots, and the
    // answer is still QD_OK.
    const std::vector<Case> cases = {
        {"short version", {chunk("ver ", {1, 0, 0, 0, 4, 0, 0, 0})}, QD_MALFORMED, 0, 0},
        {"no polyphony", {renderer({chunk("subc", int32(3))})}, QD_MALFORMED, 0, 0},
        {"short polyphony", {renderer({chunk("subc", int32(3)), chunk("maxp", {2, 0})})}, QD_MALFORMED, 0, 0},
        {"no layer count", {renderer({chunk("maxp", int32(2))})}, QD_MALFORMED, 0, 0},
        {"second one damaged", {good(), renderer({})}, QD_MALFORMED, 0, 0},
        {"patch that does not load",
         {renderer({chunk("subc", int32(3)), chunk("maxp", int32(1)), garbagePatch})},
         QD_MALFORMED,
         0,
         0},
        {"huge polyphony",
         {renderer({chunk("subc", int32(3)), chunk("maxp", int32(1 << 30))})},
         QD_OK,
         1,
         QDRendererManager::kMaxPolyphony},
        {"negative polyphony", {renderer({chunk("subc", int32(3)), chunk("maxp", int32(-7))})}, QD_OK, 1, 1},
        {"short id, no mode",
         {renderer({chunk("id  ", {1, 2}), chunk("subc", int32(3)), chunk("maxp", int32(2))})},
         QD_OK,
         1,
         2},
        {"seventeen renderers", std::vector<QDSmartPtr<QDRiffPacker>>(17, good()), QD_OK, 15, 2},
    };
    for (const Case& c : cases) {
        QDSmartPtr<QDRiffPacker> rndm = chunk("rndm");
        for (const auto& child : c.children)
            rndm->addChild(child);
        // Called directly, the load adds its renderers beside those present, unlike the preset
        // event, which replaces them. That is what lets the kept renderer serve as a witness.
        EXPECT_EQ(manager->loadFullPresetRiff(rndm), c.answer) << c.what;
        EXPECT_EQ(manager->getRendererCount(), 1 + c.added) << c.what;
        EXPECT_TRUE(manager->hasRenderer(kept)) << c.what;
        if (c.added > 0) {
            // The kept renderer holds position 0, so the first one loaded is at 1. None of the
            // trees has a voice mode, which makes mono the expected default.
            const int64_t first = manager->getRendererIdAt(1);
            EXPECT_EQ(manager->getPolyphony(first), c.polyphony) << c.what;
            EXPECT_EQ(manager->getVoiceMode(first), QDPatchRenderer::kMonoMode) << c.what;
        }
        // Goes from the end so that a removal does not disturb the positions still to be visited,
        // and brings the table back to the kept renderer for the next case.
        for (int32_t i = manager->getRendererCount() - 1; i >= 0; --i)
            if (manager->getRendererIdAt(i) != kept)
                manager->removeRenderer(manager->getRendererIdAt(i), false);
    }
    EXPECT_NE(test::QDLogCapture::readAll().find("Error:  Bad patch data in preset."), std::string::npos);
    // A null tree and a tree of another kind are refused with codes of their own, apart from the
    // one for damaged contents.
    EXPECT_EQ(manager->loadFullPresetRiff(QDSmartPtr<QDRiffPacker>()), QD_BAD_ARGUMENT);
    EXPECT_EQ(manager->loadFullPresetRiff(chunk("prst")), QD_WRONG_KIND);
}

TEST_F(RendererManagerTest, StoredControlIdsApplyUpToTheNewestVersionAndAreNeverShared)
{
    constexpr unsigned short kStoredVolume = 300;
    // Stays in the table during all the loads. Its volume id is used by the last case as one that
    // is already taken.
    const int64_t holder = manager->addRenderer(0, 1, true, 0, false);
    const unsigned short heldVolume = manager->getVolumeControlId(holder);
    const auto storedRenderer = [&](unsigned short volumeId) {
        QDSmartPtr<QDRiffPacker> rndr(new QDRiffPacker(QDRiffPacker::fourCC("rndr")));
        uint8_t bytes[4];
        QDEngineChunks::writeInt32(bytes, 3);
        rndr->addChild(QDEngineChunks::makeChunk(QDRiffPacker::fourCC("subc"), bytes, 4));
        QDEngineChunks::writeInt32(bytes, 1);
        rndr->addChild(QDEngineChunks::makeChunk(QDRiffPacker::fourCC("maxp"), bytes, 4));
        // The id is stored in two bytes, low byte first: 300 becomes 44 and 1, as 1 * 256 + 44 =
        // 300.
        const uint8_t id[2] = {static_cast<uint8_t>(volumeId), static_cast<uint8_t>(volumeId >> 8)};
        rndr->addChild(QDEngineChunks::makeChunk(QDRiffPacker::fourCC("vmid"), id, 2));
        return rndr;
    };

    struct Case {
        const char* what;
        int32_t version[4];
        std::vector<unsigned short> storedVolumes;
        std::vector<bool> applied;
    };
    // A refused id does not fail the load. For a version above the newest the stored ids are
    // ignored; of two renderers storing 300 the first gets it and the second another; and an id
    // held by a present renderer stays with its holder.
    const Case cases[] = {
        {"newest version", {1, 4, 0, 2}, {kStoredVolume}, {true}},
        {"newer version", {1, 5, 0, 0}, {kStoredVolume}, {false}},
        {"one id stored twice", {1, 4, 0, 1}, {kStoredVolume, kStoredVolume}, {true, false}},
        {"id held by a renderer outside the load", {1, 4, 0, 1}, {heldVolume}, {false}},
    };
    for (const Case& c : cases) {
        QDSmartPtr<QDRiffPacker> rndm(new QDRiffPacker(QDRiffPacker::fourCC("rndm")));
        uint8_t version[16];
        for (int32_t i = 0; i < 4; ++i)
            QDEngineChunks::writeInt32(version + 4 * i, c.version[i]);
        rndm->addChild(QDEngineChunks::makeChunk(QDEngineChunks::kVersion, version, 16));
        for (unsigned short volumeId : c.storedVolumes)
            rndm->addChild(storedRenderer(volumeId));
        ASSERT_EQ(manager->loadFullPresetRiff(rndm), QD_OK) << c.what;
        ASSERT_EQ(manager->getRendererCount(), 1 + static_cast<int32_t>(c.storedVolumes.size())) << c.what;
        for (size_t i = 0; i < c.storedVolumes.size(); ++i) {
            const int64_t restored = manager->getRendererIdAt(1 + static_cast<int32_t>(i));
            const unsigned short volumeId = manager->getVolumeControlId(restored);
            // Compared both ways: an id that should apply must be equal, and one that should not
            // must differ. The reference count of 1 is then checked on whichever id the renderer
            // really got.
            EXPECT_EQ(volumeId == c.storedVolumes[i], c.applied[i]) << c.what << ", renderer " << i;
            EXPECT_EQ(controls.getReferenceCount(volumeId), 1) << c.what << ", renderer " << i;
        }
        // Stops at 1 to spare the holder. Removing the others frees id 300, which the next case
        // needs to find unused.
        for (int32_t i = manager->getRendererCount() - 1; i >= 1; --i)
            manager->removeRenderer(manager->getRendererIdAt(i), false);
    }
    EXPECT_EQ(manager->getVolumeControlId(holder), heldVolume);
    EXPECT_EQ(controls.getReferenceCount(heldVolume), 1);
}

TEST_F(RendererManagerTest, PresetLoadWaitsForTheFadeOutThenTheNewRendererFadesInAtItsStoredVolume)
{
    const int64_t id = addPlaying(0.4);
    controls.setControlValue(manager->getVolumeControlId(id), 0.8);
    rig.pumpAudio();
    const QDSmartPtr<QDRiffPacker> cmgr = controls.writeRiff();
    const QDSmartPtr<QDRiffPacker> rndm = manager->writeRiff();

    EXPECT_EQ(controls.readRiff(cmgr), QD_OK);
    QDEvent* event = rig.hub().obtainEvent();
    Completion completion;
    event->setType(QDRendererManager::kFullPresetEvent);
    event->setData(QDSmartPtr<QDObject>(rndm));
    event->setDoubleArg(0, 0.5);
    event->setCompletion(&Completion::callback, &completion);
    int32_t blocks = 0;
    // Each retry is followed by exactly one block, so the counter measures the length of the
    // fade-out: 87 calls ask for another try and the 88th loads the preset. Reaching the bound of
    // 200 would show up in the comparison below.
    while (manager->handleEvent(event) == QDPatchRenderer::kTryAgain && blocks < 200) {
        rig.pumpAudio();
        renderMix();
        ++blocks;
    }
    rig.hub().releaseEvent(event);
    EXPECT_EQ(blocks, 87); // 0.5 s at 44100 Hz, taken up to whole blocks
    EXPECT_EQ(completion.result, QD_OK);
    ASSERT_TRUE(manager->hasRenderer(id));
    rig.pumpAudio();

    // The restored renderer and an offline twin start together.
    const int64_t twinId = addPlaying(0.4);
    manager->setRendererOffline(twinId, true);
    // The restored renderer does not play until it is started. The twin was started earlier but
    // has not rendered a block, so both begin their signal with the same next block.
    manager->startPlaying(id);
    renderMix();
    renderTwin(twinId);
    // The gain rises from 0 although the old renderer stood at 0.8 before the load, because the
    // restored one counts as new. The second block then holds the stored volume.
    expectRamp(0.0, level(0.8));
    renderMix();
    renderTwin(twinId);
    expectRamp(level(0.8), level(0.8));
}

// ---- Threads ----

TEST(RendererManagerThreadedTest, TableChangesAndQueriesRaceRenderingWithoutHarm)
{
    test::QDEngineTestHub rig;
    QDOperatorRegistry::registerAll(rig.attributes());
    QDControlManager controls(&rig.hub(), &rig.attributes());
    controls.setSize(QDControlManager::getTableSizeFor(rig.attributes()));
    QDRendererManager manager(&rig.hub(), &rig.attributes(), &controls);
    manager.setActive(true);
    manager.prepareBuffers(true);
    const QDSmartPtr<QDObject> patch(qdConstantPatch(rig.attributes(), 0.3));

    Block out{};
    std::array<double*, 2> pointers{out[0].data(), out[1].data()};
    std::atomic<bool> stop{false};
    // The audio thread renders while this thread changes the table, a third queries it and a
    // fourth renders offline. They use the locals above by reference, so they must have ended
    // before the test returns.
    test::QDAudioThreadDriver audio(rig, [&] { manager.render(0, nullptr, 2, pointers.data(), kBlock, 0); });
    audio.start();

    std::thread querier([&] {
        std::mt19937 random(7);
        while (!stop.load()) {
            // The position may be empty, and the renderer may be removed between two of these
            // calls. The answers are ignored, as the point is that stale ids do no harm.
            const int64_t id = manager.getRendererIdAt(static_cast<int32_t>(random() % 5));
            manager.getVolumeControlId(id);
            manager.getPolyphony(id);
            manager.getPartCount(id);
            manager.getRendererCount();
            bool enabled = false;
            manager.isRendererEnabled(id, &enabled);
        }
    });
    // As an analysis does: a renderer of its own, out of the mix, loaded and rendered offline.
    std::atomic<int32_t> offlineBlocks{0};
    std::thread offline([&] {
        Block block{};
        std::array<double*, 2> blockPointers{block[0].data(), block[1].data()};
        while (!stop.load()) {
            // Until it is set offline the new renderer is part of the mix, but it has no patch
            // loaded yet. If the table has no free slot the loop simply tries again.
            const int64_t id = manager.addRenderer(0, 1, false, 0, true);
            if (id == 0 || manager.setRendererOffline(id, true) != QD_OK)
                continue;
            for (int32_t child = 0; child < 3; ++child) {
                manager.loadLayerPatch(id, 0, patch);
                manager.startPlaying(id);
                // Only blocks that were really rendered are counted, so the total checked at the
                // end proves that offline rendering took place and was not just refused.
                for (int32_t b = 0; b < 4; ++b)
                    if (manager.renderOffline(id, 0, nullptr, 2, blockPointers.data(), kBlock, 0) == QD_OK)
                        offlineBlocks.fetch_add(1);
                manager.clearLayer(id, 0);
            }
            manager.removeRenderer(id, true);
        }
    });

    // Changes go on for 2.5 s, and on a loaded machine until every thread has done the work counted
    // below (bounded generously).
    std::mt19937 random(3);
    // Ids added by this thread, at most four. From then on the loop alternates: at four it removes
    // a random one, and the next pass adds a new one.
    std::vector<int64_t> mine;
    int32_t changes = 0;
    const auto busyFor = std::chrono::steady_clock::now() + std::chrono::milliseconds(2500);
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    const auto goOn = [&] {
        const auto now = std::chrono::steady_clock::now();
        // The counts matter only once the 2.5 seconds are over: they keep the loop running on a
        // slow machine, while the 60-second bound lets the test fail on its counts instead of
        // hanging.
        const bool counted = changes > 20 && audio.getPassCount() > 20 && offlineBlocks.load() > 20;
        return now < busyFor || (!counted && now < bound);
    };
    while (goOn()) {
        if (mine.size() < 4) {
            const int64_t id = manager.addRenderer(0, 2, true, 0, true);
            if (id != 0) {
                manager.loadLayerPatch(id, 0, patch);
                manager.startPlaying(id);
                mine.push_back(id);
            }
        } else {
            const size_t index = random() % mine.size();
            manager.removeRenderer(mine[index], true);
            mine.erase(mine.begin() + static_cast<std::ptrdiff_t>(index));
        }
        rig.pumpEvents();
        ++changes;
    }
    // The flag ends the two worker loops, which are joined while the audio thread is still
    // rendering. Audio stops last, so the final clear and count run with no other thread touching
    // the manager.
    stop.store(true);
    querier.join();
    offline.join();
    audio.stop();
    EXPECT_GT(changes, 20);
    EXPECT_GT(audio.getPassCount(), 20);
    EXPECT_GT(offlineBlocks.load(), 20);
    manager.clearRenderers(false);
    EXPECT_EQ(manager.getRendererCount(), 0);
}

} // namespace
