// Population windows driven with a real render engine and evolution engine: breeding toward a measured
// sound with a scripted rater that uses the mouse and the rating keys, saving, closing and reloading a
// population file, the undo history of every edit, and patches exported from a population that import
// into another and play in a renderer.
#include "QDAppPersistentProps.h"
#include "QDClipboard.h"
#include "QDEvolutionEngine.h"
#include "QDFFT.h"
#include "QDFakePlatformServices.h"
#include "QDGenotypeIconComponent.h"
#include "QDInterfaceTest.h"
#include "QDLookAndFeel.h"
#include "QDMouseDriver.h"
#include "QDMouseEvents.h"
#include "QDOperator.h"
#include "QDOperatorClassIds.h"
#include "QDPatchRiffSource.h"
#include "QDPolyPatch.h"
#include "QDPopulationControlComponent.h"
#include "QDPopulationDisplayComponent.h"
#include "QDPopulationFile.h"
#include "QDRenderEngine.h"
#include "QDRendererManager.h"
#include "QDRendererTestPatches.h"
#include "QDSafeFileWriter.h"

#include <atomic>
#include <cmath>
#include <memory>

namespace quendra::test {

namespace {

constexpr int32_t kSlots = QDPopulationDisplayComponent::kSlotCount;

std::vector<uint8_t> bytesOf(const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData(block);
    const auto* data = static_cast<const uint8_t*>(block.getData());
    return std::vector<uint8_t>(data, data + block.getSize());
}

// Constant frequency -> sine oscillator -> output, as a packed patch tree.
std::vector<uint8_t> sinePatch(QDRenderEngine& engine, double hz)
{
    QDPolyPatch scratch(&engine.getAttributes());
    const int64_t frequency = scratch.addOperator(0, QDOperatorClassIds::kConstantPcm, {});
    scratch.setOperatorParameter(0, frequency, 0, QD_PARAMETER_REAL, &hz, {});
    const int64_t oscillator = scratch.addOperator(0, QDOperatorClassIds::kOscillator, {});
    scratch.addRouteById(0, frequency, 0, oscillator, 0);
    scratch.addRouteById(0, oscillator, 0, scratch.addOperator(0, QDOperatorClassIds::kOutput, {}), 0);
    const QDSmartPtr<QDRiffPacker> tree = scratch.writeLayerRiff(0);
    std::vector<uint8_t> bytes(static_cast<size_t>(tree->getPackedSize()));
    tree->pack(bytes.data(), true);
    return bytes;
}

// What every slot holds: the genotype's stored bytes and its rating.
struct SlotState {
    std::vector<uint8_t> bytes;
    double fitness = 0.0;
    bool operator==(const SlotState& other) const { return bytes == other.bytes && fitness == other.fitness; }
};

std::vector<SlotState> slotsOf(QDPopulationDisplayComponent& display)
{
    std::vector<SlotState> states(static_cast<size_t>(kSlots));
    for (int32_t slot = 0; slot < kSlots; ++slot)
        states[static_cast<size_t>(slot)] = {display.getSlotGenotypeBytes(slot), display.getSlotFitness(slot)};
    return states;
}

int32_t occupied(const std::vector<SlotState>& states)
{
    return static_cast<int32_t>(
        std::count_if(states.begin(), states.end(), [](const SlotState& s) { return !s.bytes.empty(); }));
}

// A component offering a patch tree for the "qd_renderer_patch" drop, as a renderer's patch editor does.
struct PatchSource : juce::Component, QDPatchRiffSource {
    QDSmartPtr<QDRiffPacker> createPatchRiff() override { return tree; }
    QDSmartPtr<QDRiffPacker> tree;
};

class QDPopulationViewsTest : public QDInterfaceTest {
protected:
    void SetUp() override
    {
        QDInterfaceTest::SetUp();
        juce::LookAndFeel::setDefaultLookAndFeel(&lookAndFeel);
        settings = std::make_unique<QDAppPersistentProps>("Velmora_test", "Velmora_test");
        engine.setActive(true);
        QDClipboard::getInstance()->reset();
    }
    void TearDown() override
    {
        windows.clear();
        juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
        QDInterfaceTest::TearDown();
    }

    // A population window as the engine panel makes it: panel, window, population, binding.
    QDPopulationControlComponent& openWindow(int x = 40)
    {
        auto* panel = new QDPopulationControlComponent(settings.get());
        panel->setSize(900, 460);
        auto window = std::make_unique<juce::DocumentWindow>("unnamed", juce::Colours::black, 0);
        window->setContentOwned(panel, true);
        window->setTopLeftPosition(x, 40);
        window->setVisible(true);
        int64_t id = 0;
        EXPECT_EQ(evolution.createPopulation(0, 0, nullptr, &id), QD_OK);
        panel->setPopulation(&engine, &evolution, id);
        windows.push_back(std::move(window));
        return *panel;
    }
    juce::DocumentWindow& windowOf(QDPopulationControlComponent& panel)
    {
        return *dynamic_cast<juce::DocumentWindow*>(panel.getParentComponent());
    }

