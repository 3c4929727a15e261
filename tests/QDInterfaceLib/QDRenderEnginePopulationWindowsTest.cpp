// The render engine panel's population windows on real engines: where new windows open, the audition
// strips and the links they show, closing one window by its close button, closing every window for a
// preset load and at shutdown, population files that do not load, and destruction while a population
// breeds.
#include "QDAppPersistentProps.h"
#include "QDCommandIds.h"
#include "QDDocumentWindow.h"
#include "QDEvolutionEngine.h"
#include "QDFakePlatformServices.h"
#include "QDInterfaceLibGlobals.h"
#include "QDInterfaceTest.h"
#include "QDLookAndFeel.h"
#include "QDPopulationControlComponent.h"
#include "QDPopulationDisplayComponent.h"
#include "QDRenderEngine.h"
#include "QDRenderEngineDisplayComponent.h"
#include "QDRendererDisplayComponent.h"
#include "QDRendererManager.h"
#include "QDRendererTestPatches.h"

#include <algorithm>
#include <memory>
#include <set>
#include <vector>

namespace quendra::test {

namespace {

constexpr int kFrames = 256;
const char* const kCorruptMessage = "Error:  Invalid or corrupt population file.";

class QDRenderEnginePopulationWindowsTest : public QDInterfaceTest {
protected:
    void SetUp() override
    {
        QDInterfaceTest::SetUp();
        juce::LookAndFeel::setDefaultLookAndFeel(&lookAndFeel);
        settings = std::make_unique<QDAppPersistentProps>("Velmora_test", "Velmora_test");
        QDInterfaceLibGlobals::getInstance()->setPersistentProps(settings.get());
        panel =
            std::make_unique<QDRenderEngineDisplayComponent>(nullptr, settings.get(), QDSmartPtr<QDBankFileManager>());
        panel->setQuietWarnings(true);
        panel->prepareAudio(44100.0, 44100.0, kFrames, 2, 2);
        panel->setAudioActive(true);
        panel->setBounds(0, 0, 550, 400);
    }
    void TearDown() override
    {
        panel.reset();
        QDInterfaceLibGlobals::getInstance()->setPersistentProps(nullptr);
        juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
        QDInterfaceTest::TearDown();
    }

    QDRenderEngine& engine() { return panel->getRenderEngine(); }

    // The engine runs its queued changes between blocks: one block through the panel's output callback.
    void renderBlock()
    {
        std::vector<float> left(kFrames), right(kFrames);
        float* channels[2] = {left.data(), right.data()};
        QDRenderEngineDisplayComponent::audioOutputCallback(panel.get(), channels, 2, kFrames);
    }

    bool waitForStrips(int count)
    {
        return pumpUntil([&] {
            renderBlock();
            return panel->getStripCount() == count;
        });
    }

    int32_t rendererCount()
    {
        int32_t count = 0;
        engine().getRendererCount(&count);
        return count;
    }

    QDRendererDisplayComponent* stripOf(int64_t rendererId)
    {
        for (int i = 0; i < panel->getStripCount(); ++i)
            if (panel->getStrip(i)->getRendererId() == rendererId)
                return panel->getStrip(i);
        return nullptr;
    }

    std::vector<QDDocumentWindow*> windows()
    {
        std::vector<QDDocumentWindow*> open;
        for (int i = 0; i < panel->getPopulationWindowCount(); ++i)
            open.push_back(panel->getPopulationWindow(i));
        return open;
    }

    // Sine patch files imported into the display through its own import (one undoable edit).
    void importTones(QDPopulationDisplayComponent& display, const std::vector<double>& frequencies)
    {
        juce::StringArray names;
        for (double hz : frequencies) {
            const QDSmartPtr<QDRiffPacker> tree = qdTonePatch(engine().getAttributes(), hz);
            std::vector<uint8_t> bytes(static_cast<size_t>(tree->getPackedSize()));
            tree->pack(bytes.data(), true);
            const juce::File file = home().getChildFile("tone" + juce::String(hz) + ".qd_patch");
            file.replaceWithData(bytes.data(), bytes.size());
            names.add(file.getFullPathName());
        }
        const int32_t before = display.countIcons();
        display.importPatchFiles(names);
        pumpUntil([&] { return display.countIcons() >= before + static_cast<int32_t>(frequencies.size()); });
    }

