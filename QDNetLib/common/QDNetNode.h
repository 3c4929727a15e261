// A vertex of a patch network: a node with numbered input and output ports, a scale and a
// control-value index per input, and the visited flag that the network walks use. Every
// operator derives from it; a network refers to its nodes by slot index, never by pointer.
#pragma once

#include "QDObject.h"
#include "QDSmartPtr.h"
#include "QDString.h"
#include "QDVector.h"

#include <cstdint>

namespace quendra {

// Port kinds, wherever a kind is passed; any other value addresses nothing.
inline constexpr int32_t QD_PORT_INPUT = 1;
inline constexpr int32_t QD_PORT_OUTPUT = 2;

class QDNetNode : public QDObject {
public:
    // A fresh unique id, inactive, no ports, not visited.
    QDNetNode();
    // A fresh unique id (never the source's), inactive, the source's ports, scales and
    // control indices, not visited.
    QDNetNode(const QDNetNode& other);
    QDNetNode& operator=(const QDNetNode&) = delete;
    ~QDNetNode() override;

    QDObject* clone() const override;
    const char* getClassName() const override;
    void reset() override;
    void setActive(bool active) override;

    // The node's own virtual operations, in this order.
    virtual void setVisited(bool visited);
    // The port's name; a plain node answers an empty pointer.
    virtual QDSmartPtr<QDString> getPortName(int32_t kind, int32_t index) const;
    // Kind 1 sets the input count and resizes the per-input vectors (new inputs read scale
    // 1.0 and control index -1, surplus inputs are dropped); kind 2 sets the output count;
    // other kinds change nothing. Answers true, except for a negative count, which is
    // refused (false, nothing changes).
    virtual bool setPortCount(int32_t kind, int32_t count);
    // Kind 1 the input count, kind 2 the output count, any other kind 0.
    virtual int32_t getPortCount(int32_t kind) const;
    // Stores the scale of an input; an index past the end grows the vector with 1.0, a
    // negative index changes nothing.
    virtual void setInputScale(int32_t index, double scale);
    // The stored scale, 1.0 for an index outside the vector (negative included).
    virtual double getInputScale(int32_t index) const;
    // Stores the control-value index of an input; growth fills -1.
    virtual void setInputControlIndex(int32_t index, int32_t controlIndex);
    // The stored control-value index, -1 for an index outside the vector.
    virtual int32_t getInputControlIndex(int32_t index) const;
    // Always false.
    virtual bool isPortFlagged(int32_t index) const;

    // The flag that the last network walk left on this node.
    bool isVisited() const { return visited_; }

protected:
    int32_t outputCount_ = 0;
    int32_t inputCount_ = 0;
    QDVector<double> inputScales_;      // one per input, default 1.0
    QDVector<int> inputControlIndices_; // one per input, default -1 (no control value)
    bool visited_ = false;
};

} // namespace quendra
