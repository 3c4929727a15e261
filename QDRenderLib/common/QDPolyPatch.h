// QDPolyPatch: one voice of a patch renderer, a complete and independently playing copy of the
// patch network held in layers. Layers below the last hold patches that play together; the last is
// the renderer's scratch layer, where loads and edits are prepared before they are swapped in.
//
// Buffers and banks. A layer's plan (a QDPolyPatchInfo built from its output operator) numbers one
// block buffer per output of every operator it renders. All of a layer's buffers lie in one array
// allocated when the layer is activated: buffer k is 512 doubles from k x 512, half A (0..255) and
// half B (256..511). Binding points every record's inputs and outputs, for each of the two banks,
// at a half: outputs write half A in bank 0 and half B in bank 1; an input fed earlier in the same
// block reads the half its source writes in the same bank, an input that closes a feedback loop (its
// source runs later) reads the other half, i.e. what the source wrote one block earlier. Unrouted
// inputs read the engine's silence buffer. After every block the bank flips, so feedback costs one
// integer toggle and no copying, and the first block after activation reads zeros through feedback.
//
// Rendering walks, per playing layer, a flat array of bound records: one `render` per operator and
// no lookup, lock or allocation. Only the output operator and the input operator are special (the
// renderer's channel buffers stand in for the output operator's outputs, the host input channels for
// the input operator's inputs); the choice is made at binding, not per block.
//
// Layer states and fades. A layer plays (0), is ending (1: silent, off after the next block) or is
// off (2); a layer without a plan counts as off whatever its state. Switching a layer off with a fade
// keeps it playing while the output operator's mix is routed through per-layer channel buffers and
// added with a gain that falls linearly from block to block (from 1 to (N-1)/N in the first faded
// block, to 0 in the N-th), after which the layer is off. A second fade never lasts longer than the
// remainder of the first and continues from the present level. A voice that is not playing (no note
// since it was last reset, so the renderer does not render it) ends fades at once: a fade that never
// advances would keep the layer sounding for ever.
//
// Threads. The voice has no lock; its renderer's locks guard it (see QDPatchRenderer and
// QDRendererManager). `render`, `noteOn`, `noteOff`, `isFinished`, `resetLayerStates`, `setPlaying` and
// `forgetRelease` run on the audio thread under the engine lock (or, for a renderer taken out of the mix,
// on the thread that renders it offline under the renderer's voice lock). Layer switches (`setLayerOn`,
// `swapLayers`), activations of a layer that may sound and `prepareBuffers` are made under the voice
// lock and the engine lock, so they land between blocks; reading, editing, clearing and activating
// touch only layers that do not sound, under the voice lock. A layer's state is written only under the
// engine lock; its fade belongs to the audio thread while the layer is not off and to the editing
// thread while it is off, so the audio thread reads no fade of a layer that is off. The audio thread
// therefore never meets a half-bound layer or freed buffers. Operations that delete operators of a
// layer drop its binding first, so a stale plan can never call a deleted operator: the layer stays
// silent until it is refreshed.
#pragma once

#include "QDControlValue.h"
#include "QDDataBlock.h"
#include "QDNetwork.h"
#include "QDOpExecDesc.h"
#include "QDOperator.h"
#include "QDRenderEngineAttributes.h"
#include "QDResult.h"
#include "QDSmartPtr.h"
#include "QDString.h"
#include "QDVector.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace quendra {

class QDPolyPatch : public QDNetwork {
public:
    enum PATCH_STATE_t : int32_t {
        PATCH_PLAYING = 0,
        PATCH_ENDING = 1,
        PATCH_OFF = 2,
    };

    static constexpr int32_t kBlockLength = QDRenderEngineAttributes::kBlockLength;
    static constexpr int32_t kBufferLength = 2 * kBlockLength; // doubles per block buffer (two halves)
    static constexpr int32_t kMaxFadeChannels = 8;
    static constexpr int32_t kPatchParameterCount = 16;
    static constexpr int32_t kMaxNameLength = 18;
    static constexpr int32_t kMaxDescriptionLength = 128;

    // One per layer. Idle: fading 0 and remainingBlocks -1.
    struct LayerFade {
        int32_t fading = 0;
        int32_t remainingBlocks = -1;
        double fadeStep = 0.0; // gain lost per block
        double* channelBuffers[kMaxFadeChannels] = {};
    };

