// The render engine panel: owns the render and evolution engines, shows one renderer strip per renderer
// of the engine (top to bottom, rebuilt on the message thread whenever the engine reports its renderer
// list changed), and is the one entry through which a host or device driver reaches the engines: audio
// in and out, MIDI bytes and the 32 host parameters. It also writes and reads engine preset files.
//
// Threads. Everything runs on the message thread except the three static audio/MIDI callbacks (the
// driver's audio or device threads), the host-parameter calls (any thread the host uses), the
// renderer-list listener (engine threads; it only posts `renderersChanged`) and `rendererOutputCallback`
// (audio thread; it only writes a block into a strip's view).
// - The strips are owned by `strips_` and changed only on the message thread. Threads that learn host
//   parameters walk an immutable snapshot of the list (`StripList`), published with an atomic swap.
//   A walker counts itself in `stripWalkers_` before it loads the snapshot and out after its walk; the
//   message thread, after publishing a new snapshot, waits until no walker is inside before it frees
//   the old snapshot or deletes a strip that left the list. The audio thread never frees anything.
// - In a MIDI mapping mode the MIDI callback does not learn itself (learning in the engine logs and
//   allocates): it copies each call's bytes into a fixed single-producer ring, and a message-thread
//   timer hands them to every strip's `performMappingFromMidiData`.
// - The output callback renders only into the channels the host buffer has: when the host gives fewer
//   channels than the engine's format, the engine renders into a fixed scratch buffer and the panel
//   copies the channels that exist; channels beyond the format's are zeroed.
//
// Population windows. Each is a floating `QDDocumentWindow` around a `QDPopulationControlComponent`,
// both owned by this panel (`populations_`); the window tells this panel, its owner, when its close
// button was pressed (`contentWindowClosing`) and when it became active or inactive
// (`windowActiveChanged`). Each population's display adds an audition renderer of its own, whose strip
// shows the population's link: "Population", the file name, and the window's active state. Closing
// every window (preset loads, shutdown, destruction) first stops every breeding run, then waits on
// each panel's breeding flag, which the breeding thread clears, in 50 ms sleeps.
#pragma once

#include "QDAudioFormat.h"
#include "QDBankFileManager.h"
#include "QDLookAndFeel.h"
#include "QDRiffPacker.h"
#include "QDSmartPtr.h"
#include "QDTimer.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace quendra {

class QDAppPersistentProps;
class QDDocumentWindow;
class QDEvolutionEngine;
class QDPopulationControlComponent;
class QDRenderEngine;
class QDRendererDisplayComponent;