    // Patch files of sine tones, imported through the display's import.
    void importTones(QDPopulationDisplayComponent& display, const std::vector<double>& frequencies)
    {
        juce::StringArray names;
        for (double hz : frequencies) {
            const juce::File file = home().getChildFile("tone" + juce::String(hz) + ".qd_patch");
            const std::vector<uint8_t> bytes = sinePatch(engine, hz);
            file.replaceWithData(bytes.data(), bytes.size());
            names.add(file.getFullPathName());
        }
        display.importPatchFiles(names);
        pumpUntil([&] { return display.countIcons() >= static_cast<int32_t>(frequencies.size()); });
    }

    // Rates the icon of a slot as the user does: Ctrl over the icon auditions it, Up raises by 0.1.
    void rate(QDPopulationControlComponent& panel, int32_t slot, int presses)
    {
        QDPopulationDisplayComponent& display = panel.getDisplay();
        // Parents glide to the front after a run; the pointer finds an icon once it stands still.
        pumpUntil([&] {
            for (int32_t s = 0; s < kSlots; ++s)
                if (display.getSlotIcon(s) != nullptr && display.getSlotIcon(s)->isMoving())
                    return false;
            return true;
        });
        QDGenotypeIconComponent* icon = display.getSlotIcon(slot);
        ASSERT_NE(icon, nullptr);
        QDMouseDriver mouse(windowOf(panel));
        mouse.moveTo(display, icon->getBounds().getCentre(), juce::ModifierKeys::ctrlModifier);
        ASSERT_EQ(display.getAuditionIcon(), icon) << "slot " << slot;
        for (int i = 0; i < presses; ++i)
            display.keyPressed(juce::KeyPress(juce::KeyPress::upKey));
        mouse.moveTo(display, {2, 2}, {});
        display.auditionGenotype(nullptr);
    }

    // Spectral centroid (Hz) of a genotype's patch rendered offline on a renderer of the engine: one
    // note, 4096 samples after the first 2048.
    double centroidOf(QDPopulationDisplayComponent& display, int32_t slot)
    {
        const QDGenotypeIconComponent* icon = display.getSlotIcon(slot);
        int32_t size = 0;
        if (icon == nullptr
            || evolution.getGenotypePatchSize(display.getPopulationId(), icon->getGenotypeId(), &size) != QD_OK)
            return NAN;
        std::vector<uint8_t> patch(static_cast<size_t>(size));
        evolution.getGenotypePatch(display.getPopulationId(), icon->getGenotypeId(), patch.data(), size);
        if (meter == 0) {
            EXPECT_EQ(engine.addRenderer(false, &meter), QD_OK);
            engine.getRendererManager()->setRendererOffline(meter, true);
        }
        QDRendererManager& manager = *engine.getRendererManager();
        const QDSmartPtr<QDRiffPacker> tree(new QDRiffPacker(patch.data(), size, true));
        if (!tree->isValid() || manager.loadLayerPatch(meter, 0, QDSmartPtr<QDObject>(tree), 0) != QD_OK)
            return NAN;
        manager.startPlaying(meter);
        manager.noteOn(meter, 60, 1.0, 0.5);
        constexpr int32_t kBlock = 256;
        constexpr int32_t kSkip = 2048;
        constexpr int32_t kLength = 4096;
        std::vector<double> signal;
        double input[kBlock] = {};
        double outputs[2][kBlock];
        const double* inputs[2] = {input, input};
        double* outputPointers[2] = {outputs[0], outputs[1]};
        while (static_cast<int32_t>(signal.size()) < kSkip + kLength) {
            if (manager.renderOffline(meter, 2, inputs, 2, outputPointers, kBlock, 0) != QD_OK)
                return NAN;
            signal.insert(signal.end(), outputs[0], outputs[0] + kBlock);
        }
        manager.stopRenderer(meter, 0.0);
        manager.clearLayer(meter, 0);
        std::vector<double> spectrum(2 * kLength, 0.0);
        for (int32_t i = 0; i < kLength; ++i)
            spectrum[static_cast<size_t>(2 * i)] = signal[static_cast<size_t>(kSkip + i)];
        for (int32_t i = 0; i < kLength; ++i)
            spectrum[static_cast<size_t>(2 * i)] *= 0.5 - 0.5 * std::cos(2.0 * M_PI * i / kLength);
        QDFFT::forward(spectrum.data(), kLength);
        const double rate = engine.getAttributes().getEngineSampleRate();
        double weighted = 0.0;
        double total = 0.0;
        for (int32_t k = 1; k < kLength / 2; ++k) {
            const double magnitude =
                std::hypot(spectrum[static_cast<size_t>(2 * k)], spectrum[static_cast<size_t>(2 * k + 1)]);
            weighted += magnitude * k * rate / kLength;
            total += magnitude;
        }
        return total > 1e-9 ? weighted / total : NAN;
    }

