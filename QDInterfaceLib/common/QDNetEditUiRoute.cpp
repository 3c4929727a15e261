/*
 * Builds the connection items of the patch view from stored chunks and works out their boxes. A
 * route refers to its two operators by id and port number, so layoutBetween has to be given the
 * matching nodes, and has to run again after either of them moves or changes size. Outputs sit on
 * a node's left edge and inputs on its right edge, so a connection runs leftwards when the source
 * stands to the right.
 */
#include "QDNetEditUiRoute.h"

#include "QDNetEditUiNode.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace quendra {

namespace {

bool readChild(const QDRiffPacker& chunk, const char (&id)[5], void* out, int32_t length)
{
    const QDSmartPtr<QDRiffPacker> child = chunk.findChild(QDRiffPacker::fourCC(id));
    // A longer child is accepted and only its first bytes are read; a short or absent one leaves
    // `out` untouched.
    if (!child || child->getDataLength() < length)
        return false;
    std::memcpy(out, child->getConstData(), static_cast<size_t>(length));
    return true;
}

bool finite(const QD3Point& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

} // namespace

QDNetEditUiRoute::QDNetEditUiRoute(QDPatchDisplayComponent* owner, int64_t destinationId, int32_t destinationPort,
                                   int64_t sourceId, int32_t sourcePort)
    : QDNetEditUiObject(owner),
      sourceId_(sourceId),
      sourcePort_(sourcePort),
      destinationId_(destinationId),
      destinationPort_(destinationPort)
{}

QDSmartPtr<QDNetEditUiRoute> QDNetEditUiRoute::fromRiff(QDPatchDisplayComponent* owner,
                                                        const QDSmartPtr<QDRiffPacker>& chunk)
{
    int64_t from = 0, to = 0;
    int32_t fromPort = -1, toPort = -1;
    if (!chunk || !readChild(*chunk, "frid", &from, 8) || !readChild(*chunk, "frpt", &fromPort, 4)
        || !readChild(*chunk, "toid", &to, 8) || !readChild(*chunk, "topt", &toPort, 4))
        return {};
    // The constructor takes the destination before the source, the reverse of the reading order
    // above.
    return QDSmartPtr<QDNetEditUiRoute>(new QDNetEditUiRoute(owner, to, toPort, from, fromPort));
}

int64_t QDNetEditUiRoute::getNodeId(int32_t kind) const
{
    if (kind == QDNetEditUiNode::kInputPort)
        return destinationId_;
    if (kind == QDNetEditUiNode::kOutputPort)
        return sourceId_;
    return 0;
}

int32_t QDNetEditUiRoute::getPort(int32_t kind) const
{
    if (kind == QDNetEditUiNode::kInputPort)
        return destinationPort_;
    if (kind == QDNetEditUiNode::kOutputPort)
        return sourcePort_;
    return -1;
}

bool QDNetEditUiRoute::layoutBetween(const QDNetEditUiNode& source, const QDNetEditUiNode& destination)
{
    const int32_t outputs = source.getPortCount(QDNetEditUiNode::kOutputPort);
    const int32_t inputs = destination.getPortCount(QDNetEditUiNode::kInputPort);
    // The port checks also keep the divisions by outputs and inputs below away from zero.
    if (outputs <= 0 || inputs <= 0 || sourcePort_ < 0 || sourcePort_ >= outputs || destinationPort_ < 0
        || destinationPort_ >= inputs)
        return false;
    const QD3Point src = source.getPosition();
    const QD3Point srcSize = source.getSize();
    const QD3Point dst = destination.getPosition();
    const QD3Point dstSize = destination.getSize();
    // Half a slot is added so that the line meets the middle of a port's share of the edge: port 1
    // of 2 on a node of height 0.5 centred at 0 lies at -0.25 + 1.5 * 0.5 / 2 = 0.125.
    const double sourceSlot = static_cast<float>(sourcePort_) + 0.5f;
    const double destinationSlot = static_cast<float>(destinationPort_) + 0.5f;

    const double sx = src.x - srcSize.x / 2.0;
    const double sy = src.y - srcSize.y / 2.0 + sourceSlot * srcSize.y / outputs;
    const bool self = sourceId_ == destinationId_;
    const double ex = dst.x + dstSize.x / 2.0;
    const double ey = (self ? dst.y : dst.y - dstSize.y / 2.0) + destinationSlot * dstSize.y / inputs;

    QD3Point centre, size, start, end;
    if (self) {
        // A route from a node to itself gets a box twice as wide and at least four times as high
        // as the node, so it reaches past the node on every side.
        size = {2.0 * srcSize.x, 4.0 * srcSize.y + std::fabs(sy - ey), 0.0};
        centre = src;
        const double gap = sy <= ey ? ey - sy : 0.0;
        start = {srcSize.x / 2.0, 2.0 * srcSize.y + sourceSlot * srcSize.y / outputs, 0.0};
        end = {1.5 * srcSize.x, 2.0 * srcSize.y + gap, 0.0};
    } else {
        size = {std::fabs(sx - ex), std::fabs(sy - ey), 0.0};
        centre = {(sx + ex) / 2.0, (sy + ey) / 2.0, 0.0};
        const double minX = std::min(sx, ex);
        const double minY = std::min(sy, ey);
        start = {sx - minX, sy - minY, 0.0};
        end = {ex - minX, ey - minY, 0.0};
    }
    // Everything is computed into locals first, so a refusal here leaves the earlier box and end
    // points in place.
    if (!finite(centre) || !finite(size) || !finite(start) || !finite(end))
        return false;
    setPosition(centre);
    setSize(size);
    start_ = start;
    end_ = end;
    return true;
}

} // namespace quendra
