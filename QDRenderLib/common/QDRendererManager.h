// QDRendererManager: the render engine's renderers (up to 16 patch renderers, addressed by their 64-bit
// unique ids), their mix into the engine's output block, the renderer events the engine queues, and the
// "rndm" part of a preset.
//
// Threads and locks. The audio thread calls `render` once per 256-sample block and handles category-4
// events (notes, start, stop, reset, operator parameters), both inside the engine's pass with the engine
// lock (the attributes' `getLock`) held. The event thread handles category-5 events (loads, clears,
// removals, the ends of layer switches, presets) and thread message 0. The interface calls the queries
// and per-renderer operations on its own thread; the population's reproduction thread renders its
// analysis renderer offline.
//
// The table. Sixteen fixed slots of atomic renderer pointers; a slot is filled or emptied only under the
// engine lock, so the audio thread, which holds that lock for its whole pass, sees a stable table. Every
// other caller pins the slot it uses: it counts itself into the slot's pin counter and then reads the
// pointer (both sequentially consistent). Removal empties the slot under the engine lock, waits outside
// that lock until the slot's pins have drained and only then deactivates and deletes the renderer, so a
// call racing a removal either finishes on a live renderer or finds no renderer (12), never freed memory.
// A removal made by a thread that holds the engine lock cannot wait (a pinned call may need that lock):
// the renderer is then parked and deleted by the next table change or thread message made without it.
//
// Offline renderers. A renderer may be taken out of the mix and out of the audio thread's event
// delivery for a while (`setRendererOffline`, an atomic per-slot flag set under the engine lock and read
// per block), so another thread may render it with `renderOffline` without racing the audio thread;
// `renderOffline` refuses (19) a renderer that the mix renders or that is not active.
//
// Who may touch a renderer's voices (their layers, fades, operators and buffers). The mix renders them
// with the engine lock held; an offline render holds the renderer's voice lock for its block. So every
// change of the voices is made with the voice lock held and, where the mix may render them, the engine
// lock too, taken in that order: loads, clears, edits and layer switches (QDPatchRenderer), and here the
// rebuilds of every renderer's buffers on a format change, a stop or start of processing, an activation
// and a reset (`prepareBuffers`, `setActive`, `reset`), which take each renderer's voice lock and then
// the engine lock, renderer by renderer. These therefore must be called without the engine lock held:
// the engine stops and starts processing outside it. A format change or stop thus waits at most for the
// analysis block under way (one block of one voice set), and the audio thread waits on no new lock.
//
// The mix. Each renderer renders into the scratch block; its channels are added into the output with a
// gain read from the volume control record the renderer holds, ramped linearly across the block from the
// gain of the previous block (a renderer added or reset starts from 0), so volume changes never step.
//
// Presets. `writeRiff` stores every renderer included in presets with its patches and control ids;
// `loadFullPresetRiff` (reached through event 7) recreates them and hands each its stored control ids.
// Stored ids are reserved while the renderers of the load are made; each renderer takes its stored ids as
// it is activated and fresh ids only for the controls not stored, so no renderer is given an id that
// another stored renderer is about to claim, and no holder releases one id and takes another in its place.
#pragma once

#include "QDControlManager.h"
#include "QDEvent.h"
#include "QDEventHandler.h"
#include "QDLocker.h"
#include "QDPatchRenderer.h"
#include "QDPolyPatch_proxy.h"
#include "QDRenderEngineAttributes.h"
#include "QDResult.h"
#include "QDRiffPacker.h"
#include "QDSmartPtr.h"
#include "QDString.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace quendra {

class QDRendererManager : public QDEventHandler {
public:
    // Renderer-list listener: (user pointer, 0, 0, 0).
    using ListListener = void (*)(void* user, int64_t, uint64_t, uint64_t);
    using NotifyCallback = QDPatchRenderer::NotifyCallback;
    using SignalCallback = QDPatchRenderer::SignalCallback;

    static constexpr int32_t kMaxRenderers = 16;
    static constexpr int32_t kMaxOutputChannels = 8;
    static constexpr int32_t kMaxInputChannels = 4;
    // Voices per renderer that the engine supports; larger requests (and stored counts) are capped.
    static constexpr int32_t kMaxPolyphony = 64;
    static constexpr int32_t kBlockLength = QDRenderEngineAttributes::kBlockLength;

