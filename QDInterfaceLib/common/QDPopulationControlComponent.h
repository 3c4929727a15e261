// QDPopulationControlComponent: the content of one population window. The population display fills
// the upper part; below it a control strip starts and stops breeding (FORNICATE), removes the unfit
// (KILL), saves (SAVE) and offers a menu, and its sliders set the population's breeding parameters. The
// panel owns the population's document file ".qd_pln" (QDPopulationFile), shows its name and an
// unsaved-changes star in the window title and asks before an unsaved population is closed.
//
// The window's owner gives the panel the engines (`setPopulation`) and a close callback: the close
// prompt calls it once the user chose to close (after saving, or discarding), never after Cancel.
#pragma once

#include "QDImageButton.h"
#include "QDPopulationDisplayComponent.h"
#include "QDSlider.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <cstdint>

namespace quendra {

class QDAppPersistentProps;
class QDEvolutionEngine;
class QDRenderEngine;

class QDPopulationControlComponent : public juce::Component,
                                     public juce::Button::Listener,
                                     public juce::Slider::Listener,
                                     public juce::ComboBox::Listener,
                                     public juce::DragAndDropContainer {
public:
    using CloseCallback = void (*)(void* user, QDPopulationControlComponent* panel);
    // The smallest window content that shows the control strip whole and a row of icons.
    static constexpr int kMinimumWidth = 400;
    static constexpr int kMinimumHeight = 200;

    explicit QDPopulationControlComponent(QDAppPersistentProps* settings);
    ~QDPopulationControlComponent() override;

    void setPopulation(QDRenderEngine* renderEngine, QDEvolutionEngine* evolutionEngine, int64_t populationId);
    // Called when the user chose to close the window (the owner deletes the panel and its window).
    void setCloseCallback(CloseCallback callback, void* user);

    // Reads a ".qd_pln" into the (fresh) population; a failure shows "Load Result" and answers false.
    bool loadPopulationFile(const juce::File& file);
    // Answer whether the file was written; a failed write keeps the old file and the unsaved state.
    bool savePopulation();
    bool savePopulationAs();
    void updateTitle();
    // The close prompt: true when the window may close (clean, saved or discarded), false for Cancel.
    // A close that cannot be refused (the program or a preset load closes every window) offers no
    // Cancel and answers true whatever is chosen.
    bool confirmClose(bool cancellable = true);

    bool isClean() const { return display_.isClean(); }
    bool isBreeding() const { return breeding_.load(); }
    void stopBreeding() { display_.stopBreeding(); }
    int64_t getAuditionRendererId() const { return display_.getAuditionRendererId(); }
    juce::File getPopulationFile() const { return currentFile_; }
    QDPopulationDisplayComponent& getDisplay() { return display_; }
    juce::Button& getFornicateButton() { return fornicate_; }
    juce::Button& getKillButton() { return kill_; }
    juce::Button& getSaveButton() { return save_; }
    juce::Button& getMenuButton() { return menu_; }
    juce::Button& getHelpButton() { return help_; }
    juce::Slider& getPopulationSizeSlider() { return populationSize_; }
    juce::Slider& getMutationSlider() { return mutation_; }
    juce::Slider& getCrossoverSlider() { return crossover_; }
    juce::Slider& getGeneCountSlider() { return geneCount_; }

    void mouseDown(const juce::MouseEvent&) override {}
    void mouseDrag(const juce::MouseEvent&) override {}
    void mouseUp(const juce::MouseEvent&) override {}
    void userTriedToCloseWindow() override;
    void lookAndFeelChanged() override;
    void paint(juce::Graphics& g) override;
    bool keyPressed(const juce::KeyPress&) override { return false; }
    void resized() override;
    void parentHierarchyChanged() override;
    void handleCommandMessage(int commandId) override;

    void buttonClicked(juce::Button* button) override;
    void sliderValueChanged(juce::Slider* slider) override;
    void comboBoxChanged(juce::ComboBox*) override {}

    // Breeding thread: the run has ended.
    static void breedingFinishedCallback(void* user, int64_t populationId, uint64_t, uint64_t);

private:
    bool writeFile(const juce::File& file);
    void updateButtonStates();

    QDAppPersistentProps* settings_;
    QDPopulationDisplayComponent display_;
    QDRenderEngine* renderEngine_ = nullptr;
    QDEvolutionEngine* evolution_ = nullptr;
    int64_t populationId_ = 0;
    juce::File currentFile_;
    // Set by the message thread when a run starts, cleared by the breeding thread when it ends.
    std::atomic<bool> breeding_{false};
    std::atomic<int32_t> callbackGuard_{1};
    CloseCallback closeCallback_ = nullptr;
    void* closeUser_ = nullptr;

    QDImageButton fornicate_;
    QDImageButton kill_;
    QDImageButton save_;
    QDImageButton menu_;
    QDImageButton help_;
    juce::Label populationSizeLabel_;
    juce::Label mutationLabel_;
    juce::Label crossoverLabel_;
    juce::Label geneCountLabel_;
    QDSlider populationSize_;
    QDSlider mutation_;
    QDSlider crossover_;
    QDSlider geneCount_;
};

} // namespace quendra
