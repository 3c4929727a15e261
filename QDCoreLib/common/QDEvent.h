// A pooled event: a record of type, thread category, queue mode, target handler id and arguments that
// one thread fills and posts to an event hub (QDEventManager) for another thread to hand to its
// handler. Events belong to the hub's pool for the hub's whole life; posters and handlers only borrow
// them. The completion fields let a poster ask the receiving handler to report back; the event system
// itself never reads them.
#pragma once

#include "QDObject.h"
#include "QDSmartPtr.h"

#include <cstdint>

namespace quendra {

// Thread category: which thread serves a queue (the render engine uses 4 for its audio callback and 5
// for its event thread).
using QDThreadCategory = int32_t;

// Queue modes (`setQueueMode`); what each does to a queue is told atop QDEventManager.h. Any mode not
// named here (0, 1, 5 and above) coalesces.
inline constexpr int32_t kQDQueueModeCoalesce = 0;
// Ordered: joins directly behind the last queued event whose mode is kQDQueueModeOrderedLow or above.
inline constexpr int32_t kQDQueueModeOrderedLow = 2;
inline constexpr int32_t kQDQueueModeOrdered = 3;
// Replace all: returns the queued events of every other mode to the pool first.
inline constexpr int32_t kQDQueueModeReplaceAll = 4;

class QDEventManager;

class QDEvent : public QDObject {
public:
    // Called by a handler that reports completion: (user pointer, word 1 to 4, result).
    using CompletionCallback = void (*)(void* userData, int64_t word1, int64_t word2, int64_t word3, int64_t word4,
                                        int32_t result);

    static constexpr int32_t kIdArgCount = 3;
    static constexpr int32_t kIntArgCount = 8;
    static constexpr int32_t kDoubleArgCount = 4;
    static constexpr int32_t kCompletionWordCount = 4;

    // A new event in the clear state.
    QDEvent();
    ~QDEvent() override;

    QDEvent(const QDEvent&) = delete;
    QDEvent& operator=(const QDEvent&) = delete;

    // A new event in the clear state; nothing of this one is copied.
    QDObject* clone() const override;
    const char* getClassName() const override;
    // Does nothing (see `clear`).
    void reset() override;
    uint32_t getClassId() const override;

    // Type 0, category 1, queue mode 0, target id 0, every argument 0, completion fields cleared,
    // payload and data released.
    virtual void clear();
    virtual void setType(int32_t type);
    virtual void setCategory(QDThreadCategory category);
    virtual void setQueueMode(int32_t queueMode);
    virtual void setTargetId(int64_t targetId);
    // Argument setters ignore an index outside their range.
    virtual void setIdArg(int32_t index, int64_t value);
    virtual void setInt64Arg(int32_t index, int64_t value);
    // Stores the value sign-extended to 64 bits.
    virtual void setIntArg(int32_t index, int32_t value);
    virtual void setDoubleArg(int32_t index, double value);
    virtual int32_t getType() const;
    virtual int32_t getQueueMode() const;
    virtual QDThreadCategory getCategory() const;
    virtual int64_t getTargetId() const;
    // Argument getters answer 0 (0.0) for an index outside their range.
    virtual int64_t getIdArg(int32_t index) const;
    virtual int64_t getIntArg(int32_t index) const;
    virtual double getDoubleArg(int32_t index) const;
    // Holds the object (the previous one released).
    virtual void setPayload(const QDSmartPtr<QDObject>& payload);
    virtual QDSmartPtr<QDObject> getPayload() const;
    virtual void setData(const QDSmartPtr<QDObject>& data);
    virtual QDSmartPtr<QDObject> getData() const;

    // Written by the poster when the receiving handler is to report completion.
    void setCompletion(CompletionCallback callback, void* userData, int64_t word1 = 0, int64_t word2 = 0,
                       int64_t word3 = 0, int64_t word4 = 0);
    CompletionCallback getCompletionCallback() const { return completionCallback_; }
    void* getCompletionUserData() const { return completionUserData_; }
    // Word 0 to 3; 0 outside that range.
    int64_t getCompletionWord(int32_t index) const;
    // Calls the completion callback with its user pointer, the four words and the result when one is
    // set; answers whether it was called.
    bool reportCompletion(int32_t result) const;

private:
    friend class QDEventManager;

    // Where the event is, from the hub's point of view; changed only under the hub's lock.
    enum class PoolState : uint8_t {
        Borrowed, // obtained by a poster, or being delivered to a handler
        InPool,
        Queued,
    };

    CompletionCallback completionCallback_ = nullptr;
    void* completionUserData_ = nullptr;
    int64_t completionWords_[kCompletionWordCount] = {};
    int32_t type_ = 0;
    QDThreadCategory category_ = 1;
    int32_t queueMode_ = 0;
    int64_t targetId_ = 0;
    int64_t idArgs_[kIdArgCount] = {};
    int64_t intArgs_[kIntArgCount] = {};
    double doubleArgs_[kDoubleArgCount] = {};
    QDSmartPtr<QDObject> payload_;
    QDSmartPtr<QDObject> data_;

    const QDEventManager* owner_ = nullptr; // the hub whose pool made the event
    PoolState poolState_ = PoolState::Borrowed;
    uint32_t requeuePass_ = 0; // the processing pass that queued the event again, 0 when none
};

} // namespace quendra
