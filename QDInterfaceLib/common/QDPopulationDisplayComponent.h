// QDPopulationDisplayComponent: the working area of a population window, a grid of up to 150 genotype
// icons that mirrors one population of the evolution engine. The user listens to genotypes (their patch
// goes into the display's own audition renderer), rates them with the arrow keys, selects, copies,
// deletes, drags, imports and exports them, and starts and stops breeding runs. Every edit is one
// transaction of the display's undo history (the memos address grid slots, not genotype ids).
//
// Threads. Everything runs on the message thread except the two engine callbacks (population changed,
// offspring bred), which the population's breeding thread calls during a run: they only count the
// messages they post (at most 10 undelivered; further ones are dropped and the next delivered one
// resynchronises everything) and store the newest offspring under the display lock. A callback guard
// keeps them from touching a display that is being destroyed.
//
// Breeding. The offspring test renders each child offline on the audition renderer (the display owns the
// analysis record the test reads); for the length of a run the renderer is out of the mix, so children
// are judged but never heard, and it is put back when the run ends. Without an audition renderer
// breeding is refused.
#pragma once

#include "QDPatchAnalysis.h"
#include "QDPopDocChangeFitnessMemo.h"
#include "QDPopulationFile.h"
#include "QDSmartPtr.h"
#include "QDTimer.h"
#include "QDTransactionManager.h"

#include "QDGenotypeInfoBubble.h"
#include "QDImageButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