    // Event types handled here.
    enum EventType : int32_t {
        kLoadPatchEvent = 5,
        kClearLayerEvent = 6,
        kFullPresetEvent = 7,
        kStartEvent = 8,
        kStopEvent = 9,
        kNoteOnEvent = 10,
        kNoteOffEvent = 11,
        kStopRendererEvent = 12,
        kRemoveRendererEvent = 13,
        kStopAllEvent = 14,
        kResetRendererEvent = 15,
        kResetAllEvent = 16,
        kVoiceModeEvent = 17,
        kFinishLayerSwitchEvent = 18,
        kOperatorParameterEvent = 19,
    };
    static constexpr int32_t kRendererListMessage = 0;
    static constexpr QDThreadCategory kEventThreadCategory = 5;
    static constexpr int32_t kRendererListPriority = 3;

    // Empty table, no buffers; joins the parent's children.
    QDRendererManager(QDEventHandler* parent, QDRenderEngineAttributes* attributes, QDControlManager* controlManager);
    QDRendererManager(const QDRendererManager&) = delete;
    QDRendererManager& operator=(const QDRendererManager&) = delete;
    // Deactivates, then deletes every renderer.
    ~QDRendererManager() override;

    QDObject* clone() const override; // the manager is not copied: null
    const char* getClassName() const override;
    // Every renderer reset, every gain back to 0, the scratch block zeroed; without the engine lock held.
    void reset() override;
    // Drops the buffers, then (de)activates every renderer, last slot first; gains back to 0. Without the
    // engine lock held.
    void setActive(bool active) override;
    int32_t handleEvent(QDEvent* event) override;
    // Message 0 calls the renderer-list listeners (and deletes renderers parked by a removal).
    void handleThreadMessage(int32_t value) override;

    QDRenderEngineAttributes* getAttributes() const { return attributes_; }

    // Table and lifecycle.

    // The mix's scratch and every renderer's buffers made (true) or dropped; without the engine lock held.
    void prepareBuffers(bool on);
    // A new renderer (polyphony capped to 1..kMaxPolyphony) taking `id` when not 0 and the control ids of
    // `controlIds` when given; answers its id, 0 when the table is full or the id is already a renderer's.
    int64_t addRenderer(int32_t reserved, int32_t polyphony, bool includeInPresets, int64_t id, bool notify,
                        const QDPatchRenderer::StoredControlIds* controlIds = nullptr);
    void removeRenderer(int64_t id, bool notify);
    void removeAllRenderers();
    int32_t getRendererCount() const;
    int32_t getMaxRendererCount() const { return kMaxRenderers; }
    // The id of the n-th existing renderer in table order, 0 when there is none.
    int64_t getRendererIdAt(int32_t n) const;
    bool hasRenderer(int64_t id) const;
    // Slot index, -1 when no renderer has the id.
    int32_t findRenderer(int64_t id) const;
    void clearRenderers(bool notify);
    // Appends (callback, user) after dropping an earlier registration of the same callback; answers 1.
    QDResult addRendererListListener(ListListener callback, void* user);

    // Mixing.

    // Audio thread, engine lock held: every active, enabled, online renderer into the outputs.
    void render(int32_t inputCount, const double* const* inputs, int32_t outputCount, double* const* outputs,
                int32_t frames, int32_t flag);
    // One block of one renderer straight into the caller's buffers: 1; 12 no such renderer; 19 the mix
    // renders it (enabled and online); 11 bad buffers or frame count.
    QDResult renderOffline(int64_t id, int32_t inputCount, const double* const* inputs, int32_t outputCount,
                           double* const* outputs, int32_t frames, int32_t flag);
    // Takes the renderer out of the mix and out of the audio thread's events (true) or back (false);
    // waits for the current block. 1, or 12.
    QDResult setRendererOffline(int64_t id, bool offline);
    bool isRendererOffline(int64_t id) const;

    // Control ids.

    unsigned short getActivatorControlId(int64_t id) const;
    unsigned short getVolumeControlId(int64_t id) const;
    unsigned short getLayerFadeControlId(int64_t id, int32_t layer) const;
    int32_t getPatchParameterCount(int64_t id) const;
    unsigned short getPatchParameterControlId(int64_t id, int32_t index) const;
    bool isPatchParameterUsed(int64_t id, int32_t index) const;
    void consolidate(int64_t id);
    void unmapPatchParameter(int64_t id, int32_t index);

    // Playing.

