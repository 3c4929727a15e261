// QDMidiManager: turns raw MIDI bytes into work for the render engine. Each buffer is split into
// messages (QDMidiTokenizer); a controller message sets the control values mapped to its channel and
// controller, a note message becomes a note event for every renderer mapped to its channel and key.
// It counts held keys for learning key ranges and stores its mappings as the "midm" chunk tree.
//
// Threads and locks. The audio thread calls `processMidiDataBuffer`; the message thread changes
// mappings (learning, mapping operations) and the event thread loads presets (event 7) and drops
// controller mappings of released control values (event 2). The manager's own lock guards every
// mapping list: each change holds it, and so does the dispatch while it walks the lists, so a list the
// audio thread reads is never changed under it (the lock is held only briefly on either side). Lock
// order: the manager's lock before the event hub's; the control manager is written lock-free.
//
// Queueing. Messages of one buffer are collected in the pending list before they are dispatched; a
// controller message replaces an earlier pending message of the same channel and controller, so only
// the latest value of a controller within a buffer is sent. Note messages are never merged. The
// pending list holds `kPendingCapacity` nodes made up front; a buffer with more messages is dispatched
// in parts, so the audio thread never allocates. Note events come from the hub's fixed pool; when it
// is empty the event for that renderer is lost and the others are still sent.
#pragma once

#include "QDEventHandler.h"
#include "QDIRange.h"
#include "QDList.h"
#include "QDLocker.h"
#include "QDMidiChannel.h"
#include "QDMidiEvent.h"
#include "QDMidiTokenizer.h"
#include "QDResult.h"
#include "QDRiffPacker.h"
#include "QDSmartPtr.h"

#include <cstdint>
#include <memory>

namespace quendra {

class QDControlManager;
class QDEventManager;

class QDMidiManager : public QDEventHandler {
public:
    static constexpr int32_t kChannelCount = 16;
    static constexpr int32_t kPendingCapacity = 128;
    static constexpr int32_t kAllNotesOffController = 123;

    // Events the manager handles.
    static constexpr int32_t kPruneEventType = 2;  // drop controller mappings of released control values
    static constexpr int32_t kPresetEventType = 7; // data: a stored chunk tree ("midm" is read)
    // Events the manager posts to the renderers, in the audio thread's category.
    static constexpr int32_t kNoteOnEventType = 10;      // id 0 renderer, int 0 key index, double 0 velocity
    static constexpr int32_t kNoteOffEventType = 11;     // id 0 renderer, int 0 key index
    static constexpr int32_t kAllNotesOffEventType = 12; // id 0 renderer
    static constexpr int32_t kNoteEventCategory = 4;
    static constexpr int32_t kNoteEventQueueMode = 3; // ordered: notes keep their order

    static constexpr int32_t kMappingRecordSize = 24;
    static constexpr int32_t kStoredKeyCount = 128; // key indices 0 to 127 in a stored key record

    // Empty tables, counters 0; joins the hub's children. The engine registers it with the hub.
    QDMidiManager(QDEventManager* eventHub, QDControlManager* controlManager);
    ~QDMidiManager() override;

    QDObject* clone() const override; // nothing copies a MIDI manager: null
    const char* getClassName() const override;
    // Every held-key counter and held-note count back to 0.
    void reset() override;
    // The manager has no active state: the flag is ignored.
    void setActive(bool active) override;
    // Type 2: `pruneInvalidMappings`. Type 7: loads a "midm" tree from the event's data (other trees
    // are left alone; data that is not a chunk tree is logged and changes nothing). Answers 1.
    int32_t handleEvent(QDEvent* event) override;
    void handleThreadMessage(int32_t value) override;

    // MIDI input. Appends the note and controller messages of the bytes to the list (a controller
    // message already in the list takes the new value in place) and counts held keys. True when a
    // channel status byte (0x80 to 0xEF) was met. The list allocates only beyond its spare nodes.
    bool tokenizeMidiData(const uint8_t* bytes, int32_t count, QDList<QDMidiEvent>& destination);
    // Audio thread: tokenises into the pending list and dispatches every pending message. Never
    // allocates. Answers the tokenizer's result.
    bool processMidiDataBuffer(const uint8_t* bytes, int32_t count);

