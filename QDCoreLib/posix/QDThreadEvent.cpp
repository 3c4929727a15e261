/*
 * Implements an auto-reset event as a flag guarded by a mutex, with a condition variable to wake
 * waiters; copies share one such state through a shared pointer.
 */
#include "QDThreadEvent.h"

#include <chrono>

namespace quendra {

QDThreadEvent::QDThreadEvent() : event_(std::make_shared<Event>()) {}

QDThreadEvent::QDThreadEvent(const QDThreadEvent& other) : QDObject(other), event_(other.event_) {}

QDThreadEvent::~QDThreadEvent() = default;

QDObject* QDThreadEvent::clone() const { return new QDThreadEvent(*this); }

const char* QDThreadEvent::getClassName() const { return "QDThreadEvent"; }

void QDThreadEvent::reset() { signal(); }

int32_t QDThreadEvent::signal()
{
    {
        std::lock_guard<std::mutex> guard(event_->mutex);
        event_->signalled = true;
    }
    event_->wake.notify_one();
    return 1;
}

int32_t QDThreadEvent::wait()
{
    std::unique_lock<std::mutex> guard(event_->mutex);
    // The flag is tested under the mutex, so a signal sent before the wait is not lost and a
    // spurious wake-up does not end it.
    event_->wake.wait(guard, [this] { return event_->signalled; });
    event_->signalled = false;
    return kSignalled;
}

int32_t QDThreadEvent::waitFor(uint32_t milliseconds)
{
    // A fixed deadline on the steady clock keeps early wake-ups and changes of the system time
    // from lengthening the wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    std::unique_lock<std::mutex> guard(event_->mutex);
    if (!event_->wake.wait_until(guard, deadline, [this] { return event_->signalled; }))
        return kTimedOut;
    event_->signalled = false;
    return kSignalled;
}

} // namespace quendra
