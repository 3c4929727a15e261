// QDRenderEngine: the one object through which the system plays sound. It owns the operator registry
// (in its attributes), the event hub and event thread, the control, MIDI, host-parameter and renderer
// managers; it turns host audio into engine blocks and back, and offers the handle-based operations
// the interface calls (renderers, patches, edits, snapshots, listeners, operator types, control
// values, MIDI and host-parameter mapping, presets), each answering a status code.
//
// Audio path. `writeInputSamples` converts each host input channel to doubles into an input ring.
// `processAudio` renders whole 256-sample blocks through the renderer manager, each block reading 256
// engine-rate samples per input channel (resampled from the host rate when the rates differ), and
// buffers the mixed blocks in one output ring per channel, from which the host's frames are taken
// (resampled to the host rate when the rates differ) and converted to its sample type. Regions that
// cross the end of a ring are handled in two pieces and a host block is served in pieces of at most
// one engine block, so the stream is continuous for every host block size. Each input ring starts
// with one block (scaled by the rate ratio) of silence, so a block always finds its input even when
// the host delivers fewer frames than a block: input reaches the output with a fixed latency of that
// many samples plus whatever the patch adds. When the rates are equal both directions are plain
// copies.
//
// Threads and locks.
//   - Audio thread: `writeInputSamples` (no engine lock), then `processAudio`, which holds the engine
//     lock (the attributes' `getLock`) for its whole pass: it delivers the category-4 events (notes,
//     starts, stops, operator parameters, the control poll) and renders.
//   - Event thread: category-5 events (patch loads, presets, removals, ends of layer switches); their
//     handlers take the engine lock where they change renderer state.
//   - Interface (message) thread: every other operation. `setActive`, `setAudioFormat`, `reset` and
//     the destructor are serialised among themselves by `controlMutex_`; they stop the event thread
//     before taking the engine lock (its handlers take that lock) and start it again after releasing
//     it, so no thread is ever waited for while the engine lock is held. The renderers' buffers are
//     rebuilt (stop, start, format, activation, reset) without the engine lock held: the renderer
//     manager takes each renderer's voice lock and then the engine lock, renderer by renderer, so a
//     population's analysis, which renders its renderer offline under that voice lock, finishes its
//     block first and never renders into buffers being freed. The audio thread renders nothing while
//     processing is stopped (`running_` false) and takes no lock but the engine lock.
//   - The format (`format_` and everything derived from it here) is written with controlMutex_ and the
//     engine lock held while processing is stopped; the attributes' copy of it is atomic, for the
//     threads that read it without the engine lock (see QDRenderEngineAttributes).
//   - Open patch accessors are listed under `accessorLock_`, which guards nothing else; no other lock
//     is taken while it is held.
//   - Input rings have one writer (`writeInputSamples`) and one reader (`processAudio`). A change of
//     the rings (start, stop, format) first closes `inputOpen_` and waits for a `writeInputSamples`
//     already inside (counted in `inputBusy_`, a few microseconds at most) to leave; the writer
//     counts itself in before it looks at the flag, so it never touches rings being rebuilt.
// Lock order: controlMutex_, then a renderer's voice lock, then the engine lock, then the managers'
// own locks and the hub's lock.
#pragma once

#include "QDAudioFormat.h"
#include "QDCircularBuffer.h"
#include "QDControlManager.h"
#include "QDEvent.h"
#include "QDEventManager.h"
#include "QDEventThread.h"
#include "QDMidiManager.h"
#include "QDObject.h"
#include "QDParameterManager.h"
#include "QDPatchAccessorProxy.h"
#include "QDPatchAnalysis.h"
#include "QDPcmResampler.h"
#include "QDRenderEngineAttributes.h"
#include "QDResult.h"
#include "QDVectorizedFuncs.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace quendra {

class QDOperator;
class QDRendererManager;

class QDRenderEngine : public QDObject {
public:
    static constexpr int32_t kBlockFrames = QDRenderEngineAttributes::kBlockLength;
    static constexpr int32_t kMaxInputChannels = 4;  // channels handed to the renderers
    static constexpr int32_t kMaxOutputChannels = 8; // channels the renderer manager mixes
    static constexpr QDThreadCategory kAudioCategory = 4;
    static constexpr QDThreadCategory kEventCategory = 5;
    // Largest host-to-engine rate ratio (and smallest: its inverse) that a format may ask for.
    static constexpr double kMaxRateRatio = 16.0;

