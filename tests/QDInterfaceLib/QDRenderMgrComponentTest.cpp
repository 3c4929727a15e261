// The preset panel on a real engine panel, across program starts in one test HOME: the first run, the
// working preset saved at shutdown and loaded at the next start, the working preset saved before another
// preset replaces it, the unsaved-changes question, recent entries that vanished or are damaged, and the
// buttons (help, mapping modes, mutes), with a screenshot of the panel above three strips.
#include "QDRendererTestPatches.h"
#include "QDAppPersistentProps.h"
#include "QDCommandIds.h"
#include "QDEnginePresetFile.h"
#include "QDFakePlatformServices.h"
#include "QDInterfaceLibGlobals.h"
#include "QDInterfaceTest.h"
#include "QDLookAndFeel.h"
#include "QDRecentPresetList.h"
#include "QDRenderEngine.h"
#include "QDRenderEngineDisplayComponent.h"
#include "QDRenderMgrComponent.h"
#include "QDRendererDisplayComponent.h"
#include "QDRendererStripFile.h"
#include "QDSignalMeterComponent.h"
#include "QDSafeFileWriter.h"

#include <memory>
#include <vector>

namespace quendra::test {

namespace {

constexpr int kFrames = 256;
constexpr int kPanelWidth = 1000;
constexpr int kPanelHeight = 68;
constexpr const char* kSettingsName = "Quendra_Velmora_pro_1";

std::vector<uint8_t> fileBytes(const juce::File& file)
{
    juce::MemoryBlock block;
    if (!file.loadFileAsData(block))
        return {};
    const auto* data = static_cast<const uint8_t*>(block.getData());
    return {data, data + block.getSize()};
}

// Renderer ids and patch bytes of every strip, top to bottom.
struct EngineSummary {
    std::vector<int64_t> ids;
    std::vector<std::vector<uint8_t>> patches;
    bool operator==(const EngineSummary&) const = default;
};

class QDRenderMgrComponentTest : public QDInterfaceTest {
protected:
    void SetUp() override
    {
        QDInterfaceTest::SetUp();
        settings = std::make_unique<QDAppPersistentProps>(kSettingsName, kSettingsName);
    }
    void TearDown() override
    {
        quit();
        settings.reset();
        QDInterfaceTest::TearDown();
    }

    // One program start: the engine panel switched on, the preset panel built and its start-up handled,
    // and the engine given time to bring its renderers.
    void start(int expectedStrips)
    {
        engineDisplay =
            std::make_unique<QDRenderEngineDisplayComponent>(nullptr, settings.get(), QDSmartPtr<QDBankFileManager>());
        engineDisplay->setQuietWarnings(true);
        engineDisplay->prepareAudio(44100.0, 44100.0, kFrames, 2, 2);
        engineDisplay->setAudioActive(true);
        engineDisplay->setBounds(0, kPanelHeight, 550, 400);
        panel = std::make_unique<QDRenderMgrComponent>(settings.get(), engineDisplay.get());
        panel->setLookAndFeel(&lookAndFeel);
        panel->setBounds(0, 0, kPanelWidth, kPanelHeight);
        panel->postCommandMessage(QDCommandIds::startupInit);
        ASSERT_TRUE(waitForStrips(expectedStrips));
        // The strips take their patches and layouts from the engine a little later.
        ASSERT_TRUE(pumpUntil([&] {
            renderBlock();
            for (int i = 0; i < engineDisplay->getStripCount(); ++i)
                if (engineDisplay->getStrip(i)->isLoadPending())
                    return false;
            return true;
        }));
        pumpMessages(300);
    }
    // The shutdown: the preset panel goes first, then the engine panel.
    void quit()
    {
        panel.reset();
        engineDisplay.reset();
    }

    QDRenderEngine& engine() { return engineDisplay->getRenderEngine(); }
    // The working preset in the settings folder, known with or without a running panel.
    juce::File working() const { return juce::File(settings->getSettingsDirectory()).getChildFile("default_preset"); }

