// MIDI manager: dispatch of note and controller messages to renderers and control values (with the
// byte examples of the manager's contract), held keys and key learning, all-notes-off, mapping
// operations, pruning, the "midm" stored form (round trip and damaged trees), preset and prune
// events, allocation-free dispatch, and learning on one thread while another dispatches.
#include "QDAllocationCounter.h"
#include "QDControlManager.h"
#include "QDEngineTestRig.h"
#include "QDMidiManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

using namespace quendra;
using namespace quendra::test;

namespace {

// Both 32-bit halves hold set bits and differ, so an id that loses or swaps a half in an event or
// a stored record is no longer equal.
constexpr int64_t kRendererA = 0x1111000011110001;
constexpr int64_t kRendererB = 0x2222000022220002;
constexpr int64_t kRendererC = 0x3333000033330003;

// What a renderer would receive: the note events of category 4 with their arguments.
class NoteRecorder : public QDRecordingHandler {
public:
    struct Note {
        int32_t type;
        int64_t renderer;
        int64_t keyIndex;
        double velocity;
        bool operator==(const Note& other) const = default;
    };

    explicit NoteRecorder(QDEngineTestHub& rig) : QDRecordingHandler(rig) {}

    int32_t handleEvent(QDEvent* event) override
    {
        // Keeps note events before the base class handles them, then returns the base's answer
        // unchanged. The arguments are copied out because the event belongs to the hub, and the
        // lock covers delivery on another thread, as in the threaded test.
        const int32_t type = event->getType();
        if (type >= QDMidiManager::kNoteOnEventType && type <= QDMidiManager::kAllNotesOffEventType) {
            std::lock_guard<std::mutex> guard(mutex_);
            EXPECT_EQ(event->getCategory(), QDMidiManager::kNoteEventCategory);
            EXPECT_EQ(event->getQueueMode(), QDMidiManager::kNoteEventQueueMode);
            notes_.push_back({type, event->getIdArg(0), event->getIntArg(0), event->getDoubleArg(0)});
        }
        return QDRecordingHandler::handleEvent(event);
    }

    std::vector<Note> take()
    {
        std::lock_guard<std::mutex> guard(mutex_);
        std::vector<Note> taken;
        taken.swap(notes_);
        return taken;
    }

private:
    std::mutex mutex_;
    std::vector<Note> notes_;
};

// The members stand in order of dependence: midi is given the addresses of the hub and of
// controls, so it comes after both and is destroyed before them. Only midi is added to the hub
// here, so play() also polls controls directly.
struct Engine {
    QDEngineTestHub rig;
    QDControlManager controls{&rig.hub(), &rig.attributes()};
    QDMidiManager midi{&rig.hub(), &controls};
    NoteRecorder renderers{rig};

    Engine()
    {
        controls.setSize(QDControlManager::getTableSizeFor(rig.attributes()));
        rig.hub().addHandler(&midi);
    }
    ~Engine() { rig.hub().removeHandler(midi.getUniqueId()); }

    // Holds a control id as a renderer would and answers it.
    unsigned short acquire()
    {
        const unsigned short id = controls.findFreeControlValueId();
        EXPECT_NE(controls.acquireControlValue(id), nullptr);
        return id;
    }

    bool play(const std::vector<uint8_t>& bytes)
    {
        // The order is fixed: dispatch queues the note events and writes pending control values,
        // the pump delivers the notes, and the poll makes the values readable. When play()
        // returns, a test may check both. The answer comes from the dispatch alone and does not
        // tell whether anything was mapped.
        const bool found = midi.processMidiDataBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
        rig.pumpAudio(); // delivers the note events, and the control manager's poll
        controls.pollValues();
        return found;
    }
};

// Divides in single precision, which matters for notes: 100 / 127 in double would differ in the
// last digits and fail their exact comparison.
float velocityOf(int data2) { return static_cast<float>(data2) / 127.0f; }

TEST(QDMidiManager, NoteMessagesReachMappedRenderers)
{
    using Note = NoteRecorder::Note;
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        bool found;
        std::vector<Note> expected;
    };
    // Key index is note number plus 1, so 0x3C (60) is expected as 61 and 0x7F as 128. In the
    // running-status case the 0xF8 bytes fall between data bytes and are stepped over: 0x3C 0x40
    // is the first note and 0x3E 0x20, without a status of its own, the second. The answer is true
    // even when nothing is mapped or the note is cut off; only the buffer without a status byte
    // gives false.
    const std::vector<Case> cases = {
        {"note-on then note-off of one key in one buffer",
         {0x90, 0x3C, 0x64, 0x80, 0x3C, 0x00},
         true,
         {{10, kRendererA, 61, velocityOf(100)}, {11, kRendererA, 61, 0.0}}},
        {"note-on with velocity 0 is a note-off", {0x90, 0x3C, 0x00}, true, {{11, kRendererA, 61, 0.0}}},
        {"two note-ons of one key stay two",
         {0x90, 0x3C, 0x10, 0x3C, 0x7F},
         true,
         {{10, kRendererA, 61, velocityOf(16)}, {10, kRendererA, 61, 1.0}}},
        {"running status with clock bytes inside",
         {0x90, 0x3C, 0xF8, 0x40, 0x3E, 0x20, 0xF8},
         true,
         {{10, kRendererA, 61, velocityOf(64)}, {10, kRendererB, 63, velocityOf(32)}}},
        {"unmapped key and other channel", {0x90, 0x3D, 0x40, 0x91, 0x3C, 0x40}, true, {}},
        {"note 127 has key index 128", {0x90, 0x7F, 0x40}, true, {{10, kRendererC, 128, velocityOf(64)}}},
        {"cut-off note is dropped", {0x90, 0x3C}, true, {}},
        {"lone data byte", {0x3C}, false, {}},
    };
    // One engine serves all cases in turn, so leftovers would show. The cut-off 0x90 0x3C is
    // followed by the lone 0x3C, which still gives false: neither a running status nor half a note
    // carries over into the next buffer.
    Engine e;
    e.midi.setKeyToRenderer(0, 61, kRendererA);
    e.midi.setKeyToRenderer(0, 63, kRendererB);
    e.midi.setKeyToRenderer(0, 128, kRendererC);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(e.play(c.bytes), c.found);
        EXPECT_EQ(e.renderers.take(), c.expected);
    }
}