    // Registers the operator classes, builds the hub, event thread and managers, and applies the
    // default format (44.1 kHz both sides, 2 in and 2 out, float, one buffer per channel). Inactive.
    QDRenderEngine();
    // Stops the event thread, then deletes the managers, the hub and the rings.
    ~QDRenderEngine() override;
    QDRenderEngine(const QDRenderEngine&) = delete;
    QDRenderEngine& operator=(const QDRenderEngine&) = delete;

    QDObject* clone() const override { return nullptr; } // the engine is never copied
    const char* getClassName() const override { return "QDRenderEngine"; }

    // Core.

    // 1; 11 for a sample type or layout that is not supported, a rate that is not finite and
    // positive, rates further apart than kMaxRateRatio, no output channel or more than
    // kMaxOutputChannels, or a negative input channel count. After 11 the engine stays stopped
    // (`processAudio` answers 19 and writes silence when the refused format's output side was
    // usable) until a supported format is applied; the previous format's settings are kept.
    QDResult setAudioFormat(const QDAudioFormat* format);
    const QDAudioFormat& getAudioFormat() const { return format_; }
    // Starts or stops the whole engine (event hub, control table, managers, rings, event thread).
    void setActive(bool on) override;
    bool isActive() const override { return active_.load(std::memory_order_acquire); }
    // Starts or stops processing (rings, scratch buffers, event thread) without changing the active
    // flag.
    void run(bool on);
    bool isRunning() const { return running_.load(std::memory_order_acquire); }
    // Renderers back to their start, resamplers reset, rings emptied (input rings refilled with their
    // latency of silence).
    void reset() override;

    // Audio thread, before `processAudio`. The buffer is interleaved frames (layout 1) or an array of
    // channel buffer pointers (layout 2); channels 0 .. min(host channels, input channels) - 1 are
    // taken. Frames that find a ring full are dropped. 1 with `frames` written to the out argument;
    // 11 for a null buffer; 19 (nothing taken) while the engine is stopped.
    QDResult writeInputSamples(const void* buffer, int32_t hostChannelCount, int32_t frames, int32_t* framesOut);
    // Audio thread. Delivers category 4, renders as many blocks as the frames need and writes them in
    // the host format. 6 after a pass; 19 while inactive (buffer untouched) or stopped (silence);
    // 11 for a null buffer.
    QDResult processAudio(void* buffer, int32_t frames, int32_t* framesOut);
    // Samples from an input sample to its output through a pass-through patch, at equal rates.
    int32_t getInputLatencyFrames() const { return inputLatencyFrames_; }

    // 11 null pointer; id 0 (host input): 1, value untouched; the engine's own id: 19; else the
    // renderer's peak of the channel (12 no renderer, 13 no channel).
    QDResult readPeakLevel(int64_t id, int32_t channel, double* value);
    bool isEngineInputMuted() const { return inputMuted_.load(std::memory_order_acquire); }
    bool isEngineOutputMuted() const { return outputMuted_.load(std::memory_order_acquire); }
    QDResult setEngineInputMuted(bool muted);
    QDResult setEngineOutputMuted(bool muted);

    // Presets.

    // 11 null out; the packed size of the preset tree; 6.
    QDResult getPresetDataSize(int32_t* size);
    // 11 null buffer or a capacity below the tree's size; packs the tree; 6.
    QDResult savePresetData(void* buffer, int32_t capacity);
    // 11 null bytes or a length below 1; 14 not a valid "prst" tree or none of its four parts; 22
    // when the hub cannot give an event for every part found; else queues the parts for the event
    // thread (control values, MIDI map, host parameters, renderers) and answers 1.
    QDResult loadPresetData(double crossfadeSeconds, const void* bytes, int32_t length);

    // Renderers (interface thread). Queued work answers 6, work done 1.

    using CompletionCallback = QDEvent::CompletionCallback;
    using NotifyCallback = void (*)(void* user, int64_t rendererId, uint64_t value1, uint64_t value2);
    using SignalCallback = void (*)(void* user, int64_t rendererId, const void*, const void*, const void* block,
                                    int32_t byteCount);
    using ListListener = void (*)(void* user, int64_t, uint64_t, uint64_t);
    using MeterCallback = void (*)(void* user, int64_t operatorId, uint64_t levelAddress, uint64_t unused);
    using ControlCallback = QDControlManager::Callback;

