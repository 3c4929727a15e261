// The audio thread's way to a data animator that the message thread may replace or delete at any
// time. The audio side calls `writeData` on the link, which it owns for as long as it feeds; the
// message thread attaches the feed of the animator it shows and detaches it before that animator
// goes away.
//
// `writeData` counts itself in, loads the attached feed and writes into it; `detach` clears the
// pointer and then sleeps 1 ms at a time until no writer is inside. Both sides use sequentially
// consistent atomics, so once `detach` returns no writer holds the old feed and it may be freed: a
// visualiser deleted while the audio thread pushes is never written to after its destructor returns.
#pragma once

#include <atomic>
#include <cstdint>

namespace quendra {

class QDDataAnimatorFeed;

class QDDataAnimatorLink {
public:
    QDDataAnimatorLink() = default;
    ~QDDataAnimatorLink() { detach(); }
    QDDataAnimatorLink(const QDDataAnimatorLink&) = delete;
    QDDataAnimatorLink& operator=(const QDDataAnimatorLink&) = delete;

    // Audio thread. Hands the block to the attached feed; nothing when none is attached.
    void writeData(const void* data, int32_t byteCount);

    // Message thread. Replaces the attached feed (null detaches); waits until writers that may still
    // hold the previous one have left. A feed hangs on one link at a time and detaches itself when it
    // is deleted.
    void attach(QDDataAnimatorFeed* feed);
    void detach() { attach(nullptr); }
    QDDataAnimatorFeed* getAttached() const { return feed_.load(); }

private:
    std::atomic<QDDataAnimatorFeed*> feed_{nullptr};
    std::atomic<int32_t> writers_{0};
};

} // namespace quendra