    // Every layer off and without buffers; the voice is inactive and not playing.
    explicit QDPolyPatch(QDRenderEngineAttributes* attributes);
    // Copies the network (operators cloned, no plans), layer states, patch-parameter texts, output
    // operator indices and control pointers; never the source's buffers.
    QDPolyPatch(const QDPolyPatch& other);
    QDPolyPatch& operator=(const QDPolyPatch&) = delete;
    // Deactivates every layer (operators released, buffers freed), then frees the fade buffers.
    ~QDPolyPatch() override;

    QDObject* clone() const override;
    const char* getClassName() const override;
    // Resets every operator and route, silences every layer's buffers, bank 0.
    void reset() override;
    // Network flag (deactivating deactivates every layer), then prepareBuffers(active).
    void setActive(bool active) override;

    // Frees the layer's buffers and binding (its fade idles); with `active` and a plan, allocates
    // zeroed buffers and binds them; then activates or deactivates the layer's operators.
    void setLayerActive(int32_t layer, bool active) override;
    void setNode(int32_t layer, int32_t slot, QDNetNode* node) override;
    void removeUnreachableNodes(int32_t layer, int32_t root) override;
    void removeNodes(int32_t layer, const QDIRange& range, bool removeSlots) override;
    void moveNode(int32_t layer, int32_t from, int32_t to) override;
    // Operators, routes, plan and texts go; output operator -1; fade idle with step 1; inactive.
    void clearLayer(int32_t layer) override;
    QDSmartPtr<QDNetworkInfo> createNetworkInfo() override;
    // Exchanges everything a layer has: operators, routes, plans, states, buffers and bindings,
    // output operator indices, texts and fades.
    void swapLayers(int32_t layerA, int32_t layerB) override;

    // Life and buffers.

    // false: saves the layer states and frees the fade buffers. true: fresh zeroed fade buffers for
    // every layer (idle), and every layer saved as playing is activated and switched on.
    void prepareBuffers(bool allocate);
    // The layer's fade idles and its buffers (when allocated) become zeros.
    void clearLayerBuffers(int32_t layer);
    // After the layer's plan was rebuilt: reactivates the layer (when the voice is active) and runs a
    // pending automatic mapping.
    void refreshLayer(int32_t layer);

    // Layers.

    bool isLayerFilled(int32_t layer) const;
    // The layer has a plan and its state is not off.
    bool isLayerOn(int32_t layer) const;
    // The stored state; a layer out of range answers off.
    PATCH_STATE_t getLayerState(int32_t layer) const;
    void setLayerOn(int32_t layer, int32_t fadeBlocks, bool on);
    void startLayerFade(int32_t layer, int32_t blocks);
    // The voice goes back to the free list: it stops playing, so running fades end at once (the
    // layer goes off) and ending layers go off; every other layer is ready to play.
    void resetLayerStates();
    // A free voice takes a new note: the output operators of its playing layers forget the release of
    // its last note (the release count and the gain ramps, `QDOpOutput::reset`), which would otherwise
    // fade the new note out at once. The other operators keep their state, as between notes.
    void forgetRelease();
    // Every operator of the layer receives the patch-parameter table and the pitch control.
    void connectLayerControls(int32_t layer);
    // The layer's output operator index; with `create`, a missing one is appended first.
    int32_t findOutputOperator(int32_t layer, bool create);
    int32_t getOutputOperatorIndex(int32_t layer) const;
    // The layer's fade record (an idle record for a layer out of range).
    const LayerFade& getLayerFade(int32_t layer) const;
    // Length in doubles of the layer's buffer array (0 while inactive).
    int32_t getLayerBufferLength(int32_t layer) const;
    // True while the layer is bound and would be rendered when playing.
    bool isLayerBound(int32_t layer) const;
    // The block that output `port` of the operator in `slot` wrote in the latest block, or null.
    const double* getLatestOutputBlock(int32_t layer, int32_t slot, int32_t port) const;
    int32_t getBank() const { return bank_; }

    // Playing (audio thread).

