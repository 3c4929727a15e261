// Scoped holder of a shared busy counter: counts one user of a guarded list or buffer for as long as
// the guard lives. How holders wait for the counter to fall is the counter owner's business.
#pragma once

#include <atomic>
#include <cstdint>

namespace quendra {

class QDBusyCountGuard {
public:
    // Increments the counter atomically; a null counter is ignored.
    explicit QDBusyCountGuard(std::atomic<int32_t>* busyCount);
    // Decrements the counter atomically.
    ~QDBusyCountGuard();

    QDBusyCountGuard(const QDBusyCountGuard&) = delete;
    QDBusyCountGuard& operator=(const QDBusyCountGuard&) = delete;

private:
    std::atomic<int32_t>* busyCount_;
};

} // namespace quendra
