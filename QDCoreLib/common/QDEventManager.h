// The event hub: carries work from one thread to another. It owns a pool of 512 events, keeps one
// queue per thread category, and hands queued events to registered handlers on the thread that serves
// the category. Any thread may obtain, post and release events; the hub's lock guards the queues, the
// pool and the registered handlers, and handlers are called outside it.
//
// Queue order. The front of a queue is the next event to process; events normally join the back. What
// a post does depends on the new event's queue mode:
//   - mode 4 (replace all): every queued event of another mode goes back to the pool, queued mode-4
//     events keep their order, and the new event joins the back;
//   - mode 2 or 3 (ordered): the new event is placed directly behind the last queued event whose mode
//     is 2 or more, or at the back when there is none; so ordered events run in posting order ahead
//     of every default-mode event queued before them;
//   - any other mode (0, 1, 5 and above; coalescing): a queued event with the same non-zero target id
//     and the same type is replaced in place by the new one (the old one goes back to the pool);
//     otherwise the new event joins the back. Target id 0 never replaces.
// While the hub is inactive it hands out no events and every posted event goes straight back to the
// pool. Only events obtained from this hub's pool are accepted; an event is queued at most once.
//
// Processing. `processEvents` takes events from the front and gives each to the registered handler
// whose unique id is its target (to every registered handler when the target is 0 or unknown). A
// handler answering 3 cannot take the event yet: it joins the back of the queue again, and this call
// stops when it reaches such an event, so each event is delivered at most once per call and a retried
// event waits for the next call (the caller decides when to retry) instead of spinning in place. The
// call answers 3 when it queued an event again, else 6. Category 5 is served by a thread that waits on
// the hub's thread event; every post to category 5 (also of no events) wakes it.
//
// The registered handlers are added before the threads that process events start and are not removed
// while those threads run: processing reads that list without the lock.
#pragma once

#include "QDEvent.h"
#include "QDEventHandler.h"
#include "QDList.h"
#include "QDLocker.h"
#include "QDMap.h"
#include "QDThreadEvent.h"

#include <cstdint>

namespace quendra {

class QDEventManager : public QDEventHandler {
public:
    static constexpr int32_t kPoolSize = 512;
    // The category whose serving thread waits on the hub's thread event.
    static constexpr QDThreadCategory kWaitingCategory = 5;
    // Longest wait of `processEvents` with wait set, in milliseconds.
    static constexpr uint32_t kWaitMilliseconds = 250;
    // `processEvents` answers.
    static constexpr int32_t kProcessedAll = 6;
    static constexpr int32_t kRequeued = 3;

    // A hub without a parent, inactive, with its pool of events and no queue.
    QDEventManager();
    // Makes the hub inactive and flushes the queues, waits up to 2 s (in 100 ms steps) for borrowed
    // events to come back, then destroys the pooled events. Events still borrowed are left alive.
    ~QDEventManager() override;

    // A new, empty hub: it shares nothing with this one.
    QDObject* clone() const override;
    const char* getClassName() const override;
    // Signals the thread event.
    void reset() override;
    // Stores the flag, then flushes every queue back into the pool.
    void setActive(bool active) override;
    // Category 5 signals the thread event; other categories do nothing.
    void signalThread(QDThreadCategory category) override;
    // Does nothing.
    void handleThreadMessage(int32_t value) override;

    // Returns every queued event of the categories 1 to 6 to the pool.
    virtual void clearQueues();
    // Adds an empty queue (with nodes for a full pool, so queueing never allocates); a category that
    // has a queue keeps it. Categories are added before any event is posted.
    virtual void addCategory(QDThreadCategory category);
    // Registers the handler unless it is registered already; null is ignored.
    virtual void addHandler(QDEventHandler* handler);
    // Unregisters every handler with that unique id.
    virtual void removeHandler(int64_t uniqueId);
    // A clear event from the pool (the one released most recently), or null when the hub is inactive
    // or every event is borrowed.
    virtual QDEvent* obtainEvent();
    // Clears a borrowed event and returns it to the pool; null, foreign, pooled or queued events are
    // ignored.
    virtual void releaseEvent(QDEvent* event);
    // Queues the events by their queue modes (see above); then wakes the category-5 thread when the
    // category is 5, also for a count of 0. Answers false when some event was refused (null, not
    // borrowed from this hub) or dropped back to the pool (hub inactive, category never added).
    virtual bool postEvents(QDThreadCategory category, int32_t count, QDEvent* const* events);
    // Delivers the queued events of the category (waiting up to 250 ms for the thread event first when
    // wait is set and the queue is empty), then runs the thread messages of the category over the
    // handler tree. Answers 3 when an event was queued again, else 6.
    virtual int32_t processEvents(QDThreadCategory category, bool wait);
    // The first registered handler with the unique id, or null; takes the lock only when asked.
    virtual QDEventHandler* findHandler(int64_t uniqueId, bool lock);
    // True while some event is not in the pool.
    virtual bool hasEventsInUse();
    // Returns every queued event of every added category to the pool.
    virtual void flushQueues();
    // `processEvents` of category 5 without waiting.
    virtual int32_t processEventThread();

    // Number of events in the pool.
    int32_t getFreeEventCount();
    // Number of events queued for the category (0 for a category never added).
    int32_t getQueuedEventCount(QDThreadCategory category);

private:
    void returnToPool(QDEvent* event);                        // with the hub lock held
    void queueEvent(QDList<QDEvent*>& queue, QDEvent* event); // with the hub lock held
    void drainQueue(QDList<QDEvent*>& queue);                 // with the hub lock held
    int32_t deliver(QDEvent* event);

    QDList<QDEventHandler*> handlers_; // registered handlers, not owned
    QDMap<QDThreadCategory, QDList<QDEvent*>> queues_;
    QDList<QDEvent*> pool_;     // the free events; the hub owns every event it made
    QDLocker hubLock_;          // guards queues_, pool_, handlers_ and the events' pool state
    QDThreadEvent threadEvent_; // wakes the category-5 thread
    int32_t eventsMade_ = 0;
    uint32_t lastPass_ = 0; // numbers the processEvents calls; guarded by hubLock_
};

} // namespace quendra