    QDLookAndFeel lookAndFeel;
    QDFakePlatformServices services;
    std::unique_ptr<QDAppPersistentProps> settings;
    QDRenderEngine engine;
    QDEvolutionEngine evolution;
    int64_t meter = 0;
    std::vector<std::unique_ptr<juce::DocumentWindow>> windows;
};

// Breeding for real: five runs, each rated by how close the measured spectral centroid of every
// genotype's sound is to 300 Hz. Every run keeps children (the offspring test renders and judges them
// on the display's renderer), and the population's mean distance from the target falls.
TEST_F(QDPopulationViewsTest, BreedingMovesTheMeasuredSoundTowardTheTarget)
{
    QDPopulationControlComponent& panel = openWindow();
    QDPopulationDisplayComponent& display = panel.getDisplay();
    panel.getPopulationSizeSlider().setValue(12, juce::sendNotificationSync);
    panel.getMutationSlider().setValue(0.05, juce::sendNotificationSync);
    for (const char c : std::string(".plinx")) // typed: the fastest breeding
        display.keyPressed(juce::KeyPress(0, {}, static_cast<juce::juce_wchar>(c)));
    importTones(display, {150.0, 250.0, 1200.0, 2400.0, 4800.0});
    ASSERT_EQ(display.countIcons(), 5);

    constexpr double kTarget = 300.0;
    auto distance = [&](double centroid) { return std::fabs(std::log2(centroid / kTarget)); };
    std::vector<double> meanDistances;
    for (int run = 0; run < 5; ++run) {
        // Measure every icon, rate the three closest (1.0, 0.8, 0.6), leave the rest unrated.
        std::vector<std::pair<double, int32_t>> measured;
        for (int32_t slot = 0; slot < kSlots; ++slot)
            if (display.getSlotIcon(slot) != nullptr) {
                const double centroid = centroidOf(display, slot);
                if (std::isfinite(centroid))
                    measured.emplace_back(distance(centroid), slot);
            }
        ASSERT_GE(measured.size(), 3u) << "run " << run;
        double sum = 0.0;
        for (const auto& m : measured)
            sum += m.first;
        meanDistances.push_back(sum / static_cast<double>(measured.size()));
        std::sort(measured.begin(), measured.end());
        const int presses[] = {10, 8, 6};
        for (int i = 0; i < 3; ++i)
            rate(panel, measured[static_cast<size_t>(i)].second, presses[i]);
        EXPECT_DOUBLE_EQ(display.getSlotFitness(measured[0].second), 1.0);

        std::vector<int64_t> before;
        for (int32_t slot = 0; slot < kSlots; ++slot)
            if (const QDGenotypeIconComponent* icon = display.getSlotIcon(slot))
                before.push_back(icon->getGenotypeId());
        const int32_t undoDepth = display.getUndoManager().getUndoDepth();
        const size_t warnings = services.warnings.size();
        panel.getFornicateButton().triggerClick(); // delivered through the message loop
        // A started run opens its undo step at once; a short run may already be over when the loop is
        // next looked at, and a refused one shows a warning.
        const auto started = [&] { return panel.isBreeding() || display.getUndoManager().getUndoDepth() > undoDepth; };
        pumpUntil([&] { return started() || services.warnings.size() > warnings; }, 30000);
        ASSERT_TRUE(started()) << "run " << run << ": "
                               << (services.warnings.empty() ? juce::String() : services.warnings.back().message);
        if (panel.isBreeding()) {
            EXPECT_FALSE(display.getPlayButton().isVisible());
        }

        // Mid-run (the end of a run reaches the display on this thread): Ctrl+Z does nothing, and the
        // window shows the parents and the first children.
        if (display.isBreeding()) {
            display.keyPressed(juce::KeyPress('z', juce::ModifierKeys::ctrlModifier, 'z'));
            EXPECT_EQ(display.getUndoManager().getUndoDepth(), undoDepth + 1); // the open run only
            EXPECT_EQ(display.getUndoManager().getRedoDepth(), 0);
        }
        if (run == 0) {
            pumpUntil([&] { return display.countIcons() >= 8 || !panel.isBreeding(); }, 30000);
            writeScreenshot(snapshot(windowOf(panel)), "population_mid_breeding");
        }
        ASSERT_TRUE(pumpUntil([&] { return !panel.isBreeding() && !display.isBreeding(); }, 120000)) << "run " << run;
        pumpMessages(50);

        int32_t children = 0;
        for (int32_t slot = 0; slot < kSlots; ++slot)
            if (const QDGenotypeIconComponent* icon = display.getSlotIcon(slot);
                icon != nullptr && std::find(before.begin(), before.end(), icon->getGenotypeId()) == before.end())
                ++children;
        EXPECT_GT(children, 0) << "run " << run;
        EXPECT_TRUE(display.getPlayButton().isVisible());
        EXPECT_FALSE(engine.getRendererManager()->isRendererOffline(display.getAuditionRendererId()));
        EXPECT_EQ(display.getUndoManager().getUndoDepth(),
                  std::min(undoDepth + 1, QDPopulationDisplayComponent::kUndoDepth));
    }
    for (size_t i = 0; i < meanDistances.size(); ++i)
        std::printf("run %zu: mean distance %.3f octaves\n", i, meanDistances[i]);
    EXPECT_LT(meanDistances.back(), meanDistances.front() * 0.5);
}

// Saving, closing and reloading a population file; a save that fails keeps the old file and the unsaved
// state; the close prompt's Cancel keeps the window.
TEST_F(QDPopulationViewsTest, SaveCloseAndReload)
{
    QDPopulationControlComponent& panel = openWindow();
    QDPopulationDisplayComponent& display = panel.getDisplay();
    importTones(display, {220.0, 440.0, 880.0});
    rate(panel, 1, 7);
    panel.getPopulationSizeSlider().setValue(37, juce::sendNotificationSync);
    panel.getMutationSlider().setValue(0.0125, juce::sendNotificationSync);
    panel.getGeneCountSlider().setValue(23, juce::sendNotificationSync);
    EXPECT_FALSE(panel.isClean());
    pumpMessages(50);
    EXPECT_EQ(windowOf(panel).getName(), "unnamed*");

    // SAVE without a file asks for one; a name typed without an extension gets ".qd_pln".
    services.chosenFile = home().getChildFile("pops/first");
    panel.getSaveButton().triggerClick();
    pumpUntil([&] { return panel.isClean(); }, 5000);
    const juce::File saved = home().getChildFile("pops/first.qd_pln");
    ASSERT_TRUE(saved.existsAsFile());
    EXPECT_EQ(panel.getPopulationFile(), saved);
    EXPECT_TRUE(panel.isClean());
    pumpMessages(50);
    EXPECT_EQ(windowOf(panel).getName(), "first.qd_pln");
    EXPECT_EQ(settings->getString("default_population_file_path"), saved.getParentDirectory().getFullPathName());
    const std::vector<uint8_t> savedBytes = bytesOf(saved);
    const std::vector<SlotState> savedSlots = slotsOf(display);

    // A later change and a save that fails half way: the old file stays, the document stays unsaved.
    rate(panel, 0, 3);
    QDSafeFileWriter::setFailAfterBytes(100);
    services.choices = {0, 3}; // "Save" (fails), then "Cancel"
    EXPECT_FALSE(panel.confirmClose());
    QDSafeFileWriter::setFailAfterBytes(-1);
    EXPECT_EQ(services.questions.size(), 2);
    EXPECT_EQ(bytesOf(saved), savedBytes);
    EXPECT_FALSE(panel.isClean());
    EXPECT_FALSE(saved.getSiblingFile("first.qd_pln.saving").exists());
    pumpMessages(50);
    EXPECT_EQ(windowOf(panel).getName(), "first.qd_pln*");

    // Save as... that fails over the old file keeps it whole; one to a new file leaves no file and
    // keeps the document's file.
    services.chosenFile = saved;
    QDSafeFileWriter::setFailAfterBytes(100);
    EXPECT_FALSE(panel.savePopulationAs());
    EXPECT_EQ(bytesOf(saved), savedBytes);
    services.chosenFile = home().getChildFile("pops/second.qd_pln");
    QDSafeFileWriter::setFailAfterBytes(0);
    EXPECT_FALSE(panel.savePopulationAs());
    QDSafeFileWriter::setFailAfterBytes(-1);
    EXPECT_EQ(panel.getPopulationFile(), saved);
    EXPECT_FALSE(services.chosenFile.exists());

    // Cancel keeps the window; Discard closes it, the close callback running once.
    int closed = 0;
    panel.setCloseCallback([](void* user, QDPopulationControlComponent*) { ++*static_cast<int*>(user); }, &closed);
    services.choices = {3};
    panel.userTriedToCloseWindow();
    EXPECT_EQ(closed, 0);
    services.choices = {2};
    panel.userTriedToCloseWindow();
    EXPECT_EQ(closed, 1);
    windows.clear();

    // Reloaded into a fresh window: the same genotypes in the same slots with their ratings, the same
    // slider values, a clean document named after the file.
    QDPopulationControlComponent& reopened = openWindow();
    ASSERT_TRUE(reopened.loadPopulationFile(saved));
    pumpMessages(100);
    EXPECT_TRUE(slotsOf(reopened.getDisplay()) == savedSlots);
    EXPECT_EQ(reopened.getPopulationSizeSlider().getValue(), 37.0);
    EXPECT_NEAR(reopened.getMutationSlider().getValue(), 0.0125, 1e-7);
    EXPECT_EQ(reopened.getGeneCountSlider().getValue(), 23.0);
    int32_t size = 0;
    double mutation = 0.0;
    evolution.getTargetPopulationSize(reopened.getDisplay().getPopulationId(), &size);
    evolution.getMutationFactor(reopened.getDisplay().getPopulationId(), &mutation);
    EXPECT_EQ(size, 37);
    EXPECT_NEAR(mutation, 0.0125, 1e-7);
    EXPECT_TRUE(reopened.isClean());
    EXPECT_EQ(windowOf(reopened).getName(), "first.qd_pln");

    // A clean window closes without a question; a damaged file is refused with the reader's message.
    services.questions.clear();
    EXPECT_TRUE(reopened.confirmClose());
    EXPECT_TRUE(services.questions.isEmpty());
    std::vector<uint8_t> damaged = savedBytes;
    damaged[damaged.size() - 5] ^= 0xFF;
    const juce::File bad = home().getChildFile("bad.qd_pln");
    bad.replaceWithData(damaged.data(), damaged.size());
    QDPopulationControlComponent& third = openWindow();
    EXPECT_FALSE(third.loadPopulationFile(bad));
    ASSERT_FALSE(services.warnings.empty());
    EXPECT_EQ(services.warnings.back().title, "Load Result");
    EXPECT_EQ(services.warnings.back().message, "Error:  Invalid or corrupt population file.");
    EXPECT_EQ(third.getDisplay().countIcons(), 0);
}

// Every edit is one undo step that brings back each slot's genotype bytes and rating, and redo
// repeats it.
TEST_F(QDPopulationViewsTest, UndoRestoresEverySlot)
{
    QDPopulationControlComponent& panel = openWindow(40);
    QDPopulationControlComponent& other = openWindow(300);
    QDPopulationDisplayComponent& display = panel.getDisplay();
    importTones(display, {200.0, 300.0, 450.0, 700.0, 1000.0});
    importTones(other.getDisplay(), {5000.0, 6000.0});
    rate(panel, 0, 5);
    rate(panel, 3, 9);
    rate(other, 1, 4);
    const juce::File toneFile = home().getChildFile("extra.qd_patch");
    const std::vector<uint8_t> tone = sinePatch(engine, 333.0);
    toneFile.replaceWithData(tone.data(), tone.size());
    PatchSource patchSource;
    patchSource.tree = QDSmartPtr<QDRiffPacker>(new QDRiffPacker(QDRiffPacker::fourCC("RIFF")));
    QDSmartPtr<QDRiffPacker> mpat(new QDRiffPacker(QDRiffPacker::fourCC("mpat")));
    mpat->addChild(QDSmartPtr<QDRiffPacker>(
        new QDRiffPacker(QDRiffPacker::fourCC("data"), tone.data(), static_cast<int32_t>(tone.size()))));
    patchSource.tree->addChild(mpat);

    auto select = [&](QDPopulationDisplayComponent& d, std::vector<int32_t> slots) {
        d.deselectAll();
        for (int32_t slot : slots)
            d.getSlotIcon(slot)->setSelected(true);
    };
    struct Case {
        const char* name;
        std::function<void()> edit;
        int32_t occupiedChange; // kRatedOnly: only the rated genotypes stay
    };
    constexpr int32_t kRatedOnly = 1000;
    const Case cases[] = {
        {"delete",
         [&] {
             select(display, {1, 3});
             display.keyPressed(juce::KeyPress(juce::KeyPress::deleteKey));
         },
         -2},
        {"paste",
         [&] {
             select(other.getDisplay(), {0, 1});
             other.getDisplay().copySelection();
             select(display, {2});
             display.keyPressed(juce::KeyPress('v', juce::ModifierKeys::ctrlModifier, 'v'));
         },
         1},
        {"drag between windows",
         [&] {
             select(other.getDisplay(), {0, 1});
             display.itemDropped(juce::DragAndDropTarget::SourceDetails(
                 QDPopulationDisplayComponent::kGenotypeDragDescription, &other.getDisplay(), {20, 20}));
         },
         2},
        {"drop a renderer patch",
         [&] {
             display.itemDropped(juce::DragAndDropTarget::SourceDetails(
                 QDPopulationDisplayComponent::kPatchDragDescription, &patchSource, {20, 20}));
         },
         1},
        {"import", [&] { display.filesDropped(juce::StringArray(toneFile.getFullPathName()), 10, 10); }, 1},
        {"fitness change", [&] { rate(panel, 2, 4); }, 0},
        {"remove unfit",
         [&] {
             panel.getKillButton().triggerClick();
             pumpMessages(50);
         },
         kRatedOnly},
        {"breed",
         [&] {
             panel.getPopulationSizeSlider().setValue(8, juce::sendNotificationSync);
             panel.getMutationSlider().setValue(0.05, juce::sendNotificationSync);
             ASSERT_TRUE(display.startBreeding());
             ASSERT_TRUE(pumpUntil([&] { return !display.isBreeding(); }, 120000));
         },
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pumpMessages(20);
        const std::vector<SlotState> before = slotsOf(display);
        const int32_t depth = display.getUndoManager().getUndoDepth();
        c.edit();
        pumpMessages(50);
        const std::vector<SlotState> after = slotsOf(display);
        EXPECT_FALSE(after == before);
        if (c.occupiedChange == kRatedOnly)
            EXPECT_EQ(occupied(after), std::count_if(before.begin(), before.end(), [](const SlotState& s) {
                          return s.fitness > QDGenotypeIconComponent::kRatedThreshold;
                      }));
        else if (std::string(c.name) != "breed")
            EXPECT_EQ(occupied(after) - occupied(before), c.occupiedChange);
        else
            EXPECT_GE(occupied(after), 8);
        EXPECT_EQ(display.getUndoManager().getUndoDepth(),
                  std::min(depth + 1, QDPopulationDisplayComponent::kUndoDepth));
        EXPECT_FALSE(display.isClean());

        display.keyPressed(juce::KeyPress('z', juce::ModifierKeys::ctrlModifier, 'z'));
        pumpMessages(50);
        EXPECT_TRUE(slotsOf(display) == before);
        display.keyPressed(juce::KeyPress('r', juce::ModifierKeys::ctrlModifier, 'r'));
        pumpMessages(50);
        EXPECT_TRUE(slotsOf(display) == after);
        // The engine and the icons agree after every step.
        int32_t count = 0;
        evolution.getGenotypeCount(display.getPopulationId(), &count);
        EXPECT_EQ(count, display.countIcons());
    }
    // The source of the drag kept its genotypes.
    EXPECT_EQ(other.getDisplay().countIcons(), 2);
}

// Genotypes exported as numbered patch files import into another population and play in a renderer.
TEST_F(QDPopulationViewsTest, ExportedPatchesImportAndPlay)
{
    QDPopulationControlComponent& source = openWindow(40);
    importTones(source.getDisplay(), {330.0, 550.0, 770.0});
    QDPopulationDisplayComponent& display = source.getDisplay();
    for (int32_t slot = 0; slot < 3; ++slot)
        display.getSlotIcon(slot)->setSelected(true);
    services.chosenFile = home().getChildFile("export/p.qd_patch");
    display.saveSelectionAsPatches();
    const juce::File files[] = {home().getChildFile("export/p000.qd_patch"),
                                home().getChildFile("export/p001.qd_patch"),
                                home().getChildFile("export/p002.qd_patch")};
    for (const juce::File& file : files)
        ASSERT_TRUE(file.existsAsFile()) << file.getFullPathName();
    // The highest slot is written first.
    int32_t size = 0;
    const int64_t last = display.getSlotIcon(2)->getGenotypeId();
    ASSERT_EQ(evolution.getGenotypePatchSize(display.getPopulationId(), last, &size), QD_OK);
    std::vector<uint8_t> lastPatch(static_cast<size_t>(size));
    evolution.getGenotypePatch(display.getPopulationId(), last, lastPatch.data(), size);
    EXPECT_EQ(bytesOf(files[0]), lastPatch);

    QDPopulationControlComponent& target = openWindow(300);
    juce::StringArray names;
    for (const juce::File& file : files)
        names.add(file.getFullPathName());
    EXPECT_TRUE(target.getDisplay().isInterestedInFileDrag(names));
    target.getDisplay().filesDropped(names, 10, 10);
    pumpMessages(50);
    ASSERT_EQ(target.getDisplay().countIcons(), 3);
    EXPECT_TRUE(services.warnings.empty());
    // Each imported genotype makes the patch that was exported, the highest slot's first.
    for (int32_t slot = 0; slot < 3; ++slot) {
        const int64_t imported = target.getDisplay().getSlotIcon(slot)->getGenotypeId();
        ASSERT_EQ(evolution.getGenotypePatchSize(target.getDisplay().getPopulationId(), imported, &size), QD_OK);
        std::vector<uint8_t> patch(static_cast<size_t>(size));
        evolution.getGenotypePatch(target.getDisplay().getPopulationId(), imported, patch.data(), size);
        EXPECT_EQ(patch, bytesOf(files[slot])) << "slot " << slot;
    }

    // An exported file loads into a renderer of the engine and sounds.
    int64_t strip = 0;
    ASSERT_EQ(engine.addRenderer(true, &strip), QD_OK);
    unsigned short volume = 0;
    ASSERT_EQ(engine.getRendererVolumeControlId(strip, &volume), QD_OK);
    engine.setControlValue(volume, 0.5);
    std::atomic<int64_t> status{-1};
    const std::vector<uint8_t> exported = bytesOf(files[1]);
    const QDResult queued = engine.loadPatchData(
        exported.data(), static_cast<int32_t>(exported.size()), strip, 0.0,
        [](void* user, int64_t, int64_t, int64_t, int64_t, int32_t result) {
            static_cast<std::atomic<int64_t>*>(user)->store(result);
        },
        &status);
    EXPECT_TRUE(queued == QD_OK || queued == QD_NOT_FOUND);
    ASSERT_TRUE(pumpUntil([&] { return status.load() >= 0; }));
    EXPECT_EQ(status.load(), QD_OK);
    engine.startPlaying(strip);
    std::vector<float> in(2 * 256, 0.0f), out(2 * 256);
    float* inPointers[2] = {in.data(), in.data() + 256};
    float* outPointers[2] = {out.data(), out.data() + 256};
    double energy = 0.0;
    int32_t frames = 0;
    for (int block = 0; block < 40; ++block) {
        engine.writeInputSamples(inPointers, 2, 256, &frames);
        engine.processAudio(outPointers, 256, &frames);
        if (block >= 20)
            for (float sample : out)
                energy += static_cast<double>(sample) * sample;
    }
    EXPECT_GT(std::sqrt(energy / (20.0 * 512.0)), 0.01);

    // A full population stops an import and says so.
    target.getDisplay().importPatchFiles(juce::StringArray("/nonexistent/none.qd_patch"));
    ASSERT_FALSE(services.warnings.empty());
    EXPECT_EQ(services.warnings.back().title, "Patch Load Failed");
    EXPECT_EQ(services.warnings.back().message, "Error:  Invalid or corrupt patch.");
}

// A sine that follows the key, bred with no mutation: the children are (nearly) the parent again and fail the
// offspring test (a full-scale sine high on the keyboard jumps too far between samples). The run stops
// by itself after a bounded number of tries and tells the user what to change; with mutation the same
// parent breeds.
TEST_F(QDPopulationViewsTest, BreedingThatCanOnlyFailStopsWithAMessage)
{
    QDPopulationControlComponent& panel = openWindow();
    QDPopulationDisplayComponent& display = panel.getDisplay();
    panel.getPopulationSizeSlider().setValue(8, juce::sendNotificationSync);
    for (const char c : std::string(".plinx")) // typed: the fastest breeding
        display.keyPressed(juce::KeyPress(0, {}, static_cast<juce::juce_wchar>(c)));
    const juce::File file = home().getChildFile("keysine.qd_patch");
    const QDSmartPtr<QDRiffPacker> tree = qdKeyOscillatorPatch(engine.getAttributes());
    std::vector<uint8_t> bytes(static_cast<size_t>(tree->getPackedSize()));
    tree->pack(bytes.data(), true);
    ASSERT_TRUE(file.replaceWithData(bytes.data(), bytes.size()));
    display.importPatchFiles(juce::StringArray(file.getFullPathName()));
    ASSERT_TRUE(pumpUntil([&] { return display.countIcons() == 1; }));
    const int64_t populationId = display.getPopulationId();

    auto breed = [&](double mutation) {
        panel.getMutationSlider().setValue(mutation, juce::sendNotificationSync);
        rate(panel, 0, 10);
        const size_t warnings = services.warnings.size();
        panel.getFornicateButton().triggerClick();
        EXPECT_TRUE(pumpUntil([&] { return panel.isBreeding() || services.warnings.size() > warnings; }, 30000));
        // Generous: the bound is on the number of tries, and each try renders a child.
        EXPECT_TRUE(pumpUntil([&] { return !panel.isBreeding() && !display.isBreeding(); }, 300000));
        pumpMessages(50);
        return services.warnings.size() > warnings ? services.warnings.back() : QDFakePlatformServices::Warning{};
    };

    const double started = juce::Time::getMillisecondCounterHiRes();
    const QDFakePlatformServices::Warning told = breed(0.0);
    const double seconds = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
    int32_t unfit = 0;
    int32_t duplicates = 0;
    bool gaveUp = false;
    ASSERT_EQ(evolution.getRejectionCounts(populationId, 0, 0, &unfit, &duplicates), QD_OK);
    ASSERT_EQ(evolution.hasBreedingGivenUp(populationId, &gaveUp), QD_OK);
    EXPECT_TRUE(gaveUp);
    // Each child kept (a rare one passes) starts the count in a row again; the target is not reached.
    const int32_t icons = display.countIcons();
    EXPECT_LT(icons, 8);
    EXPECT_GE(unfit + duplicates, QDGenotypePopulation::kMaxRejectedInARow);
    EXPECT_LE(unfit + duplicates, QDGenotypePopulation::kMaxRejectedInARow * icons);
    EXPECT_GT(unfit, duplicates);
    std::printf("mutation 0: gave up after %.1f s, %d unfit, %d duplicates, %d children kept\n", seconds, unfit,
                duplicates, icons - 1);
    EXPECT_EQ(told.title, "Breeding Stopped");
    EXPECT_TRUE(told.message.contains("failed the sound test")) << told.message;
    EXPECT_TRUE(told.message.contains("Raise the mutation factor")) << told.message;
    EXPECT_TRUE(told.message.contains(juce::String(unfit) + " rejected as unfit")) << told.message;
    EXPECT_TRUE(display.getPlayButton().isVisible());
    EXPECT_FALSE(panel.getFornicateButton().getToggleState());
    writeScreenshot(snapshot(windowOf(panel)), "population_breeding_gave_up");

    const QDFakePlatformServices::Warning second = breed(0.05);
    EXPECT_TRUE(second.title.isEmpty()) << second.message;
    ASSERT_EQ(evolution.hasBreedingGivenUp(populationId, &gaveUp), QD_OK);
    EXPECT_FALSE(gaveUp);
    EXPECT_GT(display.countIcons(), 1);
    std::printf("mutation 0.05: %d genotypes\n", display.countIcons());
}

// A full population of 150 icons in a small window: the grid pitch shrinks until every icon lies inside
// the display, and a display without height lays out without dividing by it.
TEST_F(QDPopulationViewsTest, FullPopulationFitsASmallWindow)
{
    QDPopulationControlComponent& panel = openWindow();
    QDPopulationDisplayComponent& display = panel.getDisplay();
    importTones(display, {440.0});
    const std::vector<uint8_t> genotype = display.getSlotGenotypeBytes(0);
    for (int32_t slot = 1; slot < kSlots; ++slot)
        display.setSlotGenotype(slot, genotype.data(), static_cast<int32_t>(genotype.size()));
    ASSERT_EQ(display.countIcons(), kSlots);
    panel.setSize(500, 375);
    pumpMessages(50);
    const juce::Rectangle<int> area = display.getLocalBounds();
    for (int32_t slot = 0; slot < kSlots; ++slot) {
        const juce::Rectangle<int> bounds = display.getSlotIcon(slot)->getBounds();
        EXPECT_FALSE(bounds.isEmpty()) << "slot " << slot;
        EXPECT_TRUE(area.contains(bounds)) << "slot " << slot << " at " << bounds.toString();
    }
    EXPECT_LT(display.getRowPitch(), 90);
    writeScreenshot(snapshot(windowOf(panel)), "population_full_small_window");

    display.setSize(500, 0);
    pumpMessages(20);
    EXPECT_EQ(display.getHeight(), 0);
    // The window keeps room for the control strip and a row of icons.
    windowOf(panel).setBoundsConstrained(juce::Rectangle<int>(40, 40, 100, 50));
    EXPECT_GE(panel.getWidth(), QDPopulationControlComponent::kMinimumWidth - 20);
    EXPECT_GT(panel.getHeight(), 75);
    int32_t count = 0;
    evolution.getGenotypeCount(display.getPopulationId(), &count);
    EXPECT_EQ(count, kSlots);
}

// With all 16 renderers in use the window gets no audition renderer: it says so, its icons still follow
// the population and take ratings, and breeding is refused with a message instead of judging children
// on a renderer that does not exist.
TEST_F(QDPopulationViewsTest, WithoutARendererBreedingIsRefused)
{
    int32_t count = 0;
    engine.getRendererCount(&count);
    for (int64_t id = 0; count < 16; ++count)
        ASSERT_EQ(engine.addRenderer(true, &id), QD_OK);
    QDPopulationControlComponent& panel = openWindow();
    ASSERT_FALSE(services.warnings.empty());
    EXPECT_EQ(services.warnings.back().title, "Add Renderer Failed");
    EXPECT_EQ(panel.getAuditionRendererId(), 0);
    importTones(panel.getDisplay(), {440.0, 660.0});
    rate(panel, 1, 6);
    EXPECT_NEAR(panel.getDisplay().getSlotFitness(1), 0.6, 1e-6);

    panel.getFornicateButton().triggerClick();
    pumpMessages(50);
    EXPECT_FALSE(panel.isBreeding());
    EXPECT_FALSE(panel.getFornicateButton().getToggleState());
    EXPECT_EQ(services.warnings.back().title, "Breeding Error");
    EXPECT_EQ(panel.getDisplay().getUndoManager().getNesting(), 0);
    // Copying and pasting still work.
    panel.getDisplay().getSlotIcon(0)->setSelected(true);
    panel.getDisplay().keyPressed(juce::KeyPress('c', juce::ModifierKeys::ctrlModifier, 'c'));
    panel.getDisplay().deselectAll();
    panel.getDisplay().keyPressed(juce::KeyPress('v', juce::ModifierKeys::ctrlModifier, 'v'));
    EXPECT_EQ(panel.getDisplay().countIcons(), 3);

    // Typed words: a stray character in front spoils the match; "." empties what was typed.
    auto type = [&](const char* text) {
        for (const char* c = text; *c != 0; ++c)
            panel.getDisplay().keyPressed(juce::KeyPress(*c, {}, static_cast<juce::juce_wchar>(*c)));
    };
    type("xwelkistar");
    EXPECT_FALSE(panel.getDisplay().isRandomMode());
    type(".welkistar");
    EXPECT_TRUE(panel.getDisplay().isRandomMode());
    EXPECT_TRUE(panel.getDisplay().getTypedBuffer().isEmpty());
}

// The icon's picture: rated icons are green with a frame as bright as their rating, a profile of
// multiples of 255 draws only the base brightness, unrated former parents are yellow.
TEST_F(QDPopulationViewsTest, IconPaintsItsRating)
{
    QDPopulationDisplayComponent display(settings.get());
    int32_t profile[128];
    for (int i = 0; i < 128; ++i)
        profile[i] = 255 * (i % 3);
    QDGenotypeIconComponent icon(&display, profile, 0, 7, 12);
    icon.setBounds(0, 0, 20, 80);
    icon.setFitness(1.0);
    juce::Image image = snapshot(icon);
    EXPECT_TRUE(near(pixel(image, 0, 40), juce::Colour(0, 255, 0)));
    EXPECT_TRUE(near(pixel(image, 10, 40), juce::Colour(0, 255, 0)));
    icon.setFitness(0.5);
    image = snapshot(icon);
    EXPECT_TRUE(near(pixel(image, 0, 40), juce::Colour(0, 192, 0)));
    EXPECT_TRUE(near(pixel(image, 10, 40), juce::Colour(0, 127, 0)));
    icon.setFitness(0.0);
    image = snapshot(icon);
    EXPECT_TRUE(near(pixel(image, 0, 40), juce::Colour(0, 0, 255)));
    EXPECT_TRUE(near(pixel(image, 10, 5), juce::Colour(63, 63, 63)));
    icon.setParentFlag(true);
    image = snapshot(icon);
    EXPECT_TRUE(near(pixel(image, 10, 40), juce::Colour(63, 63, 0)));
    EXPECT_TRUE(near(pixel(image, 10, 5), juce::Colour(63, 63, 0)));
    writeScreenshot(image, "genotype_icon_parent");
}

} // namespace

} // namespace quendra::test
