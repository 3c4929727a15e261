/*
 * Answers queries about a patch snapshot with status codes, writing results through the caller's
 * pointers. Each query first gets the snapshot from readable, which yields null once the accessor
 * is closed or the lifeline is no longer alive, and then looks up the operator's mirror by id
 * where one is needed. Parameter getters share typedParameter, which also insists on the exact
 * parameter type. Text, value arrays and breakpoints are returned as pointers and not copied,
 * whereas port names and attribute blocks are copied into the caller's buffer.
 */
#include "QDPatchAccessorProxy.h"

#include "QDOperatorClassIds.h"
#include "QDOperator_proxy.h"

#include <algorithm>
#include <cstring>

namespace quendra {

namespace {

// Parameter types as operators report them.
constexpr int32_t kReal = 1;
constexpr int32_t kInteger = 2;
constexpr int32_t kEnumeration = 3;
constexpr int32_t kBoolean = 4;
constexpr int32_t kValueArray = 6;
constexpr int32_t kBreakpoints = 7;

// Serves both the name and the description query; the flag picks which text is read. The index is
// passed on unchecked.
QDResult patchText(const QDPolyPatch_proxy* snapshot, bool description, int32_t index, const char** text,
                   int32_t* length)
{
    if (!text || !length)
        return QD_BAD_ARGUMENT;
    if (!snapshot)
        return QD_NOT_READY;
    int32_t size = 0;
    *text = description ? snapshot->getPatchParameterDescription(index, size)
                        : snapshot->getPatchParameterName(index, size);
    *length = size;
    // The status says only that a snapshot was there to ask. Whether the index had a text has to
    // be read from the returned pointer and length.
    return QD_OK;
}

} // namespace

QDPatchAccessorProxy::QDPatchAccessorProxy(const QDSmartPtr<QDPolyPatch_proxy>& snapshot, uint64_t snapshotId,
                                           std::shared_ptr<const QDSnapshotLifeline> lifeline)
    : snapshot_(snapshot), snapshotId_(snapshotId), lifeline_(std::move(lifeline))
{}

// Drops both references, after which readable answers null and queries with valid arguments report
// QD_NOT_READY. Calling it again changes nothing. Pointers obtained earlier are no longer kept
// valid by this accessor.
void QDPatchAccessorProxy::close()
{
    snapshot_ = QDSmartPtr<QDPolyPatch_proxy>();
    lifeline_.reset();
}

const QDPolyPatch_proxy* QDPatchAccessorProxy::readable() const
{
    // The accessor may still hold the snapshot when its lifeline has ended, so holding it is not
    // enough: both references must be set and the lifeline alive.
    if (!snapshot_ || !lifeline_ || !lifeline_->isAlive())
        return nullptr;
    return snapshot_.get();
}

int32_t QDPatchAccessorProxy::getOperatorCount() const
{
    const QDPolyPatch_proxy* snapshot = readable();
    // There is no status here, so a closed accessor and an empty patch both answer 0.
    return snapshot ? snapshot->getOperatorCount() : 0;
}

QDResult QDPatchAccessorProxy::getPatchParameterName(int32_t index, const char** text, int32_t* length) const
{
    return patchText(readable(), false, index, text, length);
}

QDResult QDPatchAccessorProxy::getPatchParameterDescription(int32_t index, const char** text, int32_t* length) const
{
    return patchText(readable(), true, index, text, length);
}

QDResult QDPatchAccessorProxy::getInputControlIndex(int64_t id, int32_t input, int32_t* controlIndex) const
{
    // A negative input is a bad argument whatever the patch holds. An input that is too high can
    // be judged only once the mirror is found, and answers QD_OUT_OF_RANGE below.
    if (!controlIndex || input < 0)
        return QD_BAD_ARGUMENT;
    const QDPolyPatch_proxy* snapshot = readable();
    if (!snapshot)
        return QD_NOT_READY;
    const QDOperator_proxy* mirror = snapshot->findOperator(id);
    if (!mirror)
        return QD_UNKNOWN_ID;
    if (input >= mirror->getPortCount(QD_PORT_INPUT))
        return QD_OUT_OF_RANGE;
    *controlIndex = mirror->getInputControlIndex(input);
    return QD_OK;
}

QDResult QDPatchAccessorProxy::getInputScale(int64_t id, int32_t input, double* scale) const
{
    if (!scale || input < 0)
        return QD_BAD_ARGUMENT;
    const QDPolyPatch_proxy* snapshot = readable();
    if (!snapshot)
        return QD_NOT_READY;
    const QDOperator_proxy* mirror = snapshot->findOperator(id);
    if (!mirror)
        return QD_UNKNOWN_ID;
    // With 2 inputs, 0 and 1 pass and 2 is refused. The caller's scale is left unwritten on every
    // refusal.
    if (input >= mirror->getPortCount(QD_PORT_INPUT))
        return QD_OUT_OF_RANGE;
    *scale = mirror->getInputScale(input);
    return QD_OK;
}

// 19 without a snapshot; 12 when the id, the index or the parameter's type does not match.
QDResult QDPatchAccessorProxy::typedParameter(int64_t id, int32_t parameter, int32_t type,
                                              const QDOperator_proxy** mirror) const
{
    const QDPolyPatch_proxy* snapshot = readable();
    if (!snapshot)
        return QD_NOT_READY;
    const QDOperator_proxy* found = snapshot->findOperator(id);
    // The order matters: the mirror must exist before its count is read, and the index must be in
    // range before the type is compared. A real parameter asked for as an integer is refused, not
    // converted.
    if (!found || parameter < 0 || parameter >= found->getParameterCount()
        || found->getParameterType(parameter) != type)
        return QD_UNKNOWN_ID;
    *mirror = found;
    // The mirror pointer is written only on this path, so callers may use it only after checking
    // for QD_OK.
    return QD_OK;
}

QDResult QDPatchAccessorProxy::getBooleanParameter(int64_t id, int32_t parameter, bool* value) const
{
    // A negative index is refused here as a bad argument, before the snapshot is consulted. The
    // other typed getters leave it to typedParameter, which answers QD_UNKNOWN_ID.
    if (!value || parameter < 0)
        return QD_BAD_ARGUMENT;
    const QDOperator_proxy* mirror = nullptr;
    const QDResult status = typedParameter(id, parameter, kBoolean, &mirror);
    if (status == QD_OK)
        *value = mirror->getBooleanValue(parameter);
    return status;
}

QDResult QDPatchAccessorProxy::getValueArrayParameter(int64_t id, int32_t parameter, int32_t* count,
                                                      const double** values) const
{
    if (!count || !values)
        return QD_BAD_ARGUMENT;
    const QDOperator_proxy* mirror = nullptr;
    const QDResult status = typedParameter(id, parameter, kValueArray, &mirror);
    // The pointer is set to null first because the mirror does not write it for an empty array;
    // the caller then gets null and 0 with QD_OK. Otherwise it points into the mirror and must not
    // be used once the snapshot is gone.
    if (status == QD_OK) {
        *values = nullptr;
        *count = mirror->getValueArray(parameter, values);
    }
    return status;
}

QDResult QDPatchAccessorProxy::getBreakpointParameter(int64_t id, int32_t parameter, int32_t* count,
                                                      const double** points) const
{
    if (!count || !points)
        return QD_BAD_ARGUMENT;
    const QDOperator_proxy* mirror = nullptr;
    const QDResult status = typedParameter(id, parameter, kBreakpoints, &mirror);
    // As with value arrays, an empty list answers null and 0. The count is in points, so a count
    // of 3 means 6 readable doubles.
    if (status == QD_OK) {
        *points = nullptr;
        *count = mirror->getBreakpoints(parameter, points);
    }
    return status;
}

QDResult QDPatchAccessorProxy::getEnumerationParameter(int64_t id, int32_t parameter, int32_t* option) const
{
    if (!option)
        return QD_BAD_ARGUMENT;
    const QDOperator_proxy* mirror = nullptr;
    // The result is the option value copied from the operator, not a position checked against the
    // option list.
    const QDResult status = typedParameter(id, parameter, kEnumeration, &mirror);
    if (status == QD_OK)
        *option = mirror->getEnumerationValue(parameter);
    return status;
}

QDResult QDPatchAccessorProxy::getRealParameter(int64_t id, int32_t parameter, double* value) const
{
    if (!value)
        return QD_BAD_ARGUMENT;
    const QDOperator_proxy* mirror = nullptr;
    const QDResult status = typedParameter(id, parameter, kReal, &mirror);
    if (status == QD_OK)
        *value = mirror->getRealValue(parameter);
    return status;
}

QDResult QDPatchAccessorProxy::getIntegerParameter(int64_t id, int32_t parameter, int32_t* value) const
{
    if (!value)
        return QD_BAD_ARGUMENT;
    const QDOperator_proxy* mirror = nullptr;
    const QDResult status = typedParameter(id, parameter, kInteger, &mirror);
    if (status == QD_OK)
        *value = mirror->getIntegerValue(parameter);
    return status;
}

QDResult QDPatchAccessorProxy::getInputSource(int64_t id, int32_t input, int64_t* sourceId, int32_t* sourcePort) const
{
    if (!sourceId || !sourcePort)
        return QD_BAD_ARGUMENT;
    const QDPolyPatch_proxy* snapshot = readable();
    if (!snapshot)
        return QD_NOT_READY;
    const QDOperator_proxy* mirror = snapshot->findOperator(id);
    if (!mirror)
        return QD_UNKNOWN_ID;
    // The input is not range checked: a negative or too high one answers QD_OK with id 0 and port
    // -1, just like an unconnected input. Only an unknown operator is an error.
    mirror->getInputSource(input, *sourceId, *sourcePort);
    return QD_OK;
}

QDResult QDPatchAccessorProxy::canAddInput(int64_t id, bool* canAdd) const
{
    if (!canAdd)
        return QD_BAD_ARGUMENT;
    const QDPolyPatch_proxy* snapshot = readable();
    if (!snapshot)
        return QD_NOT_READY;
    const QDOperator_proxy* mirror = snapshot->findOperator(id);
    *canAdd = mirror && mirror->canAddInputs();
    return QD_NOT_FOUND;
}

QDResult QDPatchAccessorProxy::getPortName(int64_t id, int32_t kind, int32_t index, char* buffer) const
{
    if (!buffer)
        return QD_BAD_ARGUMENT;
    const QDPolyPatch_proxy* snapshot = readable();
    if (!snapshot)
        return QD_NOT_READY;
    const QDOperator_proxy* mirror = snapshot->findOperator(id);
    // An unknown operator, a wrong kind or index and a port without a name all end as an empty
    // pointer, and so share one status below.
    const QDSmartPtr<QDString> name = mirror ? mirror->getPortName(kind, index) : QDSmartPtr<QDString>();
    if (!name)
        return QD_UNKNOWN_ID;
    // Longer names are cut to kMaxPortNameLength. The terminator comes on top, so the buffer must
    // have room for kMaxPortNameLength + 1 bytes; its size is not passed in.
    const int32_t length = std::clamp(name->length(), 0, kMaxPortNameLength);
    if (length > 0)
        std::memcpy(buffer, name->getText(), static_cast<size_t>(length));
    buffer[length] = '\0';
    return QD_OK;
}

QDResult QDPatchAccessorProxy::getPortCount(int64_t id, int32_t kind, int32_t* count) const
{
    if (!count)
        return QD_BAD_ARGUMENT;
    const QDPolyPatch_proxy* snapshot = readable();
    if (!snapshot)
        return QD_NOT_READY;
    const QDOperator_proxy* mirror = snapshot->findOperator(id);
    *count = mirror ? mirror->getPortCount(kind) : -1;
    // An unknown id also writes -1 to the count, which keeps it apart from an operator that has 0
    // ports.
    return mirror ? QD_OK : QD_UNKNOWN_ID;
}

QDResult QDPatchAccessorProxy::getAttributeBlock(int64_t id, int32_t capacity, void* buffer) const
{
    if (!buffer)
        return QD_BAD_ARGUMENT;
    const QDPolyPatch_proxy* snapshot = readable();
    if (!snapshot)
        return QD_NOT_READY;
    // Not const, unlike in the other queries, because the mirror's getAttributeBlock is a
    // non-const method.
    QDOperator_proxy* mirror = snapshot->findOperator(id);
    // A buffer that is too small gets nothing, not a part: a 24-byte block with capacity 16
    // answers QD_NOT_FOUND, the same as an unknown id. Asking getAttributeBlockSize first tells
    // the two apart.
    if (!mirror || mirror->getAttributeBlockSize() > capacity)
        return QD_NOT_FOUND;
    // An empty block has a null pointer, which memcpy must not be given even for 0 bytes. The call
    // still answers QD_OK and leaves the buffer alone.
    if (mirror->getAttributeBlockSize() > 0)
        std::memcpy(buffer, mirror->getAttributeBlock(), static_cast<size_t>(mirror->getAttributeBlockSize()));
    return QD_OK;
}

QDResult QDPatchAccessorProxy::getAttributeBlockSize(int64_t id, int32_t* size) const
{
    if (!size)
        return QD_BAD_ARGUMENT;
    const QDPolyPatch_proxy* snapshot = readable();
    if (!snapshot)
        return QD_NOT_READY;
    const QDOperator_proxy* mirror = snapshot->findOperator(id);
    *size = mirror ? mirror->getAttributeBlockSize() : -1;
    // The size is -1 for an unknown id and 0 for an operator without a block.
    return mirror ? QD_OK : QD_UNKNOWN_ID;
}

QDResult QDPatchAccessorProxy::getOperatorType(int64_t id, int32_t* type) const
{
    if (!type)
        return QD_BAD_ARGUMENT;
    const QDPolyPatch_proxy* snapshot = readable();
    if (!snapshot)
        return QD_NOT_READY;
    const QDOperator_proxy* mirror = snapshot->findOperator(id);
    *type = typeIndexFromClassId(mirror ? mirror->getClassId() : QDOperatorClassIds::kUnknown);
    // An unknown id is no error here: kUnknown goes through the same mapping as a real class id,
    // and the status stays QD_OK.
    return QD_OK;
}

QDResult QDPatchAccessorProxy::getOperatorId(int32_t position, int64_t* id) const
{
    if (!id)
        return QD_BAD_ARGUMENT;
    const QDPolyPatch_proxy* snapshot = readable();
    if (!snapshot)
        return QD_NOT_READY;
    *id = snapshot->getOperatorId(position);
    // Id 0 stands for no operator, as it does for an unconnected input. It is written to the
    // caller's variable even when the status is QD_UNKNOWN_ID.
    return *id != 0 ? QD_OK : QD_UNKNOWN_ID;
}

int32_t QDPatchAccessorProxy::typeIndexFromClassId(uint32_t classId)
{
    // Both id ranges count from kBase, but only this one adds 1: an id 5 above kBase gives 6 if it
    // lies in this range and 5 if it lies in the next. Ids in neither range give 1.
    if (classId >= QDOperatorClassIds::kAdsrEnvelope && classId <= QDOperatorClassIds::kSum)
        return static_cast<int32_t>(classId - QDOperatorClassIds::kBase) + 1;
    if (classId >= QDOperatorClassIds::kPassThrough && classId <= QDOperatorClassIds::kSmoother)
        return static_cast<int32_t>(classId - QDOperatorClassIds::kBase);
    return 1;
}

} // namespace quendra