class QDRenderEngineDisplayComponent : public juce::Component,
                                       public juce::DragAndDropContainer,
                                       public juce::DragAndDropTarget,
                                       public juce::Button::Listener,
                                       public juce::Slider::Listener,
                                       public juce::ComboBox::Listener,
                                       public juce::MidiKeyboardStateListener {
public:
    static constexpr int kStripWidth = 550;
    static constexpr int kStripHeight = 100;
    static constexpr int kFirstStripY = 2;
    static constexpr int kHostParameterCount = 32;
    static constexpr int kMaxMidiBytesPerCall = 256;
    // Frames and channels of the scratch buffer used when the host has fewer channels than the format.
    static constexpr int kScratchFrames = 512;
    static constexpr int kMaxScratchChannels = 16;
    // Bytes of MIDI held for learning between two timer ticks of the message thread.
    static constexpr int kLearnRingBytes = 8192;
    static constexpr int kLearnTimerMs = 10;
    static constexpr const char* kBankDragDescription = "QDBankItemSelectComponent_patchData";
    static constexpr const char* kLoadingText = "Loading preset, please wait.";
    // Population windows: the n-th opened since construction is placed at 100 + 20 n on both axes.
    static constexpr int kPopulationWindowOrigin = 100;
    static constexpr int kPopulationWindowStep = 20;
    static constexpr int kPopulationPanelWidth = 500;
    static constexpr int kPopulationPanelHeight = 400;
    static constexpr int kPopulationWindowHeight = 427;
    static constexpr int kPopulationWindowMinWidth = 213;
    static constexpr int kPopulationWindowMinHeight = 128;
    static constexpr int kBreedingPollMs = 50;
    static constexpr int kPopulationLinkImage = 16;
    static constexpr const char* kNewPopulationTitle = "Genotype Popluation";
    static constexpr const char* kPopulationPathKey = "default_population_file_path";

    QDRenderEngineDisplayComponent(juce::ApplicationCommandManager* commandManager, QDAppPersistentProps* settings,
                                   QDSmartPtr<QDBankFileManager> bankFileManager);
    ~QDRenderEngineDisplayComponent() override;

    // Renderers (message thread).
    int64_t addRenderer();
    int64_t addRendererFromPatchFile();
    int64_t addRendererFromBankSelection();
    void stopAllSounds();
    void resetEngine();
    void setMidiMappingMode(int mode);
    int getMidiMappingMode() const { return midiMappingMode_.load(std::memory_order_acquire); }
    bool hasStrips() const { return !strips_.empty(); }
    bool isAudioActive() const { return audioActive_; }
    bool isPresetClean() const;
    juce::Rectangle<int> getPreferredBounds() const;
    int takeMidiByteCount() { return midiByteCount_.exchange(0, std::memory_order_acq_rel); }
    // Whether the engine has rendered a block since the panel was made. Control values, and the presets
    // and patches handed to the engine, take effect as the engine renders: an engine that never rendered
    // does not hold the state it was given.
    bool hasRenderedAudio() const { return renderedAudio_.load(std::memory_order_acquire); }

    // Population windows (message thread). `loadPopulation` asks for a ".qd_pln" file; a file that does
    // not load leaves no window. `closeAllPopulationWindows` closes every window (asking to save unsaved
    // populations, without Cancel) and removes the strips of their audition renderers;
    // `userTriedToCloseWindow` does the same but leaves the strips to the next synchronisation.
    void newPopulation();
    void loadPopulation();
    void closeAllPopulationWindows();
    void userTriedToCloseWindow() override;
    int getPopulationWindowCount() const { return static_cast<int>(populations_.size()); }
    QDDocumentWindow* getPopulationWindow(int index) const;
    QDPopulationControlComponent* getPopulationPanel(int index) const;

    bool isEngineInputMuted() const;
    void setEngineInputMuted(bool muted);
    bool isEngineOutputMuted() const;
    void setEngineOutputMuted(bool muted);

    // Audio, MIDI and host parameters. The callbacks take the panel as user pointer.
    bool prepareAudio(double inputRate, double outputRate, int blockSize, int inputChannels, int outputChannels);
    void setAudioActive(bool active);
    // The standalone program's drivers deliver interleaved frames; the plug-in one buffer per channel.
    void setInterleavedAudio(bool interleaved) { interleaved_ = interleaved; }
    static void midiInputCallback(void* user, const uint8_t* bytes, int unused, int count);
    static void audioInputCallback(void* user, void* buffer, int channels, int frames);
    static void audioOutputCallback(void* user, void* buffer, int channels, int frames);
    static juce::String getParameterName(int index);
    static juce::String getParameterText(int index);
    void setHostParameter(int index, float value);
    float getHostParameter(int index) const;
    int getNumHostParameters() const;

    // Presets (message thread). Saving answers whether the file was written (strips are marked saved
    // only then); loading answers whether the file was accepted and handed to the engine, and shows
    // every failure in a box titled "Velmora".
    bool savePresetFile(const juce::File& file);
    bool loadPresetFile(const juce::File& file);
    // The same in memory (a plug-in's host state): the bytes a preset file would hold (empty when the
    // engine gives no preset), and a load of such bytes, checked whole before anything is replaced.
    // Neither marks the strips saved nor shows a box: a refused load answers false with the reason in
    // `getLastMessage`.
    std::vector<uint8_t> savePresetBytes();
    bool loadPresetBytes(const uint8_t* bytes, int64_t length);
    bool isLoadingPreset() const { return !pendingLayout_.isEmpty(); }

    // Output-signal listener of the strips' views (audio thread; user pointer = a strip).
    static void rendererOutputCallback(void* user, int64_t rendererId, const void*, const void*, const void* block,
                                       int32_t byteCount);

    QDRenderEngine& getRenderEngine() { return *renderEngine_; }
    QDEvolutionEngine& getEvolutionEngine() { return *evolutionEngine_; }
    int getStripCount() const { return static_cast<int>(strips_.size()); }
    QDRendererDisplayComponent* getStrip(int index) const;
    const QDAudioFormat& getAudioFormat() const { return audioFormat_; }
    juce::String getLastMessage() const { return lastMessage_; }
    // The last warning is only recorded, not shown (tests).
    void setQuietWarnings(bool quiet) { quietWarnings_ = quiet; }

    void paint(juce::Graphics& g) override;
    void resized() override;
    void handleCommandMessage(int commandId) override;
    bool isInterestedInDragSource(const SourceDetails& details) override;
    void itemDropped(const SourceDetails& details) override;
    void buttonClicked(juce::Button*) override {}
    void sliderValueChanged(juce::Slider*) override;
    void comboBoxChanged(juce::ComboBox*) override;
    void handleNoteOn(juce::MidiKeyboardState*, int channel, int note, float velocity) override;
    void handleNoteOff(juce::MidiKeyboardState*, int channel, int note, float velocity) override;

private:
    enum class PendingStrip { none, fromFile, fromBank };

    // One population window and its panel, both owned by the engine panel.
    struct qd_pop_display {
        QDDocumentWindow* window = nullptr;
        QDPopulationControlComponent* panel = nullptr;
    };

    // The strips as the learning threads see them.
    struct StripList {
        std::vector<QDRendererDisplayComponent*> strips;
    };

    static void rendererListListener(void* user, int64_t, uint64_t, uint64_t);
    static int learnTimerTick(void* user);

    int64_t addRendererAs(PendingStrip kind);
    void synchroniseStrips();
    void layOutStrips();
    void deleteStrip(int index);
    void deleteAllStrips();
    void publishStrips();
    void drainLearnedMidi();
    void pushLearnBytes(const uint8_t* bytes, int count);
    void renderOutput(void* buffer, int channels, int frames);
    void applyFormatToEngine();
    void warn(const juce::String& title, const juce::String& message);
    juce::Rectangle<int> nextPopulationWindowBounds();
    void closeRequestedPopulationWindows();
    void closePopulationWindows(bool removeAuditionStrips);
    static void deletePopulationWindow(const qd_pop_display& population);
    void updatePopulationLinks();

    juce::ApplicationCommandManager* commandManager_;
    std::atomic<int> midiMappingMode_{0};    // written on the message thread, read by the MIDI and parameter threads
    std::atomic<int32_t> midiByteCount_{0};  // added on the MIDI thread, taken on the message thread
    std::atomic<bool> renderedAudio_{false}; // set by the output callback, read on the message thread
    bool audioActive_ = false;
    bool interleaved_ = false;
    std::vector<QDRendererDisplayComponent*> strips_; // owned, top to bottom; message thread only
    std::vector<qd_pop_display> populations_;         // the open population windows, oldest first
    int populationCount_ = 0;                         // population windows opened since construction
    bool closingPopulations_ = false;                 // a close pass (maybe in a modal prompt) is running
    QDLookAndFeel lookAndFeel_;
    juce::TooltipWindow tooltipWindow_;
    QDAudioFormat audioFormat_;
    QDSmartPtr<QDBankFileManager> bankFileManager_;
    std::unique_ptr<QDRenderEngine> renderEngine_;
    std::unique_ptr<QDEvolutionEngine> evolutionEngine_;
    QDAppPersistentProps* settings_;
    QDSmartPtr<QDRiffPacker> pendingLayout_;
    int64_t pendingFileRendererId_ = 0;
    int64_t pendingBankRendererId_ = 0;
    juce::String lastMessage_;
    bool quietWarnings_ = false;

    // 1 while the panel lives; the renderer-list listener posts only while it can lift it above 1.
    std::atomic<int> callbackGuard_{1};
    std::atomic<const StripList*> stripList_{nullptr};
    std::atomic<int> stripWalkers_{0};

    // Output: the channel count and layout the engine renders, read by the output callback. While a
    // format change is applied the count is the larger of the old and new one, so that the scratch
    // path is taken whenever the engine could write more channels than the host buffer has.
    std::atomic<int32_t> renderChannels_{2};
    std::atomic<int32_t> renderLayout_{QDAudioFormat::kBufferPerChannel};
    std::vector<float> scratch_;

    // MIDI bytes for learning: records of a 16-bit length and the bytes, one per MIDI call; written by
    // the MIDI thread (head), read by the message thread (tail).
    std::array<uint8_t, kLearnRingBytes> learnRing_{};
    std::atomic<uint32_t> learnHead_{0};
    std::atomic<uint32_t> learnTail_{0};
    QDTimer learnTimer_;
};

} // namespace quendra