    // 1 with the new renderer's id (polyphony 1); 11 null out; 22 with 16 renderers; 9 none made.
    QDResult addRenderer(bool includeInPresets, int64_t* id);
    // Drops its key mappings and patch-change listeners, then queues its removal and the prune of
    // mappings to released control values: 6; 12 no renderer; 22 no event.
    QDResult removeRenderer(int64_t id);
    QDResult getRendererCount(int32_t* count);
    QDResult getRendererIdAt(int32_t position, int64_t* id);
    QDResult getRendererPolyphony(int64_t id, int32_t* polyphony);
    QDResult getPlayingVoiceCount(int64_t id, int32_t* count);
    QDResult setOutputMuted(int64_t id, bool muted);
    QDResult setInputMuted(int64_t id, bool muted);
    QDResult isRendererEnabled(int64_t id, bool* enabled);
    QDResult setRendererDisabled(int64_t id, bool disabled);
    QDResult startPlaying(int64_t id);
    QDResult stopPlaying(int64_t id);
    QDResult resetRenderer(int64_t id);
    QDResult stopAllRenderers();
    // A MIDI note number 0…127, as everywhere at this interface (13 outside it).
    QDResult noteOnAllRenderers(int32_t note, double velocity);
    QDResult noteOffAllRenderers(int32_t note);
    bool isIdInUse(int64_t id);

    // Patches (layer 0).

    // 14 no bytes; 9 no renderer; queues the load with the fade in blocks: 6 (22 no event). The
    // callback gets (user, renderer id, 0, 0, 0, result) once the load is done.
    QDResult loadPatchData(const void* bytes, int32_t length, int64_t id, double fadeSeconds,
                           CompletionCallback callback, void* user);
    QDResult unloadPatch(int64_t id, CompletionCallback callback, void* user, double fadeSeconds);
    // 12 no renderer; 9 no patch; 11 null buffer or a capacity below the packed size; 1.
    QDResult savePatchData(int64_t id, void* buffer, int32_t capacity);
    QDResult getPatchDataSize(int64_t id, int32_t* size);
    QDResult isPatchLoaded(int64_t id, bool* loaded);
    QDResult getLayerInfo(int64_t id, int32_t* nameLength, int32_t* operatorCount);

    // Edits of the scratch layer.

    QDResult beginPatchEdit(int64_t id);
    QDResult commitPatchEdit(int64_t id, double crossfadeSeconds, bool commit);
    QDResult addOperator(int64_t id, int32_t typeIndex, const void* attributeBlock, int32_t length,
                         int64_t* operatorId);
    QDResult removeOperator(int64_t id, int64_t operatorId);
    QDResult addRoute(int64_t id, int64_t sourceId, int32_t sourcePort, int64_t destinationId, int32_t destinationPort);
    QDResult disconnectInput(int64_t id, int64_t operatorId, int32_t input);
    QDResult setOperatorInputCount(int64_t id, int64_t operatorId, int32_t count);
    QDResult setInputScale(int64_t id, int64_t operatorId, int32_t input, double scale);
    QDResult setInputControlIndex(int64_t id, int64_t operatorId, int32_t input, int32_t controlIndex);
    QDResult setPatchParameterText(int64_t id, int32_t index, const char* name, int32_t nameLength,
                                   const char* description, int32_t descriptionLength);
    QDResult unmapPatchParameter(int64_t id, int32_t index);
    QDResult consolidatePatchParameters(int64_t id);

    // Snapshots and accessors.

    // 1 with the id of a new read-only mirror of the renderer's layer 0; 11 null out; 12 no renderer;
    // 13 none made. The id reads 0 after any failure.
    QDResult createPatchSnapshot(int64_t id, int64_t* snapshotId);
    // 1 with a new accessor on the snapshot, which the engine keeps open until `closePatchAccessor`;
    // 11 null out; 12 no renderer has a snapshot with that id; 23 no accessor could be made.
    QDResult openPatchAccessor(int64_t snapshotId, QDPatchAccessorProxy** accessor);
    // Releases the snapshot of the first open accessor with that id and deletes that accessor; nothing
    // happens for an id that no open accessor has.
    void closePatchAccessor(int64_t snapshotId);
    int32_t getOpenPatchAccessorCount();

