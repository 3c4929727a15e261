// An edge of a patch network: from an output port of one node to an input port of another,
// both nodes named by their slot index in the layer. A route is a plain record: it never
// checks its indices; only the network that owns it creates, renumbers and deletes it.
#pragma once

#include "QDObject.h"

#include <cstdint>

namespace quendra {

class QDNetRoute : public QDObject {
public:
    // A fresh unique id and the four ends in this order.
    QDNetRoute(int32_t sourceNode, int32_t sourcePort, int32_t destinationNode, int32_t destinationPort);
    // A fresh unique id and the source's four ends.
    QDNetRoute(const QDNetRoute& other);
    QDNetRoute& operator=(const QDNetRoute&) = delete;
    ~QDNetRoute() override;

    QDObject* clone() const override;
    const char* getClassName() const override;

    int32_t getSourceNode() const { return sourceNode_; }
    int32_t getSourcePort() const { return sourcePort_; }
    int32_t getDestinationNode() const { return destinationNode_; }
    int32_t getDestinationPort() const { return destinationPort_; }

    void setSourceNode(int32_t slot) { sourceNode_ = slot; }
    void setSourcePort(int32_t port) { sourcePort_ = port; }
    void setDestinationNode(int32_t slot) { destinationNode_ = slot; }
    void setDestinationPort(int32_t port) { destinationPort_ = port; }

private:
    int32_t sourceNode_;      // slot of the source node in the layer
    int32_t sourcePort_;      // output port of the source node
    int32_t destinationNode_; // slot of the destination node
    int32_t destinationPort_; // input port of the destination node
};

} // namespace quendra