    // Renders every playing layer into `outputs` (added), then flips the bank. sampleCount <= 256.
    void render(int32_t inputCount, const double* const* inputs, int32_t outputCount, double* const* outputs,
                int32_t sampleCount, int32_t reserved);
    // At most this many voices render as one group.
    static constexpr int32_t kMaxVoiceGroup = 8;
    // Renders several voices of one patch into `outputs` as `render` on each in turn would, sample for
    // sample. When their walks match (the same layers playing, the same operator classes in the same
    // order) each step renders the group's blocks in one call, so operators can run two voices' loops
    // as one; otherwise, or with fast paths off, the voices render in turn.
    static void renderVoices(QDPolyPatch* const* voices, int32_t voiceCount, int32_t inputCount,
                             const double* const* inputs, int32_t outputCount, double* const* outputs,
                             int32_t sampleCount, int32_t reserved);
    // Every operator of every playing layer receives the note; the voice is playing from now on.
    void noteOn(int32_t key, double velocity);
    void noteOff();
    // True when every rendered operator of every layer that is on lets the voice go.
    bool isFinished() const;
    // Whether the renderer renders this voice; a voice that is not playing ends fades at once.
    void setPlaying(bool playing);
    bool isPlaying() const { return playing_; }

    void setNotificationsEnabled(bool enabled);
    void setPitchControl(QDControlValue* pitch) { pitchControl_ = pitch; }
    void setLayerFadeControls(QDVector<QDControlValue*>* controls) { layerFadeControls_ = controls; }
    void setPatchParameterControls(QDVector<QDControlValue*>* controls) { patchParameterControls_ = controls; }
    QDControlValue* getPitchControl() const { return pitchControl_; }
    QDVector<QDControlValue*>* getLayerFadeControls() const { return layerFadeControls_; }
    QDVector<QDControlValue*>* getPatchParameterControls() const { return patchParameterControls_; }
    QDRenderEngineAttributes* getAttributes() const { return attributes_; }

    // Editing a layer (operators are named by unique id).

    // A new operator of the class, with the attribute block when given; answers its id, 0 when the
    // registry makes none or when it would be the layer's second output operator.
    int64_t addOperator(int32_t layer, uint32_t classId, const QDSmartPtr<QDDataBlock>& attributeBlock);
    // Deletes the operator and its routes; later slots move down. Always QD_OK.
    QDResult removeOperator(int32_t layer, int64_t id);
    // QD_FAILED when a port is out of range; QD_OK otherwise (also when an id names no operator).
    QDResult addRouteById(int32_t layer, int64_t sourceId, int32_t sourcePort, int64_t destinationId,
                          int32_t destinationPort);
    // QD_UNKNOWN_ID, QD_FAILED when a removal fails, else QD_OK.
    QDResult disconnectInput(int32_t layer, int64_t id, int32_t input);
    // QD_UNKNOWN_ID, QD_FAILED when the operator refuses, else QD_OK.
    QDResult setOperatorInputCount(int32_t layer, int64_t id, int32_t count);
    // The operator's answer; QD_UNKNOWN_TYPE for an unknown type; QD_OK when no operator has the id.
    QDResult setOperatorParameter(int32_t layer, int64_t id, int32_t index, int32_t type, const void* value,
                                  const QDSmartPtr<QDDataBlock>& data);
    // Connects operators until `wanted` of them reach the root, activates the layer and, on success,
    // refreshes it (and maps patch parameters when asked).
    bool completeLayer(int32_t layer, int32_t root, int32_t wanted, bool autoMap);
    QDResult addOutputSignalListener(int32_t layer, int64_t id, QDSignalListenerCallback callback, void* user);
    QDResult removeOutputSignalListener(int32_t layer, int64_t id, QDSignalListenerCallback callback, void* user);
    QDResult addPortSignalListener(int32_t layer, int64_t id, int32_t kind, int32_t index, QDMeterCallback callback,
                                   void* user);
    // Removes the port meters of that callback and user from every operator of every layer.
    int32_t removePortSignalListeners(QDMeterCallback callback, void* user);

    // Stored form: the "ptch" chunk tree of one layer.