TEST(QDMidiManager, ControllerMessagesSetMappedValues)
{
    Engine e;
    const unsigned short volume = e.acquire();
    const unsigned short pan = e.acquire();
    const unsigned short other = e.acquire();
    e.midi.setMidiControlToValueId(0, 7, volume);
    e.midi.setMidiControlToValueId(1, 10, pan);
    e.midi.addMidiControlToValueId(2, 1, other);
    e.controls.setControlValue(pan, 0.5);
    e.controls.pollValues();

    // Two values of one controller in one buffer: only the latest is written, once.
    const int32_t pendingBefore = e.controls.getPendingCount();
    // Counting pending writes shows the merge, which the value alone would not: 0x40 then 0x7F
    // would end at 1.0 either way. The temporary vector lives until the call returns.
    EXPECT_TRUE(e.midi.processMidiDataBuffer(std::vector<uint8_t>{0xB0, 0x07, 0x40, 0xB0, 0x07, 0x7F}.data(), 6));
    EXPECT_EQ(e.controls.getPendingCount() - pendingBefore, 1);
    e.controls.pollValues();
    EXPECT_EQ(e.controls.getControlValue(volume), 1.0);

    // The program change is skipped; controller 10 of channel 1 sets 0.
    EXPECT_TRUE(e.play({0xC0, 0x05, 0xB1, 0x0A, 0x00}));
    EXPECT_EQ(e.controls.getControlValue(pan), 0.0);

    // Value 64 arrives as 64/127 in single precision (as the 31-bit store keeps it).
    EXPECT_TRUE(e.play({0xB2, 0x01, 0x40}));
    EXPECT_NEAR(e.controls.getControlValue(other), velocityOf(64), 1e-9);

    // A disabled mapping writes nothing; enabling it again restores it.
    e.midi.enableMappedControlValueId(volume, false);
    e.play({0xB0, 0x07, 0x00});
    EXPECT_EQ(e.controls.getControlValue(volume), 1.0);
    e.midi.enableMappedControlValueId(volume, true);
    e.play({0xB0, 0x07, 0x00});
    EXPECT_EQ(e.controls.getControlValue(volume), 0.0);
    EXPECT_TRUE(e.renderers.take().empty());
}