    void renderBlock()
    {
        std::vector<float> left(kFrames), right(kFrames);
        float* channels[2] = {left.data(), right.data()};
        QDRenderEngineDisplayComponent::audioOutputCallback(engineDisplay.get(), channels, 2, kFrames);
    }
    // Waits until the strips are the engine's renderers (no preset load pending) and there are `count`.
    bool waitForStrips(int count)
    {
        return pumpUntil([&] {
            renderBlock();
            int32_t renderers = -1;
            engine().getRendererCount(&renderers);
            return !engineDisplay->isLoadingPreset() && engineDisplay->getStripCount() == count && renderers == count;
        });
    }
    void addRenderers(int count)
    {
        const int total = engineDisplay->getStripCount() + count;
        for (int i = 0; i < count; ++i)
            ASSERT_NE(engineDisplay->addRenderer(), 0);
        ASSERT_TRUE(waitForStrips(total));
    }
    // Gives the strip a sine patch, so that presets differ in patch bytes and not only in renderers.
    void loadTone(int strip, double frequencyHz)
    {
        QDRendererDisplayComponent& s = *engineDisplay->getStrip(strip);
        const QDSmartPtr<QDRiffPacker> tree = qdTonePatch(engine().getAttributes(), frequencyHz);
        std::vector<uint8_t> patch(static_cast<size_t>(tree->getPackedSize()));
        tree->pack(patch.data(), true);
        const std::vector<uint8_t> file =
            QDRendererStripFile::writePatch(patch.data(), static_cast<int32_t>(patch.size()), {}, {});
        ASSERT_TRUE(s.loadPatchRiff(file.data(), static_cast<int64_t>(file.size()), true));
        ASSERT_TRUE(pumpUntil([&] {
            renderBlock();
            bool loaded = false;
            return !s.isLoadPending() && engine().isPatchLoaded(s.getRendererId(), &loaded) == QD_OK && loaded;
        }));
    }
    EngineSummary summary()
    {
        EngineSummary result;
        for (int i = 0; i < engineDisplay->getStripCount(); ++i) {
            const int64_t id = engineDisplay->getStrip(i)->getRendererId();
            result.ids.push_back(id);
            int32_t size = 0;
            std::vector<uint8_t> bytes;
            if (engine().getPatchDataSize(id, &size) == QD_OK && size > 0) {
                bytes.resize(static_cast<size_t>(size));
                engine().savePatchData(id, bytes.data(), size);
            }
            result.patches.push_back(bytes);
        }
        return result;
    }
    // The patch layout ("pcom") of every strip, packed.
    std::vector<std::vector<uint8_t>> layouts()
    {
        std::vector<std::vector<uint8_t>> result;
        for (int i = 0; i < engineDisplay->getStripCount(); ++i) {
            QDRendererStripFile::StripState state;
            const QDSmartPtr<QDRiffPacker> tree = engineDisplay->getStrip(i)->saveStripState();
            std::vector<uint8_t> bytes;
            if (!tree.isEmpty() && QDRendererStripFile::readStripState(*tree, state) && !state.layout.isEmpty()) {
                bytes.resize(static_cast<size_t>(state.layout->getPackedSize()));
                state.layout->pack(bytes.data(), false);
            }
            result.push_back(bytes);
        }
        return result;
    }
    // Strips stored in a preset file (its "rndr" states).
    static size_t stripsIn(const juce::File& file)
    {
        const std::vector<uint8_t> bytes = fileBytes(file);
        return QDEnginePresetFile::read(bytes.data(), static_cast<int64_t>(bytes.size())).stripRendererIds.size();
    }
    // Writes the engine as it is now into a preset file of the test HOME.
    juce::File writePreset(const juce::String& name)
    {
        const juce::File file = home().getChildFile(name + ".qd_preset");
        EXPECT_TRUE(engineDisplay->savePresetFile(file));
        return file;
    }
    void storeList(const std::vector<juce::File>& files, int selection)
    {
        std::vector<std::string> paths;
        for (const juce::File& file : files)
            paths.push_back(file.getFullPathName().toStdString());
        settings->setString("presets_list", QDRecentPresetList::write(paths));
        settings->setString("preset_selected", juce::String(selection));
    }
    juce::StringArray boxItems() const
    {
        juce::StringArray items;
        const juce::ComboBox& box = panel->getRecentPresetBox();
        for (int i = 0; i < box.getNumItems(); ++i)
            items.add(box.getItemText(i));
        return items;
    }
    // A strip whose patch changed since the last preset save (as a consolidation of its mappings does).
    void makeUnsaved(int strip) { engineDisplay->getStrip(strip)->setSavedWithPreset(false); }
    void chooseInBox(int id) { panel->getRecentPresetBox().setSelectedId(id, juce::sendNotificationSync); }
    void click(int button) { panel->buttonClicked(&panel->getButton(button)); }

