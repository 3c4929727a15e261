/*
 * Carries the four numbers of an edge through construction, copying and cloning, without testing
 * them.
 */
#include "QDNetRoute.h"

namespace quendra {

QDNetRoute::QDNetRoute(int32_t sourceNodeSlot, int32_t sourceOutputPort, int32_t destinationNodeSlot,
                       int32_t destinationInputPort)
    : sourceNode_(sourceNodeSlot),
      sourcePort_(sourceOutputPort),
      destinationNode_(destinationNodeSlot),
      destinationPort_(destinationInputPort)
{}

// The slots are copied as they are, so the copy fits only a layer whose nodes sit in the same
// slots, as QDNetwork's copy constructor arranges.
QDNetRoute::QDNetRoute(const QDNetRoute& other)
    : QDObject(other),
      sourceNode_(other.sourceNode_),
      sourcePort_(other.sourcePort_),
      destinationNode_(other.destinationNode_),
      destinationPort_(other.destinationPort_)
{}

QDNetRoute::~QDNetRoute() = default;

QDObject* QDNetRoute::clone() const { return new QDNetRoute(*this); }

const char* QDNetRoute::getClassName() const { return "QDNetRoute"; }

} // namespace quendra
