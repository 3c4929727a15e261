#include "QDNetworkInfo.h"

namespace quendra {

QDNetworkInfo::QDNetworkInfo() { records.setDefaultItem(nullptr); }

QDNetworkInfo::~QDNetworkInfo()
{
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
    insertNodeExecDesc(record);
    return record;
}

int32_t QDNetworkInfo::getNetworkChecksum() const { return checksum; }

void QDNetworkInfo::setNetworkChecksum(int32_t value) { checksum = value; }

int32_t QDNetworkInfo::getNodeCount() const { return records.size(); }

QDNodeExecDesc* QDNetworkInfo::getNodeExecDesc(int32_t index) const
{
    if (index < 0 || index >= records.size())
        return nullptr;
    return *records.itemPtrAt(records.size() - 1 - index);
}

bool QDNetworkInfo::containsNode(int32_t slot) const
{
    for (int32_t i = 0; i < records.size(); ++i) {
        const QDNodeExecDesc* record = *records.itemPtrAt(i);
        if (record != nullptr && record->getNode() == slot)
            return true;
    }
    return false;
}

void QDNetworkInfo::addBufferCount(int32_t count) { bufferCount += count; }

int32_t QDNetworkInfo::allocateBufferIndex() { return nextBuffer++; }

int32_t QDNetworkInfo::getBufferCount() const { return bufferCount; }

void QDNetworkInfo::insertNodeExecDesc(QDNodeExecDesc* record)
{
    if (record != nullptr)
        records.append(record);
}

void QDNetworkInfo::copyPlanFrom(const QDNetworkInfo& other)
{
    // Both lists are stored newest first, so copying in storage order keeps the order.
    for (int32_t i = 0; i < other.records.size(); ++i) {
        const QDNodeExecDesc* record = *other.records.itemPtrAt(i);
        if (record == nullptr)
            continue;
        QDObject* copy = record->clone();
        if (QDNodeExecDesc* copiedRecord = dynamic_cast<QDNodeExecDesc*>(copy))
            records.append(copiedRecord);
        else
            delete copy;
    }
    checksum = other.checksum;
    bufferCount = other.bufferCount;
}

} // namespace quendra
