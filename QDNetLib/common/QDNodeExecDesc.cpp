/*
 * Builds, copies and sizes the record of one node, whose inputs are spread over four parallel
 * vectors sharing one index, with a fifth vector for outputs. The constructor sets the defaults
 * that stand for "unconnected", and `setPortCounts` then gives the vectors their lengths.
 */
#include "QDNodeExecDesc.h"

namespace quendra {

QDNodeExecDesc::QDNodeExecDesc()
{
    inputSources_.setDefaultItem(-1);
    inputSourcePorts_.setDefaultItem(-1);
    inputBuffers_.setDefaultItem(-1);
    feedbackFlags_.setDefaultItem(0);
    outputBuffers_.setDefaultItem(-1);
}

QDNodeExecDesc::QDNodeExecDesc(const QDNodeExecDesc& other)
    : QDObject(other),
      node_(other.node_),
      inputSources_(other.inputSources_),
      inputSourcePorts_(other.inputSourcePorts_),
      inputBuffers_(other.inputBuffers_),
      feedbackFlags_(other.feedbackFlags_),
      outputBuffers_(other.outputBuffers_)
{}

QDNodeExecDesc::~QDNodeExecDesc() = default;

void QDNodeExecDesc::setPortCounts(int32_t inputs, int32_t outputs)
{
    // All four input vectors must keep the same length, because `getInputCount` looks at this one
    // alone.
    inputSources_.setSize(inputs);
    inputSourcePorts_.setSize(inputs);
    inputBuffers_.setSize(inputs);
    feedbackFlags_.setSize(inputs);
    outputBuffers_.setSize(outputs);
}

// A derived record has to override this, or a plan's clone would hold only the base part of it.
QDObject* QDNodeExecDesc::clone() const { return new QDNodeExecDesc(*this); }

const char* QDNodeExecDesc::getClassName() const { return "QDNodeExecDesc"; }

} // namespace quendra
