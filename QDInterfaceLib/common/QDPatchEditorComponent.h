// The patch view made editable: selection, moving and panning by mouse, a rubber band, routes dragged
// from an output port to an input port, context menus, keyboard shortcuts and a computer-keyboard
// piano, the patch parameter sliders bound to the renderer's control values, signal meters on chosen
// ports, a metadata pane, and undo through its own transaction manager. Every change of the patch is
// one named undo step that ends in a commit with a short crossfade; the step keeps the packed patch
// snapshot ("RIFF" {"ver ", "mpat" {"data", "pcom", "meta"}}) from before and after the change.
//
// Transactions. At most one undo transaction is open at a time. Patch edits open and close theirs
// within one call; a drag of nodes keeps "drag items" open from its first move to the release, and a
// parameter panel gesture keeps "change node parameter" open from its first notification to its last.
// Every other edit, undo and redo first closes a transaction still open (it keeps what was changed so
// far), and the edit keys are ignored while a drag or a panel gesture is under way.
//
// Threads. Everything runs on the message thread except `controlValueCallback` (the engine's control
// poll: it queues the id under the editor lock and posts `controlValuesChanged`) and
// `portMeterCallback` (the audio thread: it only pushes a level into its meter). The callback gate is
// an atomic counter that is 1 while the editor is bound; both the control callback and
// `handleCommandMessage` act only when their own increment lifts it above 1, and unbinding lowers it
// and waits in 4 ms steps until no callback is inside. Port meters are taken off the engine's
// operators (under the engine lock) whenever they are hidden, so the audio thread never calls a meter
// that is gone. The view's lock guards the accessor and the items; the editor lock guards only the
// changed-control queue and is never taken while the view's lock is held.
#pragma once

#include "QDFadingTextAlert.h"
#include "QDImageButton.h"
#include "QDList.h"
#include "QDLocker.h"
#include "QDMap.h"
#include "QDMetadataComponent.h"
#include "QDPatchDisplayComponent.h"
#include "QDPatchRiffSource.h"
#include "QDSignalMeterComponent.h"
#include "QDSlider.h"
#include "QDSmartPtr.h"
#include "QDTransactionManager.h"
#include "QDVector.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <cstdint>
#include <set>

