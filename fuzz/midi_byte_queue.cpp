// The standalone program's queue of received MIDI bytes, driven by any sequence of arriving messages
// and per-block takes: it holds at most 256 bytes, keeps the bytes in order, queues a message whole or
// not at all, and hands out exactly what a plain model of it holds.
#include "QDMidiByteQueue.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using quendra::QDMidiByteQueue;
    QDMidiByteQueue queue;
    std::deque<uint8_t> model;
    size_t at = 0;
    while (at < size) {
        const uint8_t op = data[at++];
        if ((op & 0x80) == 0) {
            // A message of up to 127 bytes from the input (fewer when the input ends).
            const size_t length = std::min<size_t>(op, size - at);
            const std::vector<uint8_t> message(data + at, data + at + length);
            at += length;
            const bool fits = length > 0 && model.size() + length <= QDMidiByteQueue::kCapacityBytes;
            if (queue.pushMessage(message.data(), static_cast<int32_t>(message.size())) != fits)
                std::abort();
            if (fits)
                model.insert(model.end(), message.begin(), message.end());
        } else {
            const int32_t capacity = (op & 0x40) != 0 ? QDMidiByteQueue::kCapacityBytes : (op & 0x3f);
            std::vector<uint8_t> out(static_cast<size_t>(capacity) + 1, 0xEE);
            const int32_t taken = queue.take(out.data(), capacity);
            const auto expected = static_cast<int32_t>(std::min<size_t>(model.size(), static_cast<size_t>(capacity)));
            if (taken != expected || out[static_cast<size_t>(capacity)] != 0xEE)
                std::abort();
            for (int32_t i = 0; i < taken; ++i) {
                if (out[static_cast<size_t>(i)] != model.front())
                    std::abort();
                model.pop_front();
            }
        }
        if (queue.count() != static_cast<int32_t>(model.size()) || queue.count() > QDMidiByteQueue::kCapacityBytes)
            std::abort();
    }
    return 0;
}