TEST(QDMidiManager, ControllerMappingOperations)
{
    Engine e;
    const unsigned short id = e.acquire();
    const unsigned short second = e.acquire();

    // add twice: two mappings, the value is written twice per message; set leaves one.
    e.midi.addMidiControlToValueId(0, 7, id);
    e.midi.addMidiControlToValueId(0, 7, id);
    int32_t before = e.controls.getPendingCount();
    e.midi.processMidiDataBuffer(std::vector<uint8_t>{0xB0, 0x07, 0x10}.data(), 3);
    EXPECT_EQ(e.controls.getPendingCount() - before, 2);
    e.midi.setMidiControlToValueId(0, 7, id);
    before = e.controls.getPendingCount();
    e.midi.processMidiDataBuffer(std::vector<uint8_t>{0xB0, 0x07, 0x10}.data(), 3);
    EXPECT_EQ(e.controls.getPendingCount() - before, 1);

    // The last match scanning channels upwards wins.
    e.midi.addMidiControlToValueId(2, 30, second);
    e.midi.addMidiControlToValueId(5, 20, second);
    int32_t channel = -1;
    int32_t controller = -1;
    ASSERT_TRUE(e.midi.findControlValueMapping(second, &channel, &controller));
    EXPECT_EQ(channel, 5);
    EXPECT_EQ(controller, 20);
    EXPECT_TRUE(e.midi.hasControlMapping(second, 2, 30));
    EXPECT_FALSE(e.midi.hasControlMapping(second, 2, 31));

    e.midi.unmapControlValueId(second);
    EXPECT_FALSE(e.midi.findControlValueMapping(second, &channel, &controller));
    EXPECT_TRUE(e.midi.hasControlMapping(id, 0, 7));

    // A range maps consecutive controllers to consecutive ids.
    const uint16_t ids[3] = {id, second, id};
    // Controllers 100, 101 and 102 take the three ids in order and 103 is outside, so the length
    // counts controllers here, whereas key ranges include their end.
    EXPECT_TRUE(e.midi.addMidiCCtoControlValueRange(3, QDIRange(100, 3), ids));
    EXPECT_TRUE(e.midi.hasControlMapping(id, 3, 100));
    EXPECT_TRUE(e.midi.hasControlMapping(second, 3, 101));
    EXPECT_TRUE(e.midi.hasControlMapping(id, 3, 102));
    EXPECT_FALSE(e.midi.hasControlMapping(id, 3, 103));
    // Only the part inside the table is mapped, each controller keeping its own id.
    const uint16_t fourIds[4] = {id, id, second, id};
    // Start -2 and length 4 cover controllers -2 to 1. The id is picked by distance from the
    // start, so controller 0 gets fourIds[2], which is second, and controller 1 gets fourIds[3];
    // the entries for -2 and -1 are passed over, not shifted.
    EXPECT_TRUE(e.midi.addMidiCCtoControlValueRange(4, QDIRange(-2, 4), fourIds));
    EXPECT_TRUE(e.midi.hasControlMapping(second, 4, 0));
    EXPECT_TRUE(e.midi.hasControlMapping(id, 4, 1));
    EXPECT_FALSE(e.midi.hasControlMapping(id, 4, 2));
    // Neither range holds a controller of the table, and INT64_MAX + 4 would overflow if the end
    // were simply added up. The answer is true with nothing mapped, where key ranges outside their
    // table answer false. fourIds has four entries, so it must not be read for controllers outside
    // the table.
    EXPECT_TRUE(e.midi.addMidiCCtoControlValueRange(5, QDIRange(INT64_MIN, INT64_MAX), fourIds));
    EXPECT_TRUE(e.midi.addMidiCCtoControlValueRange(5, QDIRange(INT64_MAX, 4), fourIds));

    // Out-of-range arguments change nothing.
    EXPECT_FALSE(e.midi.setMidiControlToValueId(16, 7, id));
    EXPECT_FALSE(e.midi.addMidiControlToValueId(0, 256, id));
    EXPECT_FALSE(e.midi.hasControlMapping(id, -1, 7));

    // Released control values lose their mappings on prune (event 2); held ones keep them.
    e.controls.releaseControlValue(second);
    QDEvent* prune = e.rig.hub().obtainEvent();
    prune->setType(QDMidiManager::kPruneEventType);
    EXPECT_EQ(e.midi.handleEvent(prune), 1);
    e.rig.hub().releaseEvent(prune);
    EXPECT_FALSE(e.midi.hasControlMapping(second, 3, 101));
    EXPECT_TRUE(e.midi.hasControlMapping(id, 3, 100));
    EXPECT_TRUE(e.midi.hasControlMapping(id, 0, 7));
}

TEST(QDMidiManager, ControllerOneTwentyThreeStopsEveryRendererOfTheChannel)
{
    Engine e;
    const unsigned short id = e.acquire();
    // Keys 40 to 50 inclusive, so A is mapped eleven times and B twice. All-notes-off has to
    // gather renderers, not keys, and send one event to each.
    e.midi.setKeyRangeToRenderer(0, QDIRange(40, 10), kRendererA);
    e.midi.addKeyToRenderer(0, 45, kRendererB);
    e.midi.addKeyToRenderer(0, 128, kRendererB);
    e.midi.setKeyToRenderer(1, 45, kRendererC);
    e.midi.setMidiControlToValueId(0, 123, id);

    const int32_t pendingBefore = e.controls.getPendingCount();
    // 0x2C is note 44, key index 45, where both renderers sit; 0x7B is controller 123. The note
    // events have to come out before the stop events, in the order of the bytes, or the note would
    // sound on after the stop.
    const std::vector<uint8_t> bytes = {0x90, 0x2C, 0x40, 0xB0, 0x7B, 0x00};
    EXPECT_TRUE(e.midi.processMidiDataBuffer(bytes.data(), static_cast<int32_t>(bytes.size())));
    EXPECT_EQ(e.controls.getPendingCount(), pendingBefore) << "controller 123 sets no control value";
    e.rig.pumpAudio();
    const std::vector<NoteRecorder::Note> expected = {
        {10, kRendererA, 45, velocityOf(64)},
        {10, kRendererB, 45, velocityOf(64)},
        {12, kRendererA, 0, 0.0},
        {12, kRendererB, 0, 0.0},
    };
    EXPECT_EQ(e.renderers.take(), expected);

    // The stop goes by channel: C is mapped on channel 1 alone, and channel 2 has no mapping, so
    // nothing is sent for it.
    e.play({0xB1, 0x7B, 0x00});
    EXPECT_EQ(e.renderers.take(), (std::vector<NoteRecorder::Note>{{12, kRendererC, 0, 0.0}}));
    e.play({0xB2, 0x7B, 0x00});
    EXPECT_TRUE(e.renderers.take().empty());
}

