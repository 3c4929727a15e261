// Small graph fixtures for the network tests: a node that records what the network calls on
// it, a network that can hold routes no `addRoute` would make, and readable dumps of a
// layer's slots and routes.
#pragma once

#include "QDNetwork.h"

#include <array>
#include <string>
#include <vector>

namespace quendra::test {

using EventLog = std::vector<std::string>;

// A node with fixed ports and a tag; it logs "tag:event" for reset, activation and deletion.
class TestNode : public QDNetNode {
public:
    TestNode(int32_t inputs, int32_t outputs, std::string nodeTag = {}, EventLog* eventLog = nullptr)
        : tag(std::move(nodeTag)), log_(eventLog)
    {
        setPortCount(QD_PORT_INPUT, inputs);
        setPortCount(QD_PORT_OUTPUT, outputs);
    }
    TestNode(const TestNode& other) : QDNetNode(other), tag(other.tag + "'"), log_(other.log_) {}
    ~TestNode() override { record("delete"); }

    QDObject* clone() const override { return new TestNode(*this); }
    void reset() override { record("reset"); }
    void setActive(bool active) override
    {
        QDNetNode::setActive(active);
        record(active ? "on" : "off");
    }

    std::string tag;

private:
    void record(const char* event)
    {
        if (log_ != nullptr)
            log_->push_back(tag + ":" + event);
    }
    EventLog* log_;
};

using RouteEnds = std::array<int32_t, 4>; // source node, source port, destination node, destination port

// A network that can also append routes directly, as a stored patch or an older editor
// could have left them (duplicates, dangling slots, bad ports).
class RawNetwork : public QDNetwork {
public:
    using QDNetwork::QDNetwork;

    QDNetRoute* appendRawRoute(int32_t layer, const RouteEnds& ends)
    {
        auto* route = new QDNetRoute(ends[0], ends[1], ends[2], ends[3]);
        getLayerRoutes(layer)->append(route);
        return route;
    }
};

inline std::vector<RouteEnds> routesOf(const QDNetwork& network, int32_t layer)
{
    std::vector<RouteEnds> result;
    for (int32_t i = 0; i < network.getRouteCount(layer); ++i) {
        const QDNetRoute* route = network.getRoute(layer, i);
        result.push_back(
            {route->getSourceNode(), route->getSourcePort(), route->getDestinationNode(), route->getDestinationPort()});
    }
    return result;
}

// The tags of the layer's slots, "-" for an empty slot.
inline std::vector<std::string> slotsOf(const QDNetwork& network, int32_t layer)
{
    std::vector<std::string> result;
    for (int32_t slot = 0; slot < network.getNodeCount(layer); ++slot) {
        const auto* node = dynamic_cast<const TestNode*>(network.getNode(layer, slot));
        result.push_back(node != nullptr ? node->tag : "-");
    }
    return result;
}

} // namespace quendra::test
