/*
 * Gives plans the voice's own types: a clone starts as an empty plan of this class and copies its
 * records in, and new records are QDOpExecDesc objects.
 */
#include "QDPolyPatchInfo.h"

#include "QDOpExecDesc.h"

namespace quendra {

QDPolyPatchInfo::QDPolyPatchInfo() = default;

QDPolyPatchInfo::~QDPolyPatchInfo() = default;

QDObject* QDPolyPatchInfo::clone() const
{
    QDPolyPatchInfo* copy = new QDPolyPatchInfo();
    copy->copyPlanFrom(*this);
    return copy;
}

const char* QDPolyPatchInfo::getClassName() const { return "QDPolyPatchInfo"; }

QDNodeExecDesc* QDPolyPatchInfo::addNodeExecDesc()
{
    QDOpExecDesc* record = new QDOpExecDesc();
    insertNodeExecDesc(record);
    return record;
}

} // namespace quendra
