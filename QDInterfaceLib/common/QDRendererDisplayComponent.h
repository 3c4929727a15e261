// The renderer strip: the 550 x 100 panel through which the user plays, loads, saves, views and maps
// one renderer of the render engine. It shows the patch name and a picture or signal view, eleven
// buttons, a volume slider, two level meters and one slider per patch parameter; it owns a hidden
// "Patch Editor" window on the same renderer, loads patch files, bank slots and dropped files, saves
// ".qd_patch" files and its "rndr" state, and keeps its MIDI map (".qd_midimap"). The MIDI-learn
// overlay it inherits registers its controls as learn targets.
//
// Threads. Everything runs on the message thread except four callbacks that take the strip as user
// pointer: the control-value listener (engine event thread), the voice-activity and patch-change
// listeners (engine threads) and the meters' level source (meter timers). Each enters the callback
// guard (an atomic that is 1 while the strip lives: a callback acts only when its own increment lifts
// it above 1, and the destructor drops it and waits in 9 ms steps until no callback is inside) and only
// queues ids under the strip's lock, posts a command message or reads a peak. The output-signal
// listener runs on the audio thread and only writes the block into the current view; it is removed
// before a view is deleted. The completion of a patch load or unload runs on the engine's thread and
// may come after the strip is gone: it reaches the strip through a shared link that outlives it,
// stores the status there atomically and posts; the strip reads the status on the message thread.
// Lock order: the strip's lock is taken alone; the patch editor's locks only outside it.
#pragma once

#include "QDBankFileManager.h"
#include "QDDataAnimator.h"
#include "QDDocumentWindow.h"
#include "QDImageButton.h"
#include "QDLocker.h"
#include "QDMap.h"
#include "QDMidiMappingComponent.h"
#include "QDPatchEditorComponent.h"
#include "QDRendererMidiMap.h"
#include "QDSignalMeterComponent.h"
#include "QDSlider.h"
#include "QDSmartPtr.h"
#include "QDVector.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace quendra {

class QDAppPersistentProps;
class QDOkCancelComponent;
class QDRenderEngine;

