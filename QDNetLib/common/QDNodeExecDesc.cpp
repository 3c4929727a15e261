#include "QDNodeExecDesc.h"

namespace quendra {

QDNodeExecDesc::QDNodeExecDesc()
{
    inputSources.setDefaultItem(-1);
    inputSourcePorts.setDefaultItem(-1);
    inputBuffers.setDefaultItem(-1);
    feedbackFlags.setDefaultItem(0);
    outputBuffers.setDefaultItem(-1);
}

QDNodeExecDesc::QDNodeExecDesc(const QDNodeExecDesc& other)
    : QDObject(other),
      node(other.node),
      inputSources(other.inputSources),
      inputSourcePorts(other.inputSourcePorts),
      inputBuffers(other.inputBuffers),
      feedbackFlags(other.feedbackFlags),
      outputBuffers(other.outputBuffers)
{}

QDNodeExecDesc::~QDNodeExecDesc() = default;

void QDNodeExecDesc::setPortCounts(int32_t inputs, int32_t outputs)
{
    inputSources.setSize(inputs);
    inputSourcePorts.setSize(inputs);
    inputBuffers.setSize(inputs);
    feedbackFlags.setSize(inputs);
    outputBuffers.setSize(outputs);
}

QDObject* QDNodeExecDesc::clone() const { return new QDNodeExecDesc(*this); }

const char* QDNodeExecDesc::getClassName() const { return "QDNodeExecDesc"; }

} // namespace quendra
