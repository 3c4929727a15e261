// QDPolyPatchInfo: the execution plan of one layer of a voice. It is the network's plan with
// records of the voice's own kind (QDOpExecDesc), so that every plan the voice builds or copies
// can be bound to block buffers.
#pragma once

#include "QDNetworkInfo.h"

namespace quendra {

class QDPolyPatchInfo : public QDNetworkInfo {
public:
    QDPolyPatchInfo();
    ~QDPolyPatchInfo() override;

    // A new plan with a copy of every record (each through its own clone).
    QDObject* clone() const override;
    const char* getClassName() const override;
    // Makes a QDOpExecDesc, puts it in front of the records and answers it.
    QDNodeExecDesc* addNodeExecDesc() override;
};

} // namespace quendra
