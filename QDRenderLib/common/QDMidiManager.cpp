/*
 * Turns MIDI bytes into renderer events and control values, and keeps the per-channel tables that
 * decide where each message goes. Bytes are tokenised, note keys are counted, and messages are
 * queued and then dispatched in order: notes are posted to the event hub by renderer id,
 * controller values are written straight to the control manager. Dispatch, the mapping calls and
 * the stored form share the tables under one lock. Some paths take that lock again while they hold
 * it, so it must be re-entrant for its owner. Presets and pruning requests arrive as hub events.
 */
#include "QDMidiManager.h"

#include "QDControlManager.h"
#include "QDEngineChunks.h"
#include "QDEventManager.h"
#include "QDLogger.h"

#include <cstring>
#include <mutex>
#include <vector>

namespace quendra {

namespace {

constexpr const char* kLogCategory = "MIDI";
constexpr const char* kLogContext = "quendra::QDMidiManager";

// The stored tree is "midm" with a version chunk, a "kmap" holding one "keyh" record per key
// mapping and a "cmap" holding one "cnth" record per controller mapping.
const uint32_t kMidmId = QDRiffPacker::fourCC("midm");
const uint32_t kKeyMapId = QDRiffPacker::fourCC("kmap");
const uint32_t kControllerMapId = QDRiffPacker::fourCC("cmap");
const uint32_t kKeyRecordId = QDRiffPacker::fourCC("keyh");
const uint32_t kControllerRecordId = QDRiffPacker::fourCC("cnth");

// A velocity or controller value as a fraction of 127, computed in single precision.
double scaledDataByte(int32_t value) { return static_cast<double>(static_cast<float>(value) / 127.0f); }

// One stored mapping, checked before any table changes.
struct StoredMapping {
    int32_t channel;
    int32_t index; // key index or controller number
    QDMidiChannel::_qd_midi_map mapping;
};

} // namespace

QDMidiManager::QDMidiManager(QDEventManager* eventHub, QDControlManager* controlManager)
    : QDEventHandler(eventHub),
      controlManager_(controlManager),
      eventHub_(eventHub),
      channels_(new QDMidiChannel[kChannelCount])
{
    // Nodes are made up front so that processMidiDataBuffer can queue without allocating; its loop
    // empties the list as soon as this capacity is reached.
    pending_.preallocate(kPendingCapacity);
}

// Detaching happens in the body, before the members are destroyed, because handleEvent works on
// the tables and the lock.
QDMidiManager::~QDMidiManager() { detachFromParent(); }

// There is no copy of a manager: code that clones through QDObject has to expect null here.
QDObject* QDMidiManager::clone() const { return nullptr; }

const char* QDMidiManager::getClassName() const { return "QDMidiManager"; }

// Only the held-key counters are zeroed. Mappings stay, so messages are routed after a reset as
// they were before.
void QDMidiManager::reset()
{
    for (int32_t channel = 0; channel < kChannelCount; ++channel)
        channels_[channel].resetHeldKeys();
}

void QDMidiManager::setActive(bool /*active*/) {}

// Every path answers QD_OK, also for a null event or a preset of the wrong kind, so this handler
// never asks for an event to be delivered again.
int32_t QDMidiManager::handleEvent(QDEvent* event)
{
    if (event == nullptr)
        return QD_OK;
    if (event->getType() == kPruneEventType) {
        pruneInvalidMappings();
    } else if (event->getType() == kPresetEventType) {
        const QDSmartPtr<QDObject> data = event->getData();
        // A preset event without data is passed over silently; data that is not a chunk tree is
        // logged.
        if (!data.isEmpty()) {
            const QDSmartPtr<QDRiffPacker> tree = dynamicCast<QDRiffPacker>(data);
            if (tree.isEmpty())
                QDLogger::log(kLogCategory, kLogContext, "Error:  Bad midi preset.");
            else
                readRiff(tree); // trees of the other preset parts answer 16 and change nothing
        }
    }
    return QD_OK;
}

void QDMidiManager::handleThreadMessage(int32_t /*value*/) {}

// ---- MIDI input ----

bool QDMidiManager::acceptMessage(const QDMidiTokenizer::Message& message, QDList<QDMidiEvent>& destination)
{
    // Other kinds, such as pitch bend, are dropped before the counters and the queue are touched.
    // The answer tells whether the message was taken.
    const int32_t kind = message.kind();
    if (kind != QDMidiEvent::kNoteOff && kind != QDMidiEvent::kNoteOn && kind != QDMidiEvent::kController)
        return false;
    QDMidiEvent event;
    event.type = kind;
    event.channel = message.channel();
    event.data1 = message.data1;
    event.data2 = message.data2;
    QDMidiChannel& channel = channels_[event.channel];
    // Keys are counted while tokenising and not at dispatch, so key learning also sees notes that
    // no renderer is mapped to. Note 60 changes index 61, and a note-on with velocity 0 counts as
    // a release.
    if (kind == QDMidiEvent::kNoteOff)
        channel.countKey(event.data1 + 1, -1);
    else if (kind == QDMidiEvent::kNoteOn)
        channel.countKey(event.data1 + 1, event.data2 > 0 ? 1 : -1);

    // The destination may be the shared pending list. processMidiDataBuffer already holds the lock
    // at this point and tokenizeMidiData does not, so it is taken here for both.
    lock_.lock();
    bool merged = false;
    if (kind == QDMidiEvent::kController) {
        // Only the latest value of a controller within one buffer matters; notes are never merged,
        // or a note-on and the note-off that follows it would become one message.
        int32_t position = 0;
        // The newer value takes the place of the queued one and is dispatched at that earlier
        // position: controller 7 at 10, a note-on, then controller 7 at 90 leaves controller 7 at
        // 90 followed by the note-on.
        for (const QDMidiEvent& queued : destination) {
            if (queued.type == kind && queued.channel == event.channel && queued.data1 == event.data1) {
                destination.setAt(position, event);
                merged = true;
                break;
            }
            ++position;
        }
    }
    if (!merged)
        destination.append(event);
    lock_.unlock();
    return true;
}

// Fills the caller's list and dispatches nothing. Its own tokenizer leaves the state of the shared
// one alone, but the held keys are counted all the same, so giving the same bytes to
// processMidiDataBuffer as well would count them twice. The answer comes from the tokenizer and
// not from the number of messages queued.
bool QDMidiManager::tokenizeMidiData(const uint8_t* bytes, int32_t count, QDList<QDMidiEvent>& destination)
{
    if (bytes == nullptr || count <= 0)
        return false;
    QDMidiTokenizer tokenizer;
    QDMidiTokenizer::Message message;
    int32_t position = 0;
    while (tokenizer.next(bytes, count, position, message))
        acceptMessage(message, destination);
    return tokenizer.hasMetChannelStatus();
}

bool QDMidiManager::processMidiDataBuffer(const uint8_t* bytes, int32_t count)
{
    if (bytes == nullptr || count <= 0)
        return false;
    // Held for the whole buffer: the tokenizer and the pending list are shared, and the mappings
    // cannot change between two messages of one buffer.
    lock_.lock();
    tokenizer_.restart();
    QDMidiTokenizer::Message message;
    int32_t position = 0;
    while (tokenizer_.next(bytes, count, position, message)) {
        acceptMessage(message, pending_);
        if (pending_.count() >= kPendingCapacity)
            dispatchPending(); // the next message would need a node beyond those made up front
    }
    // Sends what is left, so nothing from this buffer waits for the next one.
    dispatchPending();
    const bool found = tokenizer_.hasMetChannelStatus();
    lock_.unlock();
    return found;
}

// The caller must hold the lock: the mapping lists are walked below without taking it again.
// Messages leave from the front, which keeps a note-on ahead of its note-off.
void QDMidiManager::dispatchPending()
{
    QDMidiEvent message;
    while (pending_.takeFirst(message)) {
        if (message.type == QDMidiEvent::kController)
            dispatchController(message);
        else
            dispatchNote(message);
    }
}

void QDMidiManager::dispatchNote(const QDMidiEvent& message)
{
    const int32_t keyIndex = message.data1 + 1;
    const QDMidiChannel::MappingList* mappings = channels_[message.channel].getKeyMappings(keyIndex);
    if (mappings == nullptr)
        return;
    // A note-on with velocity 0 goes out as a note-off. Note 60 with velocity 127 is posted as a
    // note-on for key index 61 with 1.0; with velocity 0 it becomes a note-off for the same index
    // with 0.0.
    const bool noteOn = message.type == QDMidiEvent::kNoteOn && message.data2 > 0;
    const int32_t type = noteOn ? kNoteOnEventType : kNoteOffEventType;
    const double velocity = noteOn ? scaledDataByte(message.data2) : 0.0;
    for (const MidiMap& mapping : *mappings) {
        if (mapping.enabled && mapping.targetId != 0)
            postRendererEvent(type, mapping.targetId, keyIndex, velocity);
    }
}

void QDMidiManager::dispatchAllNotesOff(int32_t channel)
{
    // Every renderer with a key mapping on the channel is stopped once. The table of renderers already
    // sent to is fixed in size; beyond it a renderer may be sent the event twice, which is harmless.
    constexpr int32_t kTargetCapacity = static_cast<int32_t>(sizeof(allNotesOffTargets_) / sizeof(int64_t));
    // The table is a member, so its use relies on the lock held by the caller. Starting the count
    // at 0 forgets the renderers of earlier calls.
    int32_t targetCount = 0;
    for (int32_t keyIndex = 0; keyIndex < QDMidiChannel::kKeyCount; ++keyIndex) {
        for (const MidiMap& mapping : *channels_[channel].getKeyMappings(keyIndex)) {
            // The enabled flag is not looked at, unlike in dispatchNote: a renderer is stopped
            // even if its mapping is disabled.
            if (mapping.targetId == 0)
                continue;
            // A renderer mapped to all 129 keys gets one event while the table has room: the first
            // key enters it, and the other 128 find it there.
            bool sent = false;
            for (int32_t i = 0; i < targetCount && !sent; ++i)
                sent = allNotesOffTargets_[i] == mapping.targetId;
            if (sent)
                continue;
            postRendererEvent(kAllNotesOffEventType, mapping.targetId, 0, 0.0);
            if (targetCount < kTargetCapacity)
                allNotesOffTargets_[targetCount++] = mapping.targetId;
        }
    }
}

void QDMidiManager::dispatchController(const QDMidiEvent& message)
{
    // Handled before the control manager is looked at, so it works without one. Control values
    // mapped to this controller number are not set by it.
    if (message.data1 == kAllNotesOffController) {
        dispatchAllNotesOff(message.channel);
        return;
    }
    if (controlManager_ == nullptr)
        return;
    // A data byte of 64 gives about 0.504, and every enabled mapping of the controller receives
    // the same value. Id 0 stands for no control value and is skipped.
    const double value = scaledDataByte(message.data2);
    for (const MidiMap& mapping : *channels_[message.channel].getControllerMappings(message.data1)) {
        if (mapping.enabled && mapping.controlValueId != 0)
            controlManager_->setControlValue(mapping.controlValueId, value);
    }
}

void QDMidiManager::postRendererEvent(int32_t type, int64_t rendererId, int32_t keyIndex, double velocity)
{
    if (eventHub_ == nullptr)
        return;
    QDEvent* event = eventHub_->obtainEvent();
    if (event == nullptr)
        return; // pool empty: this renderer misses the event, the others still get theirs
    event->setType(type);
    event->setQueueMode(kNoteEventQueueMode);
    event->setCategory(kNoteEventCategory);
    // Handlers must read the same slots: id argument 0 is the renderer, integer argument 0 the key
    // index (note number plus 1) and double argument 0 the velocity.
    event->setIdArg(0, rendererId);
    event->setIntArg(0, keyIndex);
    event->setDoubleArg(0, velocity);
    eventHub_->postEvents(kNoteEventCategory, 1, &event);
}

// ---- controller mappings ----

bool QDMidiManager::setMidiControlToValueId(int32_t channel, int32_t controller, uint16_t controlValueId)
{
    if (!isChannel(channel) || !QDMidiChannel::isController(controller))
        return false;
    // Logged before the lock is taken, so that dispatch does not have to wait for the log.
    QDLogger::log(kLogCategory, kLogContext, "chan %d cc %d resets to var id %d", channel, controller,
                  static_cast<int>(controlValueId));
    lock_.lock();
    QDMidiChannel::MappingList* list = channels_[channel].getControllerMappings(controller);
    // Clearing and appending share one hold of the lock, so dispatch cannot find the list empty in
    // between.
    list->clear();
    list->append(MidiMap{controlValueId, 0, true});
    lock_.unlock();
    return true;
}

bool QDMidiManager::addMidiControlToValueId(int32_t channel, int32_t controller, uint16_t controlValueId)
{
    if (!isChannel(channel) || !QDMidiChannel::isController(controller))
        return false;
    QDLogger::log(kLogCategory, kLogContext, "chan %d cc %d adds to var id %d", channel, controller,
                  static_cast<int>(controlValueId));
    lock_.lock();
    // Appended without looking for the same id, unlike keys in setOrAddKey: a second entry only
    // sets the same value once more.
    channels_[channel].getControllerMappings(controller)->append(MidiMap{controlValueId, 0, true});
    lock_.unlock();
    return true;
}

bool QDMidiManager::addMidiCCtoControlValueRange(int32_t channel, const QDIRange& controllers, const uint16_t* ids)
{
    if (!isChannel(channel) || ids == nullptr)
        return false;
    // Only the part of the range inside the controller table is mapped; ids[i] stays paired with
    // controller start + i. The bounds are taken so that no sum can overflow.
    const int64_t start = controllers.getStart();
    const int64_t length = controllers.getLength();
    // An empty range, or one wholly outside the table, is no error: nothing is mapped and the
    // answer is true.
    if (length <= 0 || start >= QDMidiChannel::kControllerCount || (start < 0 && start + length <= 0))
        return true;
    // With start -2 and length 5, i runs from 2 to 4: ids[2], ids[3] and ids[4] go to controllers
    // 0, 1 and 2, and the first two ids are passed over.
    for (int64_t i = start < 0 ? -start : 0; i < length && start + i < QDMidiChannel::kControllerCount; ++i) {
        const int64_t controller = start + i;
        QDLogger::log(kLogCategory, kLogContext, "mapping chan %d cc %d to val index %d", channel,
                      static_cast<int>(controller), static_cast<int>(ids[i]));
        // Taken for each controller, so dispatch can get in between and may meet a range that is
        // only partly mapped.
        lock_.lock();
        channels_[channel].getControllerMappings(static_cast<int32_t>(controller))->append(MidiMap{ids[i], 0, true});
        lock_.unlock();
    }
    return true;
}

void QDMidiManager::unmapControlValueId(uint16_t controlValueId)
{
    QDLogger::log(kLogCategory, kLogContext, "unmapping var id %d", static_cast<int>(controlValueId));
    // The flag given here does not narrow the search: disabled mappings match as well.
    const MidiMap wanted{controlValueId, 0, true};
    // One channel's lists per hold of the lock: short enough for the audio thread's dispatch, and
    // 16 holds instead of 4096 for the whole table.
    for (int32_t channel = 0; channel < kChannelCount; ++channel) {
        lock_.lock();
        QDMidiChannel& lists = channels_[channel];
        for (int32_t controller = 0; controller < QDMidiChannel::kControllerCount; ++controller) {
            QDMidiChannel::MappingList* list = lists.getControllerMappings(controller);
            if (list->count() == 0)
                continue;
            // The search is repeated until nothing matches, because the same id can have been
            // added to a controller more than once. It starts afresh each time, as a removal
            // changes the positions behind it.
            for (int32_t at = list->indexOf(wanted); at >= 0; at = list->indexOf(wanted))
                list->removeAt(at);
        }
        lock_.unlock();
    }
}

void QDMidiManager::enableMappedControlValueId(uint16_t controlValueId, bool enabled)
{
    QDLogger::log(kLogCategory, kLogContext, "set enabled mapping of val id %d to %d", static_cast<int>(controlValueId),
                  enabled ? 1 : 0);
    const MidiMap wanted{controlValueId, 0, true};
    for (int32_t channel = 0; channel < kChannelCount; ++channel) {
        for (int32_t controller = 0; controller < QDMidiChannel::kControllerCount; ++controller) {
            // One list per hold. The lookup and the replacement must share it, or another thread
            // could move the entry between the two.
            lock_.lock();
            QDMidiChannel::MappingList* list = channels_[channel].getControllerMappings(controller);
            const int32_t at = list->indexOf(wanted);
            if (at >= 0)
                list->setAt(at, MidiMap{controlValueId, 0, enabled});
            lock_.unlock();
        }
    }
}

bool QDMidiManager::hasControlMapping(uint16_t controlValueId, int32_t channel, int32_t controller)
{
    if (!isChannel(channel) || !QDMidiChannel::isController(controller))
        return false;
    lock_.lock();
    // Tells whether a mapping exists, not whether it is active: a disabled one is found too.
    const bool found = channels_[channel].getControllerMappings(controller)->contains(MidiMap{controlValueId, 0, true});
    lock_.unlock();
    return found;
}

// Searches channels in ascending order and controllers within each, and stops at the first match.
// Either output may be null, and both are left untouched when nothing is found.
bool QDMidiManager::findFirstControlValueMapping(uint16_t controlValueId, int32_t* channel, int32_t* controller)
{
    const MidiMap wanted{controlValueId, 0, true};
    // The guard releases the lock on the early return from inside the loops as well as at the end.
    std::lock_guard<QDLocker> guard(lock_);
    for (int32_t c = 0; c < kChannelCount; ++c) {
        QDMidiChannel& lists = channels_[c];
        for (int32_t cc = 0; cc < QDMidiChannel::kControllerCount; ++cc) {
            const QDMidiChannel::MappingList* list = lists.getControllerMappings(cc);
            if (list->count() == 0 || !list->contains(wanted))
                continue;
            if (channel != nullptr)
                *channel = c;
            if (controller != nullptr)
                *controller = cc;
            return true;
        }
    }
    return false;
}

// The search goes on after a match, so the outputs end up with the last mapping. For an id on
// channel 0 controller 7 and channel 3 controller 10 this gives 3 and 10, where
// findFirstControlValueMapping gives 0 and 7.
bool QDMidiManager::findControlValueMapping(uint16_t controlValueId, int32_t* channel, int32_t* controller)
{
    bool found = false;
    const MidiMap wanted{controlValueId, 0, true};
    lock_.lock();
    for (int32_t c = 0; c < kChannelCount; ++c) {
        QDMidiChannel& lists = channels_[c];
        for (int32_t cc = 0; cc < QDMidiChannel::kControllerCount; ++cc) {
            const QDMidiChannel::MappingList* list = lists.getControllerMappings(cc);
            if (list->count() == 0 || !list->contains(wanted))
                continue;
            found = true;
            if (channel != nullptr)
                *channel = c;
            if (controller != nullptr)
                *controller = cc;
        }
    }
    lock_.unlock();
    return found;
}

void QDMidiManager::pruneInvalidMappings()
{
    for (int32_t channel = 0; channel < kChannelCount; ++channel) {
        for (int32_t controller = 0; controller < QDMidiChannel::kControllerCount; ++controller) {
            lock_.lock();
            QDMidiChannel::MappingList* list = channels_[channel].getControllerMappings(controller);
            // Walked from the end, so that a removal does not shift the entries still to be
            // visited.
            for (int32_t at = list->count() - 1; at >= 0; --at) {
                const uint16_t id = list->getAt(at).controlValueId;
                // Id 0 never counts as valid, and without a control manager no id does, so every
                // controller mapping is then removed. The control manager is asked while the lock
                // is held and must not wait for a thread that needs it.
                if (id != 0 && controlManager_ != nullptr && controlManager_->isValidControlValueId(id))
                    continue;
                QDLogger::log(kLogCategory, kLogContext, "Unmapping chan %d cc %d from val id %d", channel, controller,
                              static_cast<int>(id));
                list->removeAt(at);
            }
            lock_.unlock();
        }
    }
}

// ---- key mappings ----

bool QDMidiManager::setOrAddKey(int32_t channel, int32_t keyIndex, int64_t rendererId, bool replace)
{
    if (!isChannel(channel) || !QDMidiChannel::isKeyIndex(keyIndex))
        return false;
    // With replace set, the old renderers go and the new one arrives within one hold, so a note
    // dispatched meanwhile finds one or the other.
    lock_.lock();
    QDMidiChannel::MappingList* list = channels_[channel].getKeyMappings(keyIndex);
    if (replace)
        list->clear();
    // A renderer is mapped to a key once: a second mapping would play each of its notes twice.
    const MidiMap mapping{0, rendererId, true};
    // A mapping that is already there is left as it is, with its enabled flag: adding it again
    // does not enable it.
    if (!list->contains(mapping))
        list->append(mapping);
    lock_.unlock();
    return true;
}

// Drops every other renderer from the key, where addKeyToRenderer keeps them and lets several
// renderers play the same key.
bool QDMidiManager::setKeyToRenderer(int32_t channel, int32_t keyIndex, int64_t rendererId)
{
    return setOrAddKey(channel, keyIndex, rendererId, true);
}

bool QDMidiManager::addKeyToRenderer(int32_t channel, int32_t keyIndex, int64_t rendererId)
{
    return setOrAddKey(channel, keyIndex, rendererId, false);
}

bool QDMidiManager::setOrAddKeyRange(int32_t channel, const QDIRange& keys, int64_t rendererId, bool replace)
{
    if (!isChannel(channel))
        return false;
    bool result = false;
    // start to start + length inclusive, limited to the key table without overflowing.
    const int64_t start = keys.getStart();
    const int64_t length = keys.getLength();
    // Length 0 still means one key, unlike in addMidiCCtoControlValueRange. This matches
    // getHeldKeyRange, whose result can be passed on as it is; its answer for no held key, start
    // -1 and length 0, is refused here.
    if (length < 0 || start >= QDMidiChannel::kKeyCount || (start < 0 && start + length < 0))
        return false;
    const int64_t first = start < 0 ? 0 : start;
    const int64_t last = length >= QDMidiChannel::kKeyCount ? QDMidiChannel::kKeyCount - 1 : start + length;
    // Start 61 and length 4 map key indices 61 to 65. Each key has its own hold of the lock, so
    // dispatch may meet a range that is only partly changed.
    for (int64_t key = first; key <= last && key < QDMidiChannel::kKeyCount; ++key)
        result = setOrAddKey(channel, static_cast<int32_t>(key), rendererId, replace);
    return result;
}

bool QDMidiManager::setKeyRangeToRenderer(int32_t channel, const QDIRange& keys, int64_t rendererId)
{
    return setOrAddKeyRange(channel, keys, rendererId, true);
}

bool QDMidiManager::addKeyRangeToRenderer(int32_t channel, const QDIRange& keys, int64_t rendererId)
{
    return setOrAddKeyRange(channel, keys, rendererId, false);
}

void QDMidiManager::unmapRenderer(int64_t rendererId)
{
    const MidiMap wanted{0, rendererId, true};
    for (int32_t channel = 0; channel < kChannelCount; ++channel) {
        for (int32_t keyIndex = 0; keyIndex < QDMidiChannel::kKeyCount; ++keyIndex) {
            // One key's list per hold, so that dispatch can run between keys. Only mappings are
            // removed; nothing is posted to the renderer.
            lock_.lock();
            QDMidiChannel::MappingList* list = channels_[channel].getKeyMappings(keyIndex);
            for (int32_t at = list->indexOf(wanted); at >= 0; at = list->indexOf(wanted))
                list->removeAt(at);
            lock_.unlock();
        }
    }
}

bool QDMidiManager::hasKeyMapping(int64_t rendererId, int32_t channel, int32_t keyIndex)
{
    if (!isChannel(channel) || !QDMidiChannel::isKeyIndex(keyIndex))
        return false;
    lock_.lock();
    const bool found = channels_[channel].getKeyMappings(keyIndex)->contains(MidiMap{0, rendererId, true});
    lock_.unlock();
    return found;
}

// Needs no lock, because the counters are atomics. A channel out of range gets the same answer as
// one without held keys.
QDIRange QDMidiManager::getHeldKeyRange(int32_t channel) const
{
    return isChannel(channel) ? channels_[channel].getHeldKeyRange() : QDIRange(-1, 0);
}

int32_t QDMidiManager::getHeldCount(int32_t channel, int32_t keyIndex) const
{
    return isChannel(channel) ? channels_[channel].getHeldCount(keyIndex) : 0;
}

int32_t QDMidiManager::getHeldNoteCount(int32_t channel) const
{
    return isChannel(channel) ? channels_[channel].getHeldNoteCount() : 0;
}

// ---- stored form ----

void QDMidiManager::clearAllMappings()
{
    // One channel's lists per hold of the lock, as in unmapping; lists already empty are passed over.
    for (int32_t channel = 0; channel < kChannelCount; ++channel) {
        // readRiff calls this with the lock already held, and then the whole clearing is a single
        // step for other threads. For other callers dispatch can run between two channels.
        lock_.lock();
        QDMidiChannel& lists = channels_[channel];
        for (int32_t keyIndex = 0; keyIndex < QDMidiChannel::kKeyCount; ++keyIndex) {
            QDMidiChannel::MappingList* list = lists.getKeyMappings(keyIndex);
            if (list->count() > 0)
                list->clear();
        }
        for (int32_t controller = 0; controller < QDMidiChannel::kControllerCount; ++controller) {
            QDMidiChannel::MappingList* list = lists.getControllerMappings(controller);
            if (list->count() > 0)
                list->clear();
        }
        lock_.unlock();
    }
}

QDSmartPtr<QDRiffPacker> QDMidiManager::writeRiff()
{
    QDSmartPtr<QDRiffPacker> tree(new QDRiffPacker(kMidmId));
    tree->addChild(QDEngineChunks::makeVersionChunk());
    QDSmartPtr<QDRiffPacker> keys(new QDRiffPacker(kKeyMapId));
    QDSmartPtr<QDRiffPacker> controllers(new QDRiffPacker(kControllerMapId));

    // Held for the whole walk, so that the stored mappings are the state of one moment across all
    // channels.
    lock_.lock();
    for (int32_t channel = 0; channel < kChannelCount; ++channel) {
        // The stored key field holds 0 to 127: note 127's own entry (key index 128) is not stored.
        for (int32_t keyIndex = 0; keyIndex < kStoredKeyCount; ++keyIndex) {
            for (const MidiMap& mapping : *channels_[channel].getKeyMappings(keyIndex)) {
                uint8_t record[kMappingRecordSize] = {};
                QDEngineChunks::writeInt32(record, channel);
                QDEngineChunks::writeInt32(record + 4, keyIndex);
                // The 64-bit renderer id is split, low half first: an id of 4294967298 is stored
                // as 2 at byte 8 and 1 at byte 12.
                QDEngineChunks::writeInt32(record + 8, static_cast<int32_t>(mapping.targetId));
                QDEngineChunks::writeInt32(record + 12, static_cast<int32_t>(mapping.targetId >> 32));
                QDEngineChunks::writeInt32(record + 16, mapping.enabled ? 1 : 0);
                keys->addChild(QDSmartPtr<QDRiffPacker>(new QDRiffPacker(kKeyRecordId, record, kMappingRecordSize)));
            }
        }
        for (int32_t controller = 0; controller < QDMidiChannel::kControllerCount; ++controller) {
            for (const MidiMap& mapping : *channels_[channel].getControllerMappings(controller)) {
                // Only mappings whose control value exists at this moment are stored; without a
                // control manager the controller part stays empty.
                if (mapping.controlValueId == 0 || controlManager_ == nullptr
                    || !controlManager_->isValidControlValueId(mapping.controlValueId))
                    continue;
                uint8_t record[kMappingRecordSize] = {};
                QDEngineChunks::writeInt32(record, channel);
                QDEngineChunks::writeInt32(record + 4, controller);
                // The id takes the word that holds the enabled flag in a key record, so a
                // controller mapping's flag is not stored and the mapping is enabled when read
                // back.
                QDEngineChunks::writeInt32(record + 16, mapping.controlValueId); // bytes 18 and 19 stay 0
                controllers->addChild(
                    QDSmartPtr<QDRiffPacker>(new QDRiffPacker(kControllerRecordId, record, kMappingRecordSize)));
            }
        }
    }
    lock_.unlock();

    // Both parts are added even when empty. readRiff finds them by chunk id, so their order in the
    // tree does not matter to it.
    tree->addChild(keys);
    tree->addChild(controllers);
    return tree;
}

QDResult QDMidiManager::readRiff(const QDSmartPtr<QDRiffPacker>& tree)
{
    // A tree of another kind is turned away before anything is touched, which lets handleEvent
    // offer every preset tree to this method.
    if (tree.isEmpty() || tree->getChunkId() != kMidmId)
        return 16;

    // The old mappings go; every valid record is read, and a damaged one (wrong size, a channel, key
    // or controller out of range, no id) is skipped without costing the others. The records are
    // collected first, so the tables change in one step under the lock.
    std::vector<StoredMapping> keyMappings;
    std::vector<StoredMapping> controllerMappings;
    const QDSmartPtr<QDRiffPacker> version = tree->findChild(QDEngineChunks::kVersion);
    // Version 1, 4, 0 gives ((100 + 4) x 10 + 0) x 100 = 104000 and is accepted; 1, 4, 1 gives
    // 104100 and is not. With a missing, short or newer version both collections stay empty, so
    // the tables are still cleared and the answer is QD_OK.
    const bool readMappings = !version.isEmpty() && version->getDataLength() >= QDEngineChunks::kVersionBytesRead
        && QDEngineChunks::versionNumber(*version) <= QDEngineChunks::kNewestVersion;
    if (readMappings) {
        const QDSmartPtr<QDRiffPacker> controllers = tree->findChild(kControllerMapId);
        const int32_t controllerCount = controllers.isEmpty() ? 0 : controllers->getChildCount();
        for (int32_t n = 0; n < controllerCount; ++n) {
            const QDSmartPtr<QDRiffPacker> record = controllers->childAt(n);
            // The size is checked before any field is read, because the integer readers do not
            // check lengths themselves.
            if (record->getChunkId() != kControllerRecordId || record->getDataLength() != kMappingRecordSize)
                continue;
            const uint8_t* bytes = record->getConstData();
            const int32_t channel = QDEngineChunks::readInt32(bytes);
            const int32_t controller = QDEngineChunks::readInt32(bytes + 4);
            const uint16_t id = QDEngineChunks::readUInt16(bytes + 16);
            // Whether the id belongs to an existing control value is not asked here;
            // pruneInvalidMappings removes those that do not.
            if (isChannel(channel) && QDMidiChannel::isController(controller) && id != 0)
                controllerMappings.push_back(StoredMapping{channel, controller, MidiMap{id, 0, true}});
        }
        const QDSmartPtr<QDRiffPacker> keys = tree->findChild(kKeyMapId);
        const int32_t keyCount = keys.isEmpty() ? 0 : keys->getChildCount();
        for (int32_t n = 0; n < keyCount; ++n) {
            const QDSmartPtr<QDRiffPacker> record = keys->childAt(n);
            if (record->getChunkId() != kKeyRecordId || record->getDataLength() != kMappingRecordSize)
                continue;
            const uint8_t* bytes = record->getConstData();
            const int32_t channel = QDEngineChunks::readInt32(bytes);
            const int32_t keyIndex = QDEngineChunks::readInt32(bytes + 4);
            // Each half passes through an unsigned 32-bit type, so that a low half with its top
            // bit set does not spread its sign over the high half: low 0x80000000 with high 1
            // gives 0x180000000.
            const int64_t rendererId = static_cast<int64_t>(
                static_cast<uint32_t>(QDEngineChunks::readInt32(bytes + 8))
                | (static_cast<uint64_t>(static_cast<uint32_t>(QDEngineChunks::readInt32(bytes + 12))) << 32));
            // Key index 128 (note 127) is never written, but earlier files hold it and it has its
            // own table entry, so it is still read.
            if (!isChannel(channel) || !QDMidiChannel::isKeyIndex(keyIndex) || rendererId == 0)
                continue;
            // The stored enabled word is not used: every mapping read is enabled.
            keyMappings.push_back(StoredMapping{channel, keyIndex, MidiMap{0, rendererId, true}});
        }
    }

    // Parsing is finished, so the lock covers only the table changes. This outer hold joins the
    // clearing and the refilling: dispatch meets either the old mappings or the new ones, never
    // empty tables in between.
    lock_.lock();
    clearAllMappings();
    for (const StoredMapping& stored : controllerMappings)
        channels_[stored.channel].getControllerMappings(stored.index)->append(stored.mapping);
    for (const StoredMapping& stored : keyMappings) {
        QDMidiChannel::MappingList* list = channels_[stored.channel].getKeyMappings(stored.index);
        // Repeated records of one renderer and key become a single mapping, the same rule as in
        // setOrAddKey; controller records are appended as they come.
        if (!list->contains(stored.mapping))
            list->append(stored.mapping);
    }
    lock_.unlock();
    return QD_OK;
}

} // namespace quendra
