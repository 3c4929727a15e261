// The interface's handle on one patch snapshot: read-only queries about the mirrored layer that answer
// status codes. It shares ownership of the snapshot, so pointers it hands out stay valid until it is
// closed, and it holds the lifeline of the renderer that made the snapshot: once the renderer has
// revoked it (or the accessor is closed), every call answers 19.
#pragma once

#include "QDPolyPatch_proxy.h"
#include "QDResult.h"
#include "QDSmartPtr.h"
#include "QDSnapshotLifeline.h"

#include <cstdint>
#include <memory>

namespace quendra {

class QDOperator_proxy;

class QDPatchAccessorProxy {
public:
    static constexpr int32_t kMaxPortNameLength = 511; // characters; the buffer needs one more

    // A new accessor holds no snapshot and id 0.
    QDPatchAccessorProxy() = default;
    QDPatchAccessorProxy(const QDSmartPtr<QDPolyPatch_proxy>& snapshot, uint64_t snapshotId,
                         std::shared_ptr<const QDSnapshotLifeline> lifeline);

    // Drops the snapshot; every later call answers 19.
    void close();

    uint64_t getSnapshotId() const { return snapshotId_; }
    int32_t getOperatorCount() const;

    QDResult getPatchParameterName(int32_t index, const char** text, int32_t* length) const;
    QDResult getPatchParameterDescription(int32_t index, const char** text, int32_t* length) const;
    QDResult getInputControlIndex(int64_t id, int32_t input, int32_t* controlIndex) const;
    QDResult getInputScale(int64_t id, int32_t input, double* scale) const;
    QDResult getBooleanParameter(int64_t id, int32_t parameter, bool* value) const;
    QDResult getValueArrayParameter(int64_t id, int32_t parameter, int32_t* count, const double** values) const;
    QDResult getBreakpointParameter(int64_t id, int32_t parameter, int32_t* count, const double** points) const;
    QDResult getEnumerationParameter(int64_t id, int32_t parameter, int32_t* option) const;
    QDResult getRealParameter(int64_t id, int32_t parameter, double* value) const;
    QDResult getIntegerParameter(int64_t id, int32_t parameter, int32_t* value) const;
    QDResult getInputSource(int64_t id, int32_t input, int64_t* sourceId, int32_t* sourcePort) const;
    // Answers 6 whenever it gets past the argument checks, with the flag written.
    QDResult canAddInput(int64_t id, bool* canAdd) const;
    // Writes at most 511 characters and a terminating zero; the buffer must hold 512 bytes.
    QDResult getPortName(int64_t id, int32_t kind, int32_t index, char* buffer) const;
    QDResult getPortCount(int64_t id, int32_t kind, int32_t* count) const;
    QDResult getAttributeBlock(int64_t id, int32_t capacity, void* buffer) const;
    QDResult getAttributeBlockSize(int64_t id, int32_t* size) const;
    QDResult getOperatorType(int64_t id, int32_t* type) const;
    QDResult getOperatorId(int32_t position, int64_t* id) const;

    // The operator type index 1..27 of a class id; 1 for a class the registry does not know.
    static int32_t typeIndexFromClassId(uint32_t classId);

private:
    // The snapshot while the accessor may read it, null once closed or revoked.
    const QDPolyPatch_proxy* readable() const;
    QDResult typedParameter(int64_t id, int32_t parameter, int32_t type, const QDOperator_proxy** mirror) const;

    QDSmartPtr<QDPolyPatch_proxy> snapshot_;
    uint64_t snapshotId_ = 0;
    std::shared_ptr<const QDSnapshotLifeline> lifeline_;
};

} // namespace quendra
