/*
 * Delivers events and thread messages down a tree of handlers that may change while it is walked.
 * A walk holds the parent's lock just long enough to pick one child and raise that child's busy
 * count, then calls the child unlocked. Removal takes the child out under the same lock and then
 * waits for the count to fall, discounting calls the removing thread is itself inside. Signals
 * travel the other way, up the parent links, until a root or an override handles them.
 */
#include "QDEventHandler.h"

#include <chrono>
#include <thread>

namespace quendra {

namespace {

// The handlers this thread is calling into through child walks, innermost last, so that a handler
// leaving its parent from inside such a call does not wait for its own thread.
constexpr int32_t kMaxTrackedDepth = 64;
thread_local const QDEventHandler* tlsInside[kMaxTrackedDepth];
thread_local int32_t tlsInsideDepth = 0;

// One handler can occur several times when walks nest, so occurrences are counted. The depth may
// exceed the array, hence the clamp before reading.
int32_t callsOfThisThreadInside(const QDEventHandler* handler)
{
    int32_t n = 0;
    const int32_t depth = tlsInsideDepth < kMaxTrackedDepth ? tlsInsideDepth : kMaxTrackedDepth;
    for (int32_t i = 0; i < depth; ++i) {
        if (tlsInside[i] == handler)
            ++n;
    }
    return n;
}

// Marks a child as being called by this thread's walk for the lifetime of the scope. The child's busy
// count was raised under the parent's lock before the scope began.
class InsideScope {
public:
    InsideScope(const QDEventHandler* handler, std::atomic<int32_t>& walkers) : walkers_(walkers)
    {
        if (tlsInsideDepth < kMaxTrackedDepth)
            tlsInside[tlsInsideDepth] = handler;
        ++tlsInsideDepth;
    }
    // The decrement comes last because a remover on another thread may destroy the child as soon
    // as the count drops, and walkers_ refers to a member of that child.
    ~InsideScope()
    {
        --tlsInsideDepth;
        walkers_.fetch_sub(1, std::memory_order_acq_rel);
    }
    InsideScope(const InsideScope&) = delete;
    InsideScope& operator=(const InsideScope&) = delete;

private:
    std::atomic<int32_t>& walkers_;
};

} // namespace

QDEventHandler::QDEventHandler(QDEventHandler* parent, JoinMode join) : parent_(parent)
{
    if (join == kJoinAtOnce)
        attachToParent();
}

// Search and append happen under one hold of the parent's lock, so a repeated call cannot enter
// the handler twice.
void QDEventHandler::attachToParent()
{
    QDEventHandler* parent = getParent();
    if (parent == nullptr)
        return;
    parent->lock_.lock();
    if (parent->children_.indexOf(this) < 0)
        parent->children_.append(this);
    parent->lock_.unlock();
}

QDEventHandler::~QDEventHandler()
{
    detachFromParent();
    lock_.lock();
    for (int32_t i = 0; i < children_.size(); ++i) {
        QDEventHandler* child = children_.itemAt(i);
        // A child that outlives this handler then finds no parent when it detaches, instead of
        // locking a destroyed one.
        if (child != nullptr)
            child->parent_.store(nullptr, std::memory_order_release);
    }
    children_.clear();
    lock_.unlock();
}

QDObject* QDEventHandler::clone() const { return nullptr; }

const char* QDEventHandler::getClassName() const { return "QDEventHandler"; }

template <typename Fn>
void QDEventHandler::forEachChild(Fn&& fn)
{
    // The size is read afresh under the lock at each step, so a list that shrank during a call
    // ends the walk instead of being read past its end.
    for (int32_t i = 0;; ++i) {
        lock_.lock();
        if (i >= children_.size()) {
            lock_.unlock();
            return;
        }
        QDEventHandler* child = children_.itemAt(i);
        // Raised before the unlock: a remover needs the same lock, so it either takes the child
        // out before this step sees it or finds the count already raised.
        if (child != nullptr)
            child->walkersInside_.fetch_add(1, std::memory_order_acq_rel);
        lock_.unlock();
        if (child == nullptr)
            continue;
        InsideScope inside(child, child->walkersInside_);
        fn(child);
    }
}

void QDEventHandler::waitUntilNoWalkerInside()
{
    // With a count of 2, one of them from this thread, the loop waits until the other walk leaves
    // and the count is 1. Waiting for 0 would block forever on the caller's own call.
    const int32_t own = callsOfThisThreadInside(this);
    while (walkersInside_.load(std::memory_order_acquire) > own)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
}

int32_t QDEventHandler::handleEvent(QDEvent* event)
{
    int32_t answer = 1;
    forEachChild([&](QDEventHandler* child) {
        if (child->handleEvent(event) == 3)
            answer = 3;
    });
    return answer;
}

void QDEventHandler::signalThread(QDThreadCategory category)
{
    QDEventHandler* parent = getParent();
    if (parent != nullptr)
        parent->signalThread(category);
    else
        processThreadMessages(category);
}

void QDEventHandler::postThreadMessage(int32_t value, QDThreadCategory category, int32_t priority)
{
    const QDThreadMsg_ message{value, category, priority};
    lock_.lock();
    bool alreadyQueued = false;
    int32_t behindPosition = -1; // the first message, from the back, with a greater priority value
    int32_t position = 0;
    for (const QDThreadMsg_& queued : messages_) {
        if (queued == message) {
            alreadyQueued = true;
            break;
        }
        if (behindPosition < 0 && queued.priority > priority)
            behindPosition = position;
        ++position;
    }
    if (!alreadyQueued) {
        if (behindPosition >= 0)
            messages_.insertAt(behindPosition, message);
        else
            messages_.prepend(message);
    }
    // Released before signalling, because a root without an override processes messages at once on
    // this thread and takes this lock again. The signal goes out even when the message was a
    // duplicate.
    lock_.unlock();
    QDEventHandler* parent = getParent();
    (parent != nullptr ? parent : this)->signalThread(category);
}

void QDEventHandler::processThreadMessages(QDThreadCategory category)
{
    // The count taken here bounds the loop, since messages of other categories rejoin the list and
    // would otherwise be taken again without end. With categories 5, 2, 5 and a call for 5, three
    // takes handle two messages and leave the 2 queued.
    const int32_t n = messages_.count();
    for (int32_t i = 0; i < n; ++i) {
        QDThreadMsg_ message;
        lock_.lock();
        if (!messages_.takeLast(message)) {
            lock_.unlock();
            break;
        }
        if (message.category == category) {
            lock_.unlock();
            handleThreadMessage(message.value);
        } else {
            messages_.prepend(message);
            lock_.unlock();
        }
    }
    forEachChild([category](QDEventHandler* child) { child->processThreadMessages(category); });
}

bool QDEventHandler::removeChild(QDEventHandler* child)
{
    if (child == nullptr)
        return false;
    lock_.lock();
    const int32_t index = children_.indexOf(child);
    if (index >= 0) {
        children_.removeAt(index);
        // The link is cleared only if it still names this handler.
        QDEventHandler* expected = this;
        child->parent_.compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel);
    }
    lock_.unlock();
    if (index < 0)
        return false;
    // Waits with the lock released, since a call running inside the child may need this lock
    // before it can return.
    child->waitUntilNoWalkerInside();
    return true;
}

void QDEventHandler::detachFromParent()
{
    QDEventHandler* parent = getParent();
    // Even a handler that is no longer listed, or never was, waits here, because another thread
    // may have removed it while a walk was still inside.
    if (parent == nullptr || !parent->removeChild(this))
        waitUntilNoWalkerInside();
}

int32_t QDEventHandler::getChildCount()
{
    lock_.lock();
    const int32_t n = children_.size();
    lock_.unlock();
    return n;
}

} // namespace quendra
