/*
 * Counts held keys with relaxed atomics and takes no lock. A key's counter and the channel total
 * change in two separate steps, so a reader on another thread can meet them out of step.
 */
#include "QDMidiChannel.h"

namespace quendra {

void QDMidiChannel::countKey(int32_t keyIndex, int32_t delta)
{
    if (!isKeyIndex(keyIndex))
        return;
    heldKeys_[keyIndex].fetch_add(delta, std::memory_order_relaxed);
    heldNotes_.fetch_add(delta, std::memory_order_relaxed);
}

int32_t QDMidiChannel::getHeldCount(int32_t keyIndex) const
{
    return isKeyIndex(keyIndex) ? heldKeys_[keyIndex].load(std::memory_order_relaxed) : 0;
}

QDIRange QDMidiChannel::getHeldKeyRange() const
{
    if (getHeldNoteCount() <= 0)
        return QDIRange(-1, 0);
    int32_t lowest = -1;
    int32_t highest = -1;
    for (int32_t key = 0; key < kKeyCount; ++key) {
        if (heldKeys_[key].load(std::memory_order_relaxed) <= 0)
            continue;
        if (lowest < 0)
            lowest = key;
        highest = key;
    }
    // The total can read above 0 although no counter does, as when a release lands during the
    // scan.
    if (lowest < 0)
        return QDIRange(-1, 0);
    // Indices 61 and 65 held give start 61 and length 4.
    return QDIRange(lowest, highest - lowest);
}

void QDMidiChannel::resetHeldKeys()
{
    for (auto& counter : heldKeys_)
        counter.store(0, std::memory_order_relaxed);
    heldNotes_.store(0, std::memory_order_relaxed);
}

} // namespace quendra