    // Listeners and meters.

    QDResult addPatchChangeListener(int64_t id, NotifyCallback callback, void* user);
    QDResult removePatchChangeListener(int64_t id, NotifyCallback callback, void* user);
    QDResult addVoiceActivityListener(int64_t id, NotifyCallback callback, void* user);
    QDResult removeVoiceActivityListener(int64_t id, NotifyCallback callback, void* user);
    QDResult addOutputSignalListener(int64_t id, SignalCallback callback, void* user);
    QDResult removeOutputSignalListener(int64_t id, SignalCallback callback, void* user);
    QDResult addOperatorPortMeter(int64_t id, int64_t operatorId, int32_t kind, int32_t index, MeterCallback meter,
                                  void* user);
    // Takes every port meter of that callback and user off the renderer's operators, under the engine
    // lock, so the audio thread calls none of them afterwards: 1; 12 no renderer.
    QDResult removeOperatorPortMeters(int64_t id, MeterCallback meter, void* user);
    QDResult setPeakMeteringEnabled(int64_t id, bool enabled);
    QDResult addRendererListListener(ListListener callback, void* user);

    // Patch analysis: the offspring test of a population (see QDPatchAnalysis), with the population's
    // test-callback arguments. A target that names only the engine and the renderer gets the engine's
    // renderer manager filled in.
    static void analyzePatch(QDPatchAnalysisTarget* target, const QDSmartPtr<QDRiffPacker>& patch, int32_t* score,
                             bool* accept, uint32_t optionBits, double seconds, QDIRange complexityRange,
                             bool repairAllowed, int32_t throttle, QDSmartPtr<QDRiffPacker>* replacement);

    // Operator types (type index 1..27) and parameters.

    static uint32_t classIdFromTypeIndex(int64_t typeIndex);
    static int32_t typeIndexFromClassId(uint32_t classId);
    // Text sizes count the terminating zero; copies take the buffer's capacity and answer 11 when it
    // is too small.
    QDResult getOperatorTypeTextSizes(int64_t type, int32_t* nameSize, int32_t* descriptionSize);
    QDResult getOperatorTypeText(int64_t type, char* name, int32_t nameCapacity, char* description,
                                 int32_t descriptionCapacity);
    QDResult getOperatorParameterCount(int64_t type, int32_t* count);
    QDResult getOperatorParameterInfo(int64_t type, int32_t index, int32_t* typeCode, int32_t* nameSize,
                                      int32_t* descriptionSize);
    QDResult getOperatorParameterName(int64_t type, int32_t index, char* buffer, int32_t capacity);
    QDResult getOperatorIntegerParameterRange(int64_t type, int32_t index, int32_t* minimum, int32_t* maximum);
    QDResult getOperatorRealParameterRange(int64_t type, int32_t index, double* minimum, double* maximum,
                                           bool* hasDefault, double* defaultValue);
    QDResult getOperatorEnumerationOptionCount(int64_t type, int32_t index, int32_t* count);
    QDResult getOperatorEnumerationOption(int64_t type, int32_t index, int32_t option, char* name, int32_t capacity,
                                          int32_t* code);
    // Queue the change for the audio thread: 1; 12 no renderer; 22 no event; 11 a null array with a
    // positive count, or a negative count.
    QDResult setOperatorRealParameter(int64_t id, int64_t operatorId, int32_t index, double value);
    QDResult setOperatorIntegerParameter(int64_t id, int64_t operatorId, int32_t index, int32_t value);
    QDResult setOperatorEnumerationParameter(int64_t id, int64_t operatorId, int32_t index, int32_t option);
    QDResult setOperatorBooleanParameter(int64_t id, int64_t operatorId, int32_t index, bool value);
    QDResult setOperatorValueArrayParameter(int64_t id, int64_t operatorId, int32_t index, int32_t count,
                                            const double* values);
    QDResult setOperatorBreakpointParameter(int64_t id, int64_t operatorId, int32_t index, int32_t count,
                                            const double* points);

    // Control values.