    void stopAllRenderers();
    bool isLayerFilled(int64_t id, int32_t layer) const;
    void noteOn(int64_t id, int32_t key, double velocity, double extra);
    void noteOff(int64_t id, int32_t key, double velocity);
    void startPlaying(int64_t id);
    void stopRenderer(int64_t id, double unused);
    void noteOnAll(int32_t key, double velocity);
    void noteOffAll(int32_t key);
    void setNotificationsEnabled(int64_t id, bool enabled);
    void resetRenderer(int64_t id);
    void resetAllRenderers();
    int32_t getPolyphony(int64_t id) const;
    void setVoiceMode(int64_t id, int32_t mode);
    int32_t getVoiceMode(int64_t id) const;
    int32_t getPartCount(int64_t id) const;

    // Layers.

    // False when not found or the layer is empty; else the layer's name and operator count.
    bool getLayerInfo(int64_t id, int32_t layer, QDString* name, int32_t* operatorCount) const;
    QDSmartPtr<QDRiffPacker> writeLayerPatch(int64_t id, int32_t layer) const;
    // The renderer's load for a layer below its scratch layer (1 for another layer, 12 no renderer). A
    // renderer outside the mix loads at once, without a crossfade.
    QDResult loadLayerPatch(int64_t id, int32_t layer, const QDSmartPtr<QDObject>& patch, int32_t fadeBlocks = 1);
    // The renderer's clear (fading) for a layer below its scratch layer; 1 for another layer.
    QDResult clearLayer(int64_t id, int32_t layer);
    // Operators of the layer's execution order in voice 0, counted without building or storing a plan;
    // 0 when not found or the layer has no output operator.
    int32_t getLayerComplexity(int64_t id, int32_t layer) const;
    // Connects unreachable operators of layer 0 until `wanted` feed the output (layer 0 then plays at
    // once); false when not found or not reachable.
    bool connectUnreachableOperators(int64_t id, int32_t wanted);
    int32_t getExecutionCount(int64_t id, int32_t layer);

    // Flags, meters and listeners.

    QDResult setInputMuted(int64_t id, bool muted);
    QDResult setOutputMuted(int64_t id, bool muted);
    QDResult isRendererEnabled(int64_t id, bool* enabled);
    QDResult setRendererDisabled(int64_t id, bool disabled);
    QDResult getPeakLevel(int64_t id, int32_t channel, double* level);
    bool setPeakMeteringEnabled(int64_t id, bool enabled);
    QDResult addOutputSignalListener(int64_t id, SignalCallback callback, void* user);
    QDResult removeOutputSignalListener(int64_t id, SignalCallback callback, void* user);
    QDResult addVoiceActivityListener(int64_t id, NotifyCallback callback, void* user);
    QDResult removeVoiceActivityListener(int64_t id, NotifyCallback callback, void* user);
    QDResult addPatchChangeListener(int64_t id, NotifyCallback callback, void* user, int32_t layer, bool wantsSnapshot);
    QDResult removePatchChangeListener(int64_t id, NotifyCallback callback, void* user);
    // Takes the port meters of that callback and user off the renderer: 1; 12 no renderer.
    QDResult removeOperatorPortMeters(int64_t id, QDMeterCallback meter, void* user);
    QDResult addOperatorPortMeter(int64_t id, int64_t operatorId, int32_t kind, int32_t index, QDMeterCallback meter,
                                  void* user);

    // Edits.

    QDResult beginPatchEdit(int64_t id);
    QDResult commitPatchEdit(int64_t id, int32_t fadeBlocks, bool notify);
    QDResult setPatchParameterText(int64_t id, int32_t index, const char* name, int32_t nameLength,
                                   const char* description, int32_t descriptionLength);
    QDResult setInputControlIndex(int64_t id, int64_t operatorId, int32_t input, int32_t controlIndex);
    QDResult setInputScale(int64_t id, int64_t operatorId, int32_t input, double scale);
    int64_t addOperator(int64_t id, int32_t typeIndex, const QDSmartPtr<QDDataBlock>& attributeBlock);
    QDResult addRoute(int64_t id, int64_t sourceId, int32_t sourcePort, int64_t destinationId, int32_t destinationPort);
    QDResult disconnectInput(int64_t id, int64_t operatorId, int32_t input);
    QDResult removeOperator(int64_t id, int64_t operatorId);
    QDResult setOperatorInputCount(int64_t id, int64_t operatorId, int32_t count);
    QDResult setOperatorParameter(int64_t id, int64_t operatorId, int32_t layer, int32_t index, int32_t kind,
                                  const void* value, const QDSmartPtr<QDDataBlock>& data);

    // Snapshots.