    // Controller mappings. Channels outside 0 to 15 and controllers outside 0 to 255 change nothing
    // and answer false.
    // Afterwards the controller's list holds exactly one mapping, to the id.
    bool setMidiControlToValueId(int32_t channel, int32_t controller, uint16_t controlValueId);
    // Appends a mapping, also when the same one is present.
    bool addMidiControlToValueId(int32_t channel, int32_t controller, uint16_t controlValueId);
    // Maps controller start + i to ids[i] for i below the range's length.
    bool addMidiCCtoControlValueRange(int32_t channel, const QDIRange& controllers, const uint16_t* ids);
    // Removes every controller mapping to the id.
    void unmapControlValueId(uint16_t controlValueId);
    // In every controller list, the first mapping to the id gets the flag.
    void enableMappedControlValueId(uint16_t controlValueId, bool enabled);
    bool hasControlMapping(uint16_t controlValueId, int32_t channel, int32_t controller);
    // The last mapping of the id found scanning channels 0 to 15, controllers 0 to 255 in each.
    bool findControlValueMapping(uint16_t controlValueId, int32_t* channel, int32_t* controller);
    // The first one in that order (one hold of the lock for the whole scan).
    bool findFirstControlValueMapping(uint16_t controlValueId, int32_t* channel, int32_t* controller);
    // Removes every controller mapping whose control value id is 0 or not allocated.
    void pruneInvalidMappings();

    // Key mappings (key index = note number + 1, 0 to 128). Out-of-range channels and keys change
    // nothing and answer false.
    // Afterwards the key's list holds exactly one mapping, to the renderer.
    bool setKeyToRenderer(int32_t channel, int32_t keyIndex, int64_t rendererId);
    bool addKeyToRenderer(int32_t channel, int32_t keyIndex, int64_t rendererId);
    // Every key index from start to start + length inclusive (the part inside the table).
    bool setKeyRangeToRenderer(int32_t channel, const QDIRange& keys, int64_t rendererId);
    bool addKeyRangeToRenderer(int32_t channel, const QDIRange& keys, int64_t rendererId);
    // Removes every key mapping to the renderer.
    void unmapRenderer(int64_t rendererId);
    bool hasKeyMapping(int64_t rendererId, int32_t channel, int32_t keyIndex);
    // Lowest held key index and the distance to the highest; start -1 and length 0 when none is held.
    QDIRange getHeldKeyRange(int32_t channel) const;

    // Empties every key and controller list.
    void clearAllMappings();
    // A new "midm" tree: every key mapping of key indices 0 to 127 and every controller mapping of an
    // allocated control value.
    QDSmartPtr<QDRiffPacker> writeRiff();
    // 16 for a tree that is not "midm" (the mappings stay as they were). Otherwise every mapping is
    // removed, every valid record is read and 1 answered; a record of the wrong size, with a channel,
    // key, controller or id out of range is skipped. Without a readable "ver " (missing, shorter than
    // 12 bytes) or of a newer version no record is read.
    QDResult readRiff(const QDSmartPtr<QDRiffPacker>& tree);

    // Held-key counter of a key index on a channel (0 outside the tables).
    int32_t getHeldCount(int32_t channel, int32_t keyIndex) const;
    int32_t getHeldNoteCount(int32_t channel) const;

private:
    using MidiMap = QDMidiChannel::_qd_midi_map;

    static bool isChannel(int32_t channel) { return channel >= 0 && channel < kChannelCount; }
    // Turns a tokenised channel message into a pending note or controller message: counts held keys
    // and merges controller values. Answers whether the list received (or updated) a message.
    bool acceptMessage(const QDMidiTokenizer::Message& message, QDList<QDMidiEvent>& destination);
    // Dispatches and empties the pending list; with the manager's lock held.
    void dispatchPending();
    void dispatchNote(const QDMidiEvent& message);
    void dispatchAllNotesOff(int32_t channel);
    void dispatchController(const QDMidiEvent& message);
    void postRendererEvent(int32_t type, int64_t rendererId, int32_t keyIndex, double velocity);
    bool setOrAddKey(int32_t channel, int32_t keyIndex, int64_t rendererId, bool replace);
    bool setOrAddKeyRange(int32_t channel, const QDIRange& keys, int64_t rendererId, bool replace);

    QDControlManager* controlManager_; // borrowed
    QDEventManager* eventHub_;         // borrowed; the parent handler
    std::unique_ptr<QDMidiChannel[]> channels_;
    QDList<QDMidiEvent> pending_; // filled and emptied on the audio thread
    QDMidiTokenizer tokenizer_;   // the audio thread's
    // Renderers already sent an all-notes-off in the current dispatch; audio thread only.
    int64_t allNotesOffTargets_[QDMidiChannel::kKeyCount] = {};
    QDLocker lock_;
};

} // namespace quendra