    QDFakePlatformServices services;
    QDLookAndFeel lookAndFeel;
    std::unique_ptr<QDAppPersistentProps> settings;
    std::unique_ptr<QDRenderEngineDisplayComponent> engineDisplay;
    std::unique_ptr<QDRenderMgrComponent> panel;
};

} // namespace

TEST_F(QDRenderMgrComponentTest, FirstRunThenQuitAndRestartBringsTheWorkingPresetBack)
{
    // First run: the working preset is created empty and the engine gets one empty renderer.
    start(1);
    const juce::File workingFile = working();
    EXPECT_EQ(panel->getWorkingPresetFile(), workingFile);
    EXPECT_EQ(workingFile.getParentDirectory().getFullPathName(), settings->getSettingsDirectory());
    EXPECT_TRUE(workingFile.existsAsFile());
    EXPECT_EQ(workingFile.getSize(), 0);
    EXPECT_EQ(boxItems(), juce::StringArray{"default_preset"});
    EXPECT_EQ(panel->getRecentPresetBox().getSelectedId(), 1);
    EXPECT_EQ(panel->getCurrentPresetFile(), workingFile);
    bool loaded = true;
    engine().isPatchLoaded(engineDisplay->getStrip(0)->getRendererId(), &loaded);
    EXPECT_FALSE(loaded);

    // Quitting with the working preset current saves the engine into it and the list into the settings.
    addRenderers(2);
    loadTone(1, 440.0);
    loadTone(2, 990.0);
    const EngineSummary before = summary();
    const std::vector<std::vector<uint8_t>> layoutsBefore = layouts();
    ASSERT_GT(layoutsBefore[1].size(), layoutsBefore[0].size()); // a tone's boxes against an empty patch
    // The program's own shutdown step, then the destructor's: the second one saves nothing without strips.
    panel->setAudioActive(false);
    EXPECT_EQ(engineDisplay->getStripCount(), 0);
    quit();
    EXPECT_EQ(stripsIn(workingFile), 3u);
    std::vector<std::string> paths;
    const std::string list = settings->getString("presets_list").toStdString();
    ASSERT_TRUE(QDRecentPresetList::read(list.data(), static_cast<int32_t>(list.size()), paths));
    EXPECT_EQ(paths, std::vector<std::string>{workingFile.getFullPathName().toStdString()});
    EXPECT_EQ(settings->getString("preset_selected"), "0");

    // The next start loads it: the same renderers with the same patches.
    start(3);
    EXPECT_EQ(summary(), before);
    // The strips show their patches as they were laid out, not arranged afresh.
    EXPECT_EQ(layouts(), layoutsBefore);
    EXPECT_EQ(panel->getCurrentPresetFile(), workingFile);
    EXPECT_TRUE(services.warnings.empty());
}

TEST_F(QDRenderMgrComponentTest, PresetsLoadedAndAddedWhileTheWorkingPresetIsCurrent)
{
    start(1);
    addRenderers(1);
    const juce::File two = writePreset("two");
    addRenderers(1);
    loadTone(2, 660.0);
    makeUnsaved(2);
    const EngineSummary workingState = summary();

    // Loading another preset saves the working preset first, then replaces the renderers.
    services.chosenFile = two;
    services.choices = {0};
    panel->loadPreset();
    EXPECT_EQ(services.chooserTitles, juce::StringArray{"Choose a Velmora preset file"});
    EXPECT_EQ(services.questions, juce::StringArray{"Unsaved changes"});
    EXPECT_EQ(stripsIn(working()), 3u);
    ASSERT_TRUE(waitForStrips(2));
    EXPECT_EQ(panel->getCurrentPresetFile(), two);
    EXPECT_EQ(boxItems(), (juce::StringArray{"default_preset", "two"}));
    EXPECT_EQ(panel->getRecentPresetBox().getSelectedId(), 2);
    EXPECT_EQ(settings->getString("default_preset_file_path"), home().getFullPathName());
    services.choices.assign(8, 0); // "Proceed" whenever strips loaded from a preset count as unsaved

    // Adding a file already listed only selects it.
    panel->getRecentPresetBox().setSelectedId(1, juce::dontSendNotification);
    panel->addRecentPreset(two);
    EXPECT_EQ(boxItems(), (juce::StringArray{"default_preset", "two"}));
    EXPECT_EQ(panel->getRecentPresetBox().getSelectedId(), 2);
    EXPECT_EQ(panel->getSelectedIndex(), 1);

    // Choosing the working preset in the box brings its three renderers back; "two" is not saved over.
    const std::vector<uint8_t> twoBytes = fileBytes(two);
    chooseInBox(1);
    ASSERT_TRUE(waitForStrips(3));
    EXPECT_EQ(summary(), workingState);
    EXPECT_EQ(panel->getCurrentPresetFile(), working());
    EXPECT_EQ(fileBytes(two), twoBytes);

    // Save As writes a new file, which joins the list; the working preset keeps the state it had.
    services.chosenFile = home().getChildFile("three");
    panel->savePresetAs();
    const juce::File three = home().getChildFile("three.qd_preset");
    EXPECT_TRUE(three.existsAsFile());
    EXPECT_EQ(stripsIn(three), 3u);
    EXPECT_EQ(panel->getCurrentPresetFile(), three);
    EXPECT_EQ(boxItems(), (juce::StringArray{"default_preset", "two", "three"}));
    EXPECT_EQ(panel->getRecentPresetBox().getSelectedId(), 3);

    // The load button saves the current preset before it asks for another.
    addRenderers(1);
    services.chosenFile = two;
    click(QDRenderMgrComponent::loadPresetButton);
    ASSERT_TRUE(waitForStrips(2));
    EXPECT_EQ(stripsIn(three), 4u);
    EXPECT_EQ(panel->getCurrentPresetFile(), two);
    EXPECT_EQ(panel->getRecentPresetBox().getSelectedId(), 2);

    // Clearing the list keeps only the working preset, loaded again in place of "two".
    click(QDRenderMgrComponent::clearRecentButton);
    ASSERT_TRUE(waitForStrips(3));
    EXPECT_EQ(boxItems(), juce::StringArray{"default_preset"});
    EXPECT_EQ(panel->getCurrentPresetFile(), working());
    EXPECT_EQ(summary(), workingState);
}

TEST_F(QDRenderMgrComponentTest, CancellingTheUnsavedChangesQuestionKeepsEverything)
{
    start(1);
    const juce::File other = writePreset("other");
    quit();
    storeList({working(), other}, 0);
    start(1);
    addRenderers(1);
    makeUnsaved(1);
    ASSERT_EQ(boxItems(), (juce::StringArray{"default_preset", "other"}));
    const EngineSummary before = summary();

    // Cancel, and a box closed without an answer, both keep the renderers and show the previous entry
    // again without asking a second time.
    for (const int answer : {1, -1}) {
        SCOPED_TRACE(answer);
        services.questions.clear();
        services.choices = {answer};
        chooseInBox(2);
        EXPECT_EQ(services.questions, juce::StringArray{"Unsaved changes"});
        EXPECT_EQ(panel->getRecentPresetBox().getSelectedId(), 1);
        EXPECT_EQ(panel->getCurrentPresetFile(), working());
        pumpMessages(100);
        EXPECT_EQ(services.questions.size(), 1);
        EXPECT_EQ(summary(), before);
    }
    // The same question guards a preset chosen from a file.
    services.questions.clear();
    services.choices = {1};
    panel->loadPreset();
    EXPECT_EQ(services.questions, juce::StringArray{"Unsaved changes"});
    EXPECT_TRUE(services.chooserTitles.isEmpty());
    EXPECT_EQ(summary(), before);
}

TEST_F(QDRenderMgrComponentTest, VanishedRecentEntriesDropOutAndTheSelectionIsFoundByPath)
{
    // Every strip plays a patch: an empty strip's metadata get a new id at every start.
    start(1);
    addRenderers(1);
    loadTone(0, 330.0);
    loadTone(1, 440.0);
    const juce::File kept = writePreset("kept");
    const juce::File gone = writePreset("gone");
    addRenderers(1);
    loadTone(2, 550.0);
    quit();
    // One more start and shutdown: the strips' metadata take their time stamps when first read back.
    start(3);
    quit();
    const juce::File workingFile = working();
    const std::vector<uint8_t> workingBytes = fileBytes(workingFile);
    ASSERT_FALSE(workingBytes.empty());
    ASSERT_TRUE(gone.deleteFile());

    const struct {
        const char* name;
        int storedSelection; // position in the stored list: working, gone, kept
        juce::File loaded;
        int strips;
    } cases[] = {
        {"working preset selected", 0, workingFile, 3},
        {"entry after the vanished one selected", 2, kept, 2},
        {"the vanished entry selected", 1, workingFile, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        storeList({workingFile, gone, kept}, c.storedSelection);
        start(c.strips);
        EXPECT_EQ(boxItems(), (juce::StringArray{"default_preset", "kept"}));
        EXPECT_EQ(panel->getCurrentPresetFile(), c.loaded);
        EXPECT_EQ(panel->getRecentPresetBox().getSelectedId(), c.loaded == kept ? 2 : 1);
        quit();
        // Through start-up and shutdown the working preset is unchanged.
        EXPECT_EQ(fileBytes(workingFile), workingBytes);
        EXPECT_TRUE(services.warnings.empty());
    }
    // A box entry whose file vanished while the program ran turns invalid and the working preset loads.
    storeList({workingFile, kept}, 1);
    start(2);
    ASSERT_TRUE(kept.deleteFile());
    services.choices.assign(8, 0);
    chooseInBox(1);
    ASSERT_TRUE(waitForStrips(3));
    chooseInBox(2);
    ASSERT_EQ(services.warnings.size(), 1u);
    EXPECT_EQ(services.warnings[0].title, "File not found");
    EXPECT_EQ(services.warnings[0].message, "The preset you just selected has moved or no longer exists");
    EXPECT_EQ(boxItems(), (juce::StringArray{"default_preset", "-- invalid --"}));
    EXPECT_TRUE(pumpUntil([&] { return panel->getRecentPresetBox().getSelectedId() == 1; }));
    EXPECT_EQ(panel->getRecentPresets()[1], juce::File());
    EXPECT_EQ(panel->getCurrentPresetFile(), workingFile);
}

TEST_F(QDRenderMgrComponentTest, RefusedPresetsChangeNothingAndAFailedWorkingPresetIsNeverSavedOver)
{
    start(1);
    addRenderers(1);
    const juce::File corrupt = writePreset("corrupt");
    std::vector<uint8_t> damaged = fileBytes(corrupt);
    damaged[damaged.size() / 2] ^= 0x40;
    ASSERT_TRUE(corrupt.replaceWithData(damaged.data(), damaged.size()));
    panel->addRecentPreset(corrupt);
    chooseInBox(1);
    ASSERT_TRUE(waitForStrips(2));
    ASSERT_EQ(panel->getCurrentPresetFile(), working());
    const EngineSummary before = summary();
    const std::vector<uint8_t> savedWorking = fileBytes(working());

    // A damaged preset chosen from the box or from a file: the engine panel reports it; here the current
    // file, the list and the selection stay, and the working preset keeps the same state.
    for (const bool fromBox : {true, false}) {
        SCOPED_TRACE(fromBox);
        services.choices.assign(8, 0);
        if (fromBox) {
            chooseInBox(2);
        } else {
            services.chosenFile = corrupt;
            panel->loadPreset();
        }
        EXPECT_EQ(engineDisplay->getLastMessage(), QDEnginePresetFile::kCorruptMessage);
        EXPECT_EQ(panel->getCurrentPresetFile(), working());
        EXPECT_EQ(panel->getRecentPresetBox().getSelectedId(), 1);
        EXPECT_EQ(boxItems(), (juce::StringArray{"default_preset", "corrupt"}));
        ASSERT_TRUE(waitForStrips(2));
        EXPECT_EQ(summary(), before);
        EXPECT_EQ(stripsIn(working()), 2u);
        EXPECT_FALSE(panel->isWorkingPresetProtected());
    }
    quit();

    // A working preset that fails to load at start-up is never saved over: not at shutdown, not when
    // another preset replaces it. An explicit save writes it again.
    const juce::File workingFile = working();
    ASSERT_TRUE(workingFile.replaceWithData(damaged.data(), damaged.size()));
    storeList({workingFile}, 0);
    start(1);
    EXPECT_EQ(engineDisplay->getLastMessage(), QDEnginePresetFile::kCorruptMessage);
    EXPECT_TRUE(panel->isWorkingPresetProtected());
    addRenderers(1);
    quit();
    EXPECT_EQ(fileBytes(workingFile), damaged);

    start(1);
    const juce::File other = writePreset("other");
    services.chosenFile = other;
    services.choices.assign(8, 0);
    panel->loadPreset();
    ASSERT_TRUE(waitForStrips(1));
    EXPECT_EQ(panel->getCurrentPresetFile(), other);
    EXPECT_EQ(fileBytes(workingFile), damaged);
    // Chosen again from the box it is refused again, and "other" stays current.
    chooseInBox(1);
    EXPECT_TRUE(panel->isWorkingPresetProtected());
    EXPECT_EQ(panel->getCurrentPresetFile(), other);
    EXPECT_EQ(panel->getRecentPresetBox().getSelectedId(), 2);
    quit();
    EXPECT_EQ(fileBytes(workingFile), damaged);

    storeList({workingFile}, 0);
    start(1);
    ASSERT_TRUE(panel->isWorkingPresetProtected());
    click(QDRenderMgrComponent::savePresetButton);
    EXPECT_FALSE(panel->isWorkingPresetProtected());
    EXPECT_EQ(stripsIn(workingFile), 1u);
}

TEST_F(QDRenderMgrComponentTest, APresetSaveThatFailsLeavesTheFileAndSaysSo)
{
    start(1);
    addRenderers(1);
    const juce::File preset = writePreset("kept");
    services.chosenFile = preset;
    services.choices.assign(8, 0);
    panel->loadPreset();
    ASSERT_TRUE(waitForStrips(2));
    ASSERT_EQ(panel->getCurrentPresetFile(), preset);
    const std::vector<uint8_t> before = fileBytes(preset);
    for (const bool saveAs : {false, true}) {
        SCOPED_TRACE(saveAs);
        services.warnings.clear();
        QDSafeFileWriter::setFailAfterBytes(100);
        if (saveAs)
            panel->savePresetAs();
        else
            click(QDRenderMgrComponent::savePresetButton);
        QDSafeFileWriter::setFailAfterBytes(-1);
        EXPECT_EQ(fileBytes(preset), before);
        ASSERT_EQ(services.warnings.size(), 1u);
        EXPECT_EQ(services.warnings[0].title, "Preset Save Failed");
        EXPECT_FALSE(preset.getSiblingFile(".kept.qd_preset.saving").exists());
    }
}

TEST_F(QDRenderMgrComponentTest, ButtonsHelpMappingModesAndMutes)
{
    // The help buttons follow "show_help_buttons" at construction and on every toggle message.
    for (const bool shown : {false, true}) {
        SCOPED_TRACE(shown);
        settings->setBool("show_help_buttons", shown);
        start(1);
        EXPECT_EQ(panel->getButton(QDRenderMgrComponent::rendererHelpButton).isVisible(), shown);
        EXPECT_EQ(panel->getButton(QDRenderMgrComponent::presetHelpButton).isVisible(), shown);
        settings->setBool("show_help_buttons", !shown);
        panel->postCommandMessage(QDCommandIds::toggleContextHelp);
        EXPECT_TRUE(
            pumpUntil([&] { return panel->getButton(QDRenderMgrComponent::presetHelpButton).isVisible() != shown; }));
        EXPECT_EQ(panel->getButton(QDRenderMgrComponent::rendererHelpButton).isVisible(), !shown);
        quit();
    }
    start(1);
    // Each help button opens its own page.
    QDInterfaceLibGlobals& globals = *QDInterfaceLibGlobals::getInstance();
    globals.setUserGuideRoot("https://guide.example.com/");
    globals.setHelpPage("QDRenderMgrComponent_rndr", "00400000_mod_synth_control_panel.html");
    globals.setHelpPage("QDRenderMgrComponent_preset", "00500000_presets_panel.html");
    click(QDRenderMgrComponent::rendererHelpButton);
    click(QDRenderMgrComponent::presetHelpButton);
    EXPECT_EQ(services.opened,
              (juce::StringArray{"https://guide.example.com/00400000_mod_synth_control_panel.html",
                                 "https://guide.example.com/00500000_presets_panel.html"}));

    // While a mapping mode is on only "STOP MIDI MAP" shows in place of the two map buttons.
    const auto& cc = panel->getButton(QDRenderMgrComponent::mapMidiCcButton);
    const auto& keys = panel->getButton(QDRenderMgrComponent::mapMidiKeysButton);
    const auto& stop = panel->getButton(QDRenderMgrComponent::stopMidiMapButton);
    EXPECT_TRUE(cc.isVisible() && keys.isVisible() && !stop.isVisible());
    for (const auto& [button, mode] :
         {std::pair{QDRenderMgrComponent::mapMidiCcButton, 1}, std::pair{QDRenderMgrComponent::mapMidiKeysButton, 2}}) {
        SCOPED_TRACE(mode);
        click(button);
        EXPECT_EQ(engineDisplay->getMidiMappingMode(), mode);
        EXPECT_TRUE(!cc.isVisible() && !keys.isVisible() && stop.isVisible());
        EXPECT_EQ(stop.getBounds(), juce::Rectangle<int>(207, 34, 60, 29));
        click(QDRenderMgrComponent::stopMidiMapButton);
        EXPECT_EQ(engineDisplay->getMidiMappingMode(), 0);
        EXPECT_TRUE(cc.isVisible() && keys.isVisible() && !stop.isVisible());
    }

    // The mute buttons invert the engine's switches and show them.
    for (const int button : {QDRenderMgrComponent::muteInputButton, QDRenderMgrComponent::muteOutputButton}) {
        SCOPED_TRACE(button);
        const auto muted = [&] {
            return button == QDRenderMgrComponent::muteInputButton ? engineDisplay->isEngineInputMuted()
                                                                   : engineDisplay->isEngineOutputMuted();
        };
        ASSERT_FALSE(muted());
        for (const bool expected : {true, false}) {
            click(button);
            EXPECT_EQ(muted(), expected);
            EXPECT_EQ(panel->getButton(button).getToggleState(), expected);
        }
    }

    // The add button makes a renderer; the MIDI meter reads the bytes the engine panel counted.
    click(QDRenderMgrComponent::addRendererButton);
    EXPECT_TRUE(waitForStrips(2));
    const uint8_t noteOn[] = {0x90, 60, 100};
    for (int i = 0; i < 20; ++i)
        QDRenderEngineDisplayComponent::midiInputCallback(engineDisplay.get(), noteOn, 1, 3);
    EXPECT_TRUE(pumpUntil([&] { return panel->getMidiActivityMeter().getPeakHoldLevel() > 0.5; }));
}

TEST_F(QDRenderMgrComponentTest, LayoutAndScreenshotAboveThreeStrips)
{
    start(1);
    addRenderers(2);
    for (int i = 0; i < 3; ++i)
        loadTone(i, 220.0 * (i + 1));
    pumpMessages(100); // the posted colour message gives the buttons their images

    const int h2 = kPanelWidth / 2;
    const struct {
        int button;
        juce::Rectangle<int> bounds;
        const char* name;
        const char* tooltip;
    } buttons[] = {
        {QDRenderMgrComponent::loadPresetButton, {h2 + 3, 2, 29, 29}, "LOAD PRESET FROM FILE", "Load Preset..."},
        {QDRenderMgrComponent::savePresetButton, {h2 + 33, 2, 29, 29}, "SAVE PRESET TO FILE", "Save Preset"},
        {QDRenderMgrComponent::savePresetAsButton,
         {h2 + 63, 2, 29, 29},
         "SAVE PRESET TO SELECTED FILE",
         "Save Preset As..."},
        {QDRenderMgrComponent::addRendererButton, {3, 3, 29, 29}, "ADD RENDERER STRIP", "Add New Renderer Panel"},
        {QDRenderMgrComponent::muteInputButton, {39, 34, 29, 29}, "MUTE AUDIO INPUT", "Mute Global Audio Input"},
        {QDRenderMgrComponent::muteOutputButton, {68, 34, 29, 29}, "MUTE AUDIO OUTPUT", "Mute Global Audio Output"},
        {QDRenderMgrComponent::stopAllButton, {97, 34, 29, 29}, "STOP ALL RENDERERS", "Stop All Renderers"},
        {QDRenderMgrComponent::resetAllButton, {127, 34, 29, 29}, "RESET ALL RENDERERS", "Reset All Renderers"},
        {QDRenderMgrComponent::mapMidiCcButton, {207, 34, 29, 29}, "MAP MIDI CC", "Start MIDI CC Mapping Mode"},
        {QDRenderMgrComponent::mapMidiKeysButton, {237, 34, 29, 29}, "MAP MIDI KEYS", "Start MIDI Key Mapping Mode"},
        {QDRenderMgrComponent::clearRecentButton,
         {2 * h2 - 30, 37, 21, 21},
         "CLEAR RECENT PRESETS LIST",
         "Clear Preset History List"},
        {QDRenderMgrComponent::rendererHelpButton, {h2 - 24, 2, 18, 18}, "CONTEXT HELP RNDR", "Context Help"},
        {QDRenderMgrComponent::presetHelpButton, {kPanelWidth - 24, 2, 18, 18}, "CONTEXT HELP PRESET", " Context Help"},
    };
    for (const auto& b : buttons) {
        SCOPED_TRACE(b.name);
        juce::ImageButton& button = panel->getButton(b.button);
        EXPECT_EQ(button.getName(), b.name);
        EXPECT_EQ(button.getTooltip(), b.tooltip);
        EXPECT_EQ(button.getBounds(), b.bounds);
        EXPECT_TRUE(button.getNormalImage().isValid());
    }
    EXPECT_EQ(panel->getRecentPresetBox().getBounds(), juce::Rectangle<int>(h2 + 53, 37, h2 - 85, 21));
    EXPECT_EQ(panel->getMidiActivityMeter().getBounds(), juce::Rectangle<int>(199, 36, 6, 26));

    // The panel above the engine panel, as the main window shows them.
    juce::Component window;
    window.setSize(kPanelWidth, kPanelHeight + 310);
    window.addAndMakeVisible(*panel);
    window.addAndMakeVisible(*engineDisplay);
    engineDisplay->setTopLeftPosition(0, kPanelHeight);
    pumpMessages(200);
    const juce::Image image = snapshot(window);
    writeScreenshot(snapshot(*panel), "preset_panel");
    writeScreenshot(image, "preset_panel_above_three_strips");
    window.removeAllChildren();

    // Two halves in the panel colour with a gap between them; the titles in their own colour.
    const juce::Colour background = lookAndFeel.findColour(QDLookAndFeel::panelBackgroundUpperColorId);
    EXPECT_TRUE(near(pixel(image, 180, 20), background, 40));
    EXPECT_TRUE(near(pixel(image, h2 + 300, 20), background, 40));
    EXPECT_EQ(pixel(image, h2 - 2, 30).getAlpha(), 0);
    const auto hasTitleColour = [&](juce::Rectangle<int> area) {
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (near(pixel(image, x, y), juce::Colour(0xff9696ffu), 24))
                    return true;
        return false;
    };
    EXPECT_TRUE(hasTitleColour({34, 3, 120, 27}));
    EXPECT_TRUE(hasTitleColour({h2 + 94, 3, 60, 27}));
}

} // namespace quendra::test