TEST(QDMidiManager, KeyMappingOperations)
{
    Engine e;
    // A range covers start to start + length inclusive.
    EXPECT_TRUE(e.midi.setKeyRangeToRenderer(4, QDIRange(60, 4), kRendererA));
    for (int32_t key = 59; key <= 65; ++key)
        EXPECT_EQ(e.midi.hasKeyMapping(kRendererA, 4, key), key >= 60 && key <= 64) << key;
    // The top of the table is key index 128; a range running past it stops there.
    EXPECT_TRUE(e.midi.addKeyRangeToRenderer(4, QDIRange(126, 10), kRendererB));
    EXPECT_TRUE(e.midi.hasKeyMapping(kRendererB, 4, 128));
    EXPECT_FALSE(e.midi.setKeyToRenderer(4, 129, kRendererB));
    EXPECT_TRUE(e.midi.addKeyRangeToRenderer(5, QDIRange(-5, 6), kRendererB)); // keys 0 and 1
    EXPECT_TRUE(e.midi.hasKeyMapping(kRendererB, 5, 1));
    EXPECT_FALSE(e.midi.hasKeyMapping(kRendererB, 5, 2));
    EXPECT_TRUE(e.midi.addKeyRangeToRenderer(6, QDIRange(0, INT64_MAX), kRendererB));
    EXPECT_TRUE(e.midi.hasKeyMapping(kRendererB, 6, 128));
    // Ranges entirely outside the table answer false. INT64_MAX + 1 overflows if added plainly,
    // and a wrapped end could be mistaken for a valid one.
    EXPECT_FALSE(e.midi.addKeyRangeToRenderer(6, QDIRange(INT64_MIN, 1), kRendererC));
    EXPECT_FALSE(e.midi.addKeyRangeToRenderer(6, QDIRange(INT64_MAX, 1), kRendererC));
    EXPECT_FALSE(e.midi.setKeyToRenderer(16, 60, kRendererB));

    // set replaces, add appends.
    e.midi.addKeyToRenderer(4, 60, kRendererB);
    EXPECT_TRUE(e.midi.hasKeyMapping(kRendererA, 4, 60));
    e.midi.setKeyToRenderer(4, 60, kRendererC);
    EXPECT_FALSE(e.midi.hasKeyMapping(kRendererA, 4, 60));
    EXPECT_FALSE(e.midi.hasKeyMapping(kRendererB, 4, 60));
    EXPECT_TRUE(e.midi.hasKeyMapping(kRendererC, 4, 60));

    e.midi.unmapRenderer(kRendererA);
    for (int32_t key = 0; key < QDMidiChannel::kKeyCount; ++key)
        EXPECT_FALSE(e.midi.hasKeyMapping(kRendererA, 4, key));
    EXPECT_TRUE(e.midi.hasKeyMapping(kRendererB, 4, 127));
}

TEST(QDMidiManager, AKeyMappedTwiceToOneRendererPlaysItOnce)
{
    using Note = NoteRecorder::Note;
    Engine e;
    // Key index 61 reaches renderer A by a single key, again by the same key, and by a range over it
    // (as reading the same map twice would give); renderer B shares the key.
    e.midi.addKeyToRenderer(0, 61, kRendererA);
    e.midi.addKeyToRenderer(0, 61, kRendererA);
    // Covers 60 to 62, so key 61 is asked for a third time while 60 and 62 are new. The duplicate
    // check goes by key and renderer together, which leaves room for B on 61.
    e.midi.addKeyRangeToRenderer(0, QDIRange(60, 2), kRendererA);
    e.midi.addKeyToRenderer(0, 61, kRendererB);
    EXPECT_TRUE(e.play({0x90, 0x3C, 0x64}));
    EXPECT_EQ(e.renderers.take(),
              (std::vector<Note>{{10, kRendererA, 61, velocityOf(100)}, {10, kRendererB, 61, velocityOf(100)}}));
    // A stored map holding every key mapping twice reads as one of each.
    const QDSmartPtr<QDRiffPacker> stored = e.midi.writeRiff();
    const QDSmartPtr<QDRiffPacker> keys = stored->findChild(QDRiffPacker::fourCC("kmap"));
    ASSERT_FALSE(keys.isEmpty());
    // Read once before the loop, because addChild() makes the count grow and a loop on the live
    // count would not end. Four mappings, A on 60 to 62 and B on 61, become eight records.
    const int32_t records = keys->getChildCount();
    for (int32_t n = 0; n < records; ++n)
        keys->addChild(QDSmartPtr<QDRiffPacker>(new QDRiffPacker(*keys->childAt(n))));
    ASSERT_EQ(e.midi.readRiff(stored), QD_OK);
    EXPECT_TRUE(e.play({0x90, 0x3C, 0x64}));
    EXPECT_EQ(e.renderers.take(),
              (std::vector<Note>{{10, kRendererA, 61, velocityOf(100)}, {10, kRendererB, 61, velocityOf(100)}}));
}