class QDRendererDisplayComponent : public QDMidiMappingComponent,
                                   public juce::FilenameComponentListener,
                                   public juce::Button::Listener,
                                   public juce::Slider::Listener,
                                   public juce::FileDragAndDropTarget,
                                   public juce::ComboBox::Listener,
                                   public juce::DragAndDropContainer,
                                   public juce::DragAndDropTarget {
public:
    static constexpr int kWidth = 550;
    static constexpr int kHeight = 100;
    static constexpr int kGuardWaitMs = 9;
    static constexpr double kLoadCrossfadeSeconds = 0.25;
    static constexpr double kEditCrossfadeSeconds = 0.1;
    static constexpr int kDragDistance = 30;
    static constexpr int kFileDropLimitX = 150;
    static constexpr int kDragAreaLimitX = 140;
    static constexpr int kEditorToggleLimitX = 146;
    static constexpr int kThumbnailWidth = 130;

    static constexpr const char* kDragDescription = "qd_renderer_patch";
    static constexpr const char* kBankDragDescription = "QDBankItemSelectComponent_patchData";
    static constexpr const char* kPatchPathKey = "default_patch_file_path";
    static constexpr const char* kDefaultMidiMapKey = "qd_rndr_default_midi_map";
    static constexpr const char* kNotLoaded = "(not loaded)";

    enum DisplayMode : int {
        staticLogo = 0,
        patchThumbnail = 1,
        metadataImage = 2,
        scrollWaveform = 3,
        phaseLockWaveform = 4,
        spectrum = 5,
        spectrogram = 6,
        spectrogram3d = 7,
        strangeAttractor = 9
    };

    // Ids of the options menu's items.
    enum MenuItem : int {
        loadFromBankItem = 1,
        loadFromFileItem,
        saveItem,
        saveAsItem,
        editPatchItem,
        saveMapToDefaultItem,
        exportMapItem,
        setMapFromDefaultItem,
        importMapItem,
        clearAllMappedItem,
        autoMapAllItem,
        autoMapChannelItem = 20, // + channel 0..15
        displayModeItem = 100,   // + display mode
        consolidateItem = 200,   // parameter menu
        removeMappingsItem,
        setParameterTextItem
    };

    QDRendererDisplayComponent(QDAppPersistentProps* settings, bool parameterEditing,
                               QDSmartPtr<QDBankFileManager> bankManager);
    ~QDRendererDisplayComponent() override;

    // Binds to a renderer, or unbinds with a null engine or id 0.
    void attachRenderer(QDRenderEngine* engine, int64_t rendererId);
    QDRenderEngine* getEngine() const { return engine_; }
    int64_t getRendererId() const { return rendererId_; }

    void setDisplayMode(int mode);
    int getDisplayMode() const { return displayMode_; }
    void setAnimatorView(int kind);
    QDDataAnimator* getView() const { return view_.get(); }
    void refreshFromEngine();
    void setPopulationLink(const juce::String& line1, const juce::String& line2, const juce::Image& picture,
                           bool playEnabled, bool loadEnabled, bool unloadEnabled, bool saveEnabled, bool closeVisible);
    juce::Rectangle<int> getPreferredBounds() const;
    void setMidiBypass(bool bypass);
    bool isMidiBypassed() const { return midiBypass_; }
    void togglePatchEditor();
    bool confirmDiscardChanges();

    // Patch files, bank slots and strip state.
    bool loadPatchRiff(const void* bytes, int64_t length, bool verifyChecksum);
    bool loadPatchFromFile(const juce::String& path);
    bool loadPatchFromChooser();
    // True when the file was written (an empty patch file asks for one first).
    bool savePatch();
    bool savePatchAs();
    bool loadBankSelection();
    bool loadPatchFromBankDialog();
    void unloadPatch();
    QDSmartPtr<QDRiffPacker> saveStripState();
    bool restoreStripState(const QDSmartPtr<QDRiffPacker>& tree);
    // The packed patch file of the renderer's patch as it is now; empty without a patch.
    std::vector<uint8_t> createPatchFileBytes();

    // MIDI map.
    QDRendererMidiMap::Targets getMidiMapTargets() const;
    QDSmartPtr<QDXmlElement> writeMidiMapXml();
    // 1 read; any other answer changed nothing (a box tells the user).
    QDResult readMidiMapXml(QDXmlElement& map);
    bool exportMidiMap();
    bool importMidiMap();
    void clearAllMapped();
    void saveMidiMapToDefault();
    void setMidiMapFromDefault();

    // Menus: the options menu and the parameter menu of the slider at index (the choices go through
    // the platform services' menu, then here).
    void showOptionsMenu();
    void performMenuItem(int item);
    void showParameterMenu(int sliderIndex);

    // State read by the engine panel and the tests.
    const juce::String& getDisplayName() const { return displayName_; }
    const juce::String& getPendingName() const { return pendingName_; }
    juce::String getShownName() const;
    const juce::String& getPatchFile() const { return patchFile_; }
    // The message of the last refused load (shown in a box only while a menu or box of the strip is open).
    const juce::String& getLastLoadError() const { return lastLoadError_; }
    bool isLoadPending() const { return loadPending_; }
    bool isPatchModified() const;
    bool isSavedWithPreset() const { return savedWithPreset_; }
    void setSavedWithPreset(bool saved) { savedWithPreset_ = saved; }
    void setPopulationWindowActive(bool active);
    bool isPopulationWindowActive() const { return populationWindowActive_; }
    // The two label lines given by setPopulationLink (empty otherwise).
    const juce::String& getLabelLine1() const { return labelLine1_; }
    const juce::String& getLabelLine2() const { return labelLine2_; }
    bool isMenuShowing() const { return menuShowing_; }
    void setMenuShowing(bool showing) { menuShowing_ = showing; }
    unsigned short getVolumeId() const { return volumeId_; }
    unsigned short getActivatorId() const { return activatorId_; }
    int getParameterSliderCount() const { return static_cast<int>(parameterSliders_.size()); }
    QDSlider* getParameterSlider(int index) const;
    QDSlider& getVolumeSlider() { return volumeSlider_; }
    QDSignalMeterComponent& getMeter(int channel) { return channel == 0 ? leftMeter_ : rightMeter_; }
    juce::Button* findButton(const juce::String& name) const;
    QDPatchEditorComponent& getPatchEditor() { return *patchEditor_; }
    QDDocumentWindow& getEditorWindow() { return *editorWindow_; }
    juce::Rectangle<int> getDisplayArea() const { return displayArea_; }
    // Links that a queued load or unload still holds after their strip went (for leak checks).
    static int32_t getLiveLoadLinkCount();

    // juce::Component
    void mouseDown(const juce::MouseEvent& event) override;
    void mouseDrag(const juce::MouseEvent& event) override;
    void mouseUp(const juce::MouseEvent& event) override;
    void mouseDoubleClick(const juce::MouseEvent& event) override;
    void lookAndFeelChanged() override;
    void paint(juce::Graphics& g) override;
    void resized() override;
    void handleCommandMessage(int commandId) override;

    // Listeners.
    void filenameComponentChanged(juce::FilenameComponent*) override {}
    void buttonClicked(juce::Button* button) override;
    void buttonStateChanged(juce::Button*) override {}
    void sliderValueChanged(juce::Slider* slider) override;
    void sliderDragStarted(juce::Slider*) override {}
    void sliderDragEnded(juce::Slider*) override {}
    bool isInterestedInFileDrag(const juce::StringArray& files) override;
    void filesDropped(const juce::StringArray& files, int x, int y) override;
    void comboBoxChanged(juce::ComboBox*) override;
    bool isInterestedInDragSource(const SourceDetails& details) override;
    void itemDragEnter(const SourceDetails&) override {}
    void itemDragMove(const SourceDetails&) override {}
    void itemDragExit(const SourceDetails&) override {}
    void itemDropped(const SourceDetails& details) override;

    // Engine callbacks (see the header's note on threads).
    static void controlValueCallback(void* user, unsigned short id, uint64_t valueAddress, uint64_t unused);
    static void patchChangeCallback(void* user, int64_t rendererId, uint64_t snapshotId, uint64_t unused);
    static void voiceActivityCallback(void* user, int64_t rendererId, uint64_t, uint64_t);
    static double levelSourceCallback(void* user, int32_t channel, int32_t, int32_t, int32_t);
    static void outputSignalCallback(void* user, int64_t rendererId, const void*, const void*, const void* block,
                                     int32_t byteCount);
    static void loadResultCallback(void* user, int64_t rendererId, int64_t, int64_t, int64_t, int32_t status);

private:
    // What a load's completion reaches: shared by the strip and every queued load or unload.
    struct LoadLink;

    QDImageButton* addImageButton(const juce::String& name, const juce::String& tooltip, bool toggles);
    void bind(QDRenderEngine* engine, int64_t rendererId);
    void unbind();
    void removeView();
    void applyChangedControls();
    void refreshPatchInfo();
    void updatePlayButton();
    void applyLoadResult();
    void showLoadMessage();
    bool patchIsLoaded() const;
    void setSaveUnloadEnabled(bool enabled);
    void makeThumbnail();
    void takeMetadataImage();
    void handOverPatchParts(const QDSmartPtr<QDRiffPacker>& layout, const QDSmartPtr<QDRiffPacker>& meta, bool hasMode,
                            int mode);
    void runParameterEdit(int item, int parameterIndex);
    void editParameterText(int parameterIndex);
    // A modal dialog around the frame, centred on the parent; the frame's result.
    int runDialog(const juce::String& title, QDOkCancelComponent& frame);
    void loadFromBankData(const QDSmartPtr<QDMetaData>& metaData, const std::vector<uint8_t>& data);
    void warn(const juce::String& title, const juce::String& message);
    juce::File chooserStart() const;
    void rememberFolder(const juce::File& file);
    int sliderIndexAt(juce::Point<int> position) const;
    bool enterGuard();
    void leaveGuard() { callbackGuard_.fetch_sub(1, std::memory_order_acq_rel); }
    std::shared_ptr<LoadLink>* newLoadTicket();

    QDRenderEngine* engine_ = nullptr;
    int64_t rendererId_ = 0;
    QDAppPersistentProps* settings_;
    QDSmartPtr<QDBankFileManager> bankManager_;
    bool parameterEditing_;
    QDLocker lock_; // binding, unbinding and the changed-id queue
    std::vector<unsigned short> changedIds_;

    QDImageButton* playButton_ = nullptr;
    QDImageButton* loadButton_ = nullptr;
    QDImageButton* unloadButton_ = nullptr;
    QDImageButton* saveButton_ = nullptr;
    QDImageButton* menuButton_ = nullptr;
    QDImageButton* resetButton_ = nullptr;
    QDImageButton* muteInButton_ = nullptr;
    QDImageButton* muteOutButton_ = nullptr;
    QDImageButton* helpButton_ = nullptr;
    juce::TextButton bypassButton_{"MIDI BYPASS"};
    juce::ShapeButton closeButton_;
    std::vector<std::unique_ptr<juce::Button>> ownedButtons_;

    QDSlider volumeSlider_{"S-VOL"};
    unsigned short volumeId_ = 0;
    unsigned short activatorId_ = 0;
    QDSignalMeterComponent leftMeter_;
    QDSignalMeterComponent rightMeter_;
    std::vector<std::unique_ptr<QDSlider>> parameterSliders_;
    std::vector<int32_t> sliderParameterIndex_; // the patch-parameter index of each slider
    QDMap<unsigned short, juce::Component*> sliderMap_;

    std::unique_ptr<QDPatchEditorComponent> patchEditor_;
    std::unique_ptr<QDDocumentWindow> editorWindow_;
    // The current signal view; the audio thread reads it through the output-signal listener.
    std::unique_ptr<QDDataAnimator> view_;
    std::atomic<QDDataAnimator*> liveView_{nullptr};
    int displayMode_ = patchThumbnail;
    juce::Image displayImage_;
    juce::Image lockIcon_;
    juce::Image populationPicture_;
    juce::String displayName_{kNotLoaded};
    juce::String pendingName_;
    bool loadPending_ = false;
    bool midiBypass_ = false;
    juce::String messageTitle_;
    juce::String messageText_;
    juce::String patchFile_;
    juce::String lastLoadError_;
    juce::String labelLine1_;
    juce::String labelLine2_;
    bool menuShowing_ = false;
    bool dragArmed_ = false;
    bool savedWithPreset_ = true;
    bool populationWindowActive_ = false;
    juce::Rectangle<int> displayArea_{15, 20, 140, 65};
    bool closeVisible_ = true;

    std::shared_ptr<LoadLink> loadLink_;
    // 1 while the strip lives; see the header's note on threads.
    std::atomic<int32_t> callbackGuard_{1};
    // A patchChanged message is posted and not yet handled (set by engine threads, cleared by the
    // message thread when it handles the message).
    std::atomic<bool> patchChangePosted_{false};
};

} // namespace quendra
