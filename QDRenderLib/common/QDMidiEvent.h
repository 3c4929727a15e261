// QDMidiEvent: one note or controller message as the MIDI manager queues it between tokenising and
// dispatching.
#pragma once

#include <cstdint>

namespace quendra {

struct QDMidiEvent {
    static constexpr int32_t kNoteOff = 0x80;
    static constexpr int32_t kNoteOn = 0x90; // also with velocity 0, which dispatch treats as a note-off
    static constexpr int32_t kController = 0xB0;

    int32_t type = 0;       // kNoteOff, kNoteOn or kController
    int32_t channel = 0;    // 0 to 15
    int32_t data1 = 0;      // note number or controller number, 0 to 127
    int32_t data2 = 0;      // velocity or controller value, 0 to 127
    int32_t byteLength = 3; // length of the message with its status byte

    bool operator==(const QDMidiEvent& other) const = default;
};

} // namespace quendra