    // 1 with the snapshot's id; 12 no renderer; 13 none made; 11 null out-pointer.
    QDResult createPatchSnapshot(int64_t id, int64_t* snapshotId);
    // The snapshot with that id, flagged in use, and (when `lifeline` is not null) the lifeline of the
    // renderer that made it; null when no renderer has it.
    QDSmartPtr<QDPolyPatch_proxy> openSnapshot(int64_t snapshotId,
                                               std::shared_ptr<const QDSnapshotLifeline>* lifeline = nullptr);
    void releaseSnapshot(int64_t snapshotId);
    // A renderer's id or the id of an operator in voice 0 of any renderer.
    bool isIdInUse(int64_t id) const;

    // Presets.

    // A new "rndm" tree of the renderers included in presets, under the engine lock.
    QDSmartPtr<QDRiffPacker> writeRiff();
    // Event thread: adds the stored renderers. 1; 14 damaged; 16 not "rndm"; 11 empty pointer; or a failed
    // patch load's answer. Whatever fails leaves no renderer of the load behind.
    QDResult loadFullPresetRiff(const QDSmartPtr<QDRiffPacker>& chunk);

protected:
    // Makes the renderer that `addRenderer` places (a test may hand out a renderer of its own); the
    // renderer is to join this manager's children only when `addRenderer` attaches it.
    virtual QDPatchRenderer* createRenderer(int32_t polyphony);

private:
    // A renderer pinned for the length of one call (see the top of this file).
    class Pin {
    public:
        Pin() = default;
        Pin(const QDRendererManager* owner, int32_t slot, QDPatchRenderer* renderer)
            : owner_(owner), slot_(slot), renderer_(renderer)
        {}
        Pin(Pin&& other) noexcept : owner_(other.owner_), slot_(other.slot_), renderer_(other.renderer_)
        {
            other.owner_ = nullptr;
        }
        Pin(const Pin&) = delete;
        Pin& operator=(const Pin&) = delete;
        Pin& operator=(Pin&&) = delete;
        ~Pin();
        QDPatchRenderer* operator->() const { return renderer_; }
        QDPatchRenderer* get() const { return renderer_; }
        explicit operator bool() const { return renderer_ != nullptr; }
        int32_t slot() const { return slot_; }

    private:
        const QDRendererManager* owner_ = nullptr;
        int32_t slot_ = -1;
        QDPatchRenderer* renderer_ = nullptr;
    };

    Pin pin(int64_t id) const;
    Pin pinSlot(int32_t slot) const;
    // Calls `change` for every renderer, last slot first, with its voice lock and then the engine lock held,
    // and sets its gain back to 0.
    template <typename Fn>
    void forEachRendererHeld(Fn&& change);
    // The mix's scratch block and pointer tables, under the engine lock.
    void prepareMix(bool on);
    // Audio thread (engine lock held): the renderer of the id when it takes audio-thread events.
    QDPatchRenderer* audioTarget(int64_t id) const;
    bool isMixed(int32_t slot, const QDPatchRenderer* renderer) const;
    void notifyListListeners();
    // Deletes parked renderers whose pins have drained; with `wait`, waits for them.
    void reclaimParked(bool wait);
    void retire(QDPatchRenderer* renderer, int32_t slot);
    int32_t handleFullPreset(QDEvent* event);
    int32_t handleLoadOrClear(QDEvent* event, bool load);

    struct Parked {
        QDPatchRenderer* renderer;
        int32_t slot;
    };

    std::atomic<QDPatchRenderer*> slots_[kMaxRenderers] = {};
    mutable std::atomic<int32_t> pins_[kMaxRenderers] = {};
    std::atomic<bool> offline_[kMaxRenderers] = {};
    double volumes_[kMaxRenderers] = {}; // gain of each slot's last block; audio thread (engine lock)
    std::atomic<bool> peakMetering_[kMaxRenderers] = {};
    QDControlManager* controlManager_; // borrowed
    std::mutex listenerLock_;          // guards listListeners_
    std::vector<std::pair<ListListener, void*>> listListeners_;
    std::mutex parkedLock_;
    std::vector<Parked> parked_;
    std::unique_ptr<double[]> scratchBlock_;
    int32_t scratchSampleCount_ = 0;
    double* scratchOutputs_[kMaxOutputChannels] = {};
    const double* silentInputs_[kMaxInputChannels] = {};
    double* discardOutputs_[kMaxOutputChannels] = {};
    int32_t preparedOutputs_ = 0;
    int32_t preparedInputs_ = 0;
    QDRenderEngineAttributes* attributes_; // borrowed
};

} // namespace quendra