    QDLookAndFeel lookAndFeel;
    QDFakePlatformServices services;
    std::unique_ptr<QDAppPersistentProps> settings;
    std::unique_ptr<QDRenderEngineDisplayComponent> panel;
};

} // namespace

// New windows open at 120 and then 140 on both axes around a 500 x 400 panel, each on a population of
// its own with an audition renderer whose strip shows the link; context help reaches the windows.
TEST_F(QDRenderEnginePopulationWindowsTest, NewWindowsOpenStaggeredAndLinkTheirAuditionStrips)
{
    const int64_t played = panel->addRenderer();
    ASSERT_NE(played, 0);
    panel->newPopulation();
    panel->newPopulation();
    ASSERT_EQ(panel->getPopulationWindowCount(), 2);
    pumpMessages(100); // the windows settle on the desktop
    const juce::Rectangle<int> monitor = juce::Desktop::getInstance().getDisplays().getTotalBounds(true);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        QDDocumentWindow& window = *panel->getPopulationWindow(i);
        QDPopulationControlComponent& population = *panel->getPopulationPanel(i);
        EXPECT_EQ(window.getPosition(), juce::Point<int>(120 + 20 * i, 120 + 20 * i));
        EXPECT_EQ(population.getWidth(), 500);
        EXPECT_EQ(population.getHeight(), 400);
        EXPECT_EQ(window.getName(), "Genotype Popluation");
        EXPECT_EQ(window.getContentComponent(), &population);
        EXPECT_EQ(window.getOwner(), panel.get());
        EXPECT_TRUE(window.isVisible());
        EXPECT_TRUE(window.isResizable());
        EXPECT_EQ(window.getConstrainer()->getMaximumWidth(), monitor.getWidth());
        EXPECT_EQ(window.getConstrainer()->getMaximumHeight(), monitor.getHeight());
        EXPECT_EQ(window.getConstrainer()->getMinimumWidth(), QDPopulationControlComponent::kMinimumWidth);
        EXPECT_NE(population.getAuditionRendererId(), 0);
        EXPECT_NE(population.getDisplay().getPopulationId(), 0);
    }
    EXPECT_NE(panel->getPopulationPanel(0)->getDisplay().getPopulationId(),
              panel->getPopulationPanel(1)->getDisplay().getPopulationId());

    ASSERT_TRUE(waitForStrips(3));
    const juce::Image linkPicture = QDInterfaceLibGlobals::getInstance()->getImage(16);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        QDRendererDisplayComponent* strip = stripOf(panel->getPopulationPanel(i)->getAuditionRendererId());
        ASSERT_NE(strip, nullptr);
        EXPECT_EQ(strip->getLabelLine1(), "Population");
        EXPECT_EQ(strip->getLabelLine2(), ""); // no file yet
        EXPECT_TRUE(strip->findButton("PLAY")->isEnabled());
        for (const char* name : {"LOAD", "UNLOAD", "SAVE"})
            EXPECT_FALSE(strip->findButton(name)->isEnabled()) << name;
        EXPECT_FALSE(strip->findButton("close")->isVisible());
        EXPECT_EQ(strip->getEditorWindow().getName(), "(display only)");
    }
    // The population picture is drawn at (0, 3): its opaque pixels left of the name band and below the
    // strip's rounded outline show in the strip as they are.
    QDRendererDisplayComponent& linked = *stripOf(panel->getPopulationPanel(0)->getAuditionRendererId());
    ASSERT_TRUE(linkPicture.isValid());
    const juce::Image stripImage = snapshot(linked);
    int compared = 0;
    for (int y = 17; y < linkPicture.getHeight(); ++y)
        for (int x = 3; x < 6; ++x)
            if (linkPicture.getPixelAt(x, y).getAlpha() == 255) {
                ++compared;
                EXPECT_TRUE(near(pixel(stripImage, x, y + 3), linkPicture.getPixelAt(x, y))) << x << ", " << y;
            }
    EXPECT_GT(compared, 0);
    // The strip of the played renderer shows no link.
    EXPECT_EQ(stripOf(played)->getLabelLine1(), "");
    EXPECT_TRUE(stripOf(played)->findButton("close")->isVisible());

    // Context help switched on reaches the strips and then the population panels.
    settings->setBool("show_help_buttons", true);
    panel->postCommandMessage(QDCommandIds::toggleContextHelp);
    EXPECT_TRUE(pumpUntil([&] {
        return panel->getPopulationPanel(0)->getHelpButton().isVisible()
            && panel->getPopulationPanel(1)->getHelpButton().isVisible();
    }));

    // A population window beside the engine panel.
    pumpMessages(200);
    const juce::Image engineImage = snapshot(*panel);
    const juce::Image windowImage = snapshot(*panel->getPopulationWindow(0));
    juce::Image both(juce::Image::ARGB, engineImage.getWidth() + 10 + windowImage.getWidth(),
                     std::max(engineImage.getHeight(), windowImage.getHeight()), true);
    {
        juce::Graphics g(both);
        g.fillAll(juce::Colours::darkgrey);
        g.drawImageAt(engineImage, 0, 0);
        g.drawImageAt(windowImage, engineImage.getWidth() + 10, 0);
    }
    writeScreenshot(both, "engine_panel_with_population_window");
}

