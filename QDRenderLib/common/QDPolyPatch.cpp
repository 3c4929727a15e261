/*
 * Holds the operator networks of one voice, a network per layer, and renders them block by block.
 * The plan of a layer is bound to buffers as a list of execution records, which the render methods
 * walk in order while the layer's state is PATCH_PLAYING. Each buffer has two halves, and bank_
 * says which one the current block writes, so feedback inputs can read the other. Overrides that
 * replace, move or remove nodes drop the binding first, and setLayerActive makes it again from the
 * plan. The rest edits layers by operator id, stores them as chunk trees, reads them back and
 * manages the patch parameter mapping.
 */
#include "QDPolyPatch.h"

#include "QDEngineChunks.h"
#include "QDFastPaths.h"
#include "QDLogger.h"
#include "QDMath.h"
#include "QDNetRoute.h"
#include "QDNodeExecDesc.h"
#include "QDOpOutput.h"
#include "QDOpPassThrough.h"
#include "QDOperatorChunkIds.h"
#include "QDOperatorClassIds.h"
#include "QDPolyPatchInfo.h"
#include "QDRiffPacker.h"
#include "QDVectorizedFuncs.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>

namespace quendra {

namespace {

// Automatic mapping leaves inputs routed with a smaller scale unmapped; the threshold is the
// single-precision 0.05 compared as a double.
const double kMappableScale = static_cast<double>(0.05f);

// Returned by getLayerFade for a layer that does not exist, so that its reference still points at
// something after the call.
const QDPolyPatch::LayerFade kIdleFade{};

constexpr uint32_t kPatchChunk = QDRiffPacker::fourCC("ptch");

constexpr uint32_t kNamesChunk = QDRiffPacker::fourCC("vana");
constexpr uint32_t kDescriptionsChunk = QDRiffPacker::fourCC("vade");
constexpr uint32_t kNameChunk = QDRiffPacker::fourCC("name");
constexpr uint32_t kDescriptionChunk = QDRiffPacker::fourCC("desc");
constexpr uint32_t kRouteChunk = QDRiffPacker::fourCC("rout");
constexpr uint32_t kAutoMapChunk = QDRiffPacker::fourCC("puse");
// Six 32-bit fields. The reader uses those at byte offsets 8, 12 and 16: relative source, source
// port and destination port.
constexpr int32_t kRouteBytes = 24;
// The least length accepted for a version chunk; only its first three 32-bit fields enter the
// comparison.
constexpr int32_t kVersionBytes = 16;

// Does no bounds check of its own: callers compare the chunk's data length with the bytes they
// need first.
int32_t readInt32(const uint8_t* bytes, int32_t offset) { return QDEngineChunks::readInt32(bytes + offset); }

// The wrap of wrapIntToRange, for an index computed in 64 bits (a stored offset plus a position).
int32_t wrapIndex(int64_t value, int32_t lo, int32_t hi)
{
    // A single-value range has a span of 0, which the remainders below cannot divide by. This is
    // the case of a patch with one operator.
    if (lo == hi)
        return lo;
    // The span is hi - lo, not the number of values. With 0..4 it is 4, so -1 becomes 4 - 1 = 3, 5
    // becomes 0 + 1 = 1, and -4 becomes 4 - 0 = 4. Taking the difference in 64 bits keeps it from
    // overflowing.
    const int64_t span = static_cast<int64_t>(hi) - lo;
    if (value < lo)
        return static_cast<int32_t>(hi - ((lo - value) % span));
    if (value > hi)
        return static_cast<int32_t>(lo + ((value - hi) % span));
    return static_cast<int32_t>(value);
}

QDString textOfChild(const QDSmartPtr<QDRiffPacker>& container, uint32_t id, int32_t n, int32_t maxLength)
{
    const QDString stored(container->findChild(id, n));
    return stored.length() > maxLength ? stored.substring(0, maxLength) : stored;
}

// A null pointer or a length below one gives an empty text, which is how setPatchParameterText
// clears an entry.
QDString cutText(const char* bytes, int32_t length, int32_t maxLength)
{
    if (bytes == nullptr || length <= 0)
        return QDString();
    return QDString(bytes, std::min(length, maxLength));
}

} // namespace

// Construction and life.

QDPolyPatch::QDPolyPatch(QDRenderEngineAttributes* attributes)
    : QDNetwork(attributes != nullptr ? attributes->getLayerCount() : 0), attributes_(attributes)
{
    // Without attributes the base gets a layer count of 0, so layers_ is empty, layerAt finds
    // nothing and the methods that go through it do nothing.
    layers_.resize(static_cast<size_t>(std::max(getLayerCount(), 0)));
    for (Layer& entry : layers_) {
        // Both lists get their full length here and keep it, since the parameter text methods
        // check an index against the list size.
        entry.names.assign(kPatchParameterCount, QDString());
        entry.descriptions.assign(kPatchParameterCount, QDString());
    }
}

// Copies the states, texts and output operator index of each layer, but no buffers, fades or
// steps. Those point into the other voice's storage and plan, so the copy has to be activated to
// get its own.
QDPolyPatch::QDPolyPatch(const QDPolyPatch& other)
    : QDNetwork(other),
      attributes_(other.attributes_),
      pitchControl_(other.pitchControl_),
      layerFadeControls_(other.layerFadeControls_),
      patchParameterControls_(other.patchParameterControls_),
      autoMapPending_(other.autoMapPending_)
{
    // Calls the base version directly, so that prepareBuffers plays no part while layers_ is still
    // empty.
    QDObject::setActive(false);
    layers_.resize(other.layers_.size());
    for (size_t i = 0; i < layers_.size(); ++i) {
        const Layer& source = other.layers_[i];
        layers_[i].state = source.state;
        // Needed as well as the state: prepareBuffers restarts the layers whose saved state is
        // PATCH_PLAYING, so a copy made from an inactive voice resumes the same layers.
        layers_[i].savedState = source.savedState;
        layers_[i].outputOperatorIndex = source.outputOperatorIndex;
        layers_[i].names = source.names;
        layers_[i].descriptions = source.descriptions;
    }
}

// Each layer is unbound while its plan and operators still exist, before the base class is torn
// down. Virtual calls made here reach this class's versions, not those of a derived class.
QDPolyPatch::~QDPolyPatch()
{
    for (int32_t layer = 0; layer < getLayerCount(); ++layer)
        setLayerActive(layer, false);
    QDObject::setActive(false);
    prepareBuffers(false);
}

QDObject* QDPolyPatch::clone() const { return new QDPolyPatch(*this); }

const char* QDPolyPatch::getClassName() const { return "QDPolyPatch"; }

// Besides the base reset, silences the layer buffers, including the half that feedback inputs
// would read in the next block, and starts again with bank 0.
void QDPolyPatch::reset()
{
    QDNetwork::reset();
    for (int32_t layer = 0; layer < getLayerCount(); ++layer)
        clearLayerBuffers(layer);
    bank_ = 0;
}

void QDPolyPatch::setActive(bool active)
{
    QDNetwork::setActive(active);
    prepareBuffers(active);
}

// Frees the fade buffers of all layers and, if asked, makes new ones. Freeing also saves each
// layer's state, and allocating restarts the layers saved as PATCH_PLAYING, so switching the voice
// off and on again resumes what was playing.
void QDPolyPatch::prepareBuffers(bool allocate)
{
    for (Layer& entry : layers_) {
        if (!allocate)
            entry.savedState = entry.state;
        entry.fadeStorage.reset();
        // These pointed into the storage just freed. renderFadedOutput takes a null entry to mean
        // that the channel has no fade buffer.
        std::fill(std::begin(entry.fade.channelBuffers), std::end(entry.fade.channelBuffers), nullptr);
    }
    if (!allocate)
        return;
    const int32_t channels =
        std::clamp(attributes_ != nullptr ? attributes_->getOutputChannelCount() : 0, 0, kMaxFadeChannels);
    for (int32_t layer = 0; layer < getLayerCount(); ++layer) {
        Layer& entry = layers_[static_cast<size_t>(layer)];
        if (channels > 0) {
            // One zeroed allocation serves all channels of the layer, with channel c starting at c
            // * kBlockLength.
            entry.fadeStorage.reset(new double[static_cast<size_t>(channels * kBlockLength)]());
            for (int32_t c = 0; c < channels; ++c)
                entry.fade.channelBuffers[c] = entry.fadeStorage.get() + c * kBlockLength;
        }
        idleFade(entry.fade, 0.0);
        if (entry.savedState == PATCH_PLAYING) {
            // Activation comes first because setLayerOn switches a layer without a plan off
            // instead of on.
            setLayerActive(layer, true);
            setLayerOn(layer, 1, true);
        }
    }
}

// Silences a layer after its routing or ports change, so that feedback inputs don't read sound
// from before. A fade under way is dropped too, but the layer's state stays as it was.
void QDPolyPatch::clearLayerBuffers(int32_t layer)
{
    Layer* entry = layerAt(layer);
    if (entry == nullptr)
        return;
    idleFade(entry->fade, entry->fade.fadeStep);
    if (entry->buffers)
        std::fill(entry->buffers.get(), entry->buffers.get() + entry->bufferLength, 0.0);
}

// Binds a layer again after its plan may have changed, and carries out an automatic mapping left
// pending by a load. The pending flag belongs to the voice, not to a layer, so the first layer
// refreshed with a plan uses it up.
void QDPolyPatch::refreshLayer(int32_t layer)
{
    if (layerAt(layer) == nullptr)
        return;
    if (!hasPlan(layer)) {
        // Returns without mapping, so a pending automatic mapping waits for a later call that
        // finds a plan.
        setLayerActive(layer, true);
        return;
    }
    if (isActive())
        setLayerActive(layer, true);
    if (autoMapPending_ == 1) {
        autoMapPatchParameters(layer);
        autoMapPending_ = 0;
    }
}

// Layers.

void QDPolyPatch::setLayerActive(int32_t layer, bool active)
{
    Layer* entry = layerAt(layer);
    if (entry == nullptr)
        return;
    // A layer always starts over from nothing here, whether it is switched on or off: old buffers,
    // steps and a running fade go first, so activating an active layer is the way to bind it anew.
    entry->buffers.reset();
    entry->bufferLength = 0;
    unbindLayer(*entry);
    idleFade(entry->fade, entry->fade.fadeStep);
    // Binding uses the plan that exists before the base call below. A layer without one stays
    // unbound, and so silent, until it is activated again.
    if (active && hasPlan(layer))
        bindLayer(layer);
    QDNetwork::setLayerActive(layer, active);
}

// The steps hold plain pointers to operators, and the base may replace the one in this slot, so
// the binding goes first. The layer then renders nothing until setLayerActive binds it again.
void QDPolyPatch::setNode(int32_t layer, int32_t slot, QDNetNode* node)
{
    if (Layer* entry = layerAt(layer))
        unbindLayer(*entry);
    QDNetwork::setNode(layer, slot, node);
}

// Unbinds first, as setNode does, because the nodes removed may be ones that the steps still point
// to.
void QDPolyPatch::removeUnreachableNodes(int32_t layer, int32_t root)
{
    if (Layer* entry = layerAt(layer))
        unbindLayer(*entry);
    QDNetwork::removeUnreachableNodes(layer, root);
}

// The steps have to go before the nodes do. The index of the output operator is not adjusted here;
// removeOperator does that before it calls this.
void QDPolyPatch::removeNodes(int32_t layer, const QDIRange& range, bool removeSlots)
{
    if (Layer* entry = layerAt(layer))
        unbindLayer(*entry);
    QDNetwork::removeNodes(layer, range, removeSlots);
}

// Even a pure move ends the binding, since records name their nodes by slot number and those
// numbers change.
void QDPolyPatch::moveNode(int32_t layer, int32_t from, int32_t to)
{
    if (Layer* entry = layerAt(layer))
        unbindLayer(*entry);
    QDNetwork::moveNode(layer, from, to);
}

// Empties the layer and leaves it inactive. The state field is not touched, so a layer that was
// PATCH_PLAYING is walked again as soon as new content is bound.
void QDPolyPatch::clearLayer(int32_t layer)
{
    Layer* entry = layerAt(layer);
    if (entry == nullptr)
        return;
    unbindLayer(*entry);
    QDNetwork::clearLayer(layer);
    clearNetworkInfo(layer);
    entry->outputOperatorIndex = -1;
    idleFade(entry->fade, 1.0);
    // The texts are emptied in place, which keeps the lists at the length that index checks rely
    // on.
    std::fill(entry->names.begin(), entry->names.end(), QDString());
    std::fill(entry->descriptions.begin(), entry->descriptions.end(), QDString());
    setLayerActive(layer, false);
}

// Decides which kind of plan this class's layers get. bindLayer accepts only records that are
// QDOpExecDesc, so a plan with other records would leave its layer unbound.
QDSmartPtr<QDNetworkInfo> QDPolyPatch::createNetworkInfo() { return QDSmartPtr<QDNetworkInfo>(new QDPolyPatchInfo()); }

void QDPolyPatch::swapLayers(int32_t layerA, int32_t layerB)
{
    Layer* a = layerAt(layerA);
    Layer* b = layerAt(layerB);
    if (a == nullptr || b == nullptr || a == b)
        return;
    // layers_ runs parallel to the layers of the base class, so both have to be swapped. Pointers
    // into layer and fade buffers stay valid, as the heap storage they point into changes owner
    // without moving.
    QDNetwork::swapLayers(layerA, layerB);
    // The bindings travel with their layers: records, operators and buffers all move together.
    std::swap(*a, *b);
}

bool QDPolyPatch::isLayerFilled(int32_t layer) const { return getNodeCount(layer) > 0; }

bool QDPolyPatch::isLayerOn(int32_t layer) const
{
    const Layer* entry = layerAt(layer);
    // A layer that is fading or ending still counts as on, but one without a plan doesn't,
    // whatever its state says. getLayerState gives the bare state instead.
    return entry != nullptr && entry->state != PATCH_OFF && hasPlan(layer);
}

QDPolyPatch::PATCH_STATE_t QDPolyPatch::getLayerState(int32_t layer) const
{
    const Layer* entry = layerAt(layer);
    return entry != nullptr ? entry->state : PATCH_OFF;
}

void QDPolyPatch::setLayerOn(int32_t layer, int32_t fadeBlocks, bool on)
{
    Layer* entry = layerAt(layer);
    if (entry == nullptr)
        return;
    if (!hasPlan(layer)) {
        entry->state = PATCH_OFF;
        return;
    }
    // Switching on takes effect at once: fadeBlocks is ignored, and a fade-out under way is
    // cancelled, so the layer returns to full level.
    if (on) {
        entry->state = PATCH_PLAYING;
        idleFade(entry->fade, 1.0);
        return;
    }
    // A fade advances only when the output operator renders, so one is started only while the
    // voice plays. Otherwise the layer goes off at once below.
    if (fadeBlocks > 0 && playing_ && entry->state != PATCH_OFF) {
        startLayerFade(layer, fadeBlocks);
        return;
    }
    // A layer in PATCH_ENDING is left alone; the end of the next rendered block turns it off.
    if (entry->state == PATCH_PLAYING)
        entry->state = PATCH_OFF;
    idleFade(entry->fade, 1.0);
}

// Starts a fade-out or shortens the one under way. The state remains PATCH_PLAYING until
// renderFadedOutput has rendered the last block of the fade, as the layer must still be walked.
void QDPolyPatch::startLayerFade(int32_t layer, int32_t blocks)
{
    Layer* entry = layerAt(layer);
    if (entry == nullptr || blocks <= 0)
        return;
    LayerFade& fade = entry->fade;
    fade.fading = 1;
    // A negative count marks an idle fade, as idleFade leaves it.
    if (fade.remainingBlocks < 0) {
        fade.remainingBlocks = blocks;
        // The gain falls by this much per block: 4 blocks give 0.25. The division is done in
        // single precision, so 3 blocks give about 0.33333334 and a starting gain a hair above 1.
        fade.fadeStep = static_cast<double>(1.0f / static_cast<float>(blocks));
        return;
    }
    // A second request can bring the end forward but never push it back.
    const int32_t shorter = std::min(fade.remainingBlocks, blocks);
    // Reached only when the running fade has no blocks left. It also keeps the division below from
    // dividing by zero.
    if (shorter <= 0) {
        idleFade(fade, 1.0);
        entry->state = PATCH_OFF;
        return;
    }
    // Keeps the current gain and spreads it over the blocks that remain, so there is no step in
    // level. With 3 blocks left at 0.25 the gain is 0.75; cut to 2 blocks, the step becomes 0.75 /
    // 2 = 0.375.
    fade.fadeStep = fade.remainingBlocks * fade.fadeStep / shorter;
    fade.remainingBlocks = shorter;
}

// Turns off the layers that were on their way out, by a fade or by PATCH_ENDING. Layers that
// simply play keep their state, ready for the next note.
void QDPolyPatch::resetLayerStates()
{
    playing_ = false;
    for (Layer& entry : layers_) {
        if (entry.fade.fading != 0 || entry.state == PATCH_ENDING) {
            entry.state = PATCH_OFF;
            idleFade(entry.fade, 1.0);
        }
    }
}

// Resets only the output operators; the others in the layer keep their state. They are found by
// class id, not through the stored index.
void QDPolyPatch::forgetRelease()
{
    // The layers that the note will reach; the others may be under edit on another thread.
    for (int32_t layer = 0; layer < getLayerCount(); ++layer) {
        if (layers_[static_cast<size_t>(layer)].state != PATCH_PLAYING)
            continue;
        for (int32_t slot = 0; slot < getNodeCount(layer); ++slot)
            if (QDOperator* op = operatorAt(layer, slot);
                op != nullptr && op->getClassId() == QDOperatorClassIds::kOutput)
                op->reset();
    }
}

void QDPolyPatch::setPlaying(bool playing)
{
    // Set before the fades are ended, so that a later setLayerOn with a fade switches the layer
    // off at once instead of waiting for blocks that don't come.
    playing_ = playing;
    if (!playing)
        finishFadesAtOnce();
}

// Gives a fading layer the end state it would have reached by rendering: off, with an idle fade.
// Unlike resetLayerStates it leaves a PATCH_ENDING layer without a fade alone.
void QDPolyPatch::finishFadesAtOnce()
{
    // Only a layer that is not off can be fading; the fades of the others belong to whoever edits them.
    for (Layer& entry : layers_) {
        if (entry.state == PATCH_OFF || entry.fade.fading == 0)
            continue;
        entry.state = PATCH_OFF;
        idleFade(entry.fade, 1.0);
    }
}

// Hands the voice's control table and pitch control to each operator of the layer. readLayerRiff
// calls this once its operators have been added, as it reaches only those already in a slot.
void QDPolyPatch::connectLayerControls(int32_t layer)
{
    for (int32_t slot = 0; slot < getNodeCount(layer); ++slot) {
        if (QDOperator* op = operatorAt(layer, slot)) {
            op->setControlValueTable(patchParameterControls_);
            op->setPitchControl(pitchControl_);
        }
    }
}

// Returns the slot of the layer's output operator, or -1 if there is none and create is false.
// With create set, a missing one is added.
int32_t QDPolyPatch::findOutputOperator(int32_t layer, bool create)
{
    Layer* entry = layerAt(layer);
    if (entry == nullptr)
        return -1;
    if (entry->outputOperatorIndex >= 0 || !create)
        return entry->outputOperatorIndex;
    addNode(layer, new QDOpOutput(attributes_));
    // Relies on addNode placing the new node in the last slot; addOperator does the same.
    entry->outputOperatorIndex = getNodeCount(layer) - 1;
    return entry->outputOperatorIndex;
}

int32_t QDPolyPatch::getOutputOperatorIndex(int32_t layer) const
{
    const Layer* entry = layerAt(layer);
    return entry != nullptr ? entry->outputOperatorIndex : -1;
}

const QDPolyPatch::LayerFade& QDPolyPatch::getLayerFade(int32_t layer) const
{
    const Layer* entry = layerAt(layer);
    return entry != nullptr ? entry->fade : kIdleFade;
}

int32_t QDPolyPatch::getLayerBufferLength(int32_t layer) const
{
    const Layer* entry = layerAt(layer);
    return entry != nullptr ? entry->bufferLength : 0;
}

bool QDPolyPatch::isLayerBound(int32_t layer) const
{
    const Layer* entry = layerAt(layer);
    return entry != nullptr && !entry->steps.empty();
}

// Gives a block of kBlockLength samples inside the layer's own buffer, so the pointer lasts only
// until the layer is bound or unbound again. An unbound layer, an unknown slot or a port past the
// bound outputs gives null.
const double* QDPolyPatch::getLatestOutputBlock(int32_t layer, int32_t slot, int32_t port) const
{
    const Layer* entry = layerAt(layer);
    if (entry == nullptr || port < 0)
        return nullptr;
    for (const QDOpExecDesc* record : entry->steps)
        if (record->getNode() == slot && port < record->outputCount)
            return record->outputs[1 - bank_][port];
    return nullptr;
}

// Binding.

void QDPolyPatch::bindLayer(int32_t layer)
{
    // Checks neither the layer number nor the plan: setLayerActive, its caller, has done so and
    // has dropped the old binding.
    Layer& entry = layers_[static_cast<size_t>(layer)];
    QDSmartPtr<QDNetworkInfo> plan = getNetworkInfo(layer);
    const int32_t recordCount = plan->getNodeCount();

    // Only the voice's own records can be bound; a plan of another kind leaves the layer silent.
    std::vector<QDOpExecDesc*> records;
    records.reserve(static_cast<size_t>(recordCount));
    for (int32_t r = 0; r < recordCount; ++r) {
        QDOpExecDesc* record = dynamic_cast<QDOpExecDesc*>(plan->getNodeExecDesc(r));
        if (record == nullptr)
            return;
        // All records are checked before anything is allocated, so a refused plan leaves the layer
        // as unbound as it was.
        records.push_back(record);
    }

    const int32_t bufferCount = std::max(plan->getBufferCount(), 0);
    // Each buffer of the plan holds both banks: bank 0 at its start and bank 1 kBlockLength
    // samples later.
    entry.bufferLength = bufferCount * kBufferLength;
    // The buffers start zeroed, so a feedback input reads silence in the first block, when its
    // source has not yet rendered. The length is at least one even for a plan without buffers.
    entry.buffers.reset(new double[static_cast<size_t>(std::max(entry.bufferLength, 1))]());
    double* const base = entry.buffers.get();
    const double* const silence = attributes_->getSilenceBuffer();
    double* const discard = attributes_->getDiscardBuffer();

    // The first record of each node, as the plan names its sources by node.
    std::vector<const QDOpExecDesc*> recordOfNode(static_cast<size_t>(std::max(getNodeCount(layer), 0)), nullptr);
    for (const QDOpExecDesc* record : records) {
        const int32_t node = record->getNode();
        if (node >= 0 && node < static_cast<int32_t>(recordOfNode.size()) && recordOfNode[node] == nullptr)
            recordOfNode[node] = record;
    }
    // Gives null for a buffer number outside the plan, which leaves the port on its silence or
    // discard default.
    auto bufferAt = [&](int32_t buffer) -> double* {
        return buffer >= 0 && buffer < bufferCount ? base + static_cast<size_t>(buffer) * kBufferLength : nullptr;
    };

    entry.steps.clear();
    entry.steps.reserve(records.size());
    entry.rendersInGroups = true;
    // The order of the plan's records becomes the order of rendering. A record whose slot holds no
    // operator is left out, so the render loops can use op without a test.
    for (QDOpExecDesc* record : records) {
        record->unbind();
        QDOperator* op = operatorAt(layer, record->getNode());
        if (op == nullptr)
            continue;
        record->op = op;
        // One operator that draws on shared state is enough to keep the whole layer out of group
        // rendering, which would change the order in which the voices draw.
        entry.rendersInGroups = entry.rendersInGroups && !op->drawsOnSharedState();
        const uint32_t classId = op->getClassId();
        record->classId = classId;
        // Worked out once here so that the render loops need only compare a stored value for each
        // step.
        record->renderKind = classId == QDOperatorClassIds::kOutput ? QDOpExecDesc::RENDER_OUTPUT
            : classId == QDOperatorClassIds::kInput                 ? QDOpExecDesc::RENDER_INPUT
                                                                    : QDOpExecDesc::RENDER_PLAIN;

        // Ports past the plan's (an operator that gained ports since the plan was built) read
        // silence and write into the discard buffer, so an operator never meets a null block.
        for (int32_t bank = 0; bank < QDOpExecDesc::kBankCount; ++bank) {
            std::fill(std::begin(record->inputs[bank]), std::end(record->inputs[bank]), silence);
            std::fill(std::begin(record->outputs[bank]), std::end(record->outputs[bank]), discard);
        }
        // The record's port arrays hold kMaxPorts entries; further ports are not passed on.
        record->outputCount = std::min(record->getOutputCount(), QDOpExecDesc::kMaxPorts);
        for (int32_t output = 0; output < record->outputCount; ++output) {
            if (double* buffer = bufferAt(record->getOutputBuffer(output))) {
                record->outputs[0][output] = buffer;
                record->outputs[1][output] = buffer + kBlockLength;
            }
        }
        // The count comes from the operator, not from the plan, so ports the plan doesn't know are
        // passed too, with the silence set above. Only the planned ones are connected below.
        record->inputCount = std::min(op->getPortCount(QD_PORT_INPUT), QDOpExecDesc::kMaxPorts);
        const int32_t plannedInputs = std::min(record->getInputCount(), record->inputCount);
        for (int32_t input = 0; input < plannedInputs; ++input) {
            const int32_t source = record->getInputSource(input);
            const int32_t port = record->getInputSourcePort(input);
            const QDOpExecDesc* sourceRecord =
                source >= 0 && source < static_cast<int32_t>(recordOfNode.size()) ? recordOfNode[source] : nullptr;
            const double* buffer = sourceRecord != nullptr && port >= 0 && port < sourceRecord->getOutputCount()
                ? bufferAt(sourceRecord->getOutputBuffer(port))
                : nullptr;
            if (buffer == nullptr)
                continue;
            // A plain input reads the half that its source writes in the same block, so the source
            // must come earlier in the walk. A feedback input reads the opposite half: while bank
            // 0 is rendered it gets bank 1, the source's previous block, and so the source may
            // come later. The price is a delay of one block.
            const bool feedback = record->getFeedbackFlag(input) != 0;
            record->inputs[0][input] = feedback ? buffer + kBlockLength : buffer;
            record->inputs[1][input] = feedback ? buffer : buffer + kBlockLength;
        }
        entry.steps.push_back(record);
    }
    // The steps are plain pointers to records of this plan. Holding the plan here keeps them alive
    // even if the network gets a new one.
    entry.boundPlan = plan;
}

// The records are unbound before the plan is let go, since that may be the last reference to them.
// The buffers stay allocated; setLayerActive is what frees them.
void QDPolyPatch::unbindLayer(Layer& entry)
{
    for (QDOpExecDesc* record : entry.steps)
        record->unbind();
    entry.steps.clear();
    entry.rendersInGroups = false;
    entry.boundPlan = QDSmartPtr<QDNetworkInfo>();
}

// Marks the fade as not running. The count of -1 is what tells startLayerFade to begin anew, and
// the step given here is not used before it sets another.
void QDPolyPatch::idleFade(LayerFade& fade, double step)
{
    fade.fading = 0;
    fade.remainingBlocks = -1;
    fade.fadeStep = step;
}

// Playing.

void QDPolyPatch::render(int32_t inputCount, const double* const* inputs, int32_t outputCount, double* const* outputs,
                         int32_t sampleCount, int32_t)
{
    // A buffer half holds only kBlockLength samples; a longer block would run into the other bank.
    sampleCount = std::clamp(sampleCount, 0, kBlockLength);
    const int32_t bank = bank_;
    for (Layer& entry : layers_) {
        // A fading layer is PATCH_PLAYING too and is walked in full. If its fade ends at the
        // output operator, the state changes in mid-walk, but the remaining steps are still
        // rendered.
        if (entry.state == PATCH_PLAYING) {
            QDOpExecDesc* const* steps = entry.steps.data();
            const size_t stepCount = entry.steps.size();
            for (size_t step = 0; step < stepCount; ++step) {
                QDOpExecDesc* record = steps[step];
                // While this operator renders its block, the records of the next two and the next
                // operator are fetched: sixteen voices of a patch do not stay in the cache.
                if (step + 2 < stepCount) {
                    const QDOpExecDesc* later = steps[step + 2];
                    __builtin_prefetch(&later->op);
                    __builtin_prefetch(&later->inputs[bank][0]);
                    __builtin_prefetch(&later->outputs[bank][0]);
                }
                if (step + 1 < stepCount) {
                    const char* next = reinterpret_cast<const char*>(steps[step + 1]->op);
                    __builtin_prefetch(next);
                    __builtin_prefetch(next + 64);
                }
                if (record->renderKind == QDOpExecDesc::RENDER_OUTPUT) {
                    renderOutputStep(entry, *record, outputCount, outputs, sampleCount);
                } else {
                    const QDOperator::VoiceBlock b = voiceBlock(*record, inputCount, inputs);
                    b.op->render(b.inputCount, b.inputs, b.outputCount, b.outputs, sampleCount, b.execDesc);
                }
            }
        }
        // An ending layer is not walked; it lasts until the end of this block and is then off.
        if (entry.state == PATCH_ENDING)
            entry.state = PATCH_OFF;
    }
    // Flipped once, after all layers, since they share the bank. The block just written becomes
    // what feedback inputs read next, even when fewer than kBlockLength samples were rendered.
    bank_ = 1 - bank;
}

QDOperator::VoiceBlock QDPolyPatch::voiceBlock(const QDOpExecDesc& record, int32_t inputCount,
                                               const double* const* inputs) const
{
    // An input operator gets the caller's channels in place of bound buffers; its outputs go to
    // the layer's buffers as usual. Both ways of rendering get their blocks from here, so they
    // treat operators alike.
    if (record.renderKind == QDOpExecDesc::RENDER_INPUT)
        return {record.op, inputCount, inputs, record.outputCount, record.outputs[bank_], &record};
    return {record.op, record.inputCount, record.inputs[bank_], record.outputCount, record.outputs[bank_], &record};
}

// The output operator writes to the caller's channels directly, except during a fade, when its
// sound has to pass through the layer's fade buffers to be scaled.
void QDPolyPatch::renderOutputStep(Layer& entry, QDOpExecDesc& record, int32_t outputCount, double* const* outputs,
                                   int32_t sampleCount)
{
    if (entry.fade.fading != 0)
        renderFadedOutput(entry, record, outputCount, outputs, sampleCount);
    else
        record.op->render(record.inputCount, record.inputs[bank_], outputCount, outputs, sampleCount, &record);
}

// Tells whether the voices can be rendered step by step together: the same layers playing, and in
// each the same sequence of operator classes. It reads voices[0] without a test, so the group must
// not be empty.
bool QDPolyPatch::haveSameWalk(QDPolyPatch* const* voices, int32_t voiceCount)
{
    const std::vector<Layer>& layers = voices[0]->layers_;
    // Looked up in the first voice only; the others are then held to the same classes at each
    // step.
    for (const Layer& entry : layers)
        if (entry.state == PATCH_PLAYING && !entry.rendersInGroups)
            return false;
    for (int32_t v = 1; v < voiceCount; ++v) {
        for (int32_t u = 0; u < v; ++u)
            if (voices[u] == voices[v])
                return false; // one voice twice renders twice, in turn
        const std::vector<Layer>& other = voices[v]->layers_;
        if (other.size() != layers.size())
            return false;
        for (size_t l = 0; l < layers.size(); ++l) {
            if (other[l].state != layers[l].state)
                return false;
            // Layers that are not walked need only agree in state; their steps may differ.
            if (layers[l].state != PATCH_PLAYING)
                continue;
            const std::vector<QDOpExecDesc*>& steps = layers[l].steps;
            const std::vector<QDOpExecDesc*>& otherSteps = other[l].steps;
            if (otherSteps.size() != steps.size())
                return false;
            for (size_t step = 0; step < steps.size(); ++step)
                if (otherSteps[step]->renderKind != steps[step]->renderKind
                    || otherSteps[step]->classId != steps[step]->classId)
                    return false;
        }
    }
    return true;
}

// Renders a group of voices, together if they allow it and otherwise one after the other through
// render. The caller need not check whether the voices match.
void QDPolyPatch::renderVoices(QDPolyPatch* const* voices, int32_t voiceCount, int32_t inputCount,
                               const double* const* inputs, int32_t outputCount, double* const* outputs,
                               int32_t sampleCount, int32_t reserved)
{
    // The tests run in this order for a reason: the count is known to be at least 2 before
    // haveSameWalk reads the first voice, and at most kMaxVoiceGroup before the array below is
    // filled.
    if (voiceCount < 2 || voiceCount > kMaxVoiceGroup || !QDFastPaths::isEnabled()
        || !haveSameWalk(voices, voiceCount)) {
        for (int32_t v = 0; v < voiceCount; ++v)
            voices[v]->render(inputCount, inputs, outputCount, outputs, sampleCount, reserved);
        return;
    }
    sampleCount = std::clamp(sampleCount, 0, kBlockLength);
    // Step by step through the common walk, each operator rendering the group's blocks in one call.
    // Only the output operators write into something the voices share (the channels): they go last,
    // voice by voice and layer by layer, which is the order of the voices' own walks.
    QDOperator::VoiceBlock blocks[kMaxVoiceGroup];
    // Layer and step counts are taken from the first voice, which haveSameWalk has shown to hold
    // for the others where a layer plays.
    const size_t layerCount = voices[0]->layers_.size();
    for (size_t l = 0; l < layerCount; ++l) {
        if (voices[0]->layers_[l].state != PATCH_PLAYING)
            continue;
        const size_t stepCount = voices[0]->layers_[l].steps.size();
        for (size_t step = 0; step < stepCount; ++step) {
            const QDOpExecDesc* first = voices[0]->layers_[l].steps[step];
            if (first->renderKind == QDOpExecDesc::RENDER_OUTPUT)
                continue;
            // Each voice supplies its own operator, buffers and bank, so voices whose banks differ
            // can share a call.
            for (int32_t v = 0; v < voiceCount; ++v)
                blocks[v] = voices[v]->voiceBlock(*voices[v]->layers_[l].steps[step], inputCount, inputs);
            // Called on the first voice's operator, which renders the blocks of all of them. This
            // works only because the classes at this step are equal.
            first->op->renderVoices(blocks, voiceCount, sampleCount);
        }
    }
    for (int32_t v = 0; v < voiceCount; ++v) {
        QDPolyPatch& voice = *voices[v];
        for (Layer& entry : voice.layers_) {
            if (entry.state == PATCH_PLAYING)
                for (QDOpExecDesc* record : entry.steps)
                    if (record->renderKind == QDOpExecDesc::RENDER_OUTPUT)
                        voice.renderOutputStep(entry, *record, outputCount, outputs, sampleCount);
            if (entry.state == PATCH_ENDING)
                entry.state = PATCH_OFF;
        }
        // Comes after the output steps, which still read their inputs through the old bank. Each
        // voice flips its own.
        voice.bank_ = 1 - voice.bank_;
    }
}

// Renders the output operator into the layer's fade buffers, then adds them to the caller's
// channels under a falling gain. It also counts the fade down, so it must run once per block.
void QDPolyPatch::renderFadedOutput(Layer& entry, QDOpExecDesc& record, int32_t outputCount, double* const* outputs,
                                    int32_t sampleCount)
{
    LayerFade& fade = entry.fade;
    int32_t channels = std::clamp(outputCount, 0, kMaxFadeChannels);
    // Drops trailing channels that have no fade buffer, as when the caller asks for more channels
    // than were allocated. Those get nothing from a fading layer, but the fade still counts down.
    while (channels > 0 && fade.channelBuffers[channels - 1] == nullptr)
        --channels;
    // The buffers still hold the last block of this fade or of an earlier one.
    for (int32_t c = 0; c < channels; ++c)
        std::fill(fade.channelBuffers[c], fade.channelBuffers[c] + sampleCount, 0.0);
    record.op->render(record.inputCount, record.inputs[bank_], channels, fade.channelBuffers, sampleCount, &record);
    // The gain runs in a straight line within the block and meets the next block's start. A fade
    // of 4 blocks at 0.25 goes from 1 to 0.75 in the first block, and from 0.25 to 0 in the last.
    const double startGain = fade.remainingBlocks * fade.fadeStep;
    const double endGain = (fade.remainingBlocks - 1) * fade.fadeStep;
    for (int32_t c = 0; c < channels; ++c)
        QDVectorizedFuncs::multiplyAddRamp(outputs[c], fade.channelBuffers[c], sampleCount, startGain, endGain);
    // After the last block, which ended at gain 0, the layer goes off without a jump in level.
    if (--fade.remainingBlocks <= 0) {
        idleFade(fade, 1.0);
        entry.state = PATCH_OFF;
    }
}

// Only layers in PATCH_PLAYING get the note. One switched on later in the note is rendered, but
// this call has not told its operators about the key.
void QDPolyPatch::noteOn(int32_t key, double velocity)
{
    playing_ = true;
    for (int32_t layer = 0; layer < getLayerCount(); ++layer) {
        if (layers_[static_cast<size_t>(layer)].state != PATCH_PLAYING)
            continue;
        for (int32_t slot = 0; slot < getNodeCount(layer); ++slot)
            if (QDOperator* op = operatorAt(layer, slot))
                op->noteEvent(key, velocity);
    }
}

// Unlike noteOn this reaches the layers in every state, so the operators of a layer switched off
// during the note are released as well.
void QDPolyPatch::noteOff()
{
    for (int32_t layer = 0; layer < getLayerCount(); ++layer)
        for (int32_t slot = 0; slot < getNodeCount(layer); ++slot)
            if (QDOperator* op = operatorAt(layer, slot))
                op->releaseVoice();
}

// The voice is finished when no bound operator of a layer that is on still sounds. With all layers
// off or unbound there is nothing to wait for, and the answer is true.
bool QDPolyPatch::isFinished() const
{
    // Only operators that are rendered can finish: one that is never rendered (unreachable from the
    // output, or in a layer that is off) would otherwise hold the voice for ever.
    for (const Layer& entry : layers_) {
        if (entry.state == PATCH_OFF)
            continue;
        for (const QDOpExecDesc* record : entry.steps)
            if (!record->op->isVoiceFinished())
                return false;
    }
    return true;
}

void QDPolyPatch::setNotificationsEnabled(bool enabled)
{
    for (int32_t layer = 0; layer < getLayerCount(); ++layer)
        for (int32_t slot = 0; slot < getNodeCount(layer); ++slot)
            if (QDOperator* op = operatorAt(layer, slot))
                op->setSignalTapsEnabled(enabled);
}

// Editing a layer.

int64_t QDPolyPatch::addOperator(int32_t layer, uint32_t classId, const QDSmartPtr<QDDataBlock>& attributeBlock)
{
    // Returns the new operator's id, or 0 if none was added. The class id and attributes are
    // wrapped in an operator chunk, so that creation takes the same path as loading a stored
    // patch.
    Layer* entry = layerAt(layer);
    if (entry == nullptr || attributes_ == nullptr)
        return 0;
    QDSmartPtr<QDRiffPacker> chunk(new QDRiffPacker(QDOperatorChunkIds::kOperator));
    const int32_t storedClass = static_cast<int32_t>(classId);
    chunk->addChild(QDSmartPtr<QDRiffPacker>(new QDRiffPacker(QDOperatorChunkIds::kClass, &storedClass, 4)));
    if (!attributeBlock.isEmpty()) {
        int32_t length = 0;
        // Asked for with an item size of 1, the length comes back in bytes.
        const uint8_t* bytes = attributeBlock->getItems(0, 1, &length);
        chunk->addChild(QDSmartPtr<QDRiffPacker>(
            new QDRiffPacker(QDOperatorChunkIds::kAttributes, bytes, bytes != nullptr ? length : 0)));
    }
    QDOperator* op = attributes_->createOperator(chunk);
    if (op == nullptr)
        return 0;
    // A layer keeps one output operator. A second one is deleted here, as it has not been handed
    // to the network and nothing else would free it.
    if (op->isA("QDOpOutput")) {
        if (entry->outputOperatorIndex >= 0) {
            delete op;
            return 0;
        }
        addNode(layer, op);
        entry->outputOperatorIndex = getNodeCount(layer) - 1;
        return op->getUniqueId();
    }
    addNode(layer, op);
    return op->getUniqueId();
}

// An unknown id or layer counts as done and returns QD_OK.
QDResult QDPolyPatch::removeOperator(int32_t layer, int64_t id)
{
    Layer* entry = layerAt(layer);
    const int32_t slot = findNodeIndexById(layer, id);
    if (entry == nullptr || slot < 0)
        return QD_OK;
    const QDNetNode* node = getNode(layer, slot);
    // The stored index is corrected before the node goes, because its class can't be asked
    // afterwards. Removing the slot moves later ones down: with the output at 5, removing slot 2
    // makes it 4.
    if (node != nullptr && node->isA("QDOpOutput"))
        entry->outputOperatorIndex = -1;
    else if (entry->outputOperatorIndex > slot)
        --entry->outputOperatorIndex;
    removeNodes(layer, QDIRange(slot, 1), true);
    return QD_OK;
}

// If either operator is unknown, nothing happens and the result is QD_OK; QD_FAILED means that the
// network refused the route.
QDResult QDPolyPatch::addRouteById(int32_t layer, int64_t sourceId, int32_t sourcePort, int64_t destinationId,
                                   int32_t destinationPort)
{
    const int32_t source = findNodeIndexById(layer, sourceId);
    const int32_t destination = findNodeIndexById(layer, destinationId);
    if (source < 0 || destination < 0)
        return QD_OK;
    if (addRoute(layer, source, sourcePort, destination, destinationPort, false) == nullptr)
        return QD_FAILED;
    clearLayerBuffers(layer);
    return QD_OK;
}

// Removes all routes that end at this input. An input without routes is a success.
QDResult QDPolyPatch::disconnectInput(int32_t layer, int64_t id, int32_t input)
{
    const int32_t slot = findNodeIndexById(layer, id);
    if (slot < 0)
        return QD_UNKNOWN_ID;
    QDResult result = QD_OK;
    const QDVector<const QDNetRoute*> routesIn = getRoutesToNode(layer, slot);
    // The routes are copied out before removal deletes them.
    std::vector<QDNetRoute> matching;
    for (int32_t i = 0; i < routesIn.size(); ++i) {
        const QDNetRoute* route = routesIn.itemAt(i);
        if (route != nullptr && route->getDestinationPort() == input)
            matching.emplace_back(*route);
    }
    // One route that can't be removed doesn't stop the others; the failure only shows in the
    // result.
    for (const QDNetRoute& route : matching)
        if (!removeRoute(layer, route.getSourceNode(), route.getSourcePort(), slot, input))
            result = QD_FAILED;
    clearLayerBuffers(layer);
    return result;
}

QDResult QDPolyPatch::setOperatorInputCount(int32_t layer, int64_t id, int32_t count)
{
    QDOperator* op = operatorById(layer, id);
    if (op == nullptr)
        return QD_UNKNOWN_ID;
    // The buffers are cleared below even if the operator refuses the count.
    const bool accepted = op->setPortCount(QD_PORT_INPUT, count);
    clearLayerBuffers(layer);
    return accepted ? QD_OK : QD_FAILED;
}

// Sets one parameter from an untyped value, whose size depends on type: a double for a real, one
// byte for a boolean, and a 32-bit integer for the rest. For the two array types that integer is
// the number of items in data.
QDResult QDPolyPatch::setOperatorParameter(int32_t layer, int64_t id, int32_t index, int32_t type, const void* value,
                                           const QDSmartPtr<QDDataBlock>& data)
{
    QDOperator* op = operatorById(layer, id);
    if (op == nullptr)
        return QD_OK;
    const bool scalar = type == QD_PARAMETER_REAL || type == QD_PARAMETER_INTEGER || type == QD_PARAMETER_ENUMERATION
        || type == QD_PARAMETER_BOOLEAN || type == QD_PARAMETER_VALUE_ARRAY || type == QD_PARAMETER_BREAKPOINTS;
    // The checks have an order that shows in the result: an unknown operator gives QD_OK, then an
    // unknown type QD_UNKNOWN_TYPE, then a null value QD_REJECTED.
    if (!scalar)
        return QD_UNKNOWN_TYPE;
    if (value == nullptr)
        return QD_REJECTED;
    int32_t integer = 0;
    // Skipped for a boolean, which may be a single byte, so that four are not read from it.
    // Copying with memcpy also spares the caller any alignment.
    if (type != QD_PARAMETER_REAL && type != QD_PARAMETER_BOOLEAN)
        std::memcpy(&integer, value, sizeof integer);
    switch (type) {
    case QD_PARAMETER_REAL: {
        double real = 0.0;
        std::memcpy(&real, value, sizeof real);
        return op->setRealParameter(index, real);
    }
    case QD_PARAMETER_INTEGER:
        return op->setIntegerParameter(index, integer);
    case QD_PARAMETER_ENUMERATION:
        return op->setEnumerationParameter(index, integer);
    case QD_PARAMETER_BOOLEAN:
        return op->setBooleanParameter(index, *static_cast<const uint8_t*>(value) != 0);
    default:
        break;
    }
    // The two array types take their values from the data block; a count beyond what it holds is
    // refused rather than read past its end.
    const int32_t itemDoubles = type == QD_PARAMETER_VALUE_ARRAY ? 1 : 2;
    int32_t available = 0;
    const double* items = nullptr;
    if (!data.isEmpty()) {
        // An item is 8 bytes for a value array and 16 for breakpoints, which are pairs, so
        // available counts in the same unit as the caller's integer.
        items = reinterpret_cast<const double*>(data->getItems(0, 8 * itemDoubles, &available));
        if (items == nullptr)
            available = 0;
    }
    // Without data nothing is available, so only a count of 0 passes, and the operator then gets a
    // null pointer.
    if (integer < 0 || integer > available)
        return QD_REJECTED;
    return type == QD_PARAMETER_VALUE_ARRAY ? op->setValueArrayParameter(index, integer, items)
                                            : op->setBreakpointParameter(index, integer, items);
}

// Makes an edited layer playable: sees that something feeds the output operator, has the network
// connect the unreachable nodes, and binds the result. Returns whether that connecting succeeded.
bool QDPolyPatch::completeLayer(int32_t layer, int32_t root, int32_t wanted, bool autoMap)
{
    if (layerAt(layer) == nullptr)
        return false;
    const int32_t out = getOutputOperatorIndex(layer);
    bool fed = false;
    if (out >= 0) {
        const QDVector<const QDNetRoute*> routesIn = getRoutesToNode(layer, out);
        for (int32_t i = 0; i < routesIn.size() && !fed; ++i) {
            // Port 5, for example, is the signal input of group 1, as (5 - 1) % 4 is 0. A route
            // into port 2, 3 or 4 alone leaves the output unfed.
            const int32_t port = routesIn.itemAt(i)->getDestinationPort();
            // Input 0 and the signal input of each pan group (4g + 1) carry sound to the output.
            fed = port == 0 || (port >= 1 && (port - 1) % 4 == 0);
        }
    }
    bool result = false;
    if (fed) {
        result = connectUnreachableNodes(layer, root, wanted);
    } else {
        const int32_t count = getNodeCount(layer);
        if (count >= 3 && out >= 0) {
            // Starts at the slot after the output and wraps round. With count - 2 tries it passes
            // over the output itself and the slot just before it: with 5 slots and the output at
            // 1, it tries 2, 3 and 4.
            for (int32_t tried = 0, candidate = (out + 1) % count; tried < count - 2;
                 ++tried, candidate = (candidate + 1) % count) {
                const QDNetNode* node = getNode(layer, candidate);
                // Only a node with both an input and an output qualifies, so pure sources are not
                // wired straight to the output.
                if (node == nullptr || node->getPortCount(QD_PORT_OUTPUT) < 1 || node->getPortCount(QD_PORT_INPUT) < 1)
                    continue;
                addRoute(layer, candidate, 0, out, 0, true);
                result = connectUnreachableNodes(layer, root, wanted);
                // The first suitable node settles it; no other is tried if connecting then fails.
                break;
            }
        }
    }
    // Done whatever the result. refreshLayer then binds the layer again if it has a plan by now,
    // and the mapping needs that plan too.
    setLayerActive(layer, true);
    if (result) {
        refreshLayer(layer);
        if (autoMap)
            autoMapPatchParameters(layer);
    }
    return result;
}

QDResult QDPolyPatch::addOutputSignalListener(int32_t layer, int64_t id, QDSignalListenerCallback callback, void* user)
{
    QDOperator* op = operatorById(layer, id);
    return op != nullptr ? op->addOutputSignalListener(callback, user) : QD_NOT_FOUND;
}

QDResult QDPolyPatch::removeOutputSignalListener(int32_t layer, int64_t id, QDSignalListenerCallback callback,
                                                 void* user)
{
    QDOperator* op = operatorById(layer, id);
    return op != nullptr ? op->removeOutputSignalListener(callback, user) : QD_NOT_FOUND;
}

QDResult QDPolyPatch::addPortSignalListener(int32_t layer, int64_t id, int32_t kind, int32_t index,
                                            QDMeterCallback callback, void* user)
{
    QDOperator* op = operatorById(layer, id);
    // An unknown operator gives QD_UNKNOWN_ID here, but QD_NOT_FOUND in the two methods for output
    // signal listeners.
    return op != nullptr ? op->addPortSignalListener(kind, index, callback, user) : QD_UNKNOWN_ID;
}

// Searches the operators of all layers, as the caller names only the callback and its user
// pointer, and returns how many listeners were removed in total.
int32_t QDPolyPatch::removePortSignalListeners(QDMeterCallback callback, void* user)
{
    int32_t removed = 0;
    for (int32_t layer = 0; layer < getLayerCount(); ++layer)
        for (int32_t slot = 0; slot < getNodeCount(layer); ++slot)
            if (QDOperator* op = operatorAt(layer, slot))
                removed += op->removePortSignalListeners(callback, user);
    return removed;
}

// Stored form.

QDSmartPtr<QDRiffPacker> QDPolyPatch::writeLayerRiff(int32_t layer) const
{
    const Layer* entry = layerAt(layer);
    if (entry == nullptr)
        return QDSmartPtr<QDRiffPacker>();
    // Routes name their source by position among the written operators, which is also how the
    // reader numbers them: an empty slot is left out of both.
    const int32_t slotCount = getNodeCount(layer);
    // With an operator in slots 0 and 2 and none in slot 1, the positions are 0, -1 and 1.
    std::vector<int32_t> position(static_cast<size_t>(slotCount), -1);
    int32_t written = 0;
    for (int32_t slot = 0; slot < slotCount; ++slot)
        if (operatorAt(layer, slot) != nullptr)
            position[static_cast<size_t>(slot)] = written++;
    // A layer without operators has no stored form; the caller gets an empty pointer.
    if (written == 0)
        return QDSmartPtr<QDRiffPacker>();

    QDSmartPtr<QDRiffPacker> tree(new QDRiffPacker(kPatchChunk));
    // Version, names and descriptions, plus one chunk per operator.
    tree->reserveChildren(3 + written);
    tree->addChild(QDEngineChunks::makeVersionChunk());
    QDSmartPtr<QDRiffPacker> names(new QDRiffPacker(kNamesChunk));
    QDSmartPtr<QDRiffPacker> descriptions(new QDRiffPacker(kDescriptionsChunk));
    names->reserveChildren(kPatchParameterCount);
    descriptions->reserveChildren(kPatchParameterCount);
    // Empty texts are written too, because the reader finds a text by its place among the
    // children.
    for (int32_t i = 0; i < kPatchParameterCount; ++i) {
        names->addChild(entry->names[static_cast<size_t>(i)].writeRiff(kNameChunk));
        descriptions->addChild(entry->descriptions[static_cast<size_t>(i)].writeRiff(kDescriptionChunk));
    }
    tree->addChild(names);
    tree->addChild(descriptions);
    for (int32_t slot = 0; slot < slotCount; ++slot) {
        QDOperator* op = operatorAt(layer, slot);
        if (op == nullptr)
            continue;
        QDSmartPtr<QDRiffPacker> chunk = op->writeRiff();
        const int32_t self = position[static_cast<size_t>(slot)];
        const QDVector<const QDNetRoute*> routesIn = getRoutesToNode(layer, slot);
        for (int32_t i = 0; i < routesIn.size(); ++i) {
            const QDNetRoute* route = routesIn.itemAt(i);
            const int32_t source = route->getSourceNode();
            // A route from an empty slot has no position to refer to and is dropped.
            if (source < 0 || source >= slotCount || position[static_cast<size_t>(source)] < 0)
                continue;
            // The source is stored relative to the operator that holds the route: position 0
            // feeding position 1 is written as -1. The reader adds its own position back. The
            // fields written as 0 are not read.
            const int32_t fields[6] = {
                0, 0, position[static_cast<size_t>(source)] - self, route->getSourcePort(), route->getDestinationPort(),
                0};
            chunk->addChild(QDSmartPtr<QDRiffPacker>(new QDRiffPacker(kRouteChunk, fields, kRouteBytes)));
        }
        tree->addChild(chunk);
    }
    return tree;
}

QDResult QDPolyPatch::readLayerRiff(const QDSmartPtr<QDRiffPacker>& tree, int32_t layer)
{
    // Replaces the layer by the stored patch and leaves it inactive, so it has to be activated
    // before it sounds. Only the steps from clearLayer on change anything.
    Layer* entry = layerAt(layer);
    if (entry == nullptr || attributes_ == nullptr)
        return QD_BAD_ARGUMENT;
    auto fail = [](QDResult code, const char* message) {
        QDLogger::log("LOAD", "quendra::QDPolyPatch::readLayerRiff", "%s", message);
        return code;
    };
    const char* const kNotWellFormed = "Error:  Not a well-formed patch.";
    if (tree.isEmpty() || !tree->isValid())
        return fail(QD_MALFORMED, kNotWellFormed);
    if (tree->getChunkId() != kPatchChunk)
        return fail(QD_MALFORMED, kNotWellFormed);
    // A tree without a version chunk is accepted.
    if (const QDSmartPtr<QDRiffPacker> version = tree->findChild(QDEngineChunks::kVersion, 0); !version.isEmpty()) {
        if (version->getDataLength() < kVersionBytes)
            return fail(QD_MALFORMED, kNotWellFormed);
        const uint8_t* bytes = version->getConstData();
        // Packs three fields into one comparable number: 1, 2 and 3 give ((1 * 100 + 2) * 10 + 3)
        // * 100 = 102300. The 64-bit arithmetic keeps large stored fields from overflowing.
        const int64_t stored =
            ((static_cast<int64_t>(readInt32(bytes, 0)) * 100 + readInt32(bytes, 4)) * 10 + readInt32(bytes, 8)) * 100;
        if (stored > QDEngineChunks::kNewestVersion)
            return fail(QD_BAD_VERSION, "Error:  Incompatible version.");
    }

    // Everything is read and checked before the layer is touched, so a damaged tree changes nothing:
    // a failed read keeps the layer's old patch rather than emptying it, so nothing is lost (a
    // renderer's load then keeps playing what it played).
    std::vector<QDString> names(kPatchParameterCount);
    std::vector<QDString> descriptions(kPatchParameterCount);
    if (const QDSmartPtr<QDRiffPacker> container = tree->findChild(kNamesChunk, 0); !container.isEmpty())
        for (int32_t i = 0; i < kPatchParameterCount; ++i)
            names[static_cast<size_t>(i)] = textOfChild(container, kNameChunk, i, kMaxNameLength);
    if (const QDSmartPtr<QDRiffPacker> container = tree->findChild(kDescriptionsChunk, 0); !container.isEmpty())
        for (int32_t i = 0; i < kPatchParameterCount; ++i)
            descriptions[static_cast<size_t>(i)] = QDString(container->findChild(kDescriptionChunk, i));
    // Without the chunk the voice's present flag stays. It is held back here until the read has
    // succeeded.
    int32_t autoMap = autoMapPending_;
    if (const QDSmartPtr<QDRiffPacker> flag = tree->findChild(kAutoMapChunk, 0);
        !flag.isEmpty() && flag->getDataLength() >= 4)
        autoMap = readInt32(flag->getConstData(), 0);

    // The operator chunks in their order, gathered in one pass.
    std::vector<QDSmartPtr<QDRiffPacker>> operatorChunks;
    for (int32_t i = 0; i < tree->getChildCount(); ++i)
        if (QDSmartPtr<QDRiffPacker> chunk = tree->childAt(i); chunk->getChunkId() == QDOperatorChunkIds::kOperator)
            operatorChunks.push_back(std::move(chunk));
    const auto count = static_cast<int32_t>(operatorChunks.size());
    // Owned here until the network takes them over, so that a failure further on frees those
    // already made.
    std::vector<std::unique_ptr<QDOperator>> operators;
    operators.reserve(static_cast<size_t>(count));
    int32_t outputIndex = -1;
    for (int32_t g = 0; g < count; ++g) {
        const QDSmartPtr<QDRiffPacker>& chunk = operatorChunks[static_cast<size_t>(g)];
        if (chunk->findChild(QDOperatorChunkIds::kClass, 0).isEmpty())
            return fail(QD_MALFORMED, kNotWellFormed);
        std::unique_ptr<QDOperator> op(attributes_->createOperator(chunk));
        if (!op)
            return fail(QD_MALFORMED, "Error:  Patch loading error - no operator instance.");
        if (op->isA("QDOpOutput")) {
            // A layer keeps exactly one output operator; every later one becomes a pass-through at
            // the same position, so positions stay equal to chunk positions.
            if (outputIndex < 0)
                outputIndex = g;
            else
                op.reset(new QDOpPassThrough(attributes_));
        }
        operators.push_back(std::move(op));
    }

    struct StoredRoute {
        int32_t source, sourcePort, destination, destinationPort;
    };
    // Routes are collected with absolute positions once all operators exist, since a source may
    // come later in the tree than its destination.
    std::vector<StoredRoute> storedRoutes;
    for (int32_t g = 0; g < count; ++g) {
        const QDRiffPacker& chunk = *operatorChunks[static_cast<size_t>(g)];
        // Counted on the operator actually kept, which for a surplus output operator is the
        // pass-through in its place.
        const int32_t inputs = operators[static_cast<size_t>(g)]->getPortCount(QD_PORT_INPUT);
        for (int32_t r = 0; r < chunk.getChildCount(); ++r) {
            const QDSmartPtr<QDRiffPacker> route = chunk.childAt(r);
            // An operator without inputs can't receive a route, and its port range 0 to -1 would
            // make no sense to the wrap below.
            if (route->getChunkId() != kRouteChunk || route->getDataLength() < kRouteBytes || inputs < 1)
                continue;
            const uint8_t* bytes = route->getConstData();
            // Turns the relative source back into a position: at position 1 a stored -1 gives 0.
            // Values that point outside the tree are wrapped into it, so the index below stays
            // within the operators.
            const int32_t source = wrapIndex(static_cast<int64_t>(g) + readInt32(bytes, 8), 0, count - 1);
            const int32_t outputs = operators[static_cast<size_t>(source)]->getPortCount(QD_PORT_OUTPUT);
            if (outputs < 1)
                continue;
            storedRoutes.push_back({source, wrapIntToRange(readInt32(bytes, 12), 0, outputs - 1), g,
                                    wrapIntToRange(readInt32(bytes, 16), 0, inputs - 1)});
        }
    }

    // Nothing after this line returns an error, so the old patch is given up only when the new one
    // is complete.
    clearLayer(layer);
    // The slots are filled in chunk order from an emptied layer, which makes positions equal to
    // slot numbers. The routes and outputIndex depend on that.
    for (std::unique_ptr<QDOperator>& op : operators)
        addNode(layer, op.release());
    for (const StoredRoute& route : storedRoutes)
        addRoute(layer, route.source, route.sourcePort, route.destination, route.destinationPort, true);
    // Set only now because clearLayer has reset the index and emptied the texts.
    entry->outputOperatorIndex = outputIndex;
    entry->names = std::move(names);
    entry->descriptions = std::move(descriptions);
    autoMapPending_ = autoMap;
    connectLayerControls(layer);
    return QD_OK;
}

// Takes a patch either as raw bytes or as a tree already parsed; any other object gives
// QD_WRONG_KIND. Both forms end in readLayerRiff, so the same checks apply.
QDResult QDPolyPatch::loadLayer(const QDSmartPtr<QDObject>& source, int32_t layer)
{
    if (source.isEmpty())
        return QD_MALFORMED;
    if (auto* block = dynamic_cast<QDDataBlock*>(source.get())) {
        int32_t length = 0;
        const uint8_t* bytes = block->getItems(0, 1, &length);
        if (bytes == nullptr || length <= 0)
            return QD_MALFORMED;
        const QDSmartPtr<QDRiffPacker> tree(new QDRiffPacker(bytes, length, true));
        return tree->isValid() ? readLayerRiff(tree, layer) : QD_MALFORMED;
    }
    if (auto* tree = dynamic_cast<QDRiffPacker*>(source.get()))
        return tree->isValid() ? readLayerRiff(dynamicCast<QDRiffPacker>(source), layer) : QD_MALFORMED;
    return QD_WRONG_KIND;
}

// Patch parameters.

QDSmartPtr<QDString> QDPolyPatch::getPatchParameterName(int32_t layer, int32_t index) const
{
    const Layer* entry = layerAt(layer);
    if (entry == nullptr || index < 0 || index >= static_cast<int32_t>(entry->names.size()))
        return QDSmartPtr<QDString>();
    // The caller gets a copy, which later changes to the layer's text don't reach.
    return QDSmartPtr<QDString>(new QDString(entry->names[static_cast<size_t>(index)]));
}

QDSmartPtr<QDString> QDPolyPatch::getPatchParameterDescription(int32_t layer, int32_t index) const
{
    const Layer* entry = layerAt(layer);
    if (entry == nullptr || index < 0 || index >= static_cast<int32_t>(entry->descriptions.size()))
        return QDSmartPtr<QDString>();
    return QDSmartPtr<QDString>(new QDString(entry->descriptions[static_cast<size_t>(index)]));
}

QDResult QDPolyPatch::setPatchParameterText(int32_t layer, int32_t index, const char* name, int32_t nameLength,
                                            const char* description, int32_t descriptionLength)
{
    Layer* entry = layerAt(layer);
    if (entry == nullptr || index < 0 || index >= static_cast<int32_t>(entry->names.size()))
        return QD_BAD_PATCH_PARAMETER;
    // Both texts are replaced in each call. To change only one, the caller has to pass the other
    // again, as null clears it.
    entry->names[static_cast<size_t>(index)] = cutText(name, nameLength, kMaxNameLength);
    entry->descriptions[static_cast<size_t>(index)] = cutText(description, descriptionLength, kMaxDescriptionLength);
    return QD_OK;
}

bool QDPolyPatch::isPatchParameterUsedInLayer(int32_t layer, int32_t index) const
{
    for (int32_t slot = 0; slot < getNodeCount(layer); ++slot) {
        const QDNetNode* node = getNode(layer, slot);
        if (node == nullptr)
            continue;
        for (int32_t input = 0; input < node->getPortCount(QD_PORT_INPUT); ++input)
            if (node->getInputControlIndex(input) == index)
                return true;
    }
    return false;
}

// The search stops before the last layer, so a use there alone doesn't count, and a voice with one
// layer gives false.
bool QDPolyPatch::isPatchParameterUsed(int32_t index) const
{
    for (int32_t layer = 0; layer < getLayerCount() - 1; ++layer)
        if (isLayerOn(layer) && isPatchParameterUsedInLayer(layer, index))
            return true;
    return false;
}

void QDPolyPatch::consolidatePatchParameters(int32_t layer)
{
    // Each used index takes its rank among the used ones: the renumbering that moving every used index
    // down into the lowest free one, in order, gives, found in two passes over the inputs.
    const int32_t n = controlTableLength();
    if (n <= 0)
        return;
    // Holds -1 for an unused index and 0 for a used one after the first pass; then the ranks take
    // the place of the zeros. If 2, 5 and 7 are used, they become 0, 1 and 2.
    std::vector<int32_t> renumbered(static_cast<size_t>(n), -1);
    const auto forEachMappedInput = [&](auto&& visit) {
        for (int32_t slot = 0; slot < getNodeCount(layer); ++slot) {
            QDNetNode* node = getNode(layer, slot);
            if (node == nullptr)
                continue;
            for (int32_t input = 0; input < node->getPortCount(QD_PORT_INPUT); ++input) {
                const int32_t index = node->getInputControlIndex(input);
                // Unmapped inputs and indices past the table are passed over, so neither pass
                // changes them.
                if (index >= 0 && index < n)
                    visit(*node, input, index);
            }
        }
    };
    forEachMappedInput([&](QDNetNode&, int32_t, int32_t index) { renumbered[static_cast<size_t>(index)] = 0; });
    int32_t rank = 0;
    // Each entry is visited once, so a rank of 0 just written is not mistaken for the mark of a
    // used index.
    for (int32_t& entry : renumbered)
        if (entry == 0)
            entry = rank++;
    forEachMappedInput([&](QDNetNode& node, int32_t input, int32_t index) {
        // Rewriting in place is possible because each input is visited once, with the index it had
        // before.
        if (renumbered[static_cast<size_t>(index)] != index)
            node.setInputControlIndex(input, renumbered[static_cast<size_t>(index)]);
    });
}

// Gives the routed inputs of a layer successive patch parameter indices from 0 on. Without a plan
// it only activates the layer and maps nothing.
void QDPolyPatch::autoMapPatchParameters(int32_t layer)
{
    if (layerAt(layer) == nullptr)
        return;
    if (!hasPlan(layer)) {
        setLayerActive(layer, true);
        return;
    }
    if (isActive())
        setLayerActive(layer, true);
    const QDSmartPtr<QDNetworkInfo> plan = getNetworkInfo(layer);
    const int32_t tableLength = controlTableLength();
    int32_t next = 0;
    // Goes through the plan from its end, so the operators rendered last get the lowest indices.
    for (int32_t r = plan->getNodeCount() - 1; r >= 0; --r) {
        const QDNodeExecDesc* record = plan->getNodeExecDesc(r);
        QDOperator* op = record != nullptr ? operatorAt(layer, record->getNode()) : nullptr;
        if (op == nullptr)
            continue;
        // Only inputs with a route are looked at; the others keep their mapping.
        const QDVector<const QDNetRoute*> routesIn = getRoutesToNode(layer, record->getNode());
        for (int32_t i = 0; i < routesIn.size(); ++i) {
            const int32_t port = routesIn.itemAt(i)->getDestinationPort();
            const bool inRange = port >= 0 && port < op->getPortCount(QD_PORT_INPUT);
            const double scale = op->getInputScale(port);
            // With mappable inputs of scale 1.0, 0.01 and 0.5, in that order, the indices are 0,
            // -1 and 1. An input of sufficient scale that is not mappable, or that comes after the
            // table is used up, keeps the index it had.
            if (scale >= kMappableScale && op->isInputMappable(port) && next < tableLength) {
                if (inRange)
                    op->setInputControlIndex(port, next);
                ++next;
            } else if (scale < kMappableScale) {
                if (inRange)
                    op->setInputControlIndex(port, -1);
            }
        }
    }
}

// Helpers.

QDPolyPatch::Layer* QDPolyPatch::layerAt(int32_t layer)
{
    // The bounds check that the other methods rely on: a null result means that there is no such
    // layer.
    return layer >= 0 && layer < static_cast<int32_t>(layers_.size()) ? &layers_[static_cast<size_t>(layer)] : nullptr;
}

const QDPolyPatch::Layer* QDPolyPatch::layerAt(int32_t layer) const
{
    return layer >= 0 && layer < static_cast<int32_t>(layers_.size()) ? &layers_[static_cast<size_t>(layer)] : nullptr;
}

QDOperator* QDPolyPatch::operatorAt(int32_t layer, int32_t slot) const
{
    // Null for an empty slot and also for a node that is not an operator, so callers need just one
    // test.
    return dynamic_cast<QDOperator*>(getNode(layer, slot));
}

QDOperator* QDPolyPatch::operatorById(int32_t layer, int64_t id) const
{
    return dynamic_cast<QDOperator*>(findNodeById(layer, id));
}

bool QDPolyPatch::hasPlan(int32_t layer) const
{
    const QDSmartPtr<QDNetworkInfo> plan = getNetworkInfo(layer);
    // A plan without records counts as none, since there would be nothing to bind.
    return !plan.isEmpty() && plan->getNodeCount() > 0;
}

int32_t QDPolyPatch::controlTableLength() const
{
    // Without a control table the length is 0, so consolidation stops at once and automatic
    // mapping hands out no index.
    return patchParameterControls_ != nullptr ? patchParameterControls_->size() : 0;
}

} // namespace quendra