    QDResult getControlValue(unsigned short id, double* value);
    QDResult setControlValue(unsigned short id, double value);
    QDResult addControlValueListener(unsigned short id, ControlCallback callback, void* user);
    QDResult removeControlValueListener(unsigned short id, ControlCallback callback, void* user);
    QDResult getEngineControlId(unsigned short* id);
    QDResult getRendererVolumeControlId(int64_t id, unsigned short* controlId);
    QDResult getRendererActivatorControlId(int64_t id, unsigned short* controlId);
    QDResult getPatchParameterCount(int64_t id, int32_t* count);
    QDResult getPatchParameterControl(int64_t id, int32_t index, unsigned short* controlId, bool* used);

    // MIDI.

    QDResult processMidiData(const uint8_t* bytes, int32_t length);
    QDResult midiMapAddCCToControlValue(unsigned short id, int32_t channel, int32_t controller);
    QDResult unmapMidiControlValue(unsigned short id);
    QDResult enableMidiMappingsOfControlValue(unsigned short id, bool enabled);
    QDResult findMidiMappingOfControlValue(unsigned short id, int32_t* channel, int32_t* controller);
    QDResult mapMidiKeyRange(int32_t channel, int32_t lowKey, int32_t highKey, int64_t id);
    QDResult mapAllMidiKeys(int32_t channel, int64_t id);
    QDResult clearMidiKeyMapping(int64_t id);
    QDResult isMidiKeyMapped(int64_t id, int32_t channel, int32_t key, bool* mapped);
    QDResult autoMapMidiControllers(int32_t channel, int64_t id);
    QDResult applyDefaultRendererMapping(int64_t id);
    // Maps the key range held at the first note-on of the bytes: the range's answer; 2 nothing
    // learned (no note-on, a leading note-off, or fewer than three keys spanned).
    QDResult mapMidiKeysFromData(int64_t id, const uint8_t* bytes, int32_t length);
    QDResult mapMidiContinousControllerFromData(unsigned short id, const uint8_t* bytes, int32_t length, int32_t* value,
                                                int32_t* channel, int32_t* controller, int32_t* bytesUsed);

    // Host parameters.

    QDResult getHostParameterCount(int32_t* count);
    QDResult setHostParameter(int32_t index, double value);
    QDResult getHostParameter(int32_t index, double* value);
    QDResult mapHostParameter(int32_t index, unsigned short id);
    QDResult addHostParameterMapping(int32_t index, unsigned short id);
    QDResult unmapHostParameterControlValue(unsigned short id);
    QDResult findHostParameterOfControlValue(unsigned short id, int32_t* index);

    // Parts, for tests and for the interface layer.
    QDRenderEngineAttributes& getAttributes() { return attributes_; }
    QDEventManager* getEventHub() { return eventHub_.get(); }
    QDControlManager* getControlManager() { return controlManager_.get(); }
    QDMidiManager* getMidiManager() { return midiManager_.get(); }
    QDParameterManager* getParameterManager() { return parameterManager_.get(); }
    QDRendererManager* getRendererManager() { return rendererManager_.get(); }
    unsigned short getEngineControlIdValue() const { return engineControlId_; }

    // Blocks of 256 samples that cover the seconds at the engine rate, a fraction counting as a whole
    // block; 0 for a time that is not positive.
    int32_t secondsToBlocks(double seconds) const;

private:
    struct FormatSide {
        int32_t channelCount = 0;
        int32_t layout = 0;
        int32_t sampleBytes = 0;
    };

    static bool chooseInput(const QDAudioFormat& format, QDVectorizedFuncs::InputConverter& converter);
    static bool chooseOutput(const QDAudioFormat& format, QDVectorizedFuncs::OutputConverter& converter);
    static bool isOutputSideUsable(const QDAudioFormat& format);

    // Both with controlMutex_ held and the engine lock not held.
    void stopProcessing();
    void startProcessing();
    void stopEventThread();
    void startEventThread();
    // With the engine lock held.
    void freeBuffers();
    void allocateBuffers();
    void rebuildRings();
    void closeInput();
    void openInput();
    void refillInputRings();

    // Audio thread, engine lock held.
    void renderBlock();
    void readInputBlock(int32_t channel, double* destination);
    void readOutputPiece(int32_t frameOffset, int32_t frames, void* buffer);
    void writeHostSilence(void* buffer, int32_t frameOffset, int32_t frames, int32_t channelCount);
    void convertToHost(int32_t channel, const double* source, int32_t count, int32_t frameOffset, void* buffer);

