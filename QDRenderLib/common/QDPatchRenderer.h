// QDPatchRenderer: plays one patch polyphonically. It owns a fixed number of voices (QDPolyPatch),
// turns notes into parts (a part holds one voice from note-on until the voice has finished), renders
// the parts into its output channels, removes DC, meters peaks and tells its listeners; it loads
// patches into layers, crossfades between old and new content and opens and commits edits.
//
// Parts. Part records come from a pool sized to the polyphony and made at activation, and the part
// list and free-voice stack are reserved to the polyphony, so notes and blocks never allocate. The
// free-voice stack is used from its end: the highest voice first, the latest freed voice reused
// first. A note with no free voice is dropped (nothing is stolen). Parts keep key indices (MIDI note
// + 1, 0 = no key); operators receive the MIDI note number, converted in `operatorKey` only.
// Part states: 1 playing, 4 released (the voice is told note-off every block until it has finished),
// 0 finished (removed, voice returned, at the next block).
//
// Layers, edits and crossfades. Layers 0 to scratch - 1 play together; the last layer is scratch
// space. A load or an edit copies the target layer into the scratch layer, changes the copy, then
// every voice swaps the two layers under the engine lock: the new content plays at once while the old
// content, now in the scratch layer, fades out over a number of blocks; once it is silent the scratch
// layer is cleared and the edit ends. The edit guard (a one-permit semaphore, because an edit begun
// on one thread may be finished on another) is held from `beginPatchEdit` to the end of the edit and
// is released on every way out; opening an edit never waits for it. Structural changes never touch a
// sounding layer; the audio thread takes neither the voice lock nor the edit guard.
//
// The voices' ownership. The voices (their layers, layer states and fades, operators, plans and
// buffers) are rendered by the mix with the engine lock held or, while the renderer is offline, by
// `QDRendererManager::renderOffline` with the voice lock held. So every change of them holds the voice
// lock, and the engine lock too where the mix may be rendering them (layer switches, swaps, activation,
// buffer rebuilds); readers of layer state on other threads hold both. `active_` is atomic (read by any
// thread, written with both locks held). Lock order: structure lock, voice lock, engine lock.
// A note-off reaches the operators of every layer, so threads that add or remove operators hold the
// structure lock, which the audio thread only tries: when it is held, the note-off of a released part
// waits for the next block (a released part hears it every block until it has finished).
//
// Listener lists are published whole: a change builds a new immutable list and publishes its
// pointer; replaced lists are kept until the renderer goes, so a walk on another thread never meets
// freed memory and the audio thread never waits. Peaks are atomics.
#pragma once

#include "QDCallbackInfo.h"
#include "QDControlManager.h"
#include "QDControlValue.h"
#include "QDDcFilter.h"
#include "QDEventHandler.h"
#include "QDLocker.h"
#include "QDPolyPatch.h"
#include "QDPolyPatch_proxy.h"
#include "QDRenderEngineAttributes.h"
#include "QDResult.h"
#include "QDRiffPacker.h"
#include "QDSmartPtr.h"
#include "QDSnapshotLifeline.h"
#include "QDString.h"
#include "QDVector.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <semaphore>
#include <thread>
#include <vector>

namespace quendra {

// One playing note: the voice it holds, its state, key index and velocity.
struct QDRendererPartDesc {
    enum : int32_t { FINISHED = 0, PLAYING = 1, RELEASED = 4 };

    uint32_t voiceIndex = 0;
    int32_t state = PLAYING;
    int32_t key = 0; // key index: MIDI note + 1, 0 = no key
    float velocity = 0.0f;

    int32_t getState() const { return state; }
    uint32_t getVoiceIndex() const { return voiceIndex; }
    double getVelocity() const { return velocity; }
    int32_t getKey() const { return key; }
    void setVelocity(double v) { velocity = static_cast<float>(v); }
    void setKey(int32_t k) { key = k; }
    void release() { state = RELEASED; }
    void finish() { state = FINISHED; }
};

class QDPatchRenderer : public QDEventHandler {
public:
    using NotifyCallback = void (*)(void* user, int64_t rendererId, uint64_t value1, uint64_t value2);
    using SignalCallback = void (*)(void* user, int64_t rendererId, const void*, const void*, const void* block,
                                    int32_t byteCount);

