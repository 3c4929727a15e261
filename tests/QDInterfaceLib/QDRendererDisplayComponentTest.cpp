// The renderer strip on a real render engine: patch files saved and loaded into a fresh strip (patch,
// node positions, name and display mode), a failed save that keeps the old file, controllers learned
// on the volume slider from another thread then driving the rendered level, MIDI maps exported,
// cleared and imported (and bad maps changing nothing), dropped files, a strip deleted while its load
// is queued, the "rndr" state, and a screenshot of a strip playing a note.
#include "QDRendererTestPatches.h"
#include "QDCommandIds.h"
#include "QDEngineChunks.h"
#include "QDFakePlatformServices.h"
#include "QDInterfaceTest.h"
#include "QDLookAndFeel.h"
#include "QDMouseEvents.h"
#include "QDOperatorClassIds.h"
#include "QDPolyPatch.h"
#include "QDRenderEngine.h"
#include "QDRendererDisplayComponent.h"
#include "QDRendererManager.h"
#include "QDRendererStripFile.h"
#include "QDSafeFileWriter.h"
#include "QDSignalTestUtils.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

namespace quendra::test {

namespace {

std::atomic<int64_t> gNowMs{5000000};
int64_t fakeClock() { return gNowMs.load(); }

std::vector<uint8_t> packed(const QDSmartPtr<QDRiffPacker>& tree)
{
    std::vector<uint8_t> bytes(static_cast<size_t>(tree->getPackedSize()));
    tree->pack(bytes.data(), true);
    return bytes;
}

// A 1 kHz sine of amplitude 1: a constant frequency to an oscillator to the output.
QDSmartPtr<QDRiffPacker> tonePatch(QDRenderEngineAttributes& attributes) { return qdTonePatch(attributes, 1000.0); }

class QDRendererDisplayComponentTest : public QDInterfaceTest {
protected:
    void SetUp() override
    {
        QDInterfaceTest::SetUp();
        juce::LookAndFeel::setDefaultLookAndFeel(&laf);
        engine.setActive(true);
        gNowMs.fetch_add(100000);
    }
    void TearDown() override
    {
        juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
        QDInterfaceTest::TearDown();
    }

    int64_t newRenderer()
    {
        int64_t id = 0;
        EXPECT_EQ(engine.addRenderer(true, &id), QD_OK);
        engine.getControlManager()->setNotificationsEnabled(true); // as the engine panel does for its controls
        return id;
    }

    std::unique_ptr<QDRendererDisplayComponent> newStrip(int64_t renderer)
    {
        auto strip = std::make_unique<QDRendererDisplayComponent>(nullptr, true, QDSmartPtr<QDBankFileManager>());
        strip->attachRenderer(&engine, renderer);
        strip->setMillisecondClock(&fakeClock);
        strip->setVisible(true); // as in the engine panel: its patch view then follows the patch
        return strip;
    }

    // Peak of channel 0 over `blocks` blocks after `settle` more.
    double level(int settle = 20, int blocks = 10)
    {
        render(settle);
        return peak(render(blocks));
    }
    std::vector<double> render(int blocks)
    {
        std::vector<double> samples;
        float* channels[2] = {left.data(), right.data()};
        for (int b = 0; b < blocks; ++b) {
            int32_t frames = 0;
            engine.processAudio(channels, 256, &frames);
            samples.insert(samples.end(), left.begin(), left.end());
        }
        return samples;
    }

    // Renders and pumps messages until the strip's queued load has reported and the patch is there.
    bool waitLoaded(QDRendererDisplayComponent& strip)
    {
        return pumpUntil([&] {
            render(1);
            bool loaded = false;
            return !strip.isLoadPending() && engine.isPatchLoaded(strip.getRendererId(), &loaded) == QD_OK && loaded;
        });
    }

    std::vector<uint8_t> toneFile()
    {
        const std::vector<uint8_t> patch = packed(tonePatch(engine.getAttributes()));
        return QDRendererStripFile::writePatch(patch.data(), static_cast<int32_t>(patch.size()), {}, {});
    }

    std::unique_ptr<QDRendererDisplayComponent> playingStrip()
    {
        auto strip = newStrip(newRenderer());
        const std::vector<uint8_t> file = toneFile();
        EXPECT_TRUE(strip->loadPatchRiff(file.data(), static_cast<int64_t>(file.size()), true));
        EXPECT_TRUE(waitLoaded(*strip));
        EXPECT_EQ(engine.startPlaying(strip->getRendererId()), 6);
        render(4);
        return strip;
    }