TEST(QDMidiManager, HeldKeysAndLearnedRange)
{
    Engine e;
    // Start -1 marks that no key is held. The length cannot tell, since it is also 0 when a single
    // key is down.
    EXPECT_EQ(e.midi.getHeldKeyRange(0).getStart(), -1);
    EXPECT_EQ(e.midi.getHeldKeyRange(0).getLength(), 0);

    e.play({0x90, 0x3C, 0x40, 0x40, 0x40}); // key indices 61 and 65
    QDIRange held = e.midi.getHeldKeyRange(0);
    // Key indices 61 and 65 give length 65 - 61 = 4: the distance from the lowest to the highest
    // key, not the number held, which is 2. A range learned this way fits setKeyRangeToRenderer(),
    // which includes its end.
    EXPECT_EQ(held.getStart(), 61);
    EXPECT_EQ(held.getLength(), 4);
    EXPECT_EQ(e.midi.getHeldNoteCount(0), 2);

    e.play({0x90, 0x40, 0x00}); // released by velocity 0
    held = e.midi.getHeldKeyRange(0);
    EXPECT_EQ(held.getStart(), 61);
    EXPECT_EQ(held.getLength(), 0);

    // Note 127 is counted at key index 128, inside the table.
    e.play({0x95, 0x7F, 0x01});
    EXPECT_EQ(e.midi.getHeldCount(5, 128), 1);
    EXPECT_EQ(e.midi.getHeldKeyRange(5).getStart(), 128);

    // A release without a press goes below 0 and is not held.
    e.play({0x83, 0x10, 0x00});
    // The bytes are a note-off for note 16, key index 17, on channel 3. The count is not stopped
    // at 0, so a key is held only when its count is above 0.
    EXPECT_EQ(e.midi.getHeldCount(3, 17), -1);
    EXPECT_EQ(e.midi.getHeldKeyRange(3).getStart(), -1);

    e.midi.reset();
    for (int32_t channel : {0, 3, 5}) {
        EXPECT_EQ(e.midi.getHeldNoteCount(channel), 0);
        EXPECT_EQ(e.midi.getHeldKeyRange(channel).getStart(), -1);
    }
    EXPECT_EQ(e.midi.getHeldCount(5, 128), 0);
}

TEST(QDMidiManager, TokenizeIntoOwnListMergesControllersOnly)
{
    Engine e;
    QDList<QDMidiEvent> list;
    const std::vector<uint8_t> bytes = {0xB0, 0x07, 0x10, 0x90, 0x3C, 0x40, 0xB0, 0x07, 0x20,
                                        0x90, 0x3C, 0x00, 0xB1, 0x07, 0x30, 0xC0, 0x01};
    EXPECT_TRUE(e.midi.tokenizeMidiData(bytes.data(), static_cast<int32_t>(bytes.size()), list));
    std::vector<QDMidiEvent> got(list.begin(), list.end());
    // The second value of controller 7 on channel 0 replaces the first in place, so it comes
    // before the note although its bytes follow it. Channel 1 stays apart. Both messages for note
    // 0x3C remain, and the one with velocity 0 is still a 0x90 here: turning it into a note-off,
    // and adding 1 to the note, is left to dispatch. The program change is not listed.
    const std::vector<QDMidiEvent> expected = {
        {0xB0, 0, 7, 0x20, 3},
        {0x90, 0, 0x3C, 0x40, 3},
        {0x90, 0, 0x3C, 0x00, 3},
        {0xB0, 1, 7, 0x30, 3},
    };
    EXPECT_EQ(got, expected);
    EXPECT_FALSE(e.midi.tokenizeMidiData(nullptr, 3, list));
    EXPECT_FALSE(e.midi.tokenizeMidiData(bytes.data(), 0, list));
}

TEST(QDMidiManager, DispatchDoesNotAllocate)
{
    Engine e;
    const unsigned short id = e.acquire();
    for (int32_t channel = 0; channel < 16; ++channel) {
        e.midi.setKeyRangeToRenderer(channel, QDIRange(0, 128), kRendererA);
        for (int32_t controller = 0; controller < 128; ++controller)
            e.midi.addMidiControlToValueId(channel, controller, id);
    }
    // 1024 bytes of running-status notes: more messages than the pending list's spare nodes.
    std::vector<uint8_t> bytes = {0x90};
    while (bytes.size() < 1024) {
        bytes.push_back(static_cast<uint8_t>(bytes.size() % 128));
        bytes.push_back(static_cast<uint8_t>(bytes.size() % 2 ? 0x40 : 0x00));
    }
    std::vector<uint8_t> controllers = {0xB3};
    while (controllers.size() < 256)
        controllers.push_back(static_cast<uint8_t>(controllers.size() % 128));

    // Runs before the count is taken, so whatever a first dispatch has to set up does not enter
    // the comparison.
    e.midi.processMidiDataBuffer(controllers.data(), static_cast<int32_t>(controllers.size()));
    const int64_t before = qdAllocationCount();
    e.midi.processMidiDataBuffer(bytes.data(), 256);
    // Empties the queue between the two counted dispatches, so the second does not start with the
    // events of the first still waiting.
    e.rig.hub().flushQueues();
    e.midi.processMidiDataBuffer(controllers.data(), static_cast<int32_t>(controllers.size()));
    EXPECT_EQ(qdAllocationCount(), before);
    e.rig.hub().flushQueues(); // the controllers' buffer held an all-notes-off (controller 123)

    // The long buffer is dispatched in parts: all 511 notes arrive, none allocates beyond the pool.
    e.midi.processMidiDataBuffer(bytes.data(), 600);
    const int32_t queued = e.rig.hub().getQueuedEventCount(4);
    // 600 bytes are one status byte and 599 data bytes: 299 full notes and one byte left over.
    // Each key has one renderer, so 299 events are queued.
    EXPECT_EQ(queued, 299);
    e.rig.hub().flushQueues();
}

