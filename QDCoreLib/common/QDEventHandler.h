// A node of the tree of handlers that events and thread messages are delivered to. Each handler has a
// parent (or none), child handlers, its own list of thread messages and its own lock.
//
// Thread messages are small records (value, category, priority) queued on one handler and handed to
// its `handleThreadMessage` on the thread that serves the category, when that thread next runs
// `processThreadMessages` over the tree. Messages with a greater priority value are handled first;
// equal priorities keep their posting order; a message identical to a queued one is not queued again.
//
// Children may be added and removed while another thread walks them (`handleEvent`,
// `processThreadMessages`): each step of a walk reads the child list under the handler's lock and
// marks the child it is about to call as busy; a handler that leaves its parent (`removeChild`,
// `detachFromParent`) waits until no other thread's walk is inside it. Because a walk calls virtual
// operations, a handler must be out of the tree before its own members go: the owner calls
// `removeChild` before deleting it, or the concrete handler calls `detachFromParent` first in its
// destructor (the base destructor does it again, too late for the overrides).
//
// Joining is the mirror image: a handler must be reachable only once it is fully built. A handler made
// while other threads may walk its parent (a renderer added while the event thread runs) is built with
// `kJoinWhenAttached`: it records its parent but joins the parent's children only when its creator calls
// `attachToParent` after construction, under the parent's lock, so a walk that finds it sees the whole
// object. `kJoinAtOnce` (joining in the base constructor) is for handlers whose parent no other thread
// walks yet, such as the parts an engine builds before its threads start. Until it has joined, a
// handler's thread messages wait in its own list.
#pragma once

#include "QDEvent.h"
#include "QDList.h"
#include "QDLocker.h"
#include "QDObject.h"
#include "QDVector.h"

#include <atomic>
#include <cstdint>

namespace quendra {

class QDEventHandler : public QDObject {
public:
    struct QDThreadMsg_ {
        int32_t value = 0;             // what the message asks for, read by the receiving handler
        QDThreadCategory category = 0; // the thread that is to handle it
        int32_t priority = 0;          // greater values are handled first

        bool operator==(const QDThreadMsg_& other) const
        {
            return value == other.value && category == other.category && priority == other.priority;
        }
    };

    enum JoinMode { kJoinAtOnce, kJoinWhenAttached };

    // Records the parent (may be null); with kJoinAtOnce joins its children under the parent's lock.
    explicit QDEventHandler(QDEventHandler* parent, JoinMode join = kJoinAtOnce);
    // Leaves the parent (waiting for walks inside this handler to leave it), then clears the parent
    // link of every child.
    ~QDEventHandler() override;

    QDEventHandler(const QDEventHandler&) = delete;
    QDEventHandler& operator=(const QDEventHandler&) = delete;

    // Handlers are not cloned: answers null.
    QDObject* clone() const override;
    const char* getClassName() const override;
    void reset() override = 0;

    // Offers the event to every child in order; 3 when any child answered 3, else 1. Overrides
    // dispatch on the event type; 3 asks the hub to queue the event again.
    virtual int32_t handleEvent(QDEvent* event);
    // Asks the thread that serves the category to run: forwarded to the parent; a handler without a
    // parent runs `processThreadMessages` at once on the calling thread.
    virtual void signalThread(QDThreadCategory category);
    // Handles one message taken from this handler's list.
    virtual void handleThreadMessage(int32_t value) = 0;

    // Queues a message (unless an identical one is queued), then calls `signalThread` on the parent,
    // or on this handler when it has no parent.
    void postThreadMessage(int32_t value, QDThreadCategory category, int32_t priority);
    // Takes each queued message once: one of the category goes to `handleThreadMessage` (outside the
    // lock), others join the back again. Then the same for every child, in order.
    void processThreadMessages(QDThreadCategory category);

    // Removes the first occurrence of the child under this handler's lock and clears its parent link;
    // waits until no other thread's walk is inside the child. False when it was not a child.
    bool removeChild(QDEventHandler* child);
    // Leaves the parent as `removeChild` does; a concrete handler may call it first in its destructor.
    void detachFromParent();
    // Joins the recorded parent's children under the parent's lock, once the handler is fully built;
    // nothing happens when it has joined already or has no parent.
    void attachToParent();

    QDEventHandler* getParent() const { return parent_.load(std::memory_order_acquire); }
    int32_t getChildCount();
    // Number of queued thread messages.
    int32_t getThreadMessageCount() const { return messages_.count(); }

private:
    template <typename Fn>
    void forEachChild(Fn&& fn);
    void waitUntilNoWalkerInside();

    std::atomic<QDEventHandler*> parent_;   // not owned; cleared by the parent when it goes
    QDVector<QDEventHandler*> children_;    // not owned; guarded by lock_
    QDList<QDThreadMsg_> messages_;         // front = tail (next to handle), back = head
    QDLocker lock_;                         // guards children_ and messages_
    std::atomic<int32_t> walkersInside_{0}; // walks of the parent that are calling into this handler
};

} // namespace quendra