    std::string mapDocument(QDRendererDisplayComponent& strip)
    {
        return QDRendererMidiMap::writeDocument(engine, strip.getMidiMapTargets());
    }

    QDLookAndFeel laf;
    QDRenderEngine engine;
    std::vector<float> left = std::vector<float>(256), right = std::vector<float>(256);
};

// The cases in which other threads call into the strip: MIDI bytes learned on a thread of their own,
// engine callbacks, and a load completing after its strip is gone.
class QDRendererDisplayComponentThreaded : public QDRendererDisplayComponentTest {};

// Node positions of the strip's patch view once its pending layout is applied, in object order.
std::vector<std::pair<double, double>> nodePositions(QDRendererDisplayComponent& strip)
{
    QDPatchDisplayComponent& view = strip.getPatchEditor();
    const std::lock_guard<QDLocker> hold(view.getLock());
    view.setLiveUpdate(true, false);
    view.applyPendingUpdate();
    std::vector<std::pair<double, double>> positions;
    for (int32_t i = 0; i < view.getObjectCount(); ++i)
        if (auto node = dynamicCast<QDNetEditUiNode>(view.getObject(i)))
            positions.emplace_back(node->getPosition().x, node->getPosition().y);
    std::sort(positions.begin(), positions.end());
    return positions;
}

} // namespace

TEST_F(QDRendererDisplayComponentTest, SavedPatchReloadsIntoAFreshStripAndAFailedSaveKeepsTheOldFile)
{
    QDFakePlatformServices services;
    auto strip = playingStrip();
    strip->setDisplayMode(QDRendererDisplayComponent::spectrum);
    // Move the nodes away from the automatic layout so that the file must carry them.
    {
        QDPatchDisplayComponent& view = strip->getPatchEditor();
        ASSERT_TRUE(pumpUntil([&] {
            render(1);
            const std::lock_guard<QDLocker> hold(view.getLock());
            view.setLiveUpdate(true, false);
            view.applyPendingUpdate();
            return view.getObjectCount() >= 3;
        }));
        const std::lock_guard<QDLocker> hold(view.getLock());
        for (int32_t i = 0; i < view.getObjectCount(); ++i) {
            QDSmartPtr<QDNetEditUiObject> object = view.getObject(i);
            object->setPosition(QD3Point{0.1 * (i + 1), -0.2 * (i + 1), 0.0});
        }
    }
    const auto movedPositions = nodePositions(*strip);
    ASSERT_GE(movedPositions.size(), 3u);

    // An edit in the patch editor marks the name; a successful save clears the mark.
    strip->getPatchEditor().consolidateParameters();
    EXPECT_TRUE(strip->getShownName().endsWith("*")) << strip->getShownName();
    const juce::File target = home().getChildFile("bell");
    services.chosenFile = target;
    ASSERT_TRUE(strip->savePatchAs());
    EXPECT_FALSE(strip->getShownName().endsWith("*")) << strip->getShownName();
    const juce::File written = home().getChildFile("bell.qd_patch");
    ASSERT_TRUE(written.existsAsFile()) << "a new name without extension takes .qd_patch";
    EXPECT_EQ(strip->getPatchFile(), written.getFullPathName());

    auto fresh = newStrip(newRenderer());
    ASSERT_TRUE(fresh->loadPatchFromFile(written.getFullPathName()));
    ASSERT_TRUE(waitLoaded(*fresh));
    EXPECT_EQ(fresh->getDisplayName(), "bell");
    EXPECT_EQ(fresh->getDisplayMode(), QDRendererDisplayComponent::spectrum);
    EXPECT_EQ(fresh->getPatchFile(), written.getFullPathName());
    std::vector<uint8_t> before(1 << 16), after(1 << 16);
    int32_t beforeSize = 0, afterSize = 0;
    ASSERT_EQ(engine.getPatchDataSize(strip->getRendererId(), &beforeSize), QD_OK);
    ASSERT_EQ(engine.getPatchDataSize(fresh->getRendererId(), &afterSize), QD_OK);
    ASSERT_EQ(engine.savePatchData(strip->getRendererId(), before.data(), beforeSize), QD_OK);
    ASSERT_EQ(engine.savePatchData(fresh->getRendererId(), after.data(), afterSize), QD_OK);
    before.resize(static_cast<size_t>(beforeSize));
    after.resize(static_cast<size_t>(afterSize));
    EXPECT_EQ(after, before);
    EXPECT_TRUE(pumpUntil([&] { return nodePositions(*fresh) == movedPositions; }));

    // A save that fails part-way keeps the old file whole, the mark, and says so.
    const juce::String oldBytes = written.loadFileAsString();
    strip->getPatchEditor().consolidateParameters();
    ASSERT_TRUE(strip->getShownName().endsWith("*"));
    QDSafeFileWriter::setFailAfterBytes(10);
    EXPECT_FALSE(strip->savePatch());
    QDSafeFileWriter::setFailAfterBytes(-1);
    EXPECT_EQ(written.loadFileAsString(), oldBytes);
    EXPECT_TRUE(strip->getShownName().endsWith("*"));
    ASSERT_EQ(services.warnings.size(), 1u);
    EXPECT_EQ(services.warnings[0].title, "Patch Save Failed");
    // A target in a folder that cannot exist fails the same way.
    services.chosenFile = juce::File("/proc/no_such_folder/x.qd_patch");
    EXPECT_FALSE(strip->savePatchAs());
    EXPECT_EQ(services.warnings.size(), 2u);
    EXPECT_EQ(written.loadFileAsString(), oldBytes);
    EXPECT_TRUE(strip->getShownName().endsWith("*"));

    // So does a MIDI map save over an existing map.
    const juce::File map = written.getSiblingFile("kept.qd_midimap");
    ASSERT_TRUE(map.replaceWithText("<previous map/>"));
    services.chosenFile = map;
    QDSafeFileWriter::setFailAfterBytes(10);
    EXPECT_FALSE(strip->exportMidiMap());
    QDSafeFileWriter::setFailAfterBytes(-1);
    EXPECT_EQ(map.loadFileAsString(), "<previous map/>");
    ASSERT_EQ(services.warnings.size(), 3u);
    EXPECT_EQ(services.warnings[2].title, "Midi Map Save Failed");
}

TEST_F(QDRendererDisplayComponentThreaded, ControllerLearnedOnTheVolumeSliderFromAnotherThreadDrivesTheLevel)
{
    auto strip = playingStrip();
    const double full = level();
    ASSERT_GT(full, 0.1);

    strip->setMidiMappingMode(QDMidiMappingComponent::controllerMapping);
    const juce::Point<int> slider = strip->getVolumeSlider().getBounds().getCentre();
    strip->mouseDown(mouseAt(*strip, slider.x, slider.y));
    std::thread midi([&] {
        const uint8_t bytes[] = {0xB2, 30, 90};
        strip->performMappingFromMidiData(bytes, 3);
    });
    midi.join();
    int32_t channel = -1, controller = -1;
    ASSERT_EQ(engine.findMidiMappingOfControlValue(strip->getVolumeId(), &channel, &controller), QD_OK);
    EXPECT_EQ(channel, 2);
    EXPECT_EQ(controller, 30);

    // A second controller 499 ms later is ignored, even with the slider selected again.
    gNowMs.fetch_add(499);
    strip->mouseDown(mouseAt(*strip, slider.x, slider.y));
    std::thread second([&] {
        const uint8_t bytes[] = {0xB5, 44, 1};
        strip->performMappingFromMidiData(bytes, 3);
    });
    second.join();
    ASSERT_EQ(engine.findMidiMappingOfControlValue(strip->getVolumeId(), &channel, &controller), QD_OK);
    EXPECT_EQ(channel, 2);
    EXPECT_EQ(controller, 30);
    strip->setMidiMappingMode(QDMidiMappingComponent::mappingOff);

    // The controller now sets the volume: level and slider follow.
    const struct {
        uint8_t value;
        double expected;
    } moves[] = {{127, 1.0}, {32, 32.0 / 127.0}, {0, 0.0}, {100, 100.0 / 127.0}};
    for (const auto& move : moves) {
        const uint8_t bytes[] = {0xB2, 30, move.value};
        engine.processMidiData(bytes, 3);
        EXPECT_NEAR(level() / full, move.expected, 0.02) << int(move.value);
        EXPECT_TRUE(pumpUntil([&] { return std::abs(strip->getVolumeSlider().getValue() - move.expected) < 1e-4; }))
            << int(move.value);
    }
    // The ignored controller moves nothing.
    const uint8_t ignored[] = {0xB5, 44, 127};
    engine.processMidiData(ignored, 3);
    EXPECT_NEAR(level() / full, 100.0 / 127.0, 0.02);
}

TEST_F(QDRendererDisplayComponentTest, MidiMapExportClearImportAndBadMapsChangeNothing)
{
    QDFakePlatformServices services;
    auto strip = playingStrip();
    ASSERT_GT(strip->getParameterSliderCount(), 1);
    const unsigned short parameter1 = strip->getMidiMapTargets().sliderControlIds[1];
    ASSERT_EQ(engine.midiMapAddCCToControlValue(strip->getVolumeId(), 0, 7), QD_OK);
    ASSERT_EQ(engine.midiMapAddCCToControlValue(parameter1, 3, 21), QD_OK);
    ASSERT_EQ(engine.mapMidiKeyRange(1, 60, 62, strip->getRendererId()), QD_OK);
    ASSERT_EQ(engine.mapHostParameter(5, strip->getVolumeId()), QD_OK);
    const std::string mapped = mapDocument(*strip);

    services.chosenFile = home().getChildFile("strip");
    ASSERT_TRUE(strip->exportMidiMap());
    const juce::File file = home().getChildFile("strip.qd_midimap");
    ASSERT_TRUE(file.existsAsFile());

    strip->clearAllMapped();
    const std::string cleared = mapDocument(*strip);
    EXPECT_NE(cleared, mapped);
    int32_t channel = -1, controller = -1;
    EXPECT_NE(engine.findMidiMappingOfControlValue(strip->getVolumeId(), &channel, &controller), QD_OK);

    services.chosenFile = file;
    ASSERT_TRUE(strip->importMidiMap());
    bool keyMapped = false;
    EXPECT_EQ(engine.isMidiKeyMapped(strip->getRendererId(), 1, 61, &keyMapped), QD_OK);
    EXPECT_TRUE(keyMapped);
    ASSERT_EQ(engine.findMidiMappingOfControlValue(parameter1, &channel, &controller), QD_OK);
    EXPECT_EQ(channel, 3);
    EXPECT_EQ(controller, 21);
    EXPECT_EQ(mapDocument(*strip), mapped);
    EXPECT_TRUE(services.warnings.empty());

    // Damaged maps: each is refused with its box and leaves every mapping as it was.
    const juce::String text = file.loadFileAsString();
    const struct {
        const char* name;
        juce::String document;
    } bad[] = {
        {"another target", text.replace("\"QDRendererDisplay\"", "\"QDPopulationDisplay\"")},
        {"no version", text.replace("midi_map_version_info", "midi_map_other_info")},
        {"slider index 999",
         text.replace("</renderer_display_midi_map>",
                      "<var_map var_num=\"999\" midi_channel=\"0\" midi_CC=\"9\"/>"
                      "</renderer_display_midi_map>")},
    };
    for (const auto& b : bad) {
        ASSERT_NE(b.document, text) << b.name;
        const juce::File damaged = home().getChildFile("bad.qd_midimap");
        ASSERT_TRUE(damaged.replaceWithText(b.document));
        services.chosenFile = damaged;
        services.warnings.clear();
        EXPECT_FALSE(strip->importMidiMap()) << b.name;
        EXPECT_EQ(mapDocument(*strip), mapped) << b.name;
        ASSERT_EQ(services.warnings.size(), 1u) << b.name;
        EXPECT_EQ(services.warnings[0].title, "Midi Map Load Failed");
    }
}

TEST_F(QDRendererDisplayComponentThreaded, PatchFilesDropOnThePatchAreaOnlyAndADeletedStripIgnoresItsLoad)
{
    QDFakePlatformServices services;
    auto strip = newStrip(newRenderer());
    const juce::File file = home().getChildFile("drop.qd_patch");
    const std::vector<uint8_t> bytes = toneFile();
    ASSERT_TRUE(file.replaceWithData(bytes.data(), bytes.size()));
    const juce::String path = file.getFullPathName();

    EXPECT_TRUE(strip->isInterestedInFileDrag({path}));
    EXPECT_FALSE(strip->isInterestedInFileDrag({path, path}));
    EXPECT_FALSE(strip->isInterestedInFileDrag({home().getChildFile("drop.qd_PATCH").getFullPathName()}));
    EXPECT_FALSE(strip->isInterestedInFileDrag({home().getChildFile("drop.qd_midimap").getFullPathName()}));

    strip->filesDropped({path}, 150, 50); // beside the patch area
    EXPECT_FALSE(strip->isLoadPending());
    strip->filesDropped({path}, 149, 50);
    EXPECT_TRUE(strip->isLoadPending());
    ASSERT_TRUE(waitLoaded(*strip));
    EXPECT_EQ(strip->getDisplayName(), "drop");

    // A file that holds no patch is refused, never taken for a load.
    const juce::File empty = home().getChildFile("empty.qd_patch");
    QDSmartPtr<QDRiffPacker> group = QDEngineChunks::makeChunk(QDRiffPacker::fourCC("mpat"));
    group->addChild(QDEngineChunks::makeChunk(QDRiffPacker::fourCC("pcom")));
    QDSmartPtr<QDRiffPacker> root = QDEngineChunks::makeChunk(QDRiffPacker::fourCC("RIFF"));
    root->addChild(QDEngineChunks::makeVersionChunk());
    root->addChild(group);
    const std::vector<uint8_t> noData = packed(root);
    ASSERT_TRUE(empty.replaceWithData(noData.data(), noData.size()));
    EXPECT_FALSE(strip->loadPatchFromFile(empty.getFullPathName()));
    EXPECT_EQ(strip->getDisplayName(), "drop");
    EXPECT_EQ(strip->getLastLoadError(), QDRendererStripFile::kInvalidPatchData);

    // UNLOAD empties the renderer; the strip then says so and disables SAVE and UNLOAD.
    strip->buttonClicked(strip->findButton("UNLOAD"));
    EXPECT_TRUE(pumpUntil([&] {
        render(1);
        bool loaded = true;
        return engine.isPatchLoaded(strip->getRendererId(), &loaded) == QD_OK && !loaded
            && strip->getDisplayName() == QDRendererDisplayComponent::kNotLoaded
            && !strip->findButton("SAVE")->isEnabled();
    })) << strip->getDisplayName();

    // A strip deleted with its load still queued (a playing renderer crossfades into the new patch,
    // which takes rendered blocks): the load completes into a link that outlives the strip.
    const int32_t linksBefore = QDRendererDisplayComponent::getLiveLoadLinkCount();
    auto doomed = newStrip(newRenderer());
    const int64_t doomedRenderer = doomed->getRendererId();
    ASSERT_TRUE(doomed->loadPatchFromFile(path));
    ASSERT_TRUE(waitLoaded(*doomed));
    ASSERT_EQ(engine.startPlaying(doomedRenderer), 6);
    render(4);
    ASSERT_TRUE(doomed->loadPatchFromFile(path));
    pumpMessages(20);
    ASSERT_TRUE(doomed->isLoadPending());
    doomed.reset();
    EXPECT_EQ(QDRendererDisplayComponent::getLiveLoadLinkCount(), linksBefore + 1);
    ASSERT_TRUE(pumpUntil([&] {
        render(1);
        return QDRendererDisplayComponent::getLiveLoadLinkCount() == linksBefore;
    }));
    bool loaded = false;
    EXPECT_EQ(engine.isPatchLoaded(doomedRenderer, &loaded), QD_OK);
    EXPECT_TRUE(loaded);
    pumpMessages(50); // the posted result finds no strip
}

TEST_F(QDRendererDisplayComponentTest, StripStateRestoresNameLayoutAndDisplayModeForItsRendererOnly)
{
    auto strip = playingStrip();
    strip->setDisplayMode(QDRendererDisplayComponent::staticLogo);
    const QDSmartPtr<QDRiffPacker> state = strip->saveStripState();
    ASSERT_FALSE(state.isEmpty());
    EXPECT_EQ(state->getChunkId(), QDRiffPacker::fourCC("rndr"));

    auto other = newStrip(newRenderer());
    EXPECT_FALSE(other->restoreStripState(state)) << "another renderer's state";

    auto same = newStrip(strip->getRendererId());
    ASSERT_TRUE(same->restoreStripState(state));
    EXPECT_EQ(same->getDisplayName(), QDRendererStripFile::kNoName) << "the strip had no name";
    EXPECT_EQ(strip->getShownName(), "(unnamed)");
    EXPECT_EQ(same->getShownName(), strip->getShownName()) << "the restored strip shows the name it showed";
    writeScreenshot(snapshot(*same), "renderer_strip_restored_unnamed");
    EXPECT_EQ(same->getDisplayMode(), QDRendererDisplayComponent::staticLogo);
    EXPECT_TRUE(same->findButton("SAVE")->isEnabled());
    EXPECT_TRUE(same->findButton("UNLOAD")->isEnabled());
    same.reset();
}

TEST_F(QDRendererDisplayComponentTest, OptionsMenuMapsAChannelAndCloseAsksBeforeDroppingUnsavedEdits)
{
    QDFakePlatformServices services;
    auto strip = playingStrip();
    const int64_t renderer = strip->getRendererId();

    services.menuChoices = {QDRendererDisplayComponent::autoMapChannelItem + 15};
    strip->buttonClicked(strip->findButton("MENU"));
    ASSERT_EQ(services.menus.size(), 1u);
    const juce::StringArray& items = services.menus[0];
    for (const char* text : {"Load from bank...", "Load from file...", "Save to file", "Save As file...",
                             "Patch View...", "Edit patch...", "Midi Map Options..."})
        EXPECT_TRUE(items.contains(text)) << text;
    bool mapped = false;
    EXPECT_EQ(engine.isMidiKeyMapped(renderer, 15, 60, &mapped), QD_OK);
    EXPECT_TRUE(mapped);
    EXPECT_EQ(engine.isMidiKeyMapped(renderer, 14, 60, &mapped), QD_OK);
    EXPECT_FALSE(mapped);

    // Display items change only the display.
    for (const int mode : {QDRendererDisplayComponent::staticLogo, QDRendererDisplayComponent::scrollWaveform,
                           QDRendererDisplayComponent::patchThumbnail}) {
        services.menuChoices = {QDRendererDisplayComponent::displayModeItem + mode};
        strip->showOptionsMenu();
        EXPECT_EQ(strip->getDisplayMode(), mode);
        EXPECT_EQ(strip->getView() != nullptr, mode == QDRendererDisplayComponent::scrollWaveform);
    }

    // Closing with unsaved edits asks; Cancel keeps strip and renderer, Proceed removes both.
    strip->getPatchEditor().consolidateParameters();
    ASSERT_TRUE(strip->isPatchModified());
    services.choices = {1};
    strip->buttonClicked(strip->findButton("close"));
    EXPECT_EQ(strip->getRendererId(), renderer);
    EXPECT_TRUE(services.questions.contains("Unsaved patch changes"));
    services.choices = {0};
    strip->buttonClicked(strip->findButton("close"));
    EXPECT_EQ(strip->getRendererId(), 0);
    EXPECT_TRUE(pumpUntil([&] {
        render(1);
        return !engine.getRendererManager()->hasRenderer(renderer);
    }));
}

TEST_F(QDRendererDisplayComponentTest, StripPlayingANoteScreenshot)
{
    auto strip = playingStrip();
    strip->setDisplayMode(QDRendererDisplayComponent::patchThumbnail);
    EXPECT_TRUE(pumpUntil([&] {
        render(2);
        return strip->getMeter(0).getCurrentLevel() > 0.1;
    }));
    EXPECT_TRUE(pumpUntil([&] {
        render(1);
        return strip->findButton("PLAY")->getToggleState();
    }));
    pumpMessages(200);
    const juce::Image image = snapshot(*strip);
    writeScreenshot(image, "renderer_strip_playing");
    EXPECT_EQ(image.getWidth(), QDRendererDisplayComponent::kWidth);
    EXPECT_EQ(image.getHeight(), QDRendererDisplayComponent::kHeight);
    // The picture panel shows the patch thumbnail: its background with operator boxes drawn on it.
    const juce::Colour background = laf.findColour(QDLookAndFeel::patchEditorBackgroundColorId);
    EXPECT_TRUE(near(pixel(image, 17, 92), background, 8)) << pixel(image, 17, 92).toDisplayString(true);
    int drawn = 0;
    for (int y = 25; y < 90; ++y)
        for (int x = 17; x < 140; ++x)
            drawn += near(pixel(image, x, y), background, 8) ? 0 : 1;
    EXPECT_GT(drawn, 200);
}

} // namespace quendra::test
