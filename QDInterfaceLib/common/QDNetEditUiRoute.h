// The view's item for one connection from an output port of a source operator to an input port of a
// destination operator. Its box spans the two port centres; the start point (at the source's output)
// and the end point (at the destination's input) are kept relative to the box's top-left corner for
// the drawing. Routes are rebuilt from the patch, so only a reader of the "rout" chunk exists.
#pragma once

#include "QDNetEditUiObject.h"
#include "QDRiffPacker.h"
#include "QDSmartPtr.h"

#include <cstdint>

namespace quendra {

class QDNetEditUiNode;

class QDNetEditUiRoute : public QDNetEditUiObject {
public:
    QDNetEditUiRoute(QDPatchDisplayComponent* owner, int64_t destinationId, int32_t destinationPort, int64_t sourceId,
                     int32_t sourcePort);
    // A route read from a "rout" chunk; empty unless "frid", "frpt", "toid" and "topt" are all there
    // at full length.
    static QDSmartPtr<QDNetEditUiRoute> fromRiff(QDPatchDisplayComponent* owner, const QDSmartPtr<QDRiffPacker>& chunk);

    // Destination id for kind 1, source id for kind 2, 0 otherwise.
    int64_t getNodeId(int32_t kind) const;
    // Destination port for kind 1, source port for kind 2, -1 otherwise.
    int32_t getPort(int32_t kind) const;

    void setStartPoint(const QD3Point& point) { start_ = point; }
    QD3Point getStartPoint() const { return start_; }
    void setEndPoint(const QD3Point& point) { end_ = point; }
    QD3Point getEndPoint() const { return end_; }

    // Lays the box and the end points out between the centres of the two ports. Answers false, with
    // nothing changed, when a port lies outside its node's port count (which is then unknown, 0 or
    // -1) or when the geometry would not be finite.
    bool layoutBetween(const QDNetEditUiNode& source, const QDNetEditUiNode& destination);

private:
    int64_t sourceId_;
    int32_t sourcePort_;
    int64_t destinationId_;
    int32_t destinationPort_;
    QD3Point start_;
    QD3Point end_;
};

} // namespace quendra
