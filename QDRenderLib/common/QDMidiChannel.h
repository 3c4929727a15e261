// QDMidiChannel: what the MIDI manager keeps for one MIDI channel: per key index the renderers that
// play it, per controller number the control values it sets, and the counts of held keys from which
// key ranges are learned. Mapping lists are changed and walked under the MIDI manager's lock; the held
// counters are atomics written by whichever thread tokenises and read by key learning.
#pragma once

#include "QDIRange.h"
#include "QDList.h"

#include <atomic>
#include <cstdint>

namespace quendra {

class QDMidiChannel {
public:
    // One mapping. Key mappings are {0, renderer id, enabled}, controller mappings {control value id,
    // 0, enabled}. Two mappings are the same when id and target agree; the flag is not compared.
    struct _qd_midi_map {
        uint16_t controlValueId = 0;
        int64_t targetId = 0; // unique id of a renderer
        bool enabled = true;

        bool operator==(const _qd_midi_map& other) const
        {
            return controlValueId == other.controlValueId && targetId == other.targetId;
        }
    };
    using MappingList = QDList<_qd_midi_map>;

    // Key indices 0 to 128: a key index is the note number plus 1, so note 127 has an entry of its own.
    static constexpr int32_t kKeyCount = 129;
    static constexpr int32_t kControllerCount = 256;

    QDMidiChannel() = default;
    QDMidiChannel(const QDMidiChannel&) = delete;
    QDMidiChannel& operator=(const QDMidiChannel&) = delete;

    static bool isKeyIndex(int32_t keyIndex) { return keyIndex >= 0 && keyIndex < kKeyCount; }
    static bool isController(int32_t controller) { return controller >= 0 && controller < kControllerCount; }

    // The list of a key index or controller; null outside the tables.
    MappingList* getKeyMappings(int32_t keyIndex) { return isKeyIndex(keyIndex) ? &keyMappings_[keyIndex] : nullptr; }
    MappingList* getControllerMappings(int32_t controller)
    {
        return isController(controller) ? &controllerMappings_[controller] : nullptr;
    }

    // A press (+1) or release (-1) of a key: its counter and the channel's held-note count change by
    // delta. Counters are not clamped: a release without a press goes below 0. Ignored outside the table.
    void countKey(int32_t keyIndex, int32_t delta);
    int32_t getHeldCount(int32_t keyIndex) const;
    int32_t getHeldNoteCount() const { return heldNotes_.load(std::memory_order_relaxed); }
    // Lowest held key index as start and highest minus lowest as length; start -1 and length 0 when
    // no key is held.
    QDIRange getHeldKeyRange() const;
    // Every counter back to 0.
    void resetHeldKeys();

private:
    MappingList keyMappings_[kKeyCount];
    MappingList controllerMappings_[kControllerCount];
    std::atomic<int32_t> heldKeys_[kKeyCount] = {};
    std::atomic<int32_t> heldNotes_{0};
};

} // namespace quendra
