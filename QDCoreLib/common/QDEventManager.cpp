/*
 * Cycles a fixed set of events between pool, borrower and queue, with each event's pool state
 * changed under the hub lock to record who holds it. Obtaining an event borrows it, posting places
 * it in a category's queue by its mode, and processing borrows it again for the length of the
 * handler call. Afterwards it returns to the pool or, if the handler could not take it, to the
 * back of the queue. Handlers run without the hub lock so that they can obtain, post and release
 * events themselves. Each processing call ends with the thread messages of the same category.
 */
#include "QDEventManager.h"

#include "QDThread.h"

#include <new>

namespace quendra {

namespace {

constexpr int32_t kDestructorWaitSteps = 20; // 20 × 100 ms
constexpr double kDestructorWaitStepSeconds = 0.1;

bool isOrderedMode(int32_t mode) { return mode == kQDQueueModeOrderedLow || mode == kQDQueueModeOrdered; }

} // namespace

QDEventManager::QDEventManager() : QDEventHandler(nullptr)
{
    for (int32_t i = 0; i < kPoolSize; ++i) {
        QDEvent* event = new (std::nothrow) QDEvent();
        if (event == nullptr)
            continue;
        event->owner_ = this;
        event->poolState_ = QDEvent::PoolState::InPool;
        if (!pool_.append(event)) {
            delete event;
            continue;
        }
        // Counts just the events that reached the pool, so after a failed allocation
        // hasEventsInUse still compares against what exists.
        ++eventsMade_;
    }
}

QDEventManager::~QDEventManager()
{
    // Deactivating first stops new borrowing and empties the queues, so the loop below waits only
    // for events that are still borrowed.
    setActive(false);
    for (int32_t step = 0; step < kDestructorWaitSteps && hasEventsInUse(); ++step)
        QDThread::sleepSeconds(kDestructorWaitStepSeconds);
    hubLock_.lock();
    QDEvent* event = nullptr;
    while (pool_.takeLast(event))
        delete event;
    handlers_.clear();
    hubLock_.unlock();
}

QDObject* QDEventManager::clone() const { return new QDEventManager(); }

const char* QDEventManager::getClassName() const { return "QDEventManager"; }

void QDEventManager::reset() { threadEvent_.signal(); }

void QDEventManager::setActive(bool active)
{
    hubLock_.lock();
    QDObject::setActive(active);
    hubLock_.unlock();
    // Called after the unlock because it takes the hub lock itself. When deactivating, later posts
    // already see the flag and go to the pool, so none slips in behind the flush.
    flushQueues();
}

// Ends the climb of signals from child handlers: the waiting thread is woken, whereas the base
// version would process the messages on the posting thread.
void QDEventManager::signalThread(QDThreadCategory category)
{
    if (category == kWaitingCategory)
        threadEvent_.signal();
}

void QDEventManager::handleThreadMessage(int32_t) {}

void QDEventManager::returnToPool(QDEvent* event)
{
    event->clear();
    event->poolState_ = QDEvent::PoolState::InPool;
    // Pass numbers start at 1, so 0 means the event has not been put back by any processing call.
    event->requeuePass_ = 0;
    pool_.append(event);
}

void QDEventManager::drainQueue(QDList<QDEvent*>& queue)
{
    QDEvent* event = nullptr;
    while (queue.takeLast(event))
        returnToPool(event);
}

void QDEventManager::clearQueues()
{
    hubLock_.lock();
    for (QDThreadCategory category = 1; category <= 6; ++category) {
        if (QDList<QDEvent*>* queue = queues_.find(category))
            drainQueue(*queue);
    }
    hubLock_.unlock();
}

void QDEventManager::flushQueues()
{
    hubLock_.lock();
    for (int32_t i = 0; i < queues_.size(); ++i) {
        if (QDList<QDEvent*>* queue = queues_.find(queues_.keyAt(i)))
            drainQueue(*queue);
    }
    hubLock_.unlock();
}

void QDEventManager::addCategory(QDThreadCategory category)
{
    hubLock_.lock();
    if (queues_.find(category) == nullptr) {
        queues_.insert(category, QDList<QDEvent*>());
        // Room for every event of the pool, so that posting (also on the audio thread) never allocates.
        queues_.find(category)->preallocate(kPoolSize);
    }
    hubLock_.unlock();
}

void QDEventManager::addHandler(QDEventHandler* handler)
{
    if (handler == nullptr)
        return;
    hubLock_.lock();
    if (!handlers_.contains(handler))
        handlers_.append(handler);
    hubLock_.unlock();
}

void QDEventManager::removeHandler(int64_t uniqueId)
{
    hubLock_.lock();
    // Runs from the back so that a removal does not shift the positions still to be visited.
    for (int32_t position = handlers_.count() - 1; position >= 0; --position) {
        QDEventHandler* handler = handlers_.getAt(position);
        if (handler != nullptr && handler->getUniqueId() == uniqueId)
            handlers_.removeAt(position);
    }
    hubLock_.unlock();
}

// Passing false leaves the locking to the caller; deliver does so and relies on the handler list
// staying unchanged while processing runs.
QDEventHandler* QDEventManager::findHandler(int64_t uniqueId, bool lock)
{
    if (lock)
        hubLock_.lock();
    QDEventHandler* found = nullptr;
    for (QDEventHandler* handler : handlers_) {
        if (handler != nullptr && handler->getUniqueId() == uniqueId) {
            found = handler;
            break;
        }
    }
    if (lock)
        hubLock_.unlock();
    return found;
}

QDEvent* QDEventManager::obtainEvent()
{
    hubLock_.lock();
    QDEvent* event = nullptr;
    if (!isActive() || !pool_.takeLast(event))
        event = nullptr;
    if (event != nullptr)
        event->poolState_ = QDEvent::PoolState::Borrowed;
    hubLock_.unlock();
    return event;
}

void QDEventManager::releaseEvent(QDEvent* event)
{
    if (event == nullptr)
        return;
    hubLock_.lock();
    // A second release finds the event in the pool state and does nothing, so an event cannot
    // enter the pool twice.
    if (event->owner_ == this && event->poolState_ == QDEvent::PoolState::Borrowed)
        returnToPool(event);
    hubLock_.unlock();
}

void QDEventManager::queueEvent(QDList<QDEvent*>& queue, QDEvent* event)
{
    const int32_t mode = event->queueMode_;
    event->poolState_ = QDEvent::PoolState::Queued;
    event->requeuePass_ = 0;

    if (mode == kQDQueueModeReplaceAll) {
        // One full turn of the queue: each event is taken from the front, and those kept rejoin
        // the back in the same order. Modes 0, 4, 2, 4 from front to back become 4, 4 and then the
        // new 4.
        const int32_t n = queue.count();
        for (int32_t i = 0; i < n; ++i) {
            QDEvent* queued = nullptr;
            if (!queue.takeLast(queued))
                break;
            if (queued->queueMode_ == kQDQueueModeReplaceAll)
                queue.prepend(queued);
            else
                returnToPool(queued);
        }
        queue.prepend(event);
        return;
    }

    // The list's head is the back of the queue, so a walk from the head searches from the back.
    int32_t position = 0;
    // With modes 2, 0, 0 from front to back, a new mode 3 event passes the two zeros, meets the 2
    // at position 2 and is inserted there, giving 2, 3, 0, 0.
    if (isOrderedMode(mode)) {
        for (QDEvent* queued : queue) {
            if (queued->queueMode_ >= kQDQueueModeOrderedLow) {
                queue.insertAt(position, event); // directly behind it
                return;
            }
            ++position;
        }
        queue.prepend(event);
        return;
    }

    if (event->targetId_ != 0) {
        for (QDEvent* queued : queue) {
            if (queued->targetId_ == event->targetId_ && queued->type_ == event->type_) {
                // The new event inherits the old one's turn, so frequent updates do not push a
                // target's event back. The queue mode of the replaced event is not considered.
                queue.setAt(position, event);
                returnToPool(queued);
                return;
            }
            ++position;
        }
    }
    queue.prepend(event);
}

bool QDEventManager::postEvents(QDThreadCategory category, int32_t count, QDEvent* const* events)
{
    bool allQueued = true;
    hubLock_.lock();
    QDList<QDEvent*>* queue = queues_.find(category);
    const bool active = isActive();
    for (int32_t i = 0; events != nullptr && i < count; ++i) {
        QDEvent* event = events[i];
        // An event listed twice in one call is refused the second time, as it is no longer
        // borrowed. Refused events are left untouched, while the inactive or unknown-category case
        // below takes the event from the caller and pools it.
        if (event == nullptr || event->owner_ != this || event->poolState_ != QDEvent::PoolState::Borrowed) {
            allQueued = false;
            continue;
        }
        if (!active || queue == nullptr) {
            returnToPool(event);
            allQueued = false;
            continue;
        }
        queueEvent(*queue, event);
    }
    hubLock_.unlock();
    if (category == kWaitingCategory)
        threadEvent_.signal();
    return allQueued;
}

int32_t QDEventManager::deliver(QDEvent* event)
{
    if (QDEventHandler* target = findHandler(event->targetId_, false))
        return target->handleEvent(event);
    if (handlers_.count() == 0)
        return 1;
    // One answer of 3 puts the event back for all handlers, so those that already took it receive
    // it again on the next call.
    int32_t answer = 1;
    for (QDEventHandler* handler : handlers_) {
        if (handler != nullptr && handler->handleEvent(event) == kRequeued)
            answer = kRequeued;
    }
    return answer;
}

int32_t QDEventManager::processEvents(QDThreadCategory category, bool wait)
{
    int32_t answer = kProcessedAll;

    hubLock_.lock();
    QDList<QDEvent*>* queue = queues_.find(category);
    const int32_t queued = queue != nullptr ? queue->count() : 0;
    // When the counter wraps to 0 it moves on to 1, keeping 0 free for events not yet requeued.
    if (++lastPass_ == 0)
        lastPass_ = 1;
    // Kept in a local because calls on other threads advance lastPass_ while this one runs.
    const uint32_t pass = lastPass_;
    hubLock_.unlock();

    if (queue != nullptr) {
        // A timeout and a signal are treated alike: the loop below takes whatever is queued by
        // then.
        if (wait && queued == 0)
            threadEvent_.waitFor(kWaitMilliseconds);

        for (;;) {
            hubLock_.lock();
            QDEvent* event = nullptr;
            if (!queue->takeLast(event)) {
                hubLock_.unlock();
                break;
            }
            if (!isActive()) {
                returnToPool(event);
                hubLock_.unlock();
                break;
            }
            // With A and B queued and A answering 3, the order becomes B, A; B is delivered, then
            // A comes up with this call's number and the loop stops. Anything posted behind A
            // waits as well.
            if (event->requeuePass_ == pass) {
                queue->append(event); // back to the front: it waits for the next call
                hubLock_.unlock();
                break;
            }
            // Marked borrowed so that the handler may release the event or post it again during
            // the call; the state check after delivery detects either.
            event->poolState_ = QDEvent::PoolState::Borrowed;
            hubLock_.unlock();

            const int32_t handlerAnswer = deliver(event);

            hubLock_.lock();
            // Unless a handler has already given the event back meanwhile.
            if (event->poolState_ == QDEvent::PoolState::Borrowed) {
                // Put back directly rather than through queueEvent, which would reset the pass
                // number and apply the queue mode. If the hub became inactive during the call, the
                // event goes to the pool whatever the answer.
                if (handlerAnswer == kRequeued && isActive()) {
                    event->poolState_ = QDEvent::PoolState::Queued;
                    event->requeuePass_ = pass;
                    queue->prepend(event);
                    answer = kRequeued;
                } else {
                    returnToPool(event);
                }
            }
            hubLock_.unlock();
        }
    }

    // Runs even when the category has no queue or the hub is inactive, since thread messages do
    // not depend on the event queues.
    processThreadMessages(category);
    return answer;
}

int32_t QDEventManager::processEventThread() { return processEvents(kWaitingCategory, false); }

bool QDEventManager::hasEventsInUse() { return getFreeEventCount() < eventsMade_; }

int32_t QDEventManager::getFreeEventCount()
{
    hubLock_.lock();
    const int32_t n = pool_.count();
    hubLock_.unlock();
    return n;
}

int32_t QDEventManager::getQueuedEventCount(QDThreadCategory category)
{
    hubLock_.lock();
    const QDList<QDEvent*>* queue = queues_.find(category);
    const int32_t n = queue != nullptr ? queue->count() : 0;
    hubLock_.unlock();
    return n;
}

} // namespace quendra
