/*
 * Keeps a shared counter raised by one between construction and destruction; both ends make the
 * same null test, so the two steps balance.
 */
#include "QDBusyCountGuard.h"

namespace quendra {

QDBusyCountGuard::QDBusyCountGuard(std::atomic<int32_t>* busyCount) : busyCount_(busyCount)
{
    if (busyCount_ != nullptr)
        busyCount_->fetch_add(1, std::memory_order_acq_rel);
}

QDBusyCountGuard::~QDBusyCountGuard()
{
    if (busyCount_ != nullptr)
        busyCount_->fetch_sub(1, std::memory_order_acq_rel);
}

} // namespace quendra