namespace quendra {

class QDAppPersistentProps;
class QDEvolutionEngine;
class QDGenotypeIconComponent;
class QDRenderEngine;

class QDPopulationDisplayComponent : public juce::Component,
                                     public juce::DragAndDropTarget,
                                     public juce::DragAndDropContainer,
                                     public juce::FileDragAndDropTarget,
                                     public juce::Button::Listener {
public:
    static constexpr int32_t kSlotCount = 150;
    static constexpr int32_t kUndoDepth = 10;
    static constexpr int32_t kMaxPendingMessages = 10;
    static constexpr int32_t kGlideSteps = 150;
    static constexpr int kAnimationMilliseconds = 10;
    static constexpr int kDragDistance = 16;
    static constexpr const char* kGenotypeDragDescription = "genoPopSelection";
    static constexpr const char* kPatchDragDescription = "qd_renderer_patch";

    explicit QDPopulationDisplayComponent(QDAppPersistentProps* settings);
    ~QDPopulationDisplayComponent() override;

    // Binds the population and adds the audition renderer (not part of presets).
    void attachPopulation(QDRenderEngine* renderEngine, QDEvolutionEngine* evolutionEngine, int64_t populationId);

    // Breeding.
    bool startBreeding();
    void stopBreeding();
    // Also tells the user what to change when the run gave up on children that all failed.
    void finishBreeding();
    void removeUnfit();

    // Audition.
    void auditionGenotype(QDGenotypeIconComponent* icon);
    void togglePlayback();
    QDGenotypeIconComponent* getAuditionIcon() const { return auditionIcon_; }
    // The rating keys: +1 raises, -1 lowers the auditioned genotype's rating by 0.1.
    void changeAuditionFitness(int direction);

    // Slot operations of the undo memos.
    void setSlotGenotype(int32_t slot, const uint8_t* bytes, int32_t size);
    void removeSlotGenotype(int32_t slot) { setSlotGenotype(slot, nullptr, 0); }
    std::vector<uint8_t> getSlotGenotypeBytes(int32_t slot) const;
    double getSlotFitness(int32_t slot) const;
    void setSlotFitness(int32_t slot, double fitness);
    void setSlotParentFlag(int32_t slot, bool flag);
    bool getSlotParentFlag(int32_t slot) const;
    QDGenotypeIconComponent* getSlotIcon(int32_t slot) const;
    juce::Rectangle<int> getSlotBounds(int32_t slot) const;

    // Icon events.
    void iconEntered(const juce::MouseEvent& event, QDGenotypeIconComponent* icon);
    void iconExited(const juce::MouseEvent& event, bool flag);
    void iconClicked(QDGenotypeIconComponent* icon, const juce::MouseEvent& event);
    void deleteIconGenotype(QDGenotypeIconComponent* icon);
    void hideInfoBubble();
    QDGenotypeInfoBubble& getInfoBubble() { return infoBubble_; }

    // Clipboard, drag and drop, import and export.
    void deleteSelected();
    void copySelection();
    void cutSelection();
    void paste();
    QDSmartPtr<QDRiffPacker> createClipboardRiff() const;
    juce::Image createDragImage();
    void chooseAndImportPatchFiles();
    void importPatchFiles(const juce::StringArray& files);
    void saveSelectionAsPatches();

    // Document.
    void undo();
    void redo();
    bool isClean() const;
    QDTransactionManager& getUndoManager() { return *undoManager_; }
    // The file contents of the population (breeding is stopped first); false when the engine has no
    // population data. Does not mark the document saved: `markSaved` does once the file is written.
    bool createPopulationContents(QDPopulationFile::Contents& contents);
    void markSaved();

    // Accessors.
    bool isBreeding() const { return breeding_; }
    int64_t getPopulationId() const { return populationId_; }
    int64_t getAuditionRendererId() const { return auditionRendererId_; }
    void setBreedingThrottle(int32_t level);
    void setRandomMode(bool on) { randomMode_ = on; }
    bool isRandomMode() const { return randomMode_; }
    int32_t getBreedingMode() const { return breedingMode_; }
    bool hasSelection() const;
    void deselectAll();
    int32_t findIconByGenotypeId(int64_t genotypeId) const;
    int32_t countIcons() const;
    int32_t getCursor() const { return cursor_; }
    bool isRemoveUnfitPending() const { return pendingRemoveUnfit_; }
    const juce::String& getTypedBuffer() const { return typedBuffer_; }
    juce::Label& getUnfitLabel() { return unfitLabel_; }
    juce::Label& getDuplicatesLabel() { return duplicatesLabel_; }
    juce::Button& getPlayButton() { return playButton_; }
    int getRowPitch() const { return rowPitch_; }
    int getColumnPitch() const { return columnPitch_; }

    // Brings the icons in step with the engine's population (by genotype id).
    void syncIconsWithPopulation();
    void layoutIcons(bool recompute);

    // Component.
    void mouseDown(const juce::MouseEvent& event) override;
    void mouseDrag(const juce::MouseEvent& event) override;
    void mouseUp(const juce::MouseEvent& event) override;
    void userTriedToCloseWindow() override {}
    void lookAndFeelChanged() override;
    void paint(juce::Graphics& g) override;
    void paintOverChildren(juce::Graphics& g) override;
    bool keyPressed(const juce::KeyPress& key) override;
    void resized() override;
    void handleCommandMessage(int commandId) override;

    bool isInterestedInDragSource(const SourceDetails& details) override;
    void itemDropped(const SourceDetails& details) override;
    bool isInterestedInFileDrag(const juce::StringArray& files) override;
    void filesDropped(const juce::StringArray& files, int x, int y) override;
    void buttonClicked(juce::Button* button) override;

    // Engine callbacks (breeding thread during a run).
    static void populationChangedCallback(void* user, int64_t populationId, uint64_t, uint64_t);
    static void offspringCallback(void* user, int64_t populationId, uint64_t parentA, uint64_t parentB, uint64_t child);

private:
    void tellWhyBreedingGaveUp();
    static int stepParentMoves(void* user);

    QDGenotypeIconComponent* makeIcon(int64_t genotypeId);
    void placeIcon(int32_t slot, QDGenotypeIconComponent* icon);
    void discardIcon(int32_t slot);
    int32_t findIconSlot(const QDGenotypeIconComponent* icon) const;
    int32_t firstEmptySlot(int32_t from = 0) const;
    std::vector<uint8_t> genotypeBytes(int64_t genotypeId) const;
    double genotypeFitness(int64_t genotypeId) const;
    void moveIconToSlot(QDGenotypeIconComponent* icon, int32_t target, int steps);
    void closePendingFitness();
    void postToParent(int commandId);
    void addGenotypesFromClipboard(const QDSmartPtr<QDRiffPacker>& tree, bool keepParentFlags);
    void setAuditionRendererOffline(bool offline);
    bool refuseWhileBreeding(const char* message);
    bool enterCallback();
    void leaveCallback();

    QDAppPersistentProps* settings_;
    QDRenderEngine* renderEngine_ = nullptr;
    QDEvolutionEngine* evolution_ = nullptr;
    int64_t populationId_ = 0;
    int64_t auditionRendererId_ = 0;
    QDPatchAnalysisTarget analysisTarget_;

    std::vector<QDGenotypeIconComponent*> slots_;
    std::vector<juce::Rectangle<int>> slotBounds_;
    int32_t populationCount_ = 0;
    int rowPitch_ = 90;
    int columnPitch_ = 30;
    bool breeding_ = false;
    bool randomMode_ = false;
    int32_t breedingMode_ = 1;
    bool syncEnabled_ = true;
    bool pendingRemoveUnfit_ = false;
    bool playbackStopped_ = false;
    QDGenotypeIconComponent* auditionIcon_ = nullptr;
    int32_t cursor_ = -1;
    QDSmartPtr<QDPopDocChangeFitnessMemo> pendingFitnessMemo_;
    juce::String typedBuffer_;
    bool lassoActive_ = false;
    juce::Point<int> lassoStart_;
    juce::Rectangle<int> lasso_;
    juce::Rectangle<int> previousLasso_;
    bool dragArmed_ = false;
    juce::Point<double> dragStart_;

    // Breeding thread and message thread.
    std::atomic<int32_t> pendingMessages_{0};
    std::atomic<int32_t> callbackGuard_{1};
    std::mutex offspringLock_;
    uint64_t lastOffspring_[3] = {0, 0, 0}; // parent A, parent B, child; guarded by offspringLock_

    int animationSteps_ = 0;
    QDSmartPtr<QDTransactionManager> undoManager_;
    QDTimer animationTimer_;
    QDGenotypeInfoBubble infoBubble_;
    QDImageButton playButton_;
    juce::Label unfitLabel_;
    juce::Label duplicatesLabel_;
};

} // namespace quendra
