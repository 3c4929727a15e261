/*
 * Copies one layer of a voice into a network of mirrors that can be read after the voice has moved
 * on. Capture takes the engine lock and runs the constructor, which copies the texts, then the
 * operators slot by slot, then the routes between them. Each mirror keeps its operator's id and
 * slot, so routes are copied by position and lookups work by id. The accessors read only these
 * copies.
 */
#include "QDPolyPatch_proxy.h"

#include "QDLocker.h"
#include "QDNetRoute.h"
#include "QDOperator.h"
#include "QDOperatorClassIds.h"
#include "QDOperator_proxy.h"
#include "QDPolyPatch.h"
#include "QDRenderEngineAttributes.h"

namespace quendra {

namespace {

QDSmartPtr<QDString> copyText(const QDSmartPtr<QDString>& text)
{
    if (!text)
        return {};
    return QDSmartPtr<QDString>(new QDString(text->getText(), text->length()));
}

// Length is set to 0 before the checks, so a null answer always comes with length 0. The pointer
// leads into the snapshot's own string, so callers must keep the snapshot while they use it.
const char* textOf(const std::vector<QDSmartPtr<QDString>>& texts, int32_t index, int32_t& length)
{
    length = 0;
    if (index < 0 || static_cast<size_t>(index) >= texts.size() || !texts[static_cast<size_t>(index)])
        return nullptr;
    const QDString& text = *texts[static_cast<size_t>(index)];
    length = text.length();
    return text.getText();
}

// The mirrored layer keeps its index, so the network needs every layer up to it: layer 2 of a
// 4-layer voice gives 3 layers, with 0 and 1 left empty. A layer out of range gives 0.
int32_t layersFor(const QDPolyPatch& patch, int32_t layer)
{
    return layer >= 0 && layer < patch.getLayerCount() ? layer + 1 : 0;
}

} // namespace

QDPolyPatch_proxy::QDPolyPatch_proxy(QDPolyPatch& patch, int32_t layer)
    : QDNetwork(layersFor(patch, layer)), mirroredLayer_(layer)
{
    parameterUsed_.resize(kPatchParameterCount, 0);
    parameterNames_.resize(kPatchParameterCount);
    parameterDescriptions_.resize(kPatchParameterCount);
    // The tables are sized before this exit, so an empty snapshot still answers unused and null
    // for parameters 0 to 15.
    if (getLayerCount() == 0)
        return;
    for (int32_t i = 0; i < kPatchParameterCount; ++i) {
        // This flag covers the whole voice, while the two texts belong to the mirrored layer
        // alone.
        parameterUsed_[static_cast<size_t>(i)] = patch.isPatchParameterUsed(i) ? 1 : 0;
        parameterNames_[static_cast<size_t>(i)] = copyText(patch.getPatchParameterName(layer, i));
        parameterDescriptions_[static_cast<size_t>(i)] = copyText(patch.getPatchParameterDescription(layer, i));
    }
    // Empty slots stay empty so that node positions, and with them the copied routes, match the voice.
    const int32_t slots = patch.getNodeCount(layer);
    for (int32_t slot = 0; slot < slots; ++slot) {
        QDNetNode* mirror = nullptr;
        if (auto* op = dynamic_cast<QDOperator*>(patch.getNode(layer, slot))) {
            mirror = new QDOperator_proxy(*op);
            mirror->setUniqueId(op->getUniqueId());
        }
        setNode(layer, slot, mirror);
    }
    outputIndex_ = patch.getOutputOperatorIndex(layer);
    // Routes follow once every mirror is in place, because a feedback route can name a source in a
    // later slot. A route that is refused is skipped together with its input source.
    for (int32_t i = 0; i < patch.getRouteCount(layer); ++i) {
        const QDNetRoute* route = patch.getRoute(layer, i);
        if (!route
            || !addRoute(layer, route->getSourceNode(), route->getSourcePort(), route->getDestinationNode(),
                         route->getDestinationPort(), false))
            continue;
        auto* source = dynamic_cast<QDOperator_proxy*>(getNode(layer, route->getSourceNode()));
        auto* destination = dynamic_cast<QDOperator_proxy*>(getNode(layer, route->getDestinationNode()));
        if (source && destination)
            destination->setInputSource(route->getDestinationPort(), source->getUniqueId(), route->getSourcePort());
    }
}

QDPolyPatch_proxy::~QDPolyPatch_proxy() = default;

QDSmartPtr<QDPolyPatch_proxy> QDPolyPatch_proxy::capture(QDPolyPatch& patch, int32_t layer)
{
    QDRenderEngineAttributes* attributes = patch.getAttributes();
    if (!attributes)
        return QDSmartPtr<QDPolyPatch_proxy>(new QDPolyPatch_proxy(patch, layer));
    QDLocker& lock = attributes->getLock();
    lock.lock();
    QDSmartPtr<QDPolyPatch_proxy> snapshot;
    // Building the copy allocates and may throw, so the lock is released on both paths; otherwise
    // the audio thread would wait for it for ever.
    try {
        snapshot = QDSmartPtr<QDPolyPatch_proxy>(new QDPolyPatch_proxy(patch, layer));
    }
    catch (...) {
        lock.unlock();
        throw;
    }
    lock.unlock();
    return snapshot;
}

bool QDPolyPatch_proxy::isPatchParameterUsed(int32_t index) const
{
    return index >= 0 && index < kPatchParameterCount && parameterUsed_[static_cast<size_t>(index)] != 0;
}

const char* QDPolyPatch_proxy::getPatchParameterName(int32_t index, int32_t& length) const
{
    return textOf(parameterNames_, index, length);
}

const char* QDPolyPatch_proxy::getPatchParameterDescription(int32_t index, int32_t& length) const
{
    return textOf(parameterDescriptions_, index, length);
}

QDOperator_proxy* QDPolyPatch_proxy::findOperator(int64_t id) const
{
    // An empty snapshot still stores the requested layer number, which is then no valid index, so
    // the layer count is tested first.
    if (getLayerCount() == 0)
        return nullptr;
    return dynamic_cast<QDOperator_proxy*>(findNodeById(mirroredLayer_, id));
}

int64_t QDPolyPatch_proxy::getOperatorId(int32_t position) const
{
    if (getLayerCount() == 0)
        return 0;
    // Positions are the voice's slots, so 0 can also mean an empty slot in the middle; a loop over
    // positions must go on past it.
    const auto* mirror = dynamic_cast<QDOperator_proxy*>(getNode(mirroredLayer_, position));
    return mirror ? mirror->getUniqueId() : 0;
}

uint32_t QDPolyPatch_proxy::getNodeClassId(int32_t position) const
{
    if (getLayerCount() == 0)
        return QDOperatorClassIds::kUnknown;
    const auto* mirror = dynamic_cast<QDOperator_proxy*>(getNode(mirroredLayer_, position));
    return mirror ? mirror->getClassId() : QDOperatorClassIds::kUnknown;
}

} // namespace quendra