TEST(QDMidiManager, EmptyEventPoolLosesOnlyThoseEvents)
{
    Engine e;
    e.midi.setKeyToRenderer(0, 61, kRendererA);
    e.midi.addKeyToRenderer(0, 61, kRendererB);
    std::vector<QDEvent*> borrowed;
    // Leaves one free event for a note that goes to two renderers. A, mapped first, gets it and B
    // gets nothing. The borrowed events go back at the end because they belong to the hub.
    while (e.rig.hub().getFreeEventCount() > 1)
        borrowed.push_back(e.rig.hub().obtainEvent());
    e.play({0x90, 0x3C, 0x40});
    const std::vector<NoteRecorder::Note> expected = {{10, kRendererA, 61, velocityOf(64)}};
    EXPECT_EQ(e.renderers.take(), expected);
    for (QDEvent* event : borrowed)
        e.rig.hub().releaseEvent(event);
}

// ---- stored form ----

std::vector<uint8_t> pack(const QDSmartPtr<QDRiffPacker>& tree)
{
    std::vector<uint8_t> bytes(tree->getPackedSize());
    EXPECT_TRUE(tree->pack(bytes.data(), false));
    return bytes;
}

QDSmartPtr<QDRiffPacker> parse(const std::vector<uint8_t>& bytes)
{
    return QDSmartPtr<QDRiffPacker>(new QDRiffPacker(bytes.data(), static_cast<int64_t>(bytes.size()), false));
}

QDSmartPtr<QDRiffPacker> chunk(const char (&id)[5], std::vector<uint8_t> data = {})
{
    return QDSmartPtr<QDRiffPacker>(
        new QDRiffPacker(QDRiffPacker::fourCC(id), data.data(), static_cast<int32_t>(data.size())));
}

// Writes each number low byte first, whatever the machine: 4 becomes 04 00 00 00 and -1 becomes FF
// FF FF FF. The cast to unsigned keeps the sign out of the shift.
std::vector<uint8_t> words(std::initializer_list<int32_t> values)
{
    std::vector<uint8_t> bytes;
    for (int32_t v : values)
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
    return bytes;
}

// Six words, 24 bytes. The renderer id is split with its low half first, which equals a
// little-endian 64-bit number: kRendererA gives 0x11110001, then 0x11110000. No range is checked,
// so damaged records can be built as well.
std::vector<uint8_t> keyRecord(int32_t channel, int32_t key, int64_t renderer)
{
    std::vector<uint8_t> bytes =
        words({channel, key, static_cast<int32_t>(renderer), static_cast<int32_t>(renderer >> 32), 1, 0});
    return bytes;
}

std::vector<uint8_t> controllerRecord(int32_t channel, int32_t controller, uint16_t id)
{
    return words({channel, controller, 0, 0, id, 0});
}

// Records are passed as raw bytes, so a test can make them too short or too long. The children go
// in as version, key map and controller map, the order writeRiff() uses.
QDSmartPtr<QDRiffPacker> midmTree(std::vector<uint8_t> version, std::vector<std::vector<uint8_t>> keys,
                                  std::vector<std::vector<uint8_t>> controllers)
{
    QDSmartPtr<QDRiffPacker> tree = chunk("midm");
    tree->addChild(chunk("ver ", std::move(version)));
    QDSmartPtr<QDRiffPacker> kmap = chunk("kmap");
    for (auto& record : keys)
        kmap->addChild(chunk("keyh", record));
    QDSmartPtr<QDRiffPacker> cmap = chunk("cmap");
    for (auto& record : controllers)
        cmap->addChild(chunk("cnth", record));
    tree->addChild(kmap);
    tree->addChild(cmap);
    return tree;
}

TEST(QDMidiManager, StoredMapRoundTrips)
{
    Engine e;
    const unsigned short kept = e.acquire();
    const unsigned short released = e.acquire();
    e.midi.setKeyRangeToRenderer(0, QDIRange(60, 2), kRendererA);
    e.midi.addKeyToRenderer(0, 60, kRendererB);
    e.midi.setKeyToRenderer(15, 128, kRendererC);
    e.midi.setMidiControlToValueId(3, 255, kept);
    e.midi.addMidiControlToValueId(3, 255, released);
    e.midi.setMidiControlToValueId(0, 7, kept);
    e.midi.enableMappedControlValueId(kept, false);
    // Released after being mapped, so the writer has to find out which ids are still held and
    // leave this one out.
    e.controls.releaseControlValue(released);

    // Five key mappings exist: A on 60 to 62, B on 60 and C on 128. The last is not stored, which
    // leaves 4.
    const QDSmartPtr<QDRiffPacker> tree = e.midi.writeRiff();
    ASSERT_EQ(tree->getChildCount(), 3);
    EXPECT_EQ(tree->childAt(0)->getChunkId(), QDRiffPacker::fourCC("ver "));
    EXPECT_EQ(tree->childAt(1)->countChildren(QDRiffPacker::fourCC("keyh")), 4)
        << "note 127 (key index 128) lies beyond the stored key field";
    EXPECT_EQ(tree->childAt(2)->countChildren(QDRiffPacker::fourCC("cnth")), 2) << "released ids are not stored";
    // The record layout: channel, key index, renderer id, enabled, reserved.
    const std::vector<uint8_t> first(tree->childAt(1)->childAt(0)->getConstData(),
                                     tree->childAt(1)->childAt(0)->getConstData() + 24);
    EXPECT_EQ(first, keyRecord(0, 60, kRendererA));
    const std::vector<uint8_t> bytes = pack(tree);

    Engine other;
    other.midi.setKeyToRenderer(9, 9, kRendererC); // replaced by the load
    ASSERT_EQ(other.midi.readRiff(parse(bytes)), 1);
    EXPECT_FALSE(other.midi.hasKeyMapping(kRendererC, 9, 9));
    EXPECT_TRUE(other.midi.hasKeyMapping(kRendererA, 0, 61));
    EXPECT_FALSE(other.midi.hasKeyMapping(kRendererC, 15, 128));
    EXPECT_TRUE(other.midi.hasControlMapping(kept, 3, 255));
    EXPECT_FALSE(other.midi.hasControlMapping(released, 3, 255));
    // Every mapping read is enabled: the disabled one writes again.
    other.acquire();
    // other has just taken its first id, the same number as kept, so controller 7 drives it.
    other.play({0xB0, 0x07, 0x7F});
    EXPECT_EQ(other.controls.getControlValue(kept), 1.0);
    // Equal bytes need that id to be held in other too, since ids without a holder are not
    // written.
    EXPECT_EQ(pack(other.midi.writeRiff()), bytes);
}

