#include "QDNetRoute.h"

namespace quendra {

QDNetRoute::QDNetRoute(int32_t sourceNodeSlot, int32_t sourceOutputPort, int32_t destinationNodeSlot,
                       int32_t destinationInputPort)
    : sourceNode(sourceNodeSlot),
      sourcePort(sourceOutputPort),
      destinationNode(destinationNodeSlot),
      destinationPort(destinationInputPort)
{}

QDNetRoute::QDNetRoute(const QDNetRoute& other)
    : QDObject(other),
      sourceNode(other.sourceNode),
      sourcePort(other.sourcePort),
      destinationNode(other.destinationNode),
      destinationPort(other.destinationPort)
{}

QDNetRoute::~QDNetRoute() = default;

QDObject* QDNetRoute::clone() const { return new QDNetRoute(*this); }

const char* QDNetRoute::getClassName() const { return "QDNetRoute"; }

} // namespace quendra
