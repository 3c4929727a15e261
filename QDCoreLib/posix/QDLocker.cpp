/*
 * Makes a plain mutex re-entrant with an owner id and a depth: a thread's first entry takes the
 * mutex, further ones only count, and the mutex is released when the count returns to zero.
 */
#include "QDLocker.h"

namespace quendra {

QDLocker::QDLocker() = default;

QDLocker::~QDLocker()
{
    if (isHeldByCurrentThread()) {
        depth_ = 0;
        owner_.store(std::thread::id(), std::memory_order_relaxed);
        mutex_.unlock();
    }
    locked_.store(false, std::memory_order_relaxed);
}

bool QDLocker::isHeldByCurrentThread() const
{
    // Relaxed order is enough, since a thread sees its own latest store and no other thread stores
    // this thread's id.
    return owner_.load(std::memory_order_relaxed) == std::this_thread::get_id();
}

void QDLocker::lock()
{
    locked_.store(true, std::memory_order_relaxed);
    if (isHeldByCurrentThread()) {
        ++depth_;
        return;
    }
    mutex_.lock();
    owner_.store(std::this_thread::get_id(), std::memory_order_relaxed);
    depth_ = 1;
}

bool QDLocker::tryLock()
{
    if (isHeldByCurrentThread()) {
        ++depth_;
        return true;
    }
    if (!mutex_.try_lock())
        return false;
    owner_.store(std::this_thread::get_id(), std::memory_order_relaxed);
    depth_ = 1;
    return true;
}

void QDLocker::unlock()
{
    if (!isHeldByCurrentThread())
        return;
    if (--depth_ == 0) {
        // The owner is cleared before the mutex is released; afterwards this store could erase the
        // id of the next holder.
        owner_.store(std::thread::id(), std::memory_order_relaxed);
        mutex_.unlock();
    }
    locked_.store(false, std::memory_order_relaxed);
}

} // namespace quendra
