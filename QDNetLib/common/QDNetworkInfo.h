// The execution plan of one layer: the records of the nodes that feed the layer's root, in
// the order in which they render (every source read in the current block comes before its
// reader, the root last), with the number of signal buffers the plan uses and the network
// checksum at the time it was built. `QDNetwork::buildNetworkInfo` fills it; the render
// engine's plan class overrides `addNodeExecDesc` to make its own records.
#pragma once

#include "QDNodeExecDesc.h"
#include "QDObject.h"
#include "QDVector.h"

#include <cstdint>

namespace quendra {

class QDNetworkInfo : public QDObject {
public:
    QDNetworkInfo();
    QDNetworkInfo(const QDNetworkInfo&) = delete;
    QDNetworkInfo& operator=(const QDNetworkInfo&) = delete;
    // Deletes every record, first to last.
    ~QDNetworkInfo() override;

    // A new plan holding a clone of every record in the same order, with the same checksum
    // and buffer count (and the next buffer number back at 0).
    QDObject* clone() const override;
    const char* getClassName() const override;

    // The plan's own virtual operations, in this order.
    // Makes a new record, inserts it at the front of the list and answers it.
    virtual QDNodeExecDesc* addNodeExecDesc();
    virtual int32_t getNetworkChecksum() const;
    virtual void setNetworkChecksum(int32_t checksum);
    // Number of records.
    virtual int32_t getNodeCount() const;
    // The record at the index, null out of range.
    virtual QDNodeExecDesc* getNodeExecDesc(int32_t index) const;
    // True when a record's node equals the slot.
    virtual bool containsNode(int32_t slot) const;
    virtual void addBufferCount(int32_t count);
    // Answers the next buffer number and then advances it.
    virtual int32_t allocateBufferIndex();
    virtual int32_t getBufferCount() const;

protected:
    // Puts a record at the front of the list, as `addNodeExecDesc` does; the plan owns it.
    void insertNodeExecDesc(QDNodeExecDesc* record);
    // Appends a clone of every record of the other plan and takes its checksum and buffer
    // count; the clone of a derived plan starts from an empty object of its own class.
    void copyPlanFrom(const QDNetworkInfo& other);

private:
    // Owned records, stored in reverse execution order: putting a record at the front of the
    // plan is then an append, so building a plan of n nodes costs O(n), not O(n²).
    QDVector<QDNodeExecDesc*> records_;
    int32_t checksum_ = 0;
    int32_t bufferCount_ = 0;
    int32_t nextBuffer_ = 0;
};

} // namespace quendra
