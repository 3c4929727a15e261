// The graph of a patch: a fixed number of layers, each an independent set of node slots and
// of routes between them, plus one cached execution plan per layer.
//
// Nodes are addressed by (layer, slot); a slot may be empty. Routes name their nodes by slot
// within their own layer and are kept in insertion order; the network owns every node and
// every route, and keeps no reverse index, so route queries scan the layer's routes. Within
// a layer each input has at most one route after any `addRoute`; `validateRoutes` restores
// that (keeping the newest) when routes were made otherwise.
//
// Execution plan (`buildNetworkInfo`): a depth-first walk from the root through the routes
// into each input, inputs in port order, following the oldest route into an input. Each
// node reached gets one record, made before its sources are walked and inserted at the
// front, so the list ends up with every source before its reader and the root last. A
// record's outputs get fresh buffer numbers in creation order (the root's outputs first).
// An input whose source had already been visited when the walk came to it gets feedback
// flag 1 and reads the previous block of that source: this breaks every cycle, and it also
// applies to the second reader of a fan-out, which the render engine relies on.
//
// Bad indices address nothing: a layer outside [0, layer count), a negative or
// out-of-range slot, a bad port or range leaves the network unchanged and answers the empty
// result (null, false, 0 or -1). A node handed to an editing call that refuses it stays the
// caller's. No operation takes a lock; the owner serializes edits, plan builds and renders.
#pragma once

#include "QDIRange.h"
#include "QDNetNode.h"
#include "QDNetRoute.h"
#include "QDNetworkInfo.h"
#include "QDObject.h"
#include "QDResult.h"
#include "QDSmartPtr.h"
#include "QDVector.h"

#include <cstdint>

namespace quendra {

class QDNetwork : public QDObject {
public:
    // For every layer an empty node vector, an empty route vector and no plan; a negative
    // count makes a network without layers.
    explicit QDNetwork(int32_t layerCount);
    // A fresh unique id, the same layer count, every node cloned into the same slot (empty
    // slots stay empty), every route copied, and no plans.
    QDNetwork(const QDNetwork& other);
    QDNetwork& operator=(const QDNetwork&) = delete;
    // Per layer from the last: its nodes (last to first), its routes (last to first); then
    // the plans.
    ~QDNetwork() override;

    QDObject* clone() const override;
    const char* getClassName() const override;
    // Resets every node and every route, last to first within each layer.
    void reset() override;
    // Deactivating first deactivates every layer; then the flag is stored.
    void setActive(bool active) override;

    // The network's own virtual operations, in this order.

    // When the layer has a plan: `setActive` on every node (last to first) and route.
    virtual void setLayerActive(int32_t layer, bool active);
    // A slot at or past the end appends the node (even a null) at the end. Otherwise the
    // node replaces (and deletes) the one in the slot, and every route of that slot whose
    // port the new node lacks (every route, for a null) is deleted. A negative slot is
    // refused.
    virtual void setNode(int32_t layer, int32_t slot, QDNetNode* node);
    // Appends the node; a null node or a bad layer is ignored.
    virtual void addNode(int32_t layer, QDNetNode* node);
    // Adds a route and answers it, or null when refused. Without wrap both slots must hold
    // nodes and both ports lie in range. With wrap the slots are taken modulo the slot
    // count and, when both slots hold nodes, the ports modulo the port counts (a source
    // without outputs or a destination without inputs is refused); negative indices are
    // refused either way. Any older route into the same input is deleted.
    virtual QDNetRoute* addRoute(int32_t layer, int32_t sourceNode, int32_t sourcePort, int32_t destinationNode,
                                 int32_t destinationPort, bool wrap);
    // Deletes the newest route matching all four ends; true when one was deleted.
    virtual bool removeRoute(int32_t layer, int32_t sourceNode, int32_t sourcePort, int32_t destinationNode,
                             int32_t destinationPort);
    // Every input of the layer whose control index equals the given one gets -1.
    virtual void clearInputControlIndex(int32_t layer, int32_t controlIndex);
    // Fills every empty slot with the node of the last slot, so that no empty slot is left.
    virtual void compactLayer(int32_t layer);
    // Deletes every node that does not feed the root (directly or through others), drops
    // the routes that lost a node, and compacts the layer. A root slot that is out of
    // range or empty is refused (nothing is deleted).
    virtual void removeUnreachableNodes(int32_t layer, int32_t root);
    // True when a node of any layer has the id.
    virtual bool hasNodeWithId(int64_t id) const;
    // Number of slots of the layer, empty ones included; 0 for a bad layer.
    virtual int32_t getNodeCount(int32_t layer) const;
    // The largest slot count of any layer; 0 without layers.
    virtual int32_t getMaxNodeCount() const;
    // The node, null for an empty or out-of-range slot.
    virtual QDNetNode* getNode(int32_t layer, int32_t slot) const;
    virtual QDNetNode* findNodeById(int32_t layer, int64_t id) const;
    // The lowest slot whose node has the id, -1 when none.
    virtual int32_t findNodeIndexById(int32_t layer, int64_t id) const;
    virtual int32_t getRouteCount(int32_t layer) const;
    // The route at the index (insertion order), null out of range.
    virtual QDNetRoute* getRoute(int32_t layer, int32_t index) const;
    // The routes into any input of the node, in insertion order.
    virtual QDVector<const QDNetRoute*> getRoutesToNode(int32_t layer, int32_t destinationNode) const;
    // The oldest route into the input, null when none.
    virtual QDNetRoute* findRouteToInput(int32_t layer, int32_t destinationNode, int32_t destinationPort) const;
    // Deletes the nodes of the slot range and every route touching them. With removeSlots
    // the slots go too and later slots (and the routes naming them) move down by the
    // range length; without it the slots stay empty. A range that does not lie within the
    // layer's slots is refused; a length of 0 changes nothing.
    virtual void removeNodes(int32_t layer, const QDIRange& range, bool removeSlots);
    // Moves the node of one slot into another: the node already in the target is deleted
    // with every route touching it, the source slot becomes empty and routes follow the
    // node. Moving a slot onto itself changes nothing; a slot outside the layer is refused.
    virtual void moveNode(int32_t layer, int32_t from, int32_t to);
    // Deletes every node and route of the layer.
    virtual void clearLayer(int32_t layer);
    // Routes output 0 of unreachable nodes (highest slot first, skipping empty slots and
    // nodes without outputs) into the first unconnected input of the plan until `wanted`
    // nodes feed the root. False when the layer has fewer slots than wanted (nothing is
    // built then) or the count could not be reached.
    virtual bool connectUnreachableNodes(int32_t layer, int32_t root, int32_t wanted);
    // The empty plan that `buildNetworkInfo` fills; the render engine's voice overrides it.
    virtual QDSmartPtr<QDNetworkInfo> createNetworkInfo();
    // Exchanges two layers' nodes, routes and plans; both must be valid layers.
    virtual void swapLayers(int32_t layerA, int32_t layerB);
    // Deletes every route, newest first, that names a missing node or a port the node
    // lacks, or whose input already has a newer route (so the newest survives). With wrap,
    // slots and then ports are first taken modulo the counts, as `addRoute` does.
    virtual void validateRoutes(int32_t layer, bool wrap);