    // The layer's operators in slot order (empty slots left out), each "op  " chunk followed by one
    // "rout" per route into it, and the 16 names and descriptions. Empty pointer for a layer without
    // operators.
    QDSmartPtr<QDRiffPacker> writeLayerRiff(int32_t layer) const;
    // Replaces the layer with the stored patch (inactive, without a plan) and answers QD_OK; on a
    // damaged tree or one that is not a "ptch" answers QD_MALFORMED (QD_BAD_VERSION for a newer one)
    // and leaves the layer as it was.
    QDResult readLayerRiff(const QDSmartPtr<QDRiffPacker>& tree, int32_t layer);
    // The source is a chunk tree or a data block holding a packed one; QD_MALFORMED when it is empty
    // or does not parse, QD_WRONG_KIND for any other object, else the answer of readLayerRiff. A
    // source that holds no patch is a failed load, not a success, so that a renderer never commits
    // a layer it did not read.
    QDResult loadLayer(const QDSmartPtr<QDObject>& source, int32_t layer);

    // Patch parameters.

    // Copies of the texts; empty pointers for an index out of range.
    QDSmartPtr<QDString> getPatchParameterName(int32_t layer, int32_t index) const;
    QDSmartPtr<QDString> getPatchParameterDescription(int32_t layer, int32_t index) const;
    // QD_BAD_PATCH_PARAMETER for an index out of range; texts are cut to 18 and 128 characters.
    QDResult setPatchParameterText(int32_t layer, int32_t index, const char* name, int32_t nameLength,
                                   const char* description, int32_t descriptionLength);
    bool isPatchParameterUsedInLayer(int32_t layer, int32_t index) const;
    // Used in a layer that is on, below the scratch layer.
    bool isPatchParameterUsed(int32_t index) const;
    // Used parameters renumbered 0, 1, 2, ... in their old order.
    void consolidatePatchParameters(int32_t layer);
    // Maps routed mappable inputs, nearest the output first, onto parameters 0, 1, ...
    void autoMapPatchParameters(int32_t layer);
    int32_t getAutoMapPending() const { return autoMapPending_; }
    void setAutoMapPending(int32_t pending) { autoMapPending_ = pending; }

private:
    struct Layer {
        PATCH_STATE_t state = PATCH_OFF;
        PATCH_STATE_t savedState = PATCH_OFF;
        std::unique_ptr<double[]> buffers; // every block buffer of the layer, while active
        int32_t bufferLength = 0;          // doubles
        int32_t outputOperatorIndex = -1;
        LayerFade fade;
        std::unique_ptr<double[]> fadeStorage; // backs fade.channelBuffers
        QDSmartPtr<QDNetworkInfo> boundPlan;   // keeps the bound records alive
        std::vector<QDOpExecDesc*> steps;      // bound records in execution order
        bool rendersInGroups = false;          // no bound operator draws on state other voices share
        std::vector<QDString> names;           // kPatchParameterCount
        std::vector<QDString> descriptions;    // kPatchParameterCount
    };

    Layer* layerAt(int32_t layer);
    const Layer* layerAt(int32_t layer) const;
    QDOperator* operatorAt(int32_t layer, int32_t slot) const;
    QDOperator* operatorById(int32_t layer, int64_t id) const;
    bool hasPlan(int32_t layer) const;
    void bindLayer(int32_t layer);
    void unbindLayer(Layer& entry);
    static void idleFade(LayerFade& fade, double step);
    static bool haveSameWalk(QDPolyPatch* const* voices, int32_t voiceCount);
    QDOperator::VoiceBlock voiceBlock(const QDOpExecDesc& record, int32_t inputCount,
                                      const double* const* inputs) const;
    void renderOutputStep(Layer& entry, QDOpExecDesc& record, int32_t outputCount, double* const* outputs,
                          int32_t sampleCount);
    void renderFadedOutput(Layer& entry, QDOpExecDesc& record, int32_t outputCount, double* const* outputs,
                           int32_t sampleCount);
    void finishFadesAtOnce();
    int32_t controlTableLength() const;

    QDRenderEngineAttributes* attributes_;                        // not owned
    QDControlValue* pitchControl_ = nullptr;                      // not owned
    QDVector<QDControlValue*>* layerFadeControls_ = nullptr;      // not owned; kept for the renderer
    QDVector<QDControlValue*>* patchParameterControls_ = nullptr; // not owned
    std::vector<Layer> layers_;
    int32_t autoMapPending_ = 0;
    int32_t bank_ = 0;
    bool playing_ = false;
};

} // namespace quendra
