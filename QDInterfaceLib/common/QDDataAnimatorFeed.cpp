/*
 * Carries sample blocks from an audio thread to a reader on the message thread through a byte
 * ring. `setBufferSize` (true) creates the storage but leaves the feed stopped, so `setRunning`
 * (true) has to follow before `writeData` stores anything. The reader brackets its use of the
 * bytes with `beginRead` and `finishRead`.
 */
#include "QDDataAnimatorFeed.h"

#include "QDDataAnimatorLink.h"

#include <chrono>
#include <cstring>
#include <thread>

namespace quendra {

int32_t QDDataAnimatorFeed::capacityForInterval(int32_t intervalMs)
{
    // The product needs 64 bits: 12 ms gives 8467200 before the division, but from 3044 ms on it
    // exceeds a 32-bit integer.
    return static_cast<int32_t>(static_cast<int64_t>(intervalMs) * 705600 / 1000);
}

QDDataAnimatorFeed::QDDataAnimatorFeed(int32_t capacityBytes) : ring_(capacityBytes, false) {}

QDDataAnimatorFeed::~QDDataAnimatorFeed()
{
    if (link_ != nullptr)
        link_->detach();
    setBufferSize(false);
}

void QDDataAnimatorFeed::writeData(const void* data, int32_t byteCount)
{
    busyCount_.fetch_add(1);
    if (running_.load() && data != nullptr && byteCount > 0) {
        int32_t granted = byteCount;
        void* destination = ring_.getWritePointer(granted);
        if (destination != nullptr && granted > 0) {
            std::memcpy(destination, data, static_cast<size_t>(granted));
            ring_.commitWrite(granted);
        }
    }
    busyCount_.fetch_sub(1);
}

void QDDataAnimatorFeed::setRunning(bool run)
{
    running_.store(run);
    if (!run)
        while (busyCount_.load() > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(9));
}

void QDDataAnimatorFeed::setBufferSize(bool allocate)
{
    setRunning(false);
    ring_.allocate(false);
    hasStorage_ = false;
    alignedCopy_.clear();
    alignedCopy_.shrink_to_fit();
    if (allocate) {
        ring_.allocate(true);
        // The extra element covers a size that is not a multiple of 8: 8467 bytes give 1059
        // doubles, room for 8472 bytes.
        alignedCopy_.resize(static_cast<size_t>(ring_.getSize() / 8 + 1));
        hasStorage_ = true;
    }
}

const double* QDDataAnimatorFeed::beginRead(int32_t& byteCount)
{
    byteCount = ring_.getReadableBytes();
    const void* bytes = ring_.getReadPointer(byteCount);
    if (bytes == nullptr || byteCount <= 0) {
        byteCount = 0;
        // With storage present the pointer is non-null even when nothing arrived, so callers must
        // go by the byte count.
        return alignedCopy_.empty() ? nullptr : alignedCopy_.data();
    }
    if (reinterpret_cast<uintptr_t>(bytes) % alignof(double) == 0)
        return static_cast<const double*>(bytes);
    std::memcpy(alignedCopy_.data(), bytes, static_cast<size_t>(byteCount));
    return alignedCopy_.data();
}

void QDDataAnimatorFeed::finishRead(int32_t byteCount)
{
    if (byteCount > 0)
        ring_.consume(byteCount);
}

} // namespace quendra
