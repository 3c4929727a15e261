/*
 * Keeps the records of a plan in an owned list that is stored back to front, so callers see the
 * newest record at index 0 while insertion stays an append. New records pass through
 * `insertNodeExecDesc`, and `clone` fills an empty plan through `copyPlanFrom`, which duplicates
 * each record.
 */
#include "QDNetworkInfo.h"

namespace quendra {

QDNetworkInfo::QDNetworkInfo() { records_.setDefaultItem(nullptr); }

QDNetworkInfo::~QDNetworkInfo()
{
    // Inside a destructor these virtual calls run this class's own versions, so a derived override
    // has no say in which records are deleted.
    for (int32_t index = 0; index < getNodeCount(); ++index)
        delete getNodeExecDesc(index);
}

QDObject* QDNetworkInfo::clone() const
{
    QDNetworkInfo* copy = new QDNetworkInfo();
    copy->copyPlanFrom(*this);
    return copy;
}

const char* QDNetworkInfo::getClassName() const { return "QDNetworkInfo"; }

QDNodeExecDesc* QDNetworkInfo::addNodeExecDesc()
{
    QDNodeExecDesc* record = new QDNodeExecDesc();
    // The plan owns the record from here on; the caller fills in the returned pointer but must not
    // delete it.
    insertNodeExecDesc(record);
    return record;
}

int32_t QDNetworkInfo::getNetworkChecksum() const { return checksum_; }

void QDNetworkInfo::setNetworkChecksum(int32_t value) { checksum_ = value; }

int32_t QDNetworkInfo::getNodeCount() const { return records_.size(); }

QDNodeExecDesc* QDNetworkInfo::getNodeExecDesc(int32_t index) const
{
    if (index < 0 || index >= records_.size())
        return nullptr;
    // Turns the execution index into the storage index: with 3 records, index 0 reads storage slot
    // 2, the last one appended.
    return *records_.itemPtrAt(records_.size() - 1 - index);
}

bool QDNetworkInfo::containsNode(int32_t slot) const
{
    for (int32_t i = 0; i < records_.size(); ++i) {
        const QDNodeExecDesc* record = *records_.itemPtrAt(i);
        if (record != nullptr && record->getNode() == slot)
            return true;
    }
    return false;
}

void QDNetworkInfo::addBufferCount(int32_t count) { bufferCount_ += count; }

// Runs separately from `bufferCount_`: two calls on a new plan answer 0 and 1, yet the count moves
// only through `addBufferCount`.
int32_t QDNetworkInfo::allocateBufferIndex() { return nextBuffer_++; }

int32_t QDNetworkInfo::getBufferCount() const { return bufferCount_; }

void QDNetworkInfo::insertNodeExecDesc(QDNodeExecDesc* record)
{
    if (record != nullptr)
        records_.append(record);
}

void QDNetworkInfo::copyPlanFrom(const QDNetworkInfo& other)
{
    // Both lists are stored newest first, so copying in storage order keeps the order.
    for (int32_t i = 0; i < other.records_.size(); ++i) {
        const QDNodeExecDesc* record = *other.records_.itemPtrAt(i);
        if (record == nullptr)
            continue;
        QDObject* copy = record->clone();
        // A clone of another type cannot join the list, so it is deleted here instead of leaking.
        if (QDNodeExecDesc* copiedRecord = dynamic_cast<QDNodeExecDesc*>(copy))
            records_.append(copiedRecord);
        else
            delete copy;
    }
    checksum_ = other.checksum_;
    bufferCount_ = other.bufferCount_;
}

} // namespace quendra
