/*
 * Carries one message as plain fields that a poster sets and a handler reads, with range checks on
 * both sides of the indexed arguments. Nothing here locks, so one thread at a time must own an
 * event. Payload and data are shared pointers that keep their objects alive until they are
 * replaced or the event is cleared. Completion is a stored function with its words, run directly
 * by whoever reports the result.
 */
#include "QDEvent.h"

namespace quendra {

QDEvent::QDEvent() = default;

QDEvent::~QDEvent() = default;

QDObject* QDEvent::clone() const { return new QDEvent(); }

const char* QDEvent::getClassName() const { return "QDEvent"; }

void QDEvent::reset() {}

uint32_t QDEvent::getClassId() const { return 0; }

// Restores the values of the member initialisers, which is why the category becomes 1 and not 0.
// The hub's own fields (owner_, poolState_, requeuePass_) are left alone, since they describe
// where the event is and not what it says.
void QDEvent::clear()
{
    completionCallback_ = nullptr;
    completionUserData_ = nullptr;
    for (int64_t& word : completionWords_)
        word = 0;
    type_ = 0;
    category_ = 1;
    queueMode_ = 0;
    targetId_ = 0;
    for (int64_t& arg : idArgs_)
        arg = 0;
    for (int64_t& arg : intArgs_)
        arg = 0;
    for (double& arg : doubleArgs_)
        arg = 0.0;
    // Dropping both references keeps an idle event from holding on to its last objects.
    payload_.release();
    data_.release();
}

void QDEvent::setType(int32_t type) { type_ = type; }

void QDEvent::setCategory(QDThreadCategory category) { category_ = category; }

void QDEvent::setQueueMode(int32_t queueMode) { queueMode_ = queueMode; }

void QDEvent::setTargetId(int64_t targetId) { targetId_ = targetId; }

void QDEvent::setIdArg(int32_t index, int64_t value)
{
    // A bad index is dropped silently: with 3 id arguments, a write to index 3 is lost and reading
    // it gives 0.
    if (index >= 0 && index < kIdArgCount)
        idArgs_[index] = value;
}

void QDEvent::setInt64Arg(int32_t index, int64_t value)
{
    if (index >= 0 && index < kIntArgCount)
        intArgs_[index] = value;
}

// Shares the slots of setInt64Arg, so both kinds are read back with getIntArg, and -5 returns as
// -5.
void QDEvent::setIntArg(int32_t index, int32_t value) { setInt64Arg(index, static_cast<int64_t>(value)); }

void QDEvent::setDoubleArg(int32_t index, double value)
{
    if (index >= 0 && index < kDoubleArgCount)
        doubleArgs_[index] = value;
}

int32_t QDEvent::getType() const { return type_; }

int32_t QDEvent::getQueueMode() const { return queueMode_; }

QDThreadCategory QDEvent::getCategory() const { return category_; }

int64_t QDEvent::getTargetId() const { return targetId_; }

int64_t QDEvent::getIdArg(int32_t index) const { return (index >= 0 && index < kIdArgCount) ? idArgs_[index] : 0; }

int64_t QDEvent::getIntArg(int32_t index) const { return (index >= 0 && index < kIntArgCount) ? intArgs_[index] : 0; }

double QDEvent::getDoubleArg(int32_t index) const
{
    return (index >= 0 && index < kDoubleArgCount) ? doubleArgs_[index] : 0.0;
}

void QDEvent::setPayload(const QDSmartPtr<QDObject>& payload) { payload_ = payload; }

QDSmartPtr<QDObject> QDEvent::getPayload() const { return payload_; }

void QDEvent::setData(const QDSmartPtr<QDObject>& data) { data_ = data; }

QDSmartPtr<QDObject> QDEvent::getData() const { return data_; }

void QDEvent::setCompletion(CompletionCallback callback, void* userData, int64_t word1, int64_t word2, int64_t word3,
                            int64_t word4)
{
    // All four words are overwritten, omitted ones with 0, so none from an earlier use remains.
    completionCallback_ = callback;
    completionUserData_ = userData;
    completionWords_[0] = word1;
    completionWords_[1] = word2;
    completionWords_[2] = word3;
    completionWords_[3] = word4;
}

int64_t QDEvent::getCompletionWord(int32_t index) const
{
    return (index >= 0 && index < kCompletionWordCount) ? completionWords_[index] : 0;
}

bool QDEvent::reportCompletion(int32_t result) const
{
    if (completionCallback_ == nullptr)
        return false;
    // Runs on the calling thread before returning. The callback stays set, so a second report
    // calls it again, and clearing the event first would lose the report. The user pointer must
    // still be valid at this moment.
    completionCallback_(completionUserData_, completionWords_[0], completionWords_[1], completionWords_[2],
                        completionWords_[3], result);
    return true;
}

} // namespace quendra