// The close button of one window closes that window and its panel only, asking first when the
// population is unsaved (Cancel keeps it); its audition strip goes once the renderer is gone.
TEST_F(QDRenderEnginePopulationWindowsTest, ClosingOneWindowByItsCloseButtonRemovesOnlyThatWindow)
{
    for (int i = 0; i < 3; ++i)
        panel->newPopulation();
    ASSERT_TRUE(waitForStrips(3));
    const std::vector<QDDocumentWindow*> opened = windows();
    std::vector<int64_t> auditions;
    for (int i = 0; i < 3; ++i)
        auditions.push_back(panel->getPopulationPanel(i)->getAuditionRendererId());
    juce::Component::SafePointer<QDPopulationControlComponent> middlePanel(panel->getPopulationPanel(1));

    opened[1]->closeButtonPressed();
    ASSERT_TRUE(pumpUntil([&] { return panel->getPopulationWindowCount() == 2; }));
    EXPECT_EQ(windows(), (std::vector<QDDocumentWindow*>{opened[0], opened[2]}));
    EXPECT_EQ(middlePanel.getComponent(), nullptr);
    EXPECT_TRUE(services.questions.isEmpty()); // an unchanged population closes without a question
    ASSERT_TRUE(waitForStrips(2));
    EXPECT_EQ(stripOf(auditions[1]), nullptr);
    EXPECT_NE(stripOf(auditions[0]), nullptr);
    EXPECT_NE(stripOf(auditions[2]), nullptr);

    // An unsaved population: Cancel keeps the window (and a later close asks again), Discard closes it.
    importTones(panel->getPopulationPanel(0)->getDisplay(), {440.0, 660.0});
    ASSERT_FALSE(panel->getPopulationPanel(0)->isClean());
    services.choices = {3};
    opened[0]->closeButtonPressed();
    ASSERT_TRUE(pumpUntil([&] { return services.questions.size() == 1; }));
    pumpMessages(50);
    EXPECT_EQ(windows(), (std::vector<QDDocumentWindow*>{opened[0], opened[2]}));
    EXPECT_FALSE(opened[0]->isCloseRequested());
    services.choices = {2};
    opened[0]->closeButtonPressed();
    ASSERT_TRUE(pumpUntil([&] { return panel->getPopulationWindowCount() == 1; }));
    EXPECT_EQ(services.questions.size(), 2);
    EXPECT_EQ(services.questions[1], "Unsaved poulation data");
    EXPECT_EQ(windows(), std::vector<QDDocumentWindow*>{opened[2]});
    ASSERT_TRUE(waitForStrips(1));
    EXPECT_EQ(panel->getStrip(0)->getRendererId(), auditions[2]);
}