TEST(QDMidiManager, OldNewAndForeignTrees)
{
    Engine e;
    const unsigned short id = e.acquire();
    const auto keys = std::vector<std::vector<uint8_t>>{keyRecord(1, 61, kRendererA)};
    const auto controllers = std::vector<std::vector<uint8_t>>{controllerRecord(2, 7, id)};

    // An older version is read.
    ASSERT_EQ(e.midi.readRiff(midmTree(words({1, 3, 9, 0}), keys, controllers)), 1);
    EXPECT_TRUE(e.midi.hasKeyMapping(kRendererA, 1, 61));
    EXPECT_TRUE(e.midi.hasControlMapping(id, 2, 7));

    // A newer version, or none: every mapping removed, none read.
    EXPECT_EQ(e.midi.readRiff(midmTree(words({1, 4, 1, 0}), keys, controllers)), 1);
    EXPECT_FALSE(e.midi.hasKeyMapping(kRendererA, 1, 61));
    e.midi.readRiff(midmTree(words({1, 4, 0, 1}), keys, controllers));
    QDSmartPtr<QDRiffPacker> unversioned = chunk("midm");
    unversioned->addChild(chunk("kmap"));
    EXPECT_EQ(e.midi.readRiff(unversioned), 1);
    EXPECT_FALSE(e.midi.hasControlMapping(id, 2, 7));

    // Another part of a preset changes nothing.
    e.midi.readRiff(midmTree(words({1, 4, 0, 1}), keys, controllers));
    // Well formed and with a version that is accepted; only the chunk id differs, so that alone
    // has to decide, before anything is cleared.
    QDSmartPtr<QDRiffPacker> foreign = midmTree(words({1, 4, 0, 1}), {}, {});
    foreign->setChunkId(QDRiffPacker::fourCC("cmgr"));
    EXPECT_EQ(e.midi.readRiff(foreign), 16);
    EXPECT_EQ(e.midi.readRiff(QDSmartPtr<QDRiffPacker>()), 16);
    EXPECT_TRUE(e.midi.hasKeyMapping(kRendererA, 1, 61));
}

