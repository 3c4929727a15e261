#include "QDNetNode.h"

namespace quendra {

QDNetNode::QDNetNode()
{
    inputScales.setDefaultItem(1.0);
    inputControlIndices.setDefaultItem(-1);
}

QDNetNode::QDNetNode(const QDNetNode& other)
    : QDObject(other),
      outputCount(other.outputCount),
      inputCount(other.inputCount),
      inputScales(other.inputScales),
      inputControlIndices(other.inputControlIndices)
{
    // A copy starts inactive whatever its source was.
    QDObject::setActive(false);
}

QDNetNode::~QDNetNode() = default;

QDObject* QDNetNode::clone() const { return new QDNetNode(*this); }

const char* QDNetNode::getClassName() const { return "QDNetNode"; }

void QDNetNode::reset() {}

void QDNetNode::setActive(bool active) { QDObject::setActive(active); }

void QDNetNode::setVisited(bool isVisitedNow) { visited = isVisitedNow; }

QDSmartPtr<QDString> QDNetNode::getPortName(int32_t, int32_t) const { return QDSmartPtr<QDString>(); }

bool QDNetNode::setPortCount(int32_t kind, int32_t count)
{
    if (count < 0)
        return false;
    if (kind == QD_PORT_INPUT) {
        inputCount = count;
        inputScales.setSize(count);
        inputControlIndices.setSize(count);
    } else if (kind == QD_PORT_OUTPUT) {
        outputCount = count;
    }
    return true;
}

int32_t QDNetNode::getPortCount(int32_t kind) const
{
    if (kind == QD_PORT_INPUT)
        return inputCount;
    if (kind == QD_PORT_OUTPUT)
        return outputCount;
    return 0;
}

void QDNetNode::setInputScale(int32_t index, double scale) { inputScales.setItem(index, scale); }

double QDNetNode::getInputScale(int32_t index) const { return inputScales.itemAt(index); }

void QDNetNode::setInputControlIndex(int32_t index, int32_t controlIndex)
{
    inputControlIndices.setItem(index, controlIndex);
}

int32_t QDNetNode::getInputControlIndex(int32_t index) const { return inputControlIndices.itemAt(index); }

bool QDNetNode::isPortFlagged(int32_t) const { return false; }

} // namespace quendra