// A preset load that is refused keeps the population windows; an accepted one closes every window and
// removes the strips of their audition renderers before the preset's strips appear.
TEST_F(QDRenderEnginePopulationWindowsTest, LoadingAPresetClosesEveryPopulationWindowBeforeItsStripsAppear)
{
    ASSERT_NE(panel->addRenderer(), 0);
    ASSERT_NE(panel->addRenderer(), 0);
    ASSERT_TRUE(waitForStrips(2));
    std::set<int64_t> presetIds;
    for (int i = 0; i < 2; ++i)
        presetIds.insert(panel->getStrip(i)->getRendererId());
    const juce::File preset = home().getChildFile("two.qd_preset");
    ASSERT_TRUE(panel->savePresetFile(preset));

    panel->newPopulation();
    panel->newPopulation();
    ASSERT_TRUE(waitForStrips(4));
    importTones(panel->getPopulationPanel(1)->getDisplay(), {330.0});

    juce::MemoryBlock bytes;
    ASSERT_TRUE(preset.loadFileAsData(bytes));
    static_cast<uint8_t*>(bytes.getData())[bytes.getSize() / 2] ^= 0x40;
    const juce::File damaged = home().getChildFile("damaged.qd_preset");
    ASSERT_TRUE(damaged.replaceWithData(bytes.getData(), bytes.getSize()));
    EXPECT_FALSE(panel->loadPresetFile(damaged));
    pumpMessages(50);
    EXPECT_EQ(panel->getPopulationWindowCount(), 2);
    EXPECT_EQ(panel->getStripCount(), 4);
    EXPECT_TRUE(services.questions.isEmpty());

    ASSERT_TRUE(panel->loadPresetFile(preset));
    // Nothing is left of the windows or any strip when the call returns: the preset's strips come later.
    EXPECT_EQ(panel->getPopulationWindowCount(), 0);
    EXPECT_EQ(panel->getStripCount(), 0);
    EXPECT_EQ(services.questions.size(), 1); // the unsaved population was offered a save
    ASSERT_TRUE(waitForStrips(2));
    pumpMessages(100);
    renderBlock();
    std::set<int64_t> loadedIds;
    for (int i = 0; i < panel->getStripCount(); ++i)
        loadedIds.insert(panel->getStrip(i)->getRendererId());
    EXPECT_EQ(loadedIds, presetIds);
    EXPECT_EQ(rendererCount(), 2);
}

