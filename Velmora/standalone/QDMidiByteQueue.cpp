/*
 * Keeps received bytes in one list under one lock; a take of kCapacityBytes empties it, while a
 * smaller one may stop inside a message.
 */
#include "QDMidiByteQueue.h"

#include <algorithm>

namespace quendra {

QDMidiByteQueue::QDMidiByteQueue() { bytes_.preallocate(kSpareNodes); }

bool QDMidiByteQueue::pushMessage(const uint8_t* bytes, int32_t length)
{
    if (bytes == nullptr || length <= 0 || length > kCapacityBytes)
        return false;
    lock_.lock();
    // Checked under the same lock as the appends: with 254 bytes waiting, 2 more fit but a 3-byte
    // message is refused.
    const bool fits = bytes_.count() + length <= kCapacityBytes;
    if (fits) {
        for (int32_t i = 0; i < length; ++i)
            bytes_.append(bytes[i]);
    }
    lock_.unlock();
    return fits;
}

int32_t QDMidiByteQueue::take(uint8_t* out, int32_t capacity)
{
    if (out == nullptr || capacity <= 0)
        return 0;
    const int32_t wanted = std::min(capacity, kCapacityBytes);
    int32_t moved = 0;
    lock_.lock();
    unsigned char byte = 0;
    // Room is tested first, so no byte leaves the list without a place in out.
    while (moved < wanted && bytes_.takeFirst(byte))
        out[moved++] = byte;
    lock_.unlock();
    return moved;
}

void QDMidiByteQueue::clear()
{
    lock_.lock();
    bytes_.clear();
    lock_.unlock();
}

} // namespace quendra