    static constexpr int32_t kMonoMode = 1;
    static constexpr int32_t kOneShotMode = 3;
    static constexpr int32_t kPolyMode = 2;
    static constexpr int32_t kVoiceActivityMessage = 0;
    static constexpr QDThreadCategory kNotifyCategory = 5;
    static constexpr int32_t kNotifyPriority = 3;
    static constexpr int32_t kSignalListenerChannels = 8;
    static constexpr double kDcCoefficient = static_cast<double>(0.995f);

    // Status codes answered by the renderer.
    static constexpr QDResult kDone = 1;
    static constexpr QDResult kCrossfadeRunning = 2;
    static constexpr QDResult kTryAgain = 3;
    static constexpr QDResult kLayerSounding = 4;
    static constexpr QDResult kNotRegistered = 6;
    static constexpr QDResult kNotBelowScratch = 8;
    static constexpr QDResult kRefused = 9;
    static constexpr QDResult kUnknownId = 12;
    static constexpr QDResult kOutOfRange = 13;
    static constexpr QDResult kWrongState = 19;
    static constexpr QDResult kEditOpen = 20;
    static constexpr QDResult kNoDirectEvents = 21;
    static constexpr QDResult kUnknownType = 31;

    // Inactive, mono mode, enabled, notifications on; `polyphony` voices (at least one). A renderer made
    // while other threads walk the parent joins it only at `attachToParent` (kJoinWhenAttached).
    QDPatchRenderer(QDEventHandler* parent, QDRenderEngineAttributes* attributes, QDControlManager* controlManager,
                    int32_t polyphony, JoinMode join = kJoinAtOnce);
    QDPatchRenderer(const QDPatchRenderer&) = delete;
    QDPatchRenderer& operator=(const QDPatchRenderer&) = delete;
    ~QDPatchRenderer() override;

    const char* getClassName() const override;
    // Resets every voice.
    void reset() override;
    // Activation: DC filters, the part pool and the named control values; deactivation releases the
    // control values.
    void setActive(bool active) override;
    bool isActive() const override { return active_.load(std::memory_order_acquire); }
    // Renderer events are handled by the renderer manager: answers 21.
    int32_t handleEvent(QDEvent* event) override;
    // Message 0: the voice-activity listeners (deferred while an edit is open).
    void handleThreadMessage(int32_t value) override;

    // MIDI note number that operators receive for a part's key index.
    static int32_t operatorKey(int32_t keyIndex) { return keyIndex > 0 ? keyIndex - 1 : 0; }

    // Playing (audio thread, or under the engine lock).

    void prepareBuffers(bool allocate);
    int32_t noteOn(int32_t key, double velocity, double unused = 0.0);
    int32_t noteOff(int32_t key, double velocity);
    void startPlaying();
    int32_t stopPlaying();
    void render(int32_t inputCount, const double* const* inputs, int32_t outputCount, double* const* outputs,
                int32_t sampleCount, int32_t reserved);
    int32_t setMode(int32_t mode);
    int32_t getMode() const { return mode_; }
    // Any thread.
    int32_t getPartCount() const { return livePartCount_.load(std::memory_order_acquire); }
    const QDRendererPartDesc* getPart(int32_t index) const;
    QDResult getMonoNote(int32_t index, int32_t* key, double* velocity) const;

    // Flags.

    QDResult setEnabled(bool enabled);
    bool isEnabled() const { return enabled_.load(std::memory_order_acquire); }
    void setIncludedInPresets(bool included) { includedInPresets_ = included; }
    bool isIncludedInPresets() const { return includedInPresets_; }
    void setInputMuted(bool muted) { inputMuted_ = muted; }
    void setOutputMuted(bool muted) { outputMuted_ = muted; }
    bool isInputMuted() const { return inputMuted_; }
    bool isOutputMuted() const { return outputMuted_; }
    void setNotificationsEnabled(bool enabled);
    bool areNotificationsEnabled() const { return notificationsEnabled_.load(std::memory_order_acquire); }
    int32_t getPolyphony() const { return polyphony_; }
    QDPolyPatch* getVoice(int32_t index) const;
    // Held by every change of the voices' layers: another thread that reads layer content (counts,
    // stored form, operators) holds it too, taking it before the engine lock.
    QDLocker& getVoiceLock() const { return voiceLock_; }

    // Control values (16-bit ids, 0 = none).