// The shutdown step closes every window, asking once for the unsaved population (a dismissed box
// cannot keep the window), and leaves every strip in place until the engine reports the audition
// renderers gone; closing every window for a preset load removes the audition strips itself.
TEST_F(QDRenderEnginePopulationWindowsTest, UserTriedToCloseWindowClosesEveryWindowAndKeepsTheStrips)
{
    const int64_t played = panel->addRenderer();
    panel->newPopulation();
    panel->newPopulation();
    ASSERT_TRUE(waitForStrips(3));
    importTones(panel->getPopulationPanel(0)->getDisplay(), {440.0});
    std::vector<QDRendererDisplayComponent*> strips;
    for (int i = 0; i < 3; ++i)
        strips.push_back(panel->getStrip(i));

    panel->userTriedToCloseWindow();
    EXPECT_EQ(panel->getPopulationWindowCount(), 0);
    EXPECT_EQ(services.questions.size(), 1);
    ASSERT_EQ(panel->getStripCount(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(panel->getStrip(i), strips[static_cast<size_t>(i)]);
    ASSERT_TRUE(waitForStrips(1));
    EXPECT_EQ(panel->getStrip(0)->getRendererId(), played);
    EXPECT_EQ(rendererCount(), 1);

    // Closing every window for a preset load takes the audition strips with it at once.
    panel->newPopulation();
    panel->newPopulation();
    ASSERT_TRUE(waitForStrips(3));
    panel->closeAllPopulationWindows();
    EXPECT_EQ(panel->getPopulationWindowCount(), 0);
    ASSERT_EQ(panel->getStripCount(), 1);
    EXPECT_EQ(panel->getStrip(0)->getRendererId(), played);
    EXPECT_TRUE(pumpUntil([&] {
        renderBlock();
        return rendererCount() == 1;
    }));
    pumpMessages(50);
    EXPECT_EQ(panel->getStripCount(), 1);
}

// "Load Population...": a population file that does not load shows the reader's message and leaves no
// window and no audition renderer; a cancelled chooser opens nothing; a good file opens a window named
// after it, placed by the count of every window opened since construction.
TEST_F(QDRenderEnginePopulationWindowsTest, APopulationFileThatFailsToLoadLeavesNoWindow)
{
    // A saved population of two tones.
    panel->newPopulation();
    QDPopulationControlComponent& source = *panel->getPopulationPanel(0);
    importTones(source.getDisplay(), {220.0, 880.0});
    const juce::File good = home().getChildFile("pops/good.qd_pln");
    services.chosenFile = good;
    ASSERT_TRUE(source.savePopulationAs());
    panel->getPopulationWindow(0)->closeButtonPressed();
    ASSERT_TRUE(pumpUntil([&] { return panel->getPopulationWindowCount() == 0; }));
    ASSERT_TRUE(pumpUntil([&] {
        renderBlock();
        return rendererCount() == 0;
    }));
    juce::MemoryBlock goodBytes;
    ASSERT_TRUE(good.loadFileAsData(goodBytes));

    std::vector<uint8_t> corrupt(static_cast<const uint8_t*>(goodBytes.getData()),
                                 static_cast<const uint8_t*>(goodBytes.getData()) + goodBytes.getSize());
    corrupt[corrupt.size() - 5] ^= 0xFF;
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"corrupt", corrupt},
        {"truncated",
         std::vector<uint8_t>(corrupt.begin(), corrupt.begin() + static_cast<std::ptrdiff_t>(corrupt.size() / 2))},
        {"empty", {}},
        {"not a chunk tree", std::vector<uint8_t>(300, 0x5A)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const juce::File bad = home().getChildFile("bad/" + juce::String(c.name) + ".qd_pln");
        ASSERT_TRUE(bad.getParentDirectory().createDirectory());
        ASSERT_TRUE(bad.replaceWithData(c.bytes.data(), c.bytes.size()));
        services.chosenFile = bad;
        services.warnings.clear();
        panel->loadPopulation();
        EXPECT_EQ(panel->getPopulationWindowCount(), 0);
        ASSERT_EQ(services.warnings.size(), 1u);
        EXPECT_EQ(services.warnings[0].title, "Load Result");
        EXPECT_EQ(services.warnings[0].message, kCorruptMessage);
        EXPECT_EQ(settings->getString("default_population_file_path"), bad.getParentDirectory().getFullPathName());
        EXPECT_TRUE(pumpUntil([&] {
            renderBlock();
            return rendererCount() == 0 && panel->getStripCount() == 0;
        }));
    }

    services.chosenFile = juce::File();
    services.chooserTitles.clear();
    panel->loadPopulation();
    EXPECT_EQ(services.chooserTitles, juce::StringArray{"Choose a population file"});
    EXPECT_EQ(panel->getPopulationWindowCount(), 0);

    services.chosenFile = good;
    services.warnings.clear();
    panel->loadPopulation();
    ASSERT_EQ(panel->getPopulationWindowCount(), 1);
    EXPECT_TRUE(services.warnings.empty());
    QDDocumentWindow& window = *panel->getPopulationWindow(0);
    QDPopulationControlComponent& loaded = *panel->getPopulationPanel(0);
    // One new window and four failed loads came before this one.
    const int corner = 100 + 20 * (1 + static_cast<int>(std::size(cases)) + 1);
    EXPECT_EQ(window.getPosition(), juce::Point<int>(corner, corner));
    EXPECT_EQ(window.getName(), "good.qd_pln");
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(loaded.getPopulationFile(), good);
    EXPECT_EQ(loaded.getDisplay().countIcons(), 2);
    EXPECT_TRUE(loaded.isClean());
    ASSERT_TRUE(waitForStrips(1));
    EXPECT_EQ(panel->getStrip(0)->getLabelLine2(), "good");
}

// The audition strip's dashed outline follows its window's activation: the strip of the active window
// is marked, the other not.
TEST_F(QDRenderEnginePopulationWindowsTest, PopulationLinkFollowsWindowActivation)
{
    panel->newPopulation();
    panel->newPopulation();
    ASSERT_TRUE(waitForStrips(2));
    QDRendererDisplayComponent* strips[2] = {stripOf(panel->getPopulationPanel(0)->getAuditionRendererId()),
                                             stripOf(panel->getPopulationPanel(1)->getAuditionRendererId())};
    ASSERT_NE(strips[0], nullptr);
    ASSERT_NE(strips[1], nullptr);
    // The mark is the dashed title-bar-coloured line 2.5 pixels in from the top edge.
    const juce::Colour dash = strips[0]->findColour(QDLookAndFeel::titleBarColorId, true);
    const auto dashedPixels = [&](QDRendererDisplayComponent& strip) {
        const juce::Image image = snapshot(strip);
        int count = 0;
        for (int x = 20; x < image.getWidth() - 20; ++x)
            count += near(pixel(image, x, 2), dash, 8) ? 1 : 0;
        return count;
    };
    for (int active : {0, 1, 0}) {
        SCOPED_TRACE(active);
        QDDocumentWindow& window = *panel->getPopulationWindow(active);
        // Windows of other programs on the display may take the focus meanwhile: the window is brought
        // to the front again until its strip shows it active.
        ASSERT_TRUE(pumpUntil(
            [&] {
                if (!window.isActiveWindow())
                    window.toFront(true);
                return strips[active]->isPopulationWindowActive() && !strips[1 - active]->isPopulationWindowActive();
            },
            30000));
        EXPECT_GT(dashedPixels(*strips[active]), 200);
        EXPECT_LT(dashedPixels(*strips[1 - active]), 20);
    }
}

// A breeding population: its strip's PLAY is disabled while the run goes on, and destroying the engine
// panel mid-run stops the run, closes the unsaved window without a way to refuse, and frees everything.
TEST_F(QDRenderEnginePopulationWindowsTest, DestroyedWhileAPopulationBreeds)
{
    panel->newPopulation();
    ASSERT_TRUE(waitForStrips(1));
    QDPopulationControlComponent& population = *panel->getPopulationPanel(0);
    QDPopulationDisplayComponent& display = population.getDisplay();
    importTones(display, {220.0, 440.0, 880.0});
    ASSERT_EQ(display.countIcons(), 3);
    display.setSlotFitness(0, 1.0);
    display.setSlotFitness(1, 0.8);
    population.getPopulationSizeSlider().setValue(150, juce::sendNotificationSync);
    display.setBreedingThrottle(10);
    population.getFornicateButton().triggerClick();
    ASSERT_TRUE(pumpUntil([&] { return population.isBreeding(); }))
        << (services.warnings.empty() ? juce::String() : services.warnings.back().message);
    panel->postCommandMessage(QDCommandIds::windowActiveChanged);
    pumpMessages(50);
    QDRendererDisplayComponent& strip = *panel->getStrip(0);
    if (population.isBreeding()) {
        EXPECT_FALSE(strip.findButton("PLAY")->isEnabled());
    }

    panel.reset(); // returns once the run has stopped; the sanitizers check what is freed
    EXPECT_EQ(services.questions, juce::StringArray{"Unsaved poulation data"});
}

// A breeding run loads every child it tests into the audition renderer, far faster than a strip can
// redraw: patch changes that come before the strip handled the last one share one message, so the
// message loop is never flooded.
TEST_F(QDRenderEnginePopulationWindowsTest, PatchChangesFasterThanTheStripHandlesThemShareOneMessage)
{
    struct CountingStrip : QDRendererDisplayComponent {
        using QDRendererDisplayComponent::QDRendererDisplayComponent;
        void handleCommandMessage(int id) override
        {
            patchChanges += id == QDCommandIds::patchChanged ? 1 : 0;
            QDRendererDisplayComponent::handleCommandMessage(id);
        }
        int patchChanges = 0;
    };
    int64_t id = 0;
    ASSERT_EQ(engine().addRenderer(false, &id), QD_OK);
    CountingStrip strip(settings.get(), true, QDSmartPtr<QDBankFileManager>());
    strip.attachRenderer(&engine(), id);
    pumpMessages(100);
    strip.patchChanges = 0;
    QDRendererManager& renderers = *engine().getRendererManager();
    for (int i = 0; i < 100; ++i) {
        const QDSmartPtr<QDRiffPacker> tone = qdTonePatch(engine().getAttributes(), 200.0 + i);
        ASSERT_EQ(renderers.loadLayerPatch(id, 0, QDSmartPtr<QDObject>(tone), 0), QD_OK);
    }
    pumpMessages(300);
    EXPECT_EQ(strip.patchChanges, 1);
    // A change after the message was handled is told again.
    const QDSmartPtr<QDRiffPacker> tone = qdTonePatch(engine().getAttributes(), 1000.0);
    ASSERT_EQ(renderers.loadLayerPatch(id, 0, QDSmartPtr<QDObject>(tone), 0), QD_OK);
    EXPECT_TRUE(pumpUntil([&] { return strip.patchChanges == 2; }));
    strip.attachRenderer(nullptr, 0);
}

} // namespace quendra::test