    QDRenderEngineAttributes attributes_; // audio settings, shared buffers, engine lock, registry
    std::unique_ptr<QDEventManager> eventHub_;
    std::unique_ptr<QDEventThread> eventThread_;
    std::unique_ptr<QDControlManager> controlManager_;
    std::unique_ptr<QDMidiManager> midiManager_;
    std::unique_ptr<QDParameterManager> parameterManager_;
    std::unique_ptr<QDRendererManager> rendererManager_;
    unsigned short engineControlId_ = 0; // the engine's own control value while active; 0 when none

    std::mutex controlMutex_;          // serialises setActive, setAudioFormat, reset and destruction
    std::atomic<bool> active_{false};  // written under the engine lock, read by any thread
    std::atomic<bool> running_{false}; // rings and scratch exist; written under the engine lock
    std::atomic<bool> inputMuted_{false};
    std::atomic<bool> outputMuted_{false};
    std::atomic<bool> inputOpen_{false}; // writeInputSamples may touch the input rings
    std::atomic<int32_t> inputBusy_{0};  // writeInputSamples calls inside

    // The applied format (all written with the engine lock held and input closed).
    QDAudioFormat format_;
    QDVectorizedFuncs::InputConverter inputConverter_ = nullptr;
    QDVectorizedFuncs::OutputConverter outputConverter_ = nullptr;
    QDVectorizedFuncs::ZeroFiller outputSilenceWriter_ = nullptr;
    FormatSide input_;
    FormatSide output_;
    // Output side of a refused format whose output was usable: what a stopped engine writes silence
    // in. channelCount 0 when there is none.
    FormatSide silenceSide_;
    QDVectorizedFuncs::ZeroFiller silenceSideWriter_ = nullptr;
    std::atomic<double> engineRateHz_{44100.0}; // copy of the engine rate for fade conversions on any thread
    bool formatUsable_ = false;                 // the last format applied was accepted
    int32_t ringBlockFrames_ = kBlockFrames;    // B: the larger of 256 and the host's block size
    int32_t inputPrefillFrames_ = kBlockFrames;
    int32_t inputLatencyFrames_ = kBlockFrames;
    bool ratesEqual_ = true;
    double inputStep_ = 1.0;  // host samples per engine sample
    double outputStep_ = 1.0; // engine samples per host sample

    std::vector<std::unique_ptr<QDCircularBuffer>> inputRings_;  // doubles per input channel
    std::vector<std::unique_ptr<QDCircularBuffer>> outputRings_; // doubles per output channel
    QDPcmResampler inputResamplers_[kMaxInputChannels];
    QDPcmResampler outputResamplers_[kMaxOutputChannels];
    // Scratch that exists only while running: the input blocks of the renderers, a mix block for
    // blocks whose ring space wraps, and host-rate output of one piece.
    std::unique_ptr<double[]> inputScratch_;  // kMaxInputChannels x 256
    std::unique_ptr<double[]> mixScratch_;    // kMaxOutputChannels x 256
    std::unique_ptr<double[]> outputScratch_; // kMaxOutputChannels x 256

    // Takes the engine's own control value back after a preset's control values were loaded (the
    // load frees every id); queued on the event thread right behind that load.
    class ControlKeeper : public QDEventHandler {
    public:
        ControlKeeper(QDEventManager* hub, QDRenderEngine* engine) : QDEventHandler(hub), engine_(engine) {}
        ~ControlKeeper() override { detachFromParent(); }
        const char* getClassName() const override { return "QDRenderEngine::ControlKeeper"; }
        void reset() override {}
        int32_t handleEvent(QDEvent* event) override;
        void handleThreadMessage(int32_t) override {}

    private:
        QDRenderEngine* engine_;
    };
    std::unique_ptr<ControlKeeper> controlKeeper_;

    // The interface's open accessors, oldest first; guarded by accessorLock_ (interface threads only).
    std::mutex accessorLock_;
    std::vector<std::unique_ptr<QDPatchAccessorProxy>> patchAccessors_;

    // Interface helpers.
    QDResult queueRendererEvent(int32_t type, QDThreadCategory category, int64_t id);
    // Layer 0's patch tree of the renderer, written under the engine lock; empty when there is none.
    QDSmartPtr<QDRiffPacker> writeLayerZero(int64_t id);
    QDOperator* prototypeOf(int64_t type) const;
};

} // namespace quendra