// A damaged record costs only itself: the old mappings go and every valid record is read.
TEST(QDMidiManager, DamagedRecordsAreSkippedAndTheValidOnesRead)
{
    const std::vector<uint8_t> version = words({1, 4, 0, 1});
    const auto goodKey = std::vector<uint8_t>(keyRecord(0, 1, kRendererB));
    struct Case {
        const char* what;
        QDSmartPtr<QDRiffPacker> tree;
        bool goodKeyRead;
        bool goodControllerRead;
    };
    const unsigned short kGoodId = 1; // the first id a fresh control manager hands out
    const auto goodController = std::vector<uint8_t>(controllerRecord(1, 2, kGoodId));
    // One byte short at 23, and the controller record below one byte long at 25: only records of
    // exactly 24 bytes are taken.
    std::vector<uint8_t> shortKey = keyRecord(0, 1, kRendererA);
    shortKey.pop_back();
    std::vector<uint8_t> longController = controllerRecord(0, 1, kGoodId);
    longController.push_back(0);
    // Damaged records stand before the good one in some cases and after it in others, so a reader
    // that stopped at the damage would be noticed. In the first case the version itself cannot be
    // compared, so the map is cleared and stays empty.
    const std::vector<Case> cases = {
        {"a version under 12 bytes: no record is read", midmTree({1, 0, 0, 0, 4, 0, 0, 0}, {goodKey}, {goodController}),
         false, false},
        {"a short key record", midmTree(version, {goodKey, shortKey}, {goodController}), true, true},
        {"a long controller record", midmTree(version, {goodKey}, {longController, goodController}), true, true},
        {"channel 16", midmTree(version, {goodKey, keyRecord(16, 1, kRendererA)}, {goodController}), true, true},
        {"a negative channel", midmTree(version, {goodKey}, {controllerRecord(-1, 1, kGoodId), goodController}), true,
         true},
        {"key index 129", midmTree(version, {goodKey, keyRecord(0, 129, kRendererA)}, {goodController}), true, true},
        {"a negative key index", midmTree(version, {keyRecord(0, -1, kRendererA), goodKey}, {goodController}), true,
         true},
        {"controller 256", midmTree(version, {goodKey}, {controllerRecord(0, 256, kGoodId), goodController}), true,
         true},
        {"control id 0", midmTree(version, {goodKey}, {goodController, controllerRecord(0, 1, 0)}), true, true},
        {"renderer id 0", midmTree(version, {goodKey, keyRecord(0, 2, 0)}, {goodController}), true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Engine e;
        // The id has to be held, as writeRiff() leaves out ids without a holder and the count of
        // written controller records below would be 0.
        ASSERT_EQ(e.acquire(), kGoodId);
        const unsigned short old = e.acquire();
        e.midi.setKeyToRenderer(2, 30, kRendererC);
        e.midi.setMidiControlToValueId(2, 30, old);
        EXPECT_EQ(e.midi.readRiff(c.tree), 1);
        EXPECT_FALSE(e.midi.hasKeyMapping(kRendererC, 2, 30)) << "the old map is cleared";
        EXPECT_FALSE(e.midi.hasControlMapping(old, 2, 30));
        EXPECT_EQ(e.midi.hasKeyMapping(kRendererB, 0, 1), c.goodKeyRead);
        EXPECT_EQ(e.midi.hasControlMapping(kGoodId, 1, 2), c.goodControllerRead);
        // Exactly the valid records came in: writing gives one record each.
        const QDSmartPtr<QDRiffPacker> written = e.midi.writeRiff();
        // The lookups above would miss a damaged record mapped somewhere else, for example channel
        // 16 wrapped to 0; the number of records would not.
        EXPECT_EQ(written->childAt(1)->getChildCount(), c.goodKeyRead ? 1 : 0);
        EXPECT_EQ(written->childAt(2)->getChildCount(), c.goodControllerRead ? 1 : 0);
    }
    // Files written before note 127 was left out hold key index 128: it is still read.
    Engine e;
    EXPECT_EQ(e.midi.readRiff(midmTree(version, {keyRecord(3, 128, kRendererA)}, {})), 1);
    EXPECT_TRUE(e.midi.hasKeyMapping(kRendererA, 3, 128));
}

TEST(QDMidiManager, PresetEventLoadsTheMap)
{
    Engine e;
    const unsigned short id = e.acquire();
    Engine source;
    source.midi.setKeyToRenderer(6, 70, kRendererB);
    const QDSmartPtr<QDRiffPacker> stored = source.midi.writeRiff();
    e.midi.setMidiControlToValueId(0, 1, id);

    // Data that is not a chunk tree is refused without an exception; the map stays.
    ASSERT_TRUE(
        e.rig.post(5, QDMidiManager::kPresetEventType, e.midi.getUniqueId(), QDSmartPtr<QDObject>(new QDEvent())));
    EXPECT_NO_THROW(e.rig.pumpEvents());
    EXPECT_TRUE(e.midi.hasControlMapping(id, 0, 1));
    // No data: nothing happens.
    ASSERT_TRUE(e.rig.post(5, QDMidiManager::kPresetEventType, e.midi.getUniqueId()));
    e.rig.pumpEvents();
    EXPECT_TRUE(e.midi.hasControlMapping(id, 0, 1));

    ASSERT_TRUE(e.rig.post(5, QDMidiManager::kPresetEventType, e.midi.getUniqueId(), QDSmartPtr<QDObject>(stored)));
    e.rig.pumpEvents();
    // The load replaces the whole map, so the controller mapping, absent from the stored tree, is
    // gone too.
    EXPECT_TRUE(e.midi.hasKeyMapping(kRendererB, 6, 70));
    EXPECT_FALSE(e.midi.hasControlMapping(id, 0, 1));
}

// Learning and unmapping on one thread while the audio thread dispatches: the lock keeps every walk
// on a list that is not being changed.
TEST(QDMidiManagerThreaded, LearningWhileDispatching)
{
    Engine e;
    const unsigned short id = e.acquire();
    std::atomic<bool> stop{false};
    std::thread audio([&] {
        // One buffer uses the lists the other thread changes: note-on and note-off for key index
        // 61, controller 7, and controller 123, which gathers the renderers of channel 0.
        const std::vector<uint8_t> bytes = {0x90, 0x3C, 0x40, 0xB0, 0x07, 0x40, 0x80, 0x3C, 0x00, 0xB0, 0x7B, 0x00};
        while (!stop.load(std::memory_order_acquire)) {
            e.midi.processMidiDataBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
            e.rig.pumpAudio();
        }
    });
    for (int i = 0; i < 2000; ++i) {
        e.midi.addKeyToRenderer(0, 61, kRendererA + i % 3);
        e.midi.setMidiControlToValueId(0, 7, id);
        e.midi.addMidiControlToValueId(0, 7, id);
        // Since 7 and 3 share no factor, the unmapping reaches the three renderer ids in turn: i =
        // 0, 7, 14 give A, A + 1, A + 2.
        if (i % 7 == 0) {
            e.midi.unmapRenderer(kRendererA + i % 3);
            e.midi.unmapControlValueId(id);
        }
        if (i % 100 == 0)
            e.midi.clearAllMappings();
    }
    stop.store(true, std::memory_order_release);
    audio.join();
    e.renderers.take();
    // Nothing is compared, because how many notes come out depends on timing. The test passes if
    // the run ends without a crash or a deadlock.
    SUCCEED();
}

} // namespace