    // Execution plans.

    // Builds the layer's plan from the root (see the top of this file), stores it as the
    // layer's plan and answers it. An empty or out-of-range root gives an empty plan; a
    // bad layer answers an empty plan that is not stored.
    QDSmartPtr<QDNetworkInfo> buildNetworkInfo(int32_t layer, int32_t root);
    // Stores a clone of the plan as the layer's plan (a null plan empties it); a bad layer
    // stores nothing.
    void setNetworkInfo(int32_t layer, const QDSmartPtr<QDNetworkInfo>& info);
    // Empties the layer's plan.
    void clearNetworkInfo(int32_t layer);
    // The layer's stored plan; empty when none or for a bad layer.
    QDSmartPtr<QDNetworkInfo> getNetworkInfo(int32_t layer) const;
    // The sum, wrapping in unsigned 32-bit arithmetic, of the four ends of every route of
    // every layer.
    int32_t computeChecksum() const;
    // Fills the input buffers of every record: the buffer of the source's record at the
    // source port, -1 for an unconnected input.
    void linkNetworkInfo(QDNetworkInfo& info) const;

    int32_t getLayerCount() const { return layerCount_; }

    // Node-input utilities for the engine's and the editor's interfaces.

    // QD_UNKNOWN_ID when the layer has no node with the id, QD_OUT_OF_RANGE for an input
    // outside the node's inputs, else QD_OK with the value stored through the out argument.
    QDResult getNodeInputControlIndex(int32_t layer, int64_t id, int32_t input, int32_t& controlIndex) const;
    QDResult getNodeInputScale(int32_t layer, int64_t id, int32_t input, double& scale) const;
    // QD_OUT_OF_RANGE for an input outside the node's inputs (QD_UNKNOWN_ID for a null
    // node); else stores the index (any negative one as -1) and answers QD_CHANGED.
    static QDResult setNodeInputControlIndex(QDNetNode* node, int32_t input, int32_t controlIndex);
    // As above; stores the scale and answers QD_OK.
    static QDResult setNodeInputScale(QDNetNode* node, int32_t input, double scale);

protected:
    using NodeVector = QDVector<QDNetNode*>;
    using RouteVector = QDVector<QDNetRoute*>;

    // The layer's vectors, null for a bad layer.
    NodeVector* getLayerNodes(int32_t layer) const;
    RouteVector* getLayerRoutes(int32_t layer) const;

    QDVector<QDSmartPtr<QDNetworkInfo>> executionCache_; // one plan per layer, empty when none
    QDVector<NodeVector*> nodes_;                        // one owned node vector per layer
    QDVector<RouteVector*> routes_;                      // one owned route vector per layer
    int32_t layerCount_ = 0;

private:
    void deleteRouteAt(RouteVector& layerRoutes, int32_t index);
    void clearVisitedFlags(const NodeVector& layerNodes);
    void walk(int32_t layer, int32_t root, QDNetworkInfo& info);
};

} // namespace quendra
