/*
 * Keeps a node's port counts together with one scale and one control index per input, while
 * activation and the unique id come from QDObject. setPortCount is the place where the counts and
 * the two per-input vectors change together; the setters for a single input can lengthen a vector
 * but leave inputCount_ alone. reset, getPortName and isPortFlagged have neutral bodies here,
 * which derived nodes can override.
 */
#include "QDNetNode.h"

namespace quendra {

QDNetNode::QDNetNode()
{
    // The defaults have to be set before the vectors grow, since new items and reads outside the
    // vector take their value from them.
    inputScales_.setDefaultItem(1.0);
    inputControlIndices_.setDefaultItem(-1);
}

QDNetNode::QDNetNode(const QDNetNode& other)
    : QDObject(other),
      outputCount_(other.outputCount_),
      inputCount_(other.inputCount_),
      inputScales_(other.inputScales_),
      inputControlIndices_(other.inputControlIndices_)
{
    // A copy starts inactive whatever its source was.
    QDObject::setActive(false);
}

QDNetNode::~QDNetNode() = default;

QDObject* QDNetNode::clone() const { return new QDNetNode(*this); }

const char* QDNetNode::getClassName() const { return "QDNetNode"; }

void QDNetNode::reset() {}

void QDNetNode::setActive(bool active) { QDObject::setActive(active); }

void QDNetNode::setVisited(bool isVisitedNow) { visited_ = isVisitedNow; }

QDSmartPtr<QDString> QDNetNode::getPortName(int32_t, int32_t) const { return QDSmartPtr<QDString>(); }

bool QDNetNode::setPortCount(int32_t kind, int32_t count)
{
    if (count < 0)
        return false;
    if (kind == QD_PORT_INPUT) {
        inputCount_ = count;
        inputScales_.setSize(count);
        inputControlIndices_.setSize(count);
    } else if (kind == QD_PORT_OUTPUT) {
        outputCount_ = count;
    }
    return true;
}

int32_t QDNetNode::getPortCount(int32_t kind) const
{
    if (kind == QD_PORT_INPUT)
        return inputCount_;
    if (kind == QD_PORT_OUTPUT)
        return outputCount_;
    return 0;
}

void QDNetNode::setInputScale(int32_t index, double scale) { inputScales_.setItem(index, scale); }

double QDNetNode::getInputScale(int32_t index) const { return inputScales_.itemAt(index); }

void QDNetNode::setInputControlIndex(int32_t index, int32_t controlIndex)
{
    inputControlIndices_.setItem(index, controlIndex);
}

int32_t QDNetNode::getInputControlIndex(int32_t index) const { return inputControlIndices_.itemAt(index); }

bool QDNetNode::isPortFlagged(int32_t) const { return false; }

} // namespace quendra
