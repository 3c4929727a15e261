// The execution-plan record of one node of a layer: its slot, per input the node and output
// port that feed it, the buffer it reads and whether it reads the previous block (feedback),
// and per output the buffer it writes. The render engine derives richer records from it.
#pragma once

#include "QDObject.h"
#include "QDVector.h"

#include <cstdint>

namespace quendra {

class QDNodeExecDesc : public QDObject {
public:
    // Node -1; every per-input read answers -1 (flags 0) until set.
    QDNodeExecDesc();
    // Copies the node index and every vector.
    QDNodeExecDesc(const QDNodeExecDesc& other);
    QDNodeExecDesc& operator=(const QDNodeExecDesc&) = delete;
    ~QDNodeExecDesc() override;

    QDObject* clone() const override;
    const char* getClassName() const override;

    // Slot of the node in its layer, -1 in a fresh record.
    int32_t getNode() const { return node_; }
    void setNode(int32_t slot) { node_ = slot; }

    // Number of inputs the record describes (the size of its input-source vector).
    int32_t getInputCount() const { return inputSources_.size(); }
    // Slot of the node feeding the input, -1 when unconnected.
    int32_t getInputSource(int32_t input) const { return inputSources_.itemAt(input); }
    void setInputSource(int32_t input, int32_t slot) { inputSources_.setItem(input, slot); }
    // Output port of the feeding node, -1 when unconnected.
    int32_t getInputSourcePort(int32_t input) const { return inputSourcePorts_.itemAt(input); }
    void setInputSourcePort(int32_t input, int32_t port) { inputSourcePorts_.setItem(input, port); }
    // Buffer number the input reads, -1 when unconnected.
    int32_t getInputBuffer(int32_t input) const { return inputBuffers_.itemAt(input); }
    void setInputBuffer(int32_t input, int32_t buffer) { inputBuffers_.setItem(input, buffer); }
    // 1 when the input reads its source's output of the previous block, else 0.
    unsigned char getFeedbackFlag(int32_t input) const { return feedbackFlags_.itemAt(input); }
    void setFeedbackFlag(int32_t input, unsigned char flag) { feedbackFlags_.setItem(input, flag); }

    // Number of outputs that have a buffer.
    int32_t getOutputCount() const { return outputBuffers_.size(); }
    // Buffer number the output writes, -1 for a port past the record's outputs.
    int32_t getOutputBuffer(int32_t output) const { return outputBuffers_.itemAt(output); }
    void setOutputBuffer(int32_t output, int32_t buffer) { outputBuffers_.setItem(output, buffer); }

    // Sizes the record for a node's ports in one step: every input unconnected (-1, flag 0)
    // and every output without a buffer (-1) until set.
    void setPortCounts(int32_t inputs, int32_t outputs);

private:
    int32_t node_ = -1;
    QDVector<int> inputSources_;            // default -1
    QDVector<int> inputSourcePorts_;        // default -1
    QDVector<int> inputBuffers_;            // default -1
    QDVector<unsigned char> feedbackFlags_; // default 0
    QDVector<int> outputBuffers_;           // default -1
};

} // namespace quendra