    unsigned short getActivatorControlId() const { return activatorId_; }
    unsigned short getVolumeControlId() const { return volumeId_; }
    unsigned short getPitchControlId() const { return pitchId_; }
    QDControlValue* getVolumeControl() const { return volume_; }
    QDControlValue* setVolumeControl(unsigned short id);
    int32_t getPatchParameterCount() const { return static_cast<int32_t>(parameterIds_.size()); }
    unsigned short getPatchParameterControlId(int32_t index) const;
    unsigned short getLayerFadeControlId(int32_t index) const;
    void setPatchParameterControl(int32_t index, unsigned short id);
    void setLayerFadeControl(int32_t index, unsigned short id);
    // Ids a renderer restored from a preset takes at its next activation in place of fresh ones (0 or a
    // missing entry: a fresh id). The restorer holds them meanwhile, so nobody else takes them, and the
    // renderer never releases one id and takes another for the same control. A stored volume keeps its
    // stored value.
    struct StoredControlIds {
        unsigned short volume = 0;
        std::vector<unsigned short> parameters; // by patch-parameter index
        std::vector<unsigned short> layerFades; // by layer
    };
    void setStoredControlIds(StoredControlIds ids) { storedIds_ = std::move(ids); }
    unsigned char isPatchParameterUsed(int32_t index) const;

    // Peaks.

    void setPeakMeteringOn(bool on) { peakMeteringOn_.store(on, std::memory_order_release); }
    bool isPeakMeteringOn() const { return peakMeteringOn_.load(std::memory_order_acquire); }
    void resetPeakLevels();
    // 1; 13 for a channel out of range; 19 while metering is off. Answers the peak measured up to the
    // previous reading.
    QDResult readPeakLevel(int32_t channel, double* out);

    // Listeners (a listener is its callback and user pointer together). Removing a patch-change or
    // voice-activity listener returns once no call to it is under way, so its user may go right after.

    // A null callback clears the list.
    QDResult addPatchChangeListener(int32_t layer, bool wantsSnapshot, NotifyCallback callback, void* user);
    QDResult removePatchChangeListener(NotifyCallback callback, void* user);
    QDResult addVoiceActivityListener(NotifyCallback callback, void* user);
    QDResult removeVoiceActivityListener(NotifyCallback callback, void* user);
    // Registers on output channel 0.
    QDResult addOutputSignalListener(SignalCallback callback, void* user);
    QDResult removeOutputSignalListener(SignalCallback callback, void* user);
    // The renderer's own id or the id of an operator in any layer of voice 0.
    bool hasId(int64_t id) const;

    // Snapshots: read-only mirrors of one layer of voice 0 for the interface. Making one deletes the
    // earlier snapshots that nobody opened, so a snapshot handed to a patch-change listener must be
    // opened before the renderer's next one is made. Every accessor made from them shares the
    // renderer's lifeline, which the renderer revokes when it goes.

    // The new snapshot's unique id; 0 when none could be made.
    int64_t createSnapshot(int32_t layer);
    // The snapshot with that id, flagged in use; null when there is none.
    QDSmartPtr<QDPolyPatch_proxy> openSnapshot(int64_t id);
    // Clears its in-use flag; false when there is none.
    bool releaseSnapshot(int64_t id);
    std::shared_ptr<const QDSnapshotLifeline> getSnapshotLifeline() const { return lifeline_; }

    // Layer queries.

    int32_t getScratchLayerIndex() const { return scratchLayer_; }
    int32_t getUsedLayerCount() const;
    int32_t getLayerOperatorCount(int32_t layer) const;
    bool isLayerFilled(int32_t layer) const;
    bool isLayerSounding(int32_t layer) const;
    QDSmartPtr<QDRiffPacker> writeLayerRiff(int32_t layer) const;
    QDSmartPtr<QDString> getLayerName(int32_t layer) const;
    int32_t getEditLayer() const { return editLayer_.load(std::memory_order_acquire); }
    int32_t getCrossfadeState() const { return crossfadeState_; }

    // Layer changes.

    // Layer -1: layers 0 to scratch - 1. Off with fadeBlocks > 0 fades out over that many blocks.
    virtual void setLayerOn(int32_t layer, int32_t fadeBlocks, bool on);
    void switchLayer(int32_t layer, int32_t fadeBlocks, bool on) { setLayerOn(layer, fadeBlocks, on); }
    // 1 done, 2 crossfade running (commit again later), 3 the scratch layer still sounds, 8 the layer
    // is the scratch layer or beyond, 20 an edit is open, or the reader's failure code. The crossfade
    // lasts `fadeBlocks` blocks while parts sound and the renderer is enabled.
    virtual QDResult loadPatchData(int32_t layer, const QDSmartPtr<QDObject>& data, int32_t fadeBlocks = 1);
    // Layer or -1 (every layer below the scratch layer): 1 done, 3 an edit is open, 4 a layer still
    // sounds (fade it out and try again).
    virtual QDResult clearLayer(int32_t layer, bool notify);
    void copyLayer(int32_t source, int32_t target);
    void rebuildExecutionInfo(int32_t layer);
    void prepareLayer(int32_t layer);
    void swapEditLayer();

