// The part of a data animator that the audio thread touches: a byte ring that one audio thread fills
// with blocks of samples and the message thread empties on the animator's timer, a running flag and a
// count of writers inside `writeData`. No JUCE, so it can be exercised on its own under ThreadSanitizer.
//
// How freeing stays safe: `writeData` first increments the busy count, then looks at the running
// flag, and writes only while it is set; `setRunning` (false) first clears the flag, then sleeps 9 ms
// at a time until the busy count is 0. Both are sequentially consistent, so a writer either sees the
// flag cleared or is counted by the waiter, and the storage is never freed or reallocated under a
// writer. The audio thread never waits and never allocates: a block that does not fit into the
// contiguous free space is cut, its remainder dropped. Only writers are counted: the reader runs on
// the message thread, the same thread that waits.
#pragma once

#include "QDCircularBuffer.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace quendra {

class QDDataAnimatorLink;

class QDDataAnimatorFeed {
public:
    // The ring's capacity for an animator ticking every intervalMs: intervalMs x 705600 / 1000 bytes
    // (100 ms: 70560, 12 ms: 8467), enough for 100 ms of stereo at 44.1 kHz in 64-bit reals.
    static int32_t capacityForInterval(int32_t intervalMs);

    // A ring of the capacity without storage; not running.
    explicit QDDataAnimatorFeed(int32_t capacityBytes);
    // Detaches from the link that still feeds it, then stops and frees the storage.
    ~QDDataAnimatorFeed();
    QDDataAnimatorFeed(const QDDataAnimatorFeed&) = delete;
    QDDataAnimatorFeed& operator=(const QDDataAnimatorFeed&) = delete;

    // Audio thread. Copies what fits of the block into the ring while running.
    void writeData(const void* data, int32_t byteCount);

    // Message thread. Stores the flag; stopping waits until no writer is inside `writeData`.
    void setRunning(bool run);
    bool isRunning() const { return running_.load(); }
    // Message thread. Stops, waits for writers, frees the storage and, with the flag, allocates it
    // again, cleared.
    void setBufferSize(bool allocate);
    bool hasStorage() const { return hasStorage_; }

    // Message thread. The bytes that arrived since the last read, up to the end of the storage, as
    // 64-bit reals: a pointer aligned for doubles (copied aside when the ring's position is not) and
    // the byte count; pass the count to `finishRead` after use.
    const double* beginRead(int32_t& byteCount);
    void finishRead(int32_t byteCount);

    int32_t getCapacity() const { return ring_.getSize(); }
    int32_t getReadableBytes() const { return ring_.getReadableBytes(); }
    int32_t getBusyCount() const { return busyCount_.load(); }

private:
    friend class QDDataAnimatorLink;

    QDCircularBuffer ring_;
    QDDataAnimatorLink* link_ = nullptr; // message thread: the link this feed is attached to
    std::vector<double> alignedCopy_;    // message thread; sized with the storage
    std::atomic<bool> running_{false};
    std::atomic<int32_t> busyCount_{0}; // writers inside writeData
    bool hasStorage_ = false;           // message thread
};

} // namespace quendra
