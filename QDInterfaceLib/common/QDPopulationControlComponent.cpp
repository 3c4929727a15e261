/*
 * Drives one population window: a display of genotypes above a strip of buttons and sliders, with
 * the population's file behind it. setPopulation connects the panel to an engine and has to come
 * before breeding or loading; after that, slider changes go straight to the engine and breeding
 * goes through the display. A run starts in buttonClicked and ends in breedingFinishedCallback,
 * which clears breeding_ and posts a command, so that the interface is brought up to date in
 * handleCommandMessage. Saving, loading and closing share currentFile_ and the display's clean
 * mark, and updateTitle shows both in the parent's name.
 */
#include "QDPopulationControlComponent.h"

#include "QDAppPersistentProps.h"
#include "QDCommandIds.h"
#include "QDEvolutionEngine.h"
#include "QDException.h"
#include "QDInterfaceLibGlobals.h"
#include "QDLookAndFeel.h"
#include "QDPlatformServices.h"
#include "QDPopulationFile.h"
#include "QDSafeFileWriter.h"

#include <thread>

namespace quendra {

namespace {

// Height in pixels of the control strip. The bottom offsets in resized have to stay within it, or
// the controls would lie over the display.
constexpr int kStripHeight = 75;
const char* const kCorruptFile = "Error:  Invalid or corrupt population file.";

} // namespace

QDPopulationControlComponent::QDPopulationControlComponent(QDAppPersistentProps* settings)
    : settings_(settings),
      display_(settings),
      fornicate_("FORNICATE"),
      kill_("KILL"),
      save_("SAVE"),
      menu_("MENU"),
      help_("HELP"),
      populationSize_("S-POPSIZE"),
      mutation_("S-MUTATION"),
      crossover_("S-CROSSOVER"),
      geneCount_("S-GENECOUNT")
{
    setName("Evolver");
    setOpaque(true);
    addAndMakeVisible(display_);
    const std::pair<QDImageButton*, const char*> buttons[] = {{&fornicate_, "Fornicate"},
                                                              {&kill_, "Kill unfit genotypes"},
                                                              {&save_, "Save Population to File"},
                                                              {&menu_, "Population Options Menu"},
                                                              {&help_, "Context Help"}};
    for (const auto& [button, tooltip] : buttons) {
        button->setTooltip(tooltip);
        button->addListener(this);
        addAndMakeVisible(*button);
    }
    // Without settings the help button stays hidden; toggleContextHelp repeats this test when the
    // setting changes.
    help_.setVisible(settings_ != nullptr && settings_->getBool("show_help_buttons"));
    const std::pair<juce::Label*, const char*> labels[] = {{&populationSizeLabel_, "Population Size"},
                                                           {&mutationLabel_, "Mutation Factor"},
                                                           {&crossoverLabel_, "Crossover Factor"},
                                                           {&geneCountLabel_, "Gene Count"}};
    for (const auto& [label, caption] : labels) {
        label->setText(caption, juce::dontSendNotification);
        label->setFont(juce::Font(11.0f));
        addAndMakeVisible(*label);
    }
    // Each range is set before its value, because a slider clamps a value to the range in force at
    // that moment.
    populationSize_.setRange(5.0, 150.0, 1.0);
    populationSize_.setValue(50.0, juce::dontSendNotification);
    populationSize_.setTextBoxStyle(juce::Slider::TextBoxRight, false, 30, 15);
    mutation_.setRange(0.0, 0.25, static_cast<double>(1e-7f));
    // A skew below 1 gives the small factors most of the travel: the middle of the slider stands
    // for 0.25 * 0.5^5, about 0.0078, instead of 0.125.
    mutation_.setSkewFactor(0.2);
    mutation_.setValue(0.0, juce::dontSendNotification);
    mutation_.setTextBoxStyle(juce::Slider::TextBoxRight, false, 55, 18);
    crossover_.setRange(0.0, 1.0, static_cast<double>(0.01f));
    crossover_.setValue(0.0, juce::dontSendNotification);
    crossover_.setTextBoxStyle(juce::Slider::TextBoxRight, false, 30, 18);
    geneCount_.setRange(5.0, 100.0, 1.0);
    geneCount_.setValue(10.0, juce::dontSendNotification);
    geneCount_.setTextBoxStyle(juce::Slider::TextBoxRight, false, 30, 18);
    for (QDSlider* slider : {&populationSize_, &mutation_, &crossover_, &geneCount_}) {
        slider->setSliderStyle(juce::Slider::LinearHorizontal);
        slider->addListener(this);
        addAndMakeVisible(*slider);
    }
    // Gives the buttons their first images and the labels their first text colour.
    lookAndFeelChanged();
}

QDPopulationControlComponent::~QDPopulationControlComponent()
{
    // The population ends with its window; deleting it joins a breeding thread, after which no
    // breeding-finished call can come.
    if (evolution_ != nullptr)
        evolution_->deletePopulation(populationId_);
    // Gives up the panel's own share of the count, so a callback entering from now on leaves the
    // panel alone. The loop then waits for callbacks already inside, which still use this object.
    callbackGuard_.fetch_sub(1);
    while (callbackGuard_.load() > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(4));
}

void QDPopulationControlComponent::setPopulation(QDRenderEngine* renderEngine, QDEvolutionEngine* evolutionEngine,
                                                 int64_t populationId)
{
    renderEngine_ = renderEngine;
    evolution_ = evolutionEngine;
    populationId_ = populationId;
    // The engine is handed a bare pointer to this panel, so the registration must not outlive it;
    // the destructor sees to that by deleting the population first.
    evolution_->addBreedingFinishedListener(populationId_, &QDPopulationControlComponent::breedingFinishedCallback,
                                            this);
    display_.attachPopulation(renderEngine, evolutionEngine, populationId);
    // The sliders' start values go to the engine (a value equal to the slider's sends nothing).
    evolution_->setTargetPopulationSize(populationId_, static_cast<int32_t>(populationSize_.getValue()));
    evolution_->setGeneCount(populationId_, static_cast<int32_t>(geneCount_.getValue()));
}

void QDPopulationControlComponent::setCloseCallback(CloseCallback callback, void* user)
{
    closeCallback_ = callback;
    closeUser_ = user;
}

// Can be called from the breeding thread, so it touches no component itself: it only changes
// atomics and posts a command, which is handled on the message thread.
void QDPopulationControlComponent::breedingFinishedCallback(void* user, int64_t, uint64_t, uint64_t)
{
    auto* panel = static_cast<QDPopulationControlComponent*>(user);
    // While the panel holds its own share, the first callback raises the count from 1 to 2 and
    // goes on. Once the destructor has given that share up, the count goes from 0 to 1 and the
    // callback does nothing but step back out.
    if (panel->callbackGuard_.fetch_add(1) + 1 > 1) {
        // Cleared before the command is posted, so that updateButtonStates finds the panel idle
        // when the command is handled.
        panel->breeding_.store(false);
        panel->postCommandMessage(QDCommandIds::breedingFinished);
    }
    panel->callbackGuard_.fetch_sub(1);
}

// Locks what must not be used during a run. The breeding button is left out on purpose, since the
// same button stops the run.
void QDPopulationControlComponent::updateButtonStates()
{
    const bool idle = !breeding_.load();
    save_.setEnabled(idle);
    kill_.setEnabled(idle);
    populationSize_.setEnabled(idle);
}

void QDPopulationControlComponent::buttonClicked(juce::Button* button)
{
    if (button == &fornicate_) {
        // Stopping is only a request: breeding_ stays true, and the save and kill buttons stay
        // locked, until the finished callback has come.
        if (breeding_.load()) {
            display_.stopBreeding();
            fornicate_.setTooltip("Fornicate");
        } else if (display_.startBreeding()) {
            breeding_.store(true);
            fornicate_.setTooltip("Stop Fornication");
        } else {
            // No run began, so the button must not be left looking switched on.
            fornicate_.setToggleState(false, juce::dontSendNotification);
        }
    } else if (button == &kill_) {
        display_.removeUnfit();
    } else if (button == &save_) {
        savePopulation();
    } else if (button == &menu_) {
        // The menu offers saving too, so it has to be locked during a run just like the save
        // button.
        const bool idle = !breeding_.load();
        juce::PopupMenu menu;
        menu.addItem(1, "save as...", idle);
        menu.addItem(2, "stop playback", idle);
        const int chosen = QDPlatformServices::get().showMenu(menu);
        if (chosen == 1)
            savePopulationAs();
        else if (chosen == 2)
            display_.auditionGenotype(nullptr);
    } else if (button == &help_) {
        QDInterfaceLibGlobals::getInstance()->showHelpPage("QDPopulationControlComponent");
    }
    updateButtonStates();
    repaint();
}

void QDPopulationControlComponent::sliderValueChanged(juce::Slider* slider)
{
    // Before setPopulation there is no engine to tell; setPopulation sends the population size and
    // gene count itself.
    if (evolution_ == nullptr)
        return;
    // The size and gene count sliders move in steps of 1 from a whole number, so the cast to an
    // integer loses nothing.
    if (slider == &populationSize_)
        evolution_->setTargetPopulationSize(populationId_, static_cast<int32_t>(slider->getValue()));
    else if (slider == &mutation_)
        evolution_->setMutationFactor(populationId_, slider->getValue());
    else if (slider == &crossover_)
        evolution_->setCrossoverFactor(populationId_, slider->getValue());
    else if (slider == &geneCount_)
        evolution_->setGeneCount(populationId_, static_cast<int32_t>(slider->getValue()));
}

void QDPopulationControlComponent::handleCommandMessage(int commandId)
{
    switch (commandId) {
    case QDCommandIds::breedingFinished:
        fornicate_.setToggleState(false, juce::dontSendNotification);
        // The display completes the run here, on the message thread, and not in the callback.
        display_.finishBreeding();
        updateButtonStates();
        fornicate_.setTooltip("Fornicate");
        repaint();
        break;
    case QDCommandIds::repaintView:
        repaint();
        break;
    case QDCommandIds::populationInfoChanged:
        updateTitle();
        break;
    case QDCommandIds::toggleContextHelp:
        help_.setVisible(settings_ != nullptr && settings_->getBool("show_help_buttons"));
        display_.postCommandMessage(QDCommandIds::toggleContextHelp);
        break;
    case QDCommandIds::auditionRendererUnavailable:
        // Not handled by this panel but passed up under the same id; without a parent it is
        // dropped.
        if (juce::Component* parent = getParentComponent())
            parent->postCommandMessage(commandId);
        break;
    default:
        break;
    }
}

// Files.

bool QDPopulationControlComponent::writeFile(const juce::File& file)
{
    // Packs the population in memory first, so an empty one is reported before any file is
    // touched.
    QDPopulationFile::Contents contents;
    if (!display_.createPopulationContents(contents)) {
        QDPlatformServices::get().showWarning("Velmora", "Empty population.  Nothing to save.");
        return false;
    }
    const std::vector<uint8_t> bytes = QDPopulationFile::pack(contents);
    // The old file stays whole until the new one is completely on disk.
    QDSafeFileWriter writer(file.getFullPathName().toStdString(), ".saving");
    // The tests run from left to right and stop at the first failure, so nothing is written after
    // a failed open and nothing is committed after a failed write. Every failure ends in discard.
    if (bytes.empty() || !writer.open() || !writer.write(bytes.data(), bytes.size()) || !writer.commit()) {
        writer.discard();
        QDPlatformServices::get().showWarning("Velmora",
                                              "Could not write the population file " + file.getFullPathName());
        return false;
    }
    // Only a committed file makes the document clean; after a failure the title keeps its
    // asterisk.
    display_.markSaved();
    updateTitle();
    return true;
}

bool QDPopulationControlComponent::savePopulation()
{
    // A population that has never been saved or loaded has no file yet, so the user is asked for
    // one.
    if (currentFile_ == juce::File())
        return savePopulationAs();
    return writeFile(currentFile_);
}

bool QDPopulationControlComponent::savePopulationAs()
{
    juce::File initial;
    if (settings_ != nullptr && settings_->getString("default_population_file_path").isNotEmpty())
        initial = juce::File(settings_->getString("default_population_file_path"));
    juce::File chosen =
        QDPlatformServices::get().chooseFileToSave("Choose a destination file for population", initial, "*.qd_pln");
    if (chosen == juce::File())
        return false;
    // A new name typed without an extension gets ".qd_pln"; an existing file or a name with an
    // extension is kept as it stands (and replaced whole by the write).
    if (!chosen.exists() && chosen.getFileExtension().isEmpty())
        chosen = chosen.withFileExtension(".qd_pln");
    // The folder is remembered even when the write below fails, so the next chooser opens where
    // the user last looked.
    if (settings_ != nullptr)
        settings_->setString("default_population_file_path", chosen.getParentDirectory().getFullPathName());
    // The chosen file becomes the document's file only once it is written: a failed save keeps the
    // old name and the old file.
    if (!writeFile(chosen))
        return false;
    currentFile_ = chosen;
    updateTitle();
    return true;
}

// Reads and unpacks the file, then hands the population to the engine. Each failure throws to the
// handler below, which shows the message and returns false; currentFile_ and the sliders are
// changed only after the engine has accepted the data.
bool QDPopulationControlComponent::loadPopulationFile(const juce::File& file)
{
    try {
        juce::MemoryBlock block;
        if (!file.loadFileAsData(block))
            throw QDException(9, kCorruptFile);
        QDPopulationFile::Contents contents;
        if (!QDPopulationFile::read(static_cast<const uint8_t*>(block.getData()), static_cast<int64_t>(block.getSize()),
                                    contents))
            throw QDException(9, kCorruptFile);
        const QDResult loaded = evolution_ == nullptr
            ? QD_FAILED
            : evolution_->loadPopulationFromBuffer(populationId_, contents.population.data(),
                                                   static_cast<int32_t>(contents.population.size()));
        // Tested before the general failure, which would otherwise report a wrong version as a
        // corrupt file.
        if (loaded == QD_BAD_VERSION)
            throw QDException(9, "Error:  Population file is incompatible version.");
        if (loaded != QD_OK)
            throw QDException(9, kCorruptFile);
        if (contents.hasParameters) {
            // Setting the sliders is also what informs the engine: the notifications reach
            // sliderValueChanged later, from the message loop. The sliders clamp what the file
            // holds, so a stored size of 200 becomes 150.
            populationSize_.setValue(contents.parameters.targetPopulationSize, juce::sendNotificationAsync);
            mutation_.setValue(contents.parameters.mutationFactor, juce::sendNotificationAsync);
            geneCount_.setValue(contents.parameters.geneCount, juce::sendNotificationAsync);
        }
        currentFile_ = file;
        display_.syncIconsWithPopulation();
        display_.markSaved();
        updateTitle();
        return true;
    }
    catch (const QDException& error) {
        QDPlatformServices::get().showWarning("Load Result", error.getMessage()->getText());
        updateTitle();
        return false;
    }
}

// Shows the file name, or "unnamed", with an asterisk for unsaved changes, such as "a.qd_pln*".
// The name is set on the parent, so without one there is nothing to do.
void QDPopulationControlComponent::updateTitle()
{
    juce::Component* parent = getParentComponent();
    if (parent == nullptr)
        return;
    juce::String title = currentFile_ == juce::File() ? juce::String("unnamed") : currentFile_.getFileName();
    if (!display_.isClean())
        title += "*";
    parent->setName(title);
    parent->repaint();
}

// Returns true when the window may close. A clean display passes at once; otherwise a running
// breeding is ended first, so that a save sees a population that no longer changes.
bool QDPopulationControlComponent::confirmClose(bool cancellable)
{
    if (display_.isClean())
        return true;
    toFront(false);
    display_.stopBreeding();
    // Blocks the calling thread until the callback, coming from the breeding thread, clears the
    // flag.
    while (breeding_.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The posted breedingFinished command cannot be handled while the message thread is held here,
    // so the run is completed directly.
    if (display_.isBreeding())
        display_.finishBreeding();
    // The position of each label is the number tested below: 0 saves, 1 saves under a new name, 2
    // discards, and 3 exists only when the close can be cancelled.
    juce::StringArray buttons{"Save", "Save as...", "Discard"};
    if (cancellable)
        buttons.add("Cancel");
    // Until the user saves, discards or cancels; a failed or cancelled save asks again.
    for (;;) {
        const int choice = QDPlatformServices::get().askChoice("Unsaved poulation data",
                                                               "Do you wish to save your unfinished work?", buttons);
        // When the save fails, 0 matches none of the later tests either, so the loop puts the
        // question again.
        if (choice == 0 && savePopulation())
            return true;
        if (choice == 1 && savePopulationAs())
            return true;
        if (choice == 2)
            return true;
        // Cancel, or a box dismissed otherwise; a close that cannot be refused goes on without a save.
        if (choice == 3 || choice < 0)
            return !cancellable;
    }
}

void QDPopulationControlComponent::userTriedToCloseWindow()
{
    // The owner is called last, and nothing of the panel is used after it returns.
    if (confirmClose() && closeCallback_ != nullptr)
        closeCallback_(closeUser_, this);
}

// Layout and painting.

void QDPopulationControlComponent::resized()
{
    // Controls are placed from the right and bottom edges, so they keep their places as the window
    // grows and the display takes the rest. At a height of 400 the display gets 325; below 75 it
    // gets 0 rather than a negative height.
    const int w = getWidth();
    const int h = getHeight();
    display_.setBounds(0, 0, w, std::max(0, h - kStripHeight));
    fornicate_.setBounds(w - 87, h - 62, 50, 50);
    kill_.setBounds(w - 37, h - 71, 34, 33);
    save_.setBounds(w - 37, h - 39, 33, 35);
    menu_.setBounds(w - 48, h - 19, 18, 18);
    help_.setBounds(w - 48, h - 73, 18, 18);
    populationSizeLabel_.setBounds(w - 290, h - 25, 100, 15);
    populationSize_.setBounds(w - 210, h - 25, 100, 15);
    mutationLabel_.setBounds(w - 290, h - 45, 100, 15);
    mutation_.setBounds(w - 210, h - 45, 100, 15);
    geneCountLabel_.setBounds(w - 290, h - 65, 100, 15);
    geneCount_.setBounds(w - 210, h - 65, 100, 15);
}

void QDPopulationControlComponent::parentHierarchyChanged()
{
    // The limits belong to the window, which can be reached only once the panel sits inside one,
    // so they are set here and not in the constructor.
    if (auto* window = findParentComponentOfClass<juce::ResizableWindow>())
        window->setResizeLimits(kMinimumWidth, kMinimumHeight, 8192, 8192);
}

void QDPopulationControlComponent::paint(juce::Graphics& g)
{
    const int w = getWidth();
    const int h = getHeight();
    g.fillAll(juce::Colour(0xFF000000u));
    g.setColour(findColour(QDLookAndFeel::panelBackgroundUpperColorId, true));
    g.fillRoundedRectangle(juce::Rectangle<int>(1, h - kStripHeight, w - 2, kStripHeight - 1).toFloat(), 3.0f);
    g.setColour(juce::Colour(0xFF000000u));
    // Black boxes behind the captions; they follow the label bounds, so moving a label in resized
    // moves its box too.
    for (const juce::Label* label : {&populationSizeLabel_, &mutationLabel_, &geneCountLabel_})
        g.fillRect(label->getBounds());
    g.setColour(findColour(QDLookAndFeel::highlightEdgeColorId, true));
    // A rectangle of height 0 leaves just a horizontal line along the top of the strip.
    g.drawRoundedRectangle(juce::Rectangle<int>(1, h - 74, w - 2, 0).toFloat(), 10.0f, 2.0f);
    g.setFont(14.0f);
}

// Tints the button images with the current colours, so it has to run again whenever the look
// changes. Each tint starts from the source image, so repeated changes do not add up.
void QDPopulationControlComponent::lookAndFeelChanged()
{
    const juce::Colour button = findColour(QDLookAndFeel::buttonColorId, true);
    const juce::Colour accent = findColour(QDLookAndFeel::buttonAccentColorId, true);
    const std::pair<QDImageButton*, int> images[] = {
        {&fornicate_, 13}, {&kill_, 14}, {&save_, 15}, {&menu_, 12}, {&help_, 22}};
    for (const auto& [target, index] : images) {
        const juce::Image source = QDInterfaceLibGlobals::getInstance()->getImage(index);
        // An image that is not available leaves the button with the images it had.
        if (!source.isValid())
            continue;
        const juce::Image tinted = QDLookAndFeel::tintImage(source, button, accent);
        // The same picture serves all three states and differs only in opacity: 1.0 at rest, 0.8
        // under the mouse and 0.6 when pressed.
        target->setImages(false, true, true, tinted, 1.0f, {}, tinted, 0.8f, {}, tinted, 0.6f, {});
    }
    // The caption colour is derived from a mix of two background colours, 30 percent of it the
    // panel's, and then moved away from that mix so the text stands out.
    const juce::Colour text = findColour(QDLookAndFeel::patchEditorBackgroundColorId, true)
                                  .interpolatedWith(findColour(QDLookAndFeel::panelBackgroundUpperColorId, true), 0.3f)
                                  .contrasting(0.8f);
    for (juce::Label* label : {&populationSizeLabel_, &mutationLabel_, &geneCountLabel_})
        label->setColour(juce::Label::textColourId, text);
}

} // namespace quendra