    // Edits.

    // 1, 20 when an edit is already open, 3 when the scratch layer still sounds.
    QDResult beginPatchEdit(int32_t layer);
    // 1 finished, 2 crossfade running (call again later), 19 no edit open.
    virtual QDResult commitPatchEdit(int32_t fadeBlocks, bool notify);
    // Operator type index 1 to 27 at the interface; 0 for any other.
    static uint32_t classIdForTypeIndex(int32_t typeIndex);
    int64_t addOperator(int32_t typeIndex, const QDSmartPtr<QDDataBlock>& attributeBlock);
    QDResult removeOperator(int64_t id);
    QDResult addRoute(int64_t sourceId, int32_t sourcePort, int64_t destinationId, int32_t destinationPort);
    QDResult disconnectInput(int64_t id, int32_t input);
    QDResult setOperatorInputCount(int64_t id, int32_t count);
    QDResult setInputControlIndex(int64_t id, int32_t input, int32_t controlIndex);
    QDResult setInputScale(int64_t id, int32_t input, double scale);
    QDResult setPatchParameterText(int32_t index, const char* name, int32_t nameLength, const char* description,
                                   int32_t descriptionLength);
    void unmapPatchParameter(int32_t index);
    void consolidatePatchParameters();
    void refreshPatchParameterUsage();
    QDResult setOperatorParameter(int32_t layer, int64_t id, int32_t index, int32_t type, const void* value,
                                  const QDSmartPtr<QDDataBlock>& data);
    QDResult addOperatorPortMeter(int64_t id, int32_t kind, int32_t index, QDMeterCallback callback, void* user);
    // Takes the meters of that callback and user off every operator of every voice and layer.
    int32_t removeOperatorPortMeters(QDMeterCallback callback, void* user);
    bool connectUnreachableOperators(int32_t wanted);
    // Number of records of the layer's plan in voice 0; the layer's stored plan is left as it was.
    int32_t getExecutionCount(int32_t layer);

private:
    struct PatchChangeEntry {
        NotifyCallback callback = nullptr;
        void* user = nullptr;
        int32_t layer = 0;
        bool wantsSnapshot = false;
    };
    struct SignalEntry {
        SignalCallback callback = nullptr;
        void* user = nullptr;
    };

    // A list that is replaced whole on every change (see the top of this file).
    template <typename T>
    class PublishedList {
    public:
        PublishedList() { publish({}); }
        const std::vector<T>& read() const { return *current_.load(std::memory_order_acquire); }
        // Calls `call` for every entry: a walk that `removeAndWait` waits for (not for the audio thread).
        template <typename Fn>
        void walk(Fn&& call)
        {
            ++walkDepth_;
            walkers_.fetch_add(1, std::memory_order_seq_cst);
            for (const T& entry : *current_.load(std::memory_order_seq_cst))
                call(entry);
            walkers_.fetch_sub(1, std::memory_order_seq_cst);
            --walkDepth_;
        }
        // As `update`, then waits until no walk that may still hold the old list is calling out, so a
        // removed listener is not called once this returns. From inside a walk it cannot wait for itself.
        template <typename Fn>
        QDResult removeAndWait(Fn&& change)
        {
            const QDResult result = update(std::forward<Fn>(change));
            if (walkDepth_ == 0)
                while (walkers_.load(std::memory_order_seq_cst) > 0)
                    std::this_thread::sleep_for(std::chrono::microseconds(100));
            return result;
        }
        // Applies `change` to a copy (under the list's lock) and publishes it; answers its answer.
        template <typename Fn>
        QDResult update(Fn&& change)
        {
            std::lock_guard<std::mutex> hold(mutex_);
            std::vector<T> next = read();
            const QDResult result = change(next);
            publish(std::move(next));
            return result;
        }

