// Wake-up signal for a waiting thread: an auto-reset event holding at most one pending wake-up.
// `signal` releases one waiter, or lets the next wait return at once; a successful wait consumes the
// wake-up. Every QDThreadEvent is its own event (a clone shares its original's), so a signal never
// wakes another instance's waiter.
#pragma once

#include "QDObject.h"

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

namespace quendra {

class QDThreadEvent : public QDObject {
public:
    // `wait` and `waitFor` answer kSignalled when they consumed a wake-up, kTimedOut otherwise.
    static constexpr int32_t kSignalled = 0;
    static constexpr int32_t kTimedOut = 258;

    // A new event, not signalled.
    QDThreadEvent();
    ~QDThreadEvent() override;

    QDThreadEvent& operator=(const QDThreadEvent&) = delete;

    // A new QDThreadEvent (fresh unique id, same active flag) sharing this one's event.
    QDObject* clone() const override;
    const char* getClassName() const override;
    // Sets the event, exactly like `signal`.
    void reset() override;

    // Sets the event: one waiting thread is released, or the next wait returns at once. Answers 1.
    virtual int32_t signal();
    // Waits without a time limit; answers kSignalled.
    virtual int32_t wait();
    // Waits up to the given time in milliseconds; kSignalled or kTimedOut.
    virtual int32_t waitFor(uint32_t milliseconds);
    virtual void spareHook() {}

private:
    struct Event {
        std::mutex mutex;
        std::condition_variable wake;
        bool signalled = false;
    };

    QDThreadEvent(const QDThreadEvent& other);

    std::shared_ptr<Event> event_; // shared with clones; freed with the last of them
};

} // namespace quendra
