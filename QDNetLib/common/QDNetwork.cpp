/*
 * Edits the layers of a patch network and turns a layer into an execution plan. Three vectors run
 * in step, one entry per layer: nodes, routes and the cached plan. Routes name nodes by slot, so
 * an operation that moves or removes nodes also repairs the routes. buildNetworkInfo clears the
 * visited flags, lets walk follow the routes upstream from a root and write one record per node
 * reached, then lets linkNetworkInfo give each input the buffer of its source. Single edits such
 * as addRoute and moveNode leave the cached plan as it was, so it has to be built again
 * afterwards.
 */
#include "QDNetwork.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace quendra {

namespace {

// The node in a slot, null for an empty slot or an index outside the vector.
QDNetNode* nodeAt(const QDVector<QDNetNode*>& layerNodes, int32_t slot)
{
    const auto* item = layerNodes.itemPtrAt(slot);
    return item != nullptr ? *item : nullptr;
}

QDNetRoute* routeAt(const QDVector<QDNetRoute*>& layerRoutes, int32_t index)
{
    const auto* item = layerRoutes.itemPtrAt(index);
    return item != nullptr ? *item : nullptr;
}

// Takes an index modulo a count. A negative index, or a count of 0, addresses nothing.
bool wrapIndex(int32_t index, int32_t count, int32_t& wrapped)
{
    if (count <= 0 || index < 0)
        return false;
    // With 5 slots, index 7 becomes 2, and an index already in range stays as it is. When the
    // function answers false, the output is left untouched.
    wrapped = index % count;
    return true;
}

// getPortCount is virtual, so a derived node could answer a negative count; raising it to 0 keeps
// the port loops, the buffer counts and the modulo operations sound.
int32_t inputCountOf(const QDNetNode& node) { return std::max(0, node.getPortCount(QD_PORT_INPUT)); }

int32_t outputCountOf(const QDNetNode& node) { return std::max(0, node.getPortCount(QD_PORT_OUTPUT)); }

uint64_t inputKey(int32_t node, int32_t port)
{
    // The node goes into the upper 32 bits and the port into the lower: node 3, port 2 gives
    // 0x0000000300000002. The casts through uint32_t stop a negative port from spreading its sign
    // bits over the node half.
    return (static_cast<uint64_t>(static_cast<uint32_t>(node)) << 32) | static_cast<uint32_t>(port);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Construction and lifetime

QDNetwork::QDNetwork(int32_t count) : layerCount_(std::max(0, count))
{
    executionCache_.setDefaultItem(QDSmartPtr<QDNetworkInfo>());
    nodes_.setDefaultItem(nullptr);
    routes_.setDefaultItem(nullptr);
    for (int32_t layer = 0; layer < layerCount_; ++layer) {
        // Each layer gets its own node and route vector here, and layerCount_ does not change
        // afterwards in these methods. Code that has checked the layer number can therefore
        // dereference both vectors without a null test.
        nodes_.append(new NodeVector());
        routes_.append(new RouteVector());
        executionCache_.append(QDSmartPtr<QDNetworkInfo>());
    }
}

QDNetwork::QDNetwork(const QDNetwork& other) : QDObject(other), layerCount_(other.layerCount_)
{
    executionCache_.setDefaultItem(QDSmartPtr<QDNetworkInfo>());
    nodes_.setDefaultItem(nullptr);
    routes_.setDefaultItem(nullptr);
    for (int32_t layer = 0; layer < layerCount_; ++layer) {
        auto* layerNodes = new NodeVector();
        auto* layerRoutes = new RouteVector();
        nodes_.append(layerNodes);
        routes_.append(layerRoutes);
        executionCache_.append(QDSmartPtr<QDNetworkInfo>());

        // Empty slots are copied as empty slots. Closing the gaps would shift the nodes behind
        // them, and the copied routes, which keep their slot numbers, would then join the wrong
        // nodes.
        const NodeVector& sourceNodes = *other.getLayerNodes(layer);
        for (int32_t slot = 0; slot < sourceNodes.size(); ++slot) {
            QDNetNode* copy = nullptr;
            if (const QDNetNode* node = nodeAt(sourceNodes, slot)) {
                QDObject* cloned = node->clone();
                // clone() answers a plain QDObject. If the result is no node it is deleted, and
                // the slot is still appended as null to keep the numbering.
                copy = dynamic_cast<QDNetNode*>(cloned);
                if (copy == nullptr)
                    delete cloned;
            }
            layerNodes->append(copy);
        }
        const RouteVector& sourceRoutes = *other.getLayerRoutes(layer);
        // Null entries can be dropped here, unlike empty node slots, because nothing refers to a
        // route by its position in the list. The copied layer starts without a plan.
        for (int32_t index = 0; index < sourceRoutes.size(); ++index)
            if (const QDNetRoute* route = routeAt(sourceRoutes, index))
                layerRoutes->append(new QDNetRoute(*route));
    }
}

QDNetwork::~QDNetwork()
{
    for (int32_t layer = layerCount_ - 1; layer >= 0; --layer) {
        if (NodeVector* layerNodes = getLayerNodes(layer)) {
            // Deleting a null pointer does nothing, so empty slots need no test. The nodes go
            // before the vector that holds them, since the vector does not own them.
            for (int32_t slot = layerNodes->size() - 1; slot >= 0; --slot)
                delete nodeAt(*layerNodes, slot);
            delete layerNodes;
        }
        if (RouteVector* layerRoutes = getLayerRoutes(layer)) {
            for (int32_t index = layerRoutes->size() - 1; index >= 0; --index)
                delete routeAt(*layerRoutes, index);
            delete layerRoutes;
        }
    }
    executionCache_.clear();
}

QDObject* QDNetwork::clone() const { return new QDNetwork(*this); }

const char* QDNetwork::getClassName() const { return "QDNetwork"; }

void QDNetwork::reset()
{
    for (int32_t layer = 0; layer < layerCount_; ++layer) {
        const NodeVector& layerNodes = *getLayerNodes(layer);
        for (int32_t slot = layerNodes.size() - 1; slot >= 0; --slot)
            if (QDNetNode* node = nodeAt(layerNodes, slot))
                node->reset();
        const RouteVector& layerRoutes = *getLayerRoutes(layer);
        for (int32_t index = layerRoutes.size() - 1; index >= 0; --index)
            if (QDNetRoute* route = routeAt(layerRoutes, index))
                route->reset();
    }
}

void QDNetwork::setActive(bool active)
{
    // Switching the network off reaches the nodes and routes of its layers; switching it on sets
    // the network's own flag alone, and each layer is then activated through setLayerActive.
    if (!active)
        for (int32_t layer = 0; layer < layerCount_; ++layer)
            setLayerActive(layer, false);
    QDObject::setActive(active);
}

void QDNetwork::setLayerActive(int32_t layer, bool active)
{
    // Without a cached plan the layer is left as it is, so a plan has to be built or set first.
    // The test also covers a layer number out of range, for which getNetworkInfo answers an empty
    // pointer, and so protects the dereferences below.
    if (getNetworkInfo(layer).isEmpty())
        return;
    const NodeVector& layerNodes = *getLayerNodes(layer);
    for (int32_t slot = layerNodes.size() - 1; slot >= 0; --slot)
        if (QDNetNode* node = nodeAt(layerNodes, slot))
            node->setActive(active);
    const RouteVector& layerRoutes = *getLayerRoutes(layer);
    for (int32_t index = 0; index < layerRoutes.size(); ++index)
        if (QDNetRoute* route = routeAt(layerRoutes, index))
            route->setActive(active);
}

// ---------------------------------------------------------------------------------------------
// Editing

void QDNetwork::setNode(int32_t layer, int32_t slot, QDNetNode* node)
{
    NodeVector* layerNodes = getLayerNodes(layer);
    if (layerNodes == nullptr || slot < 0)
        return;
    // A slot at or past the end means "append", not "grow to that slot": slot 9 in a layer of 4
    // puts the node in slot 4. The caller that needs the real slot has to read the count first.
    if (slot >= layerNodes->size()) {
        layerNodes->append(node);
        return;
    }
    QDNetNode* old = nodeAt(*layerNodes, slot);
    // The new pointer is stored before the old node is deleted, so the layer does not hold a
    // dangling pointer while the destructor runs. Setting the same node again deletes nothing, but
    // its routes are still checked against its present port counts.
    layerNodes->setItem(slot, node);
    if (old != node)
        delete old;

    RouteVector& layerRoutes = *getLayerRoutes(layer);
    // A null node counts as having no ports, so the tests below remove each route that touches the
    // slot. When a node with 4 inputs is replaced by one with 2, the routes into inputs 0 and 1
    // stay and those into 2 and 3 go.
    const int32_t outputs = node != nullptr ? outputCountOf(*node) : 0;
    const int32_t inputs = node != nullptr ? inputCountOf(*node) : 0;
    // Runs from the end because deleteRouteAt shifts the later entries down; going forward would
    // skip the entry after each deleted one.
    for (int32_t index = layerRoutes.size() - 1; index >= 0; --index) {
        const QDNetRoute* route = routeAt(layerRoutes, index);
        if (route == nullptr)
            continue;
        const bool lostSource = route->getSourceNode() == slot && route->getSourcePort() >= outputs;
        const bool lostDestination = route->getDestinationNode() == slot && route->getDestinationPort() >= inputs;
        if (lostSource || lostDestination)
            deleteRouteAt(layerRoutes, index);
    }
}

void QDNetwork::addNode(int32_t layer, QDNetNode* node)
{
    NodeVector* layerNodes = getLayerNodes(layer);
    // The network owns the node once it is appended. With a layer number out of range nothing is
    // stored and the node remains the caller's.
    if (layerNodes == nullptr || node == nullptr)
        return;
    layerNodes->append(node);
}

QDNetRoute* QDNetwork::addRoute(int32_t layer, int32_t sourceNode, int32_t sourcePort, int32_t destinationNode,
                                int32_t destinationPort, bool wrap)
{
    NodeVector* layerNodes = getLayerNodes(layer);
    if (layerNodes == nullptr || sourcePort < 0 || destinationPort < 0)
        return nullptr;

    // Without wrap, both slots must hold a node and both ports must exist, otherwise no route is
    // made and the existing ones stay untouched.
    if (!wrap) {
        const QDNetNode* source = nodeAt(*layerNodes, sourceNode);
        const QDNetNode* destination = nodeAt(*layerNodes, destinationNode);
        if (source == nullptr || destination == nullptr)
            return nullptr;
        if (sourcePort >= outputCountOf(*source) || destinationPort >= inputCountOf(*destination))
            return nullptr;
    } else {
        const int32_t slotCount = layerNodes->size();
        // Out-of-range slots are folded into the layer: with 5 slots, source 7 means slot 2.
        // Negative slots and an empty layer are still refused.
        if (!wrapIndex(sourceNode, slotCount, sourceNode) || !wrapIndex(destinationNode, slotCount, destinationNode))
            return nullptr;
        const QDNetNode* source = nodeAt(*layerNodes, sourceNode);
        const QDNetNode* destination = nodeAt(*layerNodes, destinationNode);
        // An empty slot leaves the ports as they are: `validateRoutes` judges them later.
        if (source != nullptr && destination != nullptr) {
            const int32_t outputs = outputCountOf(*source);
            const int32_t inputs = inputCountOf(*destination);
            // A node without the needed kind of port cannot take the route, and the modulo below
            // would divide by zero.
            if (outputs == 0 || inputs == 0)
                return nullptr;
            sourcePort %= outputs;
            destinationPort %= inputs;
        }
    }

    RouteVector& layerRoutes = *getLayerRoutes(layer);
    // An input takes one route at most, so a route already leading there is replaced. This comes
    // after all the checks, which means a refused call does not cost the input its old route. An
    // output may feed several inputs, so sources are not compared.
    for (int32_t index = layerRoutes.size() - 1; index >= 0; --index) {
        const QDNetRoute* route = routeAt(layerRoutes, index);
        if (route != nullptr && route->getDestinationNode() == destinationNode
            && route->getDestinationPort() == destinationPort)
            deleteRouteAt(layerRoutes, index);
    }
    auto* route = new QDNetRoute(sourceNode, sourcePort, destinationNode, destinationPort);
    // The network owns the route; the returned pointer is good only until an edit deletes that
    // route.
    layerRoutes.append(route);
    return route;
}

bool QDNetwork::removeRoute(int32_t layer, int32_t sourceNode, int32_t sourcePort, int32_t destinationNode,
                            int32_t destinationPort)
{
    RouteVector* layerRoutes = getLayerRoutes(layer);
    if (layerRoutes == nullptr)
        return false;
    // Searches from the newest route and removes just the first exact match; all four ends have to
    // agree.
    for (int32_t index = layerRoutes->size() - 1; index >= 0; --index) {
        const QDNetRoute* route = routeAt(*layerRoutes, index);
        if (route != nullptr && route->getSourceNode() == sourceNode && route->getSourcePort() == sourcePort
            && route->getDestinationNode() == destinationNode && route->getDestinationPort() == destinationPort) {
            deleteRouteAt(*layerRoutes, index);
            return true;
        }
    }
    return false;
}

void QDNetwork::clearInputControlIndex(int32_t layer, int32_t controlIndex)
{
    const NodeVector* layerNodes = getLayerNodes(layer);
    if (layerNodes == nullptr)
        return;
    for (int32_t slot = 0; slot < layerNodes->size(); ++slot) {
        QDNetNode* node = nodeAt(*layerNodes, slot);
        if (node == nullptr)
            continue;
        // Only the ports the node reports are visited. Higher control indices are not renumbered,
        // just the given one is replaced by -1.
        const int32_t inputs = inputCountOf(*node);
        for (int32_t input = 0; input < inputs; ++input)
            if (node->getInputControlIndex(input) == controlIndex)
                node->setInputControlIndex(input, -1);
    }
}

void QDNetwork::compactLayer(int32_t layer)
{
    NodeVector* layerNodes = getLayerNodes(layer);
    if (layerNodes == nullptr)
        return;
    // Holes are filled from the end, so the nodes change order. With A, empty, B, empty, the
    // trailing hole is cut, B moves from slot 2 to slot 1, and the slot it left is cut in the next
    // round, leaving A, B.
    for (int32_t slot = 0; slot < layerNodes->size(); ++slot) {
        if (nodeAt(*layerNodes, slot) != nullptr)
            continue;
        // Trimming first makes sure that the last slot holds a node to move. It may also cut away
        // the very slot being filled, which is why the size is tested again before the move.
        while (layerNodes->size() > 0 && nodeAt(*layerNodes, layerNodes->size() - 1) == nullptr)
            layerNodes->removeAt(layerNodes->size() - 1);
        if (slot < layerNodes->size())
            moveNode(layer, layerNodes->size() - 1, slot);
    }
}

void QDNetwork::removeUnreachableNodes(int32_t layer, int32_t root)
{
    NodeVector* layerNodes = getLayerNodes(layer);
    // An empty or invalid root would make the whole layer unreachable, so the call then changes
    // nothing.
    if (layerNodes == nullptr || nodeAt(*layerNodes, root) == nullptr)
        return;
    // The flags stay on the nodes from the previous walk; a leftover true would stop the search
    // early and its upstream nodes would be deleted.
    clearVisitedFlags(*layerNodes);

    // Upstream closure of the root over every route, with an explicit stack so that a long
    // chain cannot exhaust the call stack, and the sources of each slot gathered once.
    const RouteVector& layerRoutes = *getLayerRoutes(layer);
    const int32_t slotCount = layerNodes->size();
    std::vector<std::vector<int32_t>> sourcesOfSlot(static_cast<std::size_t>(slotCount));
    for (int32_t index = 0; index < layerRoutes.size(); ++index) {
        const QDNetRoute* route = routeAt(layerRoutes, index);
        if (route != nullptr && route->getDestinationNode() >= 0 && route->getDestinationNode() < slotCount)
            sourcesOfSlot[route->getDestinationNode()].push_back(route->getSourceNode());
    }
    std::vector<int32_t> pending{root};
    while (!pending.empty()) {
        const int32_t slot = pending.back();
        pending.pop_back();
        QDNetNode* node = nodeAt(*layerNodes, slot);
        // This test comes before the slot is used as an index into sourcesOfSlot: a route's source
        // may lie outside the layer, and nodeAt answers null for it. The visited test ends loops
        // and keeps a shared source from being followed twice.
        if (node == nullptr || node->isVisited())
            continue;
        node->setVisited(true);
        pending.insert(pending.end(), sourcesOfSlot[slot].begin(), sourcesOfSlot[slot].end());
    }

    for (int32_t slot = layerNodes->size() - 1; slot >= 0; --slot) {
        QDNetNode* node = nodeAt(*layerNodes, slot);
        if (node != nullptr && !node->isVisited()) {
            layerNodes->setItem(slot, nullptr);
            delete node;
        }
    }
    // Routes that lost an end must go before the slots are renumbered; otherwise those of the
    // slots cut from the end would keep numbers past the layer.
    validateRoutes(layer, false);
    // Compaction can move the root as well. With an unreachable node in slot 0 and the root in
    // slot 1, the root ends in slot 0, so a caller has to look its slot up again.
    compactLayer(layer);
}

void QDNetwork::removeNodes(int32_t layer, const QDIRange& range, bool removeSlots)
{
    NodeVector* layerNodes = getLayerNodes(layer);
    if (layerNodes == nullptr || range.length == 0)
        return;
    const int64_t slotCount = layerNodes->size();
    // The range has to lie wholly inside the layer; it is not clipped. Comparing the length with
    // the slots left over avoids a sum that could overflow: start 3 and length 3 in 5 slots fail
    // because 3 is larger than 2.
    if (range.start < 0 || range.length < 0 || range.start > slotCount || range.length > slotCount - range.start)
        return;
    const auto start = static_cast<int32_t>(range.start);
    const auto length = static_cast<int32_t>(range.length);
    const int32_t end = start + length;

    // From the highest slot down, so that removing a slot does not shift those still to be
    // handled. Each node leaves the vector before it is deleted.
    for (int32_t slot = end - 1; slot >= start; --slot) {
        QDNetNode* node = nodeAt(*layerNodes, slot);
        if (removeSlots)
            layerNodes->removeAt(slot);
        else
            layerNodes->setItem(slot, nullptr);
        delete node;
    }

    RouteVector& layerRoutes = *getLayerRoutes(layer);
    for (int32_t index = layerRoutes.size() - 1; index >= 0; --index) {
        QDNetRoute* route = routeAt(layerRoutes, index);
        if (route == nullptr)
            continue;
        // Removing slots 2 and 3 gives start 2, length 2 and end 4: a route from slot 5 to slot 1
        // becomes one from slot 3 to slot 1, and a route that touches slot 2 or 3 is deleted. With
        // removeSlots false the other nodes keep their slots, so no route is renumbered.
        const int32_t source = route->getSourceNode();
        if (removeSlots && source >= end) {
            route->setSourceNode(source - length);
        } else if (source >= start && source < end) {
            // The route is gone after this, so the loop must go on without reading its
            // destination.
            deleteRouteAt(layerRoutes, index);
            continue;
        }
        const int32_t destination = route->getDestinationNode();
        if (removeSlots && destination >= end)
            route->setDestinationNode(destination - length);
        else if (destination >= start && destination < end)
            deleteRouteAt(layerRoutes, index);
    }
}

void QDNetwork::moveNode(int32_t layer, int32_t from, int32_t to)
{
    NodeVector* layerNodes = getLayerNodes(layer);
    if (layerNodes == nullptr || from == to)
        return;
    const int32_t slotCount = layerNodes->size();
    if (from < 0 || from >= slotCount || to < 0 || to >= slotCount)
        return;

    // Emptying the target through setNode deletes the node there along with its routes. Otherwise
    // these would pass to the node that moves in.
    setNode(layer, to, nullptr);
    // setItem is used here because setNode on the old slot would delete the node being moved. Both
    // slots hold the same pointer until the next line empties the first.
    layerNodes->setItem(to, nodeAt(*layerNodes, from));
    layerNodes->setItem(from, nullptr);

    RouteVector& layerRoutes = *getLayerRoutes(layer);
    for (int32_t index = 0; index < layerRoutes.size(); ++index) {
        QDNetRoute* route = routeAt(layerRoutes, index);
        if (route == nullptr)
            continue;
        // The two ends are tested independently, since a route from the node to itself needs both
        // changed.
        if (route->getSourceNode() == from)
            route->setSourceNode(to);
        if (route->getDestinationNode() == from)
            route->setDestinationNode(to);
    }
}

void QDNetwork::clearLayer(int32_t layer)
{
    NodeVector* layerNodes = getLayerNodes(layer);
    if (layerNodes == nullptr)
        return;
    for (int32_t slot = layerNodes->size() - 1; slot >= 0; --slot)
        delete nodeAt(*layerNodes, slot);
    // Only the contents go: the layer keeps its two vectors and can be filled again at once, and
    // its cached plan is not touched.
    layerNodes->clear();
    RouteVector& layerRoutes = *getLayerRoutes(layer);
    for (int32_t index = layerRoutes.size() - 1; index >= 0; --index)
        delete routeAt(layerRoutes, index);
    layerRoutes.clear();
}

bool QDNetwork::connectUnreachableNodes(int32_t layer, int32_t root, int32_t wanted)
{
    const NodeVector* layerNodes = getLayerNodes(layer);
    if (layerNodes == nullptr || layerNodes->size() < wanted)
        return false;

    const int32_t slotCount = layerNodes->size();
    // The plan serves as the measure of what the root reaches, and each call also replaces the
    // layer's cached plan.
    QDSmartPtr<QDNetworkInfo> info = buildNetworkInfo(layer, root);
    int32_t reached = info ? info->getNodeCount() : 0;
    int32_t left = slotCount - reached;
    // left falls by one in each round, so the loop ends even if a new route brings no further
    // node. Say root 0 has two free inputs, reaches only itself, and slots 1 to 3 hold unconnected
    // nodes with outputs: for a wanted count of 3, slot 3 goes to input 0, slot 2 to input 1, and
    // the loop stops.
    while (info && reached < wanted && left > 0) {
        // The highest unreachable node that has an output to route from.
        int32_t candidate = -1;
        for (int32_t slot = slotCount - 1; slot >= 0 && candidate < 0; --slot) {
            const QDNetNode* node = nodeAt(*layerNodes, slot);
            if (node != nullptr && outputCountOf(*node) > 0 && !info->containsNode(slot))
                candidate = slot;
        }
        if (candidate < 0)
            break;

        // The first unconnected input of the plan, records in list order.
        int32_t reader = -1;
        int32_t readerInput = -1;
        for (int32_t index = 0; index < info->getNodeCount() && reader < 0; ++index) {
            const QDNodeExecDesc* record = info->getNodeExecDesc(index);
            if (record == nullptr)
                continue;
            for (int32_t input = 0; input < record->getInputCount(); ++input) {
                // A negative buffer means that linkNetworkInfo found no source for the input.
                if (record->getInputBuffer(input) < 0) {
                    reader = record->getNode();
                    readerInput = input;
                    break;
                }
            }
        }
        if (reader < 0)
            break;

        addRoute(layer, candidate, 0, reader, readerInput, false);
        // The new node may bring its own sources along, so the count is taken from a fresh plan
        // rather than raised by one. The next round also finds the new node's free inputs in it.
        info = buildNetworkInfo(layer, root);
        reached = info ? info->getNodeCount() : 0;
        --left;
    }
    return reached >= wanted;
}

// The place where plan objects are made; its callers test the result, so an empty pointer is an
// accepted answer.
QDSmartPtr<QDNetworkInfo> QDNetwork::createNetworkInfo() { return QDSmartPtr<QDNetworkInfo>(new QDNetworkInfo()); }

void QDNetwork::swapLayers(int32_t layerA, int32_t layerB)
{
    if (layerA < 0 || layerA >= layerCount_ || layerB < 0 || layerB >= layerCount_)
        return;
    // All three vectors must swap together, or a layer would run with another layer's routes or
    // plan. The routes and plans need no change, because they hold slot numbers and no layer
    // number.
    nodes_.swapItems(layerA, layerB);
    routes_.swapItems(layerA, layerB);
    executionCache_.swapItems(layerA, layerB);
}

void QDNetwork::validateRoutes(int32_t layer, bool wrap)
{
    const NodeVector* layerNodes = getLayerNodes(layer);
    if (layerNodes == nullptr)
        return;
    RouteVector& layerRoutes = *getLayerRoutes(layer);
    const int32_t slotCount = layerNodes->size();
    std::unordered_set<uint64_t> keptInputs; // inputs of the routes kept so far (all newer)

    // Running from the newest route to the oldest serves two ends: removal does not disturb the
    // entries still to come, and the first route seen for an input is the one that stays.
    for (int32_t index = layerRoutes.size() - 1; index >= 0; --index) {
        QDNetRoute* route = routeAt(layerRoutes, index);
        if (route == nullptr) {
            layerRoutes.removeAt(index);
            continue;
        }
        int32_t source = route->getSourceNode();
        int32_t destination = route->getDestinationNode();
        const QDNetNode* sourceNode = nodeAt(*layerNodes, source);
        const QDNetNode* destinationNode = nodeAt(*layerNodes, destination);
        // Slots are folded only if an end finds no node. In a layer of 4, source 6 becomes 2,
        // while an end already in range comes out unchanged. An index that points to an empty slot
        // inside the layer stays there, and the route is dropped.
        if (wrap && (sourceNode == nullptr || destinationNode == nullptr)) {
            sourceNode = destinationNode = nullptr;
            if (wrapIndex(source, slotCount, source) && wrapIndex(destination, slotCount, destination)) {
                sourceNode = nodeAt(*layerNodes, source);
                destinationNode = nodeAt(*layerNodes, destination);
            }
        }
        bool keep = sourceNode != nullptr && destinationNode != nullptr;

        int32_t sourcePort = route->getSourcePort();
        int32_t destinationPort = route->getDestinationPort();
        if (keep) {
            const int32_t outputs = outputCountOf(*sourceNode);
            const int32_t inputs = inputCountOf(*destinationNode);
            const bool portsNonNegative = sourcePort >= 0 && destinationPort >= 0;
            keep = portsNonNegative && sourcePort < outputs && destinationPort < inputs;
            // Negative ports are refused even with wrap. Folding comes before the duplicate test
            // because it can create duplicates: with 2 inputs, ports 1 and 3 both mean input 1,
            // and just the newer route survives.
            if (!keep && wrap && portsNonNegative && outputs > 0 && inputs > 0) {
                destinationPort %= inputs;
                sourcePort %= outputs;
                keep = true;
            }
        }
        // Of several routes into one input only the newest survives.
        if (keep)
            keep = keptInputs.insert(inputKey(destination, destinationPort)).second;

        if (!keep) {
            deleteRouteAt(layerRoutes, index);
            continue;
        }
        // The four ends are written back because wrapping may have changed the local copies; for a
        // route that was valid already this stores the same numbers.
        route->setSourceNode(source);
        route->setSourcePort(sourcePort);
        route->setDestinationNode(destination);
        route->setDestinationPort(destinationPort);
    }
}

// ---------------------------------------------------------------------------------------------
// Queries

bool QDNetwork::hasNodeWithId(int64_t id) const
{
    for (int32_t layer = 0; layer < layerCount_; ++layer)
        if (findNodeIndexById(layer, id) >= 0)
            return true;
    return false;
}

int32_t QDNetwork::getNodeCount(int32_t layer) const
{
    const NodeVector* layerNodes = getLayerNodes(layer);
    return layerNodes != nullptr ? layerNodes->size() : 0;
}

int32_t QDNetwork::getMaxNodeCount() const
{
    int32_t largest = 0;
    for (int32_t layer = 0; layer < layerCount_; ++layer)
        largest = std::max(largest, getNodeCount(layer));
    return largest;
}

QDNetNode* QDNetwork::getNode(int32_t layer, int32_t slot) const
{
    const NodeVector* layerNodes = getLayerNodes(layer);
    return layerNodes != nullptr ? nodeAt(*layerNodes, slot) : nullptr;
}

QDNetNode* QDNetwork::findNodeById(int32_t layer, int64_t id) const
{
    // An unknown id gives slot -1, which getNode answers with null, so no separate test is needed.
    return getNode(layer, findNodeIndexById(layer, id));
}

int32_t QDNetwork::findNodeIndexById(int32_t layer, int64_t id) const
{
    const NodeVector* layerNodes = getLayerNodes(layer);
    if (layerNodes == nullptr)
        return -1;
    for (int32_t slot = 0; slot < layerNodes->size(); ++slot) {
        // Ids are compared slot by slot, from the lowest, so the cost grows with the layer. Empty
        // slots are skipped.
        const QDNetNode* node = nodeAt(*layerNodes, slot);
        if (node != nullptr && node->getUniqueId() == id)
            return slot;
    }
    return -1;
}

int32_t QDNetwork::getRouteCount(int32_t layer) const
{
    const RouteVector* layerRoutes = getLayerRoutes(layer);
    return layerRoutes != nullptr ? layerRoutes->size() : 0;
}

QDNetRoute* QDNetwork::getRoute(int32_t layer, int32_t index) const
{
    const RouteVector* layerRoutes = getLayerRoutes(layer);
    return layerRoutes != nullptr ? routeAt(*layerRoutes, index) : nullptr;
}

QDVector<const QDNetRoute*> QDNetwork::getRoutesToNode(int32_t layer, int32_t destinationNode) const
{
    QDVector<const QDNetRoute*> found;
    const RouteVector* layerRoutes = getLayerRoutes(layer);
    if (layerRoutes == nullptr)
        return found;
    // The result lists the routes oldest first. The pointers still belong to the network and
    // become invalid when their route is deleted.
    for (int32_t index = 0; index < layerRoutes->size(); ++index) {
        const QDNetRoute* route = routeAt(*layerRoutes, index);
        if (route != nullptr && route->getDestinationNode() == destinationNode)
            found.append(route);
    }
    return found;
}

QDNetRoute* QDNetwork::findRouteToInput(int32_t layer, int32_t destinationNode, int32_t destinationPort) const
{
    const RouteVector* layerRoutes = getLayerRoutes(layer);
    if (layerRoutes == nullptr)
        return nullptr;
    // The oldest matching route wins, the same choice that walk makes. validateRoutes keeps the
    // newest instead, so the answer can change after it when an input had duplicates.
    for (int32_t index = 0; index < layerRoutes->size(); ++index) {
        QDNetRoute* route = routeAt(*layerRoutes, index);
        if (route != nullptr && route->getDestinationNode() == destinationNode
            && route->getDestinationPort() == destinationPort)
            return route;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Execution plans

QDSmartPtr<QDNetworkInfo> QDNetwork::buildNetworkInfo(int32_t layer, int32_t root)
{
    NodeVector* layerNodes = getLayerNodes(layer);
    // An invalid layer still yields a plan object with the checksum but no records, and the cache
    // is not touched.
    if (layerNodes == nullptr) {
        QDSmartPtr<QDNetworkInfo> empty = createNetworkInfo();
        if (empty)
            empty->setNetworkChecksum(computeChecksum());
        return empty;
    }
    clearVisitedFlags(*layerNodes);
    // The old plan is dropped first, so the cache is empty rather than outdated if no new plan can
    // be made.
    executionCache_.setItem(layer, QDSmartPtr<QDNetworkInfo>());

    QDSmartPtr<QDNetworkInfo> info = createNetworkInfo();
    if (!info)
        return info;
    walk(layer, root, *info);
    executionCache_.setItem(layer, info);
    // Linking has to wait until the walk is finished, because an input can refer to a source whose
    // buffers are known only once all records exist.
    linkNetworkInfo(*info);
    info->setNetworkChecksum(computeChecksum());
    return info;
}

void QDNetwork::walk(int32_t layer, int32_t root, QDNetworkInfo& info)
{
    const NodeVector& layerNodes = *getLayerNodes(layer);
    QDNetNode* rootNode = nodeAt(layerNodes, root);
    // Without a root node the plan keeps no records, and buildNetworkInfo still caches it.
    if (rootNode == nullptr)
        return;

    // The oldest route into each input, found in one pass over the routes (the answers of
    // `findRouteToInput`), so that the walk does not scan every route for every input.
    const int32_t slotCount = layerNodes.size();
    // Running totals that give each input a place in one flat table. Nodes with 2, 0 and 3 inputs
    // give 0, 2, 2, 5, so input 1 of slot 2 sits at index 3 and the table has 5 entries.
    std::vector<int64_t> firstInputOfSlot(static_cast<std::size_t>(slotCount) + 1, 0);
    for (int32_t slot = 0; slot < slotCount; ++slot) {
        const QDNetNode* node = nodeAt(layerNodes, slot);
        firstInputOfSlot[slot + 1] = firstInputOfSlot[slot] + (node != nullptr ? inputCountOf(*node) : 0);
    }
    std::vector<const QDNetRoute*> routeIntoInput(static_cast<std::size_t>(firstInputOfSlot[slotCount]), nullptr);
    const RouteVector& layerRoutes = *getLayerRoutes(layer);
    for (int32_t index = 0; index < layerRoutes.size(); ++index) {
        const QDNetRoute* route = routeAt(layerRoutes, index);
        if (route == nullptr)
            continue;
        const int32_t destination = route->getDestinationNode();
        const int32_t port = route->getDestinationPort();
        // A port past the node's input count must be skipped, since its index would fall into the
        // inputs of the next slot or past the table.
        if (destination < 0 || destination >= slotCount || port < 0
            || port >= firstInputOfSlot[destination + 1] - firstInputOfSlot[destination])
            continue;
        const QDNetRoute*& first = routeIntoInput[static_cast<std::size_t>(firstInputOfSlot[destination] + port)];
        if (first == nullptr)
            first = route;
    }

    // Depth-first, with an explicit stack standing in for the recursion: a frame is a node
    // whose inputs are being followed, in port order.
    struct Frame {
        int32_t slot;
        QDNodeExecDesc* record;
        // Where to resume when the frame is on top again after a source and everything upstream of
        // it have been followed.
        int32_t nextInput;
        int32_t inputCount;
    };
    std::vector<Frame> stack;

    auto enter = [&](int32_t slot, QDNetNode& node) {
        // Marked on entry, before its inputs are followed, so that a loop leading back here finds
        // the node visited and does not enter it again. Each node thus gets at most one record,
        // and the root's comes first.
        node.setVisited(true);
        const int32_t outputs = outputCountOf(node);
        const int32_t inputs = inputCountOf(node);
        info.addBufferCount(outputs);
        QDNodeExecDesc* record = info.addNodeExecDesc();
        if (record != nullptr) {
            record->setNode(slot);
            record->setPortCounts(inputs, outputs);
            // The buffers are handed out on entry, one per output, so a node's outputs are
            // numbered before those of the sources found through it.
            for (int32_t output = 0; output < outputs; ++output)
                record->setOutputBuffer(output, info.allocateBufferIndex());
        }
        stack.push_back(Frame{slot, record, 0, inputs});
    };

    enter(root, *rootNode);
    while (!stack.empty()) {
        Frame& frame = stack.back();
        if (frame.nextInput >= frame.inputCount) {
            stack.pop_back();
            continue;
        }
        // The counter moves on and the slot and record are copied while the reference is valid:
        // entering a source pushes a frame, which may move the stack's storage.
        const int32_t input = frame.nextInput++;
        const int32_t slot = frame.slot;
        QDNodeExecDesc* record = frame.record;

        const QDNetRoute* route = routeIntoInput[static_cast<std::size_t>(firstInputOfSlot[slot] + input)];
        QDNetNode* source = route != nullptr ? nodeAt(layerNodes, route->getSourceNode()) : nullptr;
        // No route, or a route from an empty slot: the input is recorded as unconnected, and
        // linkNetworkInfo turns the -1 into buffer -1.
        if (source == nullptr) {
            if (record != nullptr) {
                record->setInputSource(input, -1);
                record->setInputSourcePort(input, -1);
                record->setFeedbackFlag(input, 0);
            }
            continue;
        }
        const bool alreadyVisited = source->isVisited();
        if (record != nullptr) {
            // The flag is 1 for any source entered earlier, through a loop or through another
            // reader. If nodes 1 and 2 both read node 3 and node 1 is followed first, the input of
            // node 2 gets 1.
            record->setFeedbackFlag(input, alreadyVisited ? 1 : 0);
            record->setInputSource(input, route->getSourceNode());
            record->setInputSourcePort(input, route->getSourcePort());
        }
        if (!alreadyVisited)
            enter(route->getSourceNode(), *source); // invalidates `frame`
    }
}

void QDNetwork::linkNetworkInfo(QDNetworkInfo& info) const
{
    // The first record of each node, in list order.
    std::unordered_map<int32_t, const QDNodeExecDesc*> firstRecord;
    const int32_t recordCount = info.getNodeCount();
    // Reserving room and indexing the records by node replaces a search through the list for each
    // input. emplace ignores a key that is present, which is what keeps the first record.
    firstRecord.reserve(static_cast<std::size_t>(recordCount));
    for (int32_t index = 0; index < recordCount; ++index)
        if (const QDNodeExecDesc* record = info.getNodeExecDesc(index))
            firstRecord.emplace(record->getNode(), record);

    for (int32_t index = 0; index < recordCount; ++index) {
        QDNodeExecDesc* record = info.getNodeExecDesc(index);
        if (record == nullptr)
            continue;
        for (int32_t input = 0; input < record->getInputCount(); ++input) {
            const int32_t source = record->getInputSource(input);
            const int32_t port = record->getInputSourcePort(input);
            int32_t buffer = -1;
            // If the source is slot 2, port 1, and that output owns buffer 5, the input reads
            // buffer 5. An unconnected input, or a source without a record, keeps -1.
            if (source >= 0 && port >= 0) {
                const auto found = firstRecord.find(source);
                if (found != firstRecord.end())
                    buffer = found->second->getOutputBuffer(port);
            }
            record->setInputBuffer(input, buffer);
        }
    }
}

void QDNetwork::setNetworkInfo(int32_t layer, const QDSmartPtr<QDNetworkInfo>& info)
{
    if (layer < 0 || layer >= layerCount_)
        return;
    QDNetworkInfo* copy = nullptr;
    if (info) {
        // The cache takes a clone, so later changes to the caller's plan do not reach it. An empty
        // pointer, or a clone of the wrong type, leaves the layer without a plan.
        QDObject* cloned = info->clone();
        copy = dynamic_cast<QDNetworkInfo*>(cloned);
        if (copy == nullptr)
            delete cloned;
    }
    executionCache_.setItem(layer, QDSmartPtr<QDNetworkInfo>(copy));
}

void QDNetwork::clearNetworkInfo(int32_t layer)
{
    if (layer < 0 || layer >= layerCount_)
        return;
    // From here on setLayerActive ignores the layer until a plan is built or set again.
    executionCache_.setItem(layer, QDSmartPtr<QDNetworkInfo>());
}

QDSmartPtr<QDNetworkInfo> QDNetwork::getNetworkInfo(int32_t layer) const
{
    if (layer < 0 || layer >= layerCount_)
        return QDSmartPtr<QDNetworkInfo>();
    return executionCache_.itemAt(layer);
}

int32_t QDNetwork::computeChecksum() const
{
    // Unsigned arithmetic lets the sum wrap without undefined behaviour; an end of -1 simply takes
    // 1 away. A route from 0, port 1 to 2, port 0 adds 3. The order of the routes does not matter,
    // nodes and scales do not enter, and an edit in another layer changes the sum too.
    uint32_t sum = 0;
    for (int32_t layer = 0; layer < layerCount_; ++layer) {
        const RouteVector& layerRoutes = *getLayerRoutes(layer);
        for (int32_t index = 0; index < layerRoutes.size(); ++index) {
            const QDNetRoute* route = routeAt(layerRoutes, index);
            if (route == nullptr)
                continue;
            sum += static_cast<uint32_t>(route->getSourceNode());
            sum += static_cast<uint32_t>(route->getSourcePort());
            sum += static_cast<uint32_t>(route->getDestinationNode());
            sum += static_cast<uint32_t>(route->getDestinationPort());
        }
    }
    return static_cast<int32_t>(sum);
}

// ---------------------------------------------------------------------------------------------
// Node-input utilities

QDResult QDNetwork::getNodeInputControlIndex(int32_t layer, int64_t id, int32_t input, int32_t& controlIndex) const
{
    // On an error the output argument keeps its old value, so the result has to be tested before
    // it is read.
    const QDNetNode* node = findNodeById(layer, id);
    if (node == nullptr)
        return QD_UNKNOWN_ID;
    if (input < 0 || input >= node->getPortCount(QD_PORT_INPUT))
        return QD_OUT_OF_RANGE;
    controlIndex = node->getInputControlIndex(input);
    return QD_OK;
}

QDResult QDNetwork::getNodeInputScale(int32_t layer, int64_t id, int32_t input, double& scale) const
{
    const QDNetNode* node = findNodeById(layer, id);
    if (node == nullptr)
        return QD_UNKNOWN_ID;
    // The range is checked against the node's port count because getInputScale would answer the
    // default for a wrong index and hide the mistake.
    if (input < 0 || input >= node->getPortCount(QD_PORT_INPUT))
        return QD_OUT_OF_RANGE;
    scale = node->getInputScale(input);
    return QD_OK;
}

QDResult QDNetwork::setNodeInputControlIndex(QDNetNode* node, int32_t input, int32_t controlIndex)
{
    if (node == nullptr)
        return QD_UNKNOWN_ID;
    if (input < 0 || input >= node->getPortCount(QD_PORT_INPUT))
        return QD_OUT_OF_RANGE;
    // Every negative index is stored as -1, the one value for "no control value"; -7 becomes -1.
    // QD_CHANGED is the answer even if the index was the same before.
    node->setInputControlIndex(input, controlIndex < 0 ? -1 : controlIndex);
    return QD_CHANGED;
}

QDResult QDNetwork::setNodeInputScale(QDNetNode* node, int32_t input, double scale)
{
    if (node == nullptr)
        return QD_UNKNOWN_ID;
    // The check matters because the node's own setter would lengthen its vector for an index past
    // the end. The scale itself is stored as given.
    if (input < 0 || input >= node->getPortCount(QD_PORT_INPUT))
        return QD_OUT_OF_RANGE;
    node->setInputScale(input, scale);
    return QD_OK;
}

// ---------------------------------------------------------------------------------------------
// Helpers

QDNetwork::NodeVector* QDNetwork::getLayerNodes(int32_t layer) const
{
    // A null answer is the layer check for the methods above. Since getLayerRoutes applies the
    // same test, a caller that got nodes can dereference the routes of that layer at once.
    if (layer < 0 || layer >= layerCount_)
        return nullptr;
    return *nodes_.itemPtrAt(layer);
}

QDNetwork::RouteVector* QDNetwork::getLayerRoutes(int32_t layer) const
{
    if (layer < 0 || layer >= layerCount_)
        return nullptr;
    return *routes_.itemPtrAt(layer);
}

void QDNetwork::deleteRouteAt(RouteVector& layerRoutes, int32_t index)
{
    QDNetRoute* route = routeAt(layerRoutes, index);
    // The entry leaves the list before the route is deleted, and the later entries move down by
    // one, so a loop that calls this has to run backwards or stop.
    layerRoutes.removeAt(index);
    delete route;
}

void QDNetwork::clearVisitedFlags(const NodeVector& layerNodes)
{
    // The flags live in the nodes and are shared by walk and removeUnreachableNodes, so two walks
    // over one layer must not overlap.
    for (int32_t slot = 0; slot < layerNodes.size(); ++slot)
        if (QDNetNode* node = nodeAt(layerNodes, slot))
            node->setVisited(false);
}

} // namespace quendra