    private:
        void publish(std::vector<T> items)
        {
            versions_.push_back(std::make_unique<const std::vector<T>>(std::move(items)));
            current_.store(versions_.back().get(), std::memory_order_seq_cst);
        }
        static inline thread_local int32_t walkDepth_ = 0;
        std::atomic<int32_t> walkers_{0};
        std::mutex mutex_;
        std::vector<std::unique_ptr<const std::vector<T>>> versions_; // kept until the renderer goes
        std::atomic<const std::vector<T>*> current_{nullptr};
    };

    void resetDcFilters();
    void releaseControls();
    // Takes `wanted` when it is not 0 and can be had, else the smallest free id.
    QDControlValue* acquireNamed(unsigned short& id, const QDString& name, unsigned short wanted = 0);
    void handControlsToVoices();
    void postVoiceActivity();
    QDRendererPartDesc* takePartRecord();
    void removePartAt(int32_t index);
    static bool isSounding(const QDRendererPartDesc& part); // playing or released: rendered
    // After a part's block: the note-off of a released or one-shot part, and its finish or release.
    void afterRender(QDRendererPartDesc& part, QDPolyPatch& voice);
    void firePatchChange(int32_t layer);
    void clearLayerInVoices(int32_t layer);
    void finishEdit(bool notify);
    bool isEditOpen() const { return getEditLayer() != -1; }
    // The scratch layer may be changed: an edit is open and its commit has not begun fading (the
    // old content then sounds in the scratch layer).
    bool canEdit() const { return isEditOpen() && crossfadeState_ == 0; }

    PublishedList<PatchChangeEntry> patchChangeListeners_;
    QDControlManager* controlManager_; // not owned
    mutable QDLocker voiceLock_;
    PublishedList<PatchChangeEntry> voiceActivityListeners_;
    PublishedList<SignalEntry> signalListeners_[kSignalListenerChannels];
    int32_t polyphony_;
    std::vector<std::unique_ptr<QDPolyPatch>> voices_;
    unsigned short activatorId_ = 0;
    QDControlValue* activator_ = nullptr;
    std::vector<std::unique_ptr<QDDcFilter>> dcFilters_;
    unsigned short volumeId_ = 0;
    QDControlValue* volume_ = nullptr;
    unsigned short pitchId_ = 0;
    QDControlValue* pitch_ = nullptr;
    std::vector<unsigned short> layerFadeIds_;
    QDVector<QDControlValue*> layerFades_;
    std::vector<unsigned short> parameterIds_;
    QDVector<QDControlValue*> parameters_;
    std::vector<std::atomic<unsigned char>> parameterUsed_;
    StoredControlIds storedIds_;                     // taken by the next activation, then cleared
    std::vector<int32_t> freeVoices_;                // reserved to the polyphony
    std::vector<QDRendererPartDesc*> parts_;         // oldest first; reserved to the polyphony
    std::vector<QDRendererPartDesc*> freeParts_;     // the pool's idle records
    std::unique_ptr<QDRendererPartDesc[]> partPool_; // made at the first activation
    std::atomic<int32_t> livePartCount_{0};          // parts_.size(), for other threads
    int32_t mode_ = kMonoMode;
    std::atomic<bool> peakMeteringOn_{false};
    int32_t peakChannels_;
    std::unique_ptr<std::atomic<double>[]> heldPeaks_;
    std::unique_ptr<std::atomic<double>[]> runningPeaks_;
    std::unique_ptr<std::atomic<unsigned char>[]> peakUpdated_;
    std::atomic<bool> notificationsEnabled_{true};
    std::atomic<int32_t> editLayer_{-1};
    int32_t scratchLayer_;
    std::atomic<int32_t> crossfadeState_{0}; // 0 idle, 1 fading, 4 done (within the finishing call)
    std::binary_semaphore editGuard_{1};
    // Held while operators of any layer are added or removed; the audio thread only tries it.
    std::mutex structureLock_;
    std::atomic<bool> enabled_{true};
    std::mutex snapshotLock_; // guards snapshots_ (interface and event threads)
    std::vector<QDSmartPtr<QDPolyPatch_proxy>> snapshots_;
    std::shared_ptr<QDSnapshotLifeline> lifeline_ = QDSnapshotLifeline::create();
    QDRenderEngineAttributes* attributes_; // not owned
    bool includedInPresets_ = false;
    bool inputMuted_ = false;
    bool outputMuted_ = false;
    std::atomic<bool> active_{false}; // written under the voice lock and the engine lock, read by any thread
};

} // namespace quendra
