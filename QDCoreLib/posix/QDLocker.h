// The library's one mutual-exclusion lock: blocking, re-entrant on the holding thread (which leaves it
// as often as it entered), not fair by any stated rule. `unlock` from a thread that does not hold it
// is refused, so a locker only ever releases what the calling thread holds.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

namespace quendra {

class QDLocker {
public:
    QDLocker();
    // When the destroying thread still holds the lock, it is left first.
    virtual ~QDLocker();

    QDLocker(const QDLocker&) = delete;
    QDLocker& operator=(const QDLocker&) = delete;

    virtual const char* getClassName() const { return "QDLocker"; }
    virtual void spareHook() {}

    // Sets the locked flag, then blocks until the lock is held by the calling thread.
    virtual void lock();
    // Takes the lock when it is free or already held by the calling thread; never waits. The
    // locked flag is left unchanged.
    virtual bool tryLock();
    // Leaves the lock once, then clears the locked flag; a thread that does not hold it changes nothing.
    virtual void unlock();
    // Whether the most recent lock or unlock call on this locker was a lock (for information only).
    virtual bool isLocked() const { return locked_.load(std::memory_order_relaxed); }

    // Whether the calling thread holds the lock.
    bool isHeldByCurrentThread() const;

private:
    std::atomic<bool> locked_{false}; // advisory flag, written by any caller
    std::mutex mutex_;
    std::atomic<std::thread::id> owner_{}; // holder's id; only the holder writes its own id
    int32_t depth_ = 0;                    // entries of the holder; touched by the holder only
};

} // namespace quendra
