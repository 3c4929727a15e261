// The token a renderer shares with every patch accessor it hands out. The renderer revokes it when it
// goes away (or drops its snapshots); from then on each of those accessors answers "wrong state"
// instead of showing a patch that no longer exists. Accessors keep the token alive by shared
// ownership, so revoking and reading may happen on different threads.
#pragma once

#include <atomic>
#include <memory>

namespace quendra {

class QDSnapshotLifeline {
public:
    static std::shared_ptr<QDSnapshotLifeline> create() { return std::make_shared<QDSnapshotLifeline>(); }

    bool isAlive() const { return alive_.load(std::memory_order_acquire); }
    void revoke() { alive_.store(false, std::memory_order_release); }

private:
    std::atomic<bool> alive_{true};
};

} // namespace quendra
