// QDMidiTokenizer: splits a buffer of raw MIDI bytes into complete channel messages the way a MIDI
// input port reads its wire, so that the MIDI manager (and anything else reading host or device bytes)
// sees whole messages only.
//
// Rules, those of the MIDI wire protocol:
//   - a channel status byte (0x80 to 0xEF) starts a message of 2 data bytes (1 for 0xC0 to 0xDF) and
//     becomes the running status: further pairs (or single bytes) of data bytes repeat it;
//   - real-time bytes (0xF8 to 0xFF) are one-byte messages that may stand anywhere, also between the
//     bytes of another message; they are skipped and change nothing;
//   - system exclusive (0xF0 up to 0xF7) and system common messages (0xF1 to 0xF7) cancel the running
//     status; their own data bytes are skipped;
//   - a status byte that arrives before the message in progress is complete discards that message;
//   - data bytes without a status to belong to are skipped one by one.
// A buffer is read on its own: it starts without running status, and a message still incomplete at the
// end of the buffer is dropped, never read past the end.
#pragma once

#include <cstdint>

namespace quendra {

class QDMidiTokenizer {
public:
    // One complete channel message; data bytes are 0 to 127, data2 is 0 for one-data-byte messages.
    struct Message {
        uint8_t status = 0; // 0x80 to 0xEF: the kind in the high four bits, the channel in the low four
        uint8_t data1 = 0;
        uint8_t data2 = 0;

        int32_t kind() const { return status & 0xF0; }
        int32_t channel() const { return status & 0x0F; }
        bool operator==(const Message& other) const = default;
    };

    // Data bytes that follow a channel status byte: 1 for program change and channel pressure, else 2.
    static int32_t dataByteCount(uint8_t channelStatus);

    // Starts on a new buffer: no running status, no message in progress, no status byte met.
    void restart();

    // Reads from `position` on until one channel message is complete; stores it, leaves `position`
    // just past its last byte and answers true. Answers false, with `position` at `count`, when the
    // buffer ends first (a message cut off by the end is dropped).
    bool next(const uint8_t* bytes, int32_t count, int32_t& position, Message& out);

    // Whether a channel status byte (0x80 to 0xEF) was read since `restart`.
    bool hasMetChannelStatus() const { return metChannelStatus_; }

private:
    uint8_t runningStatus_ = 0;     // channel status that data bytes belong to; 0 when none
    uint8_t data_[2] = {0, 0};      // data bytes of the message in progress
    int32_t dataCount_ = 0;         // how many of them have arrived
    int32_t systemBytesToSkip_ = 0; // data bytes of a system common message still to skip
    bool inSysEx_ = false;          // between 0xF0 and the status byte that ends it
    bool metChannelStatus_ = false;
};

} // namespace quendra
