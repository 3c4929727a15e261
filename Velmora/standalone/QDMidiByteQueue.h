// The standalone program's queue of received MIDI bytes: JUCE's MIDI input thread appends whole
// messages, a device stream thread takes up to 256 bytes per block for the render engine. At most 256
// bytes wait; a message that does not fit whole is dropped whole, so the engine never sees a message cut
// short. Nodes are made once at construction, so neither side touches the heap afterwards.
#pragma once

#include "QDList.h"
#include "QDLocker.h"

#include <cstdint>

namespace quendra {

class QDMidiByteQueue {
public:
    static constexpr int32_t kCapacityBytes = 256;
    static constexpr int32_t kSpareNodes = 512;

    QDMidiByteQueue();

    // MIDI input thread: queues the message's bytes in order when all of them fit; answers whether it
    // was queued (an empty or too long message never is).
    bool pushMessage(const uint8_t* bytes, int32_t length);
    // Stream thread: moves up to `capacity` (at most kCapacityBytes) bytes from the head into `out`;
    // answers how many.
    int32_t take(uint8_t* out, int32_t capacity);
    int32_t count() const { return bytes_.count(); }
    void clear();

private:
    QDList<unsigned char> bytes_; // guarded by lock_
    QDLocker lock_;               // held only while bytes move in or out, never during a callback
};

} // namespace quendra