namespace quendra {

class QDAppPersistentProps;
class QDPatchEditChangeLayoutMemo;
class QDPatchEditChangeNodeParamMemo;
class QDPatchEditChangePatchMemo;

class QDPatchEditorComponent : public QDPatchDisplayComponent,
                               public juce::DragAndDropTarget,
                               public juce::TextEditor::Listener,
                               public juce::ComboBox::Listener,
                               public juce::Slider::Listener,
                               public QDPatchRiffSource {
public:
    static constexpr int32_t kUndoDepth = 10;
    static constexpr double kCommitCrossfadeSeconds = 0.1;
    static constexpr int kLockMessageMs = 2000;
    static constexpr int kUnmappedId = 0xFFFF;
    static constexpr int kInitialOctave = 5;
    static constexpr int kMaxOctave = 8;
    static constexpr int kMeterIntervalMs = 200;
    static constexpr int kInfoClosedImage = 35;
    static constexpr int kInfoOpenImage = 36;
    static constexpr int kHelpImage = 22;
    static constexpr int kPlayImage = 7;
    static constexpr int kStopImage = 8;
    static constexpr int kParametersImage = 54;
    static constexpr const char* kClipboardName = "copy patch";
    static constexpr const char* kClipboardDescription = "patch editor selection";
    static constexpr const char* kPaletteDescription = "rndr_palette_item";
    static constexpr const char* kLockMessage = "Patch is locked.  Edit features disabled.";

    // settings may be null; it is not owned.
    explicit QDPatchEditorComponent(QDAppPersistentProps* settings);
    ~QDPatchEditorComponent() override;

    // Binds to a renderer (engine and id non-zero) or unbinds (null engine or id 0). Binding again
    // first unbinds and removes the sliders of the earlier binding.
    void setRenderer(QDRenderEngine* engine, int64_t rendererId) override;
    bool isBound() const { return gate_.load(std::memory_order_acquire) > 0; }

    // Snapshots (new trees at every call; the caller owns them).
    QDSmartPtr<QDRiffPacker> createPatchRiff() override;
    // The snapshot tree packed with checksum: what undo keeps and `loadPatchSnapshot` reads.
    juce::MemoryBlock getPatchBlock();
    QDSmartPtr<QDRiffPacker> createMetaDataRiff() const;
    void setMetaDataRiff(const QDSmartPtr<QDRiffPacker>& chunk);
    // The selection tree "psel" of the listed nodes and the routes between them.
    QDSmartPtr<QDRiffPacker> createSelectionRiff();

    // Undo history.
    void clearUndoHistory();
    bool isUndoClean() const;
    void undo();
    void redo();
    QDTransactionManager& getUndoManager() { return *undoManager_; }

    // Selection and clipboard.
    void copySelection();
    void cutSelection();
    void pasteSelection(double x, double y, double z);
    void deleteSelection();
    void clearSelection();
    juce::Rectangle<int> selectAt(int x, int y, bool additive);
    juce::Rectangle<int> selectInBand(juce::Rectangle<int> band, bool additive);
    juce::Rectangle<int> updateRouteSelection(juce::Rectangle<int> area);
    bool isNodeSelected(int64_t operatorId) const;
    bool canCopySelection() const;
    juce::Rectangle<int> getSelectionScreenBounds() const;
    juce::Rectangle<int> getSelectedNodesBounds() const;

    // Edits, each one undo step.
    void addNode(int32_t typeIndex, double x, double y, double z);
    void addInput(const QDSmartPtr<QDNetEditUiNode>& node);
    void addRoute(int64_t sourceId, int32_t sourcePort, int64_t destinationId, int32_t destinationPort);
    void applyInputScale();
    void applyInputControlMap();
    void consolidateParameters();
    void unmapParameter(int32_t index);
    void setParameterText(int32_t index, const juce::String& name, const juce::String& description);
    void changeNodeParameter(bool continues, int64_t operatorId, int32_t index);
    // Sends a value (bytes as the kind lays them out) to the running patch; records nothing.
    void setNodeParameter(int64_t operatorId, int32_t index, const void* bytes, int32_t size, int32_t kind);
    void autoArrange() override;
    void centrePatch();

    // Whether a drag of nodes or a parameter panel gesture holds a transaction open.
    bool isGestureOpen() const;

    // Overrides of the view.
    void rebuildFromLayout(const QDSmartPtr<QDRiffPacker>& layout) override;
    void setZoom(double zoom) override;
    void clearMetaData() override;
    void showParameterPanel(const QDPatchAccessorProxy* accessor, int32_t index) override;
    void loadPatchSnapshot(const void* bytes, int64_t size) override;
    int findParameterSliderAt(double x, double y) override;
    void handlePatchChanged() override;
    virtual void showInputScaleEditor(int x, int y, const QDSmartPtr<QDNetEditUiNode>& node, int32_t port);
    virtual void showInputControlMapEditor(int x, int y, const QDSmartPtr<QDNetEditUiNode>& node, int32_t port);

    void setPlayButtonVisible(bool visible);
    void layoutPortMeters();
    void hidePortMeters();
    void removeAllPortMeters();
    void refreshParameterSliders();
    void applyChangedControls();
    void drawParameterLabels();
    void refreshMetadataPane();
    void updatePlayButton();

    // The computer-keyboard piano.
    int getOctave() const { return octave_; }
    int getHeldNoteCount() const { return static_cast<int>(heldNotes_.size()); }
    void releaseHeldNotes();

    static void controlValueCallback(void* user, unsigned short controlId, uint64_t valueAddress, uint64_t unused);
    static void portMeterCallback(void* user, int64_t operatorId, uint64_t levelAddress, uint64_t unused);
    static void metadataPaneCallback(void* user);
    static void parameterPanelCallback(void* user, int32_t continues, int32_t index, int64_t operatorId, int64_t spare);

    // Children, for the owner and for tests.
    const QDVector<QDSlider*>& getParameterSliders() const { return sliders_; }
    QDSlider* findSliderForControl(unsigned short controlId) const;
    int getPortMetersInUse() const { return metersInUse_; }
    const QDVector<QDSignalMeterComponent*>& getPortMeters() const { return meters_; }
    QDMetadataComponent& getMetadataPane() { return metadataPane_; }
    juce::Viewport& getMetadataViewport() { return metadataViewport_; }
    juce::ImageButton& getInfoButton() { return infoButton_; }
    juce::ImageButton& getHelpButton() { return helpButton_; }
    juce::ImageButton& getParametersButton() { return parametersButton_; }
    QDImageButton& getPlayButton() { return playButton_; }
    juce::TextEditor& getScaleEditor() { return scaleEditor_; }
    juce::ComboBox& getControlMapBox() { return controlMapBox_; }
    QDFadingTextAlert& getLockAlert() { return lockAlert_; }

    void mouseDown(const juce::MouseEvent& event) override;
    void mouseDrag(const juce::MouseEvent& event) override;
    void mouseUp(const juce::MouseEvent& event) override;
    void mouseDoubleClick(const juce::MouseEvent& event) override;
    bool keyPressed(const juce::KeyPress& key) override;
    bool keyStateChanged(bool isKeyDown) override;
    void focusLost(FocusChangeType cause) override;
    void visibilityChanged() override;
    void lookAndFeelChanged() override;
    void paint(juce::Graphics& g) override;
    void resized() override;
    void handleCommandMessage(int commandId) override;
    void buttonClicked(juce::Button* button) override;
    bool isInterestedInDragSource(const SourceDetails& details) override;
    void itemDropped(const SourceDetails& details) override;
    void textEditorTextChanged(juce::TextEditor&) override {}
    void textEditorReturnKeyPressed(juce::TextEditor& editor) override;
    void textEditorEscapeKeyPressed(juce::TextEditor& editor) override;
    void textEditorFocusLost(juce::TextEditor& editor) override;
    void comboBoxChanged(juce::ComboBox* box) override;
    void sliderValueChanged(juce::Slider* slider) override;

private:
    struct RouteDrag {
        int64_t sourceId = 0;
        int32_t port = 0;
        int32_t kind = QDNetEditUiNode::kOutputPort;
        juce::Point<double> press;
        juce::Point<double> current;
    };

    // The steps shared by every edit of the patch. `beginPatchEdit` answers false (nothing opened)
    // when the editor is unbound.
    bool beginPatchStep(const char* name, bool engineOpening);
    void endPatchStep(bool repaintAfter);
    void cancelPatchStep();
    void openEditDirectly();
    // Closes a transaction that a drag or a panel gesture still holds open.
    void closeOpenTransaction();
    void finishLayoutStep();
    void finishParameterStep();
    bool refusesEdits();
    void showLockMessage();
    void removeSliders();
    void unregisterPortMeters();
    bool playPianoKey(const juce::KeyPress& key);
    void togglePlaying();
    int32_t readParameterValue(int64_t operatorId, int32_t index, int32_t kind, juce::MemoryBlock& value,
                               bool fromPanel);
    int32_t parameterKind(int64_t operatorId, int32_t index, int32_t& type);
    QD3Point pixelScale() const;
    juce::Rectangle<int> pixelBox(const QDNetEditUiObject& object) const;
    juce::Rectangle<int> widened(juce::Rectangle<int> area) const;
    void showParameterMenu(int sliderIndex, int x, int y);
    void showPortMeterMenu(const QDSmartPtr<QDNetEditUiNode>& node, int32_t kind, int32_t port);
    void showInputMenu(const QDSmartPtr<QDNetEditUiNode>& node, int32_t port, int x, int y);
    void showNodeMenu(const QDSmartPtr<QDNetEditUiNode>& node);
    void showMetersMenu();
    void showMainMenu(int x, int y);
    void showParameterInfoDialog(int32_t index, int x, int y);

    QDAppPersistentProps* settings_;
    QDList<unsigned short> changedControls_;
    QDLocker editorLock_;
    // 1 while bound; see the header's note on threads.
    std::atomic<int32_t> gate_{0};
    RouteDrag routeDrag_;
    juce::Rectangle<int> lineArea_;
    bool bandActive_ = false;
    juce::Rectangle<int> band_;
    juce::Rectangle<int> previousBand_;
    bool panning_ = false;
    bool moveArmed_ = false;
    juce::Rectangle<int> movedArea_;
    juce::Point<int> pressPoint_;
    juce::Point<double> lastMouse_;
    QDSmartPtr<QDTransactionManager> undoManager_;
    QDSmartPtr<QDPatchEditChangeLayoutMemo> pendingLayoutMemo_;
    QDSmartPtr<QDPatchEditChangePatchMemo> pendingPatchMemo_;
    QDSmartPtr<QDPatchEditChangeNodeParamMemo> pendingParameterMemo_;
    QDSmartPtr<QDNetEditUiNode> inputTarget_;
    int32_t inputTargetPort_ = -1;
    juce::TextEditor scaleEditor_;
    juce::ComboBox controlMapBox_;
    juce::ImageButton infoButton_{"SHOW PATCH INFO"};
    QDMetadataComponent metadataPane_;
    juce::Viewport metadataViewport_;
    juce::ImageButton helpButton_{"CONTEXT HELP"};
    juce::ImageButton parametersButton_{"Show parameters and controls"};
    QDImageButton playButton_{"PLAY"};
    QDVector<QDSlider*> sliders_;
    QDVector<int32_t> sliderParameters_; // the patch parameter index of each slider
    QDMap<unsigned short, juce::Component*> sliderMap_;
    QDVector<unsigned short> listenedControls_;
    juce::Image labelImage_;
    juce::Rectangle<int> labelArea_;
    QDFadingTextAlert lockAlert_;
    QDVector<QDSignalMeterComponent*> meters_;
    int metersInUse_ = 0;
    bool metersRegistered_ = false;
    int octave_ = kInitialOctave;
    std::set<std::pair<int, int>> heldNotes_; // (key code, note)
};

} // namespace quendra
