// Control manager: id bookkeeping, writes reaching operators only through the category-4 poll, one
// poll message per burst, listener throttling, the "cmgr" stored form (round trip and damaged trees),
// and writers, the poll and listener registration running together.
#include "QDControlManager.h"
#include "QDEngineTestRig.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <thread>
#include <vector>

using namespace quendra;
using namespace quendra::test;

namespace {

// The array reference admits only literals of four characters plus the terminator, so a
// three-letter id has to be padded, as in "ver " with its trailing space.
constexpr uint32_t id4(const char (&text)[5]) { return QDRiffPacker::fourCC(text); }

// Wires a control manager to a hub of its own, so tests share no state. The member order matters:
// controls takes addresses out of rig, so it is declared after rig and destroyed before it.
struct Engine {
    QDEngineTestHub rig;
    QDControlManager controls{&rig.hub(), &rig.attributes()};

    Engine()
    {
        // The hub has to know the manager before the rig's pumps can run its poll. The size is set
        // before any take(), because ids exist only within the table, and notifications are
        // switched on because the poll calls no listener while they are off.
        rig.hub().addHandler(&controls);
        controls.setSize(QDControlManager::getTableSizeFor(rig.attributes()));
        controls.setNotificationsEnabled(true);
    }
    ~Engine() { rig.hub().removeHandler(controls.getUniqueId()); }

    // Finding an id does not reserve it: without the acquire, the next search would give the same
    // number again. A failed acquire is recorded as a test failure, but the id is still returned.
    unsigned short take()
    {
        const unsigned short id = controls.findFreeControlValueId();
        EXPECT_NE(controls.acquireControlValue(id), nullptr);
        return id;
    }
};

std::vector<uint8_t> pack(const QDSmartPtr<QDRiffPacker>& tree)
{
    std::vector<uint8_t> bytes(tree->getPackedSize());
    EXPECT_TRUE(tree->pack(bytes.data(), false));
    return bytes;
}

QDSmartPtr<QDRiffPacker> chunk(const char (&id)[5], const void* data = nullptr, int32_t length = 0)
{
    return QDSmartPtr<QDRiffPacker>(new QDRiffPacker(id4(id), data, length));
}

// The reader compares the first three numbers. The tests pass 7 or 1 as the fourth, and both are
// accepted.
QDSmartPtr<QDRiffPacker> versionChunk(int32_t a, int32_t b, int32_t c, int32_t d)
{
    const int32_t v[4] = {a, b, c, d};
    return chunk("ver ", v, 16);
}

// Builds one table entry, damaged on request. The index counts from 0, so index 0 belongs to id 1.
// A byte count below the full 4 or 8 stores a cut-off field, and a negative one leaves that child
// out. Larger counts must not be passed, since the data comes from one int32_t and one double.
QDSmartPtr<QDRiffPacker> valueChunk(int32_t index, double value, int32_t indexBytes = 4, int32_t valueBytes = 8)
{
    QDSmartPtr<QDRiffPacker> entry = chunk("cval");
    if (indexBytes >= 0)
        entry->addChild(chunk("cvid", &index, indexBytes));
    if (valueBytes >= 0)
        entry->addChild(chunk("valu", &value, valueBytes));
    return entry;
}

// 16 + 4 + 3 = 23 controls for 16 renderers is 368, and one more makes 369. The loop fills the
// table, so the checks on sharing, release and search run with no spare entry that could hide a
// wrong answer.
TEST(QDControlManager, TableSizeGivesSixteenRenderersEveryControl)
{
    Engine e;
    EXPECT_EQ(e.controls.getSize(), 369) << "(16 parameters + 4 layers + 3) x 16 + 1";
    for (int32_t i = 0; i < 369; ++i) {
        const unsigned short id = e.take();
        EXPECT_EQ(id, i + 1);
        // This second acquire adds a second reference to each id, which is why id 5 counts 2 below
        // and needs two releases before it is free.
        EXPECT_EQ(e.controls.acquireControlValue(id)->getId(), id);
    }
    EXPECT_EQ(e.controls.findFreeControlValueId(), 0) << "a full table has no free id";
    EXPECT_EQ(e.controls.getReferenceCount(5), 2) << "acquiring a held id shares it";
    e.controls.releaseControlValue(5);
    EXPECT_TRUE(e.controls.isValidControlValueId(5));
    e.controls.releaseControlValue(5);
    EXPECT_FALSE(e.controls.isValidControlValueId(5));
    EXPECT_EQ(e.controls.findFreeControlValueId(), 5);
    EXPECT_EQ(e.controls.acquireControlValue(0), nullptr);
    EXPECT_EQ(e.controls.acquireControlValue(370), nullptr);
}

// Covers the ways an id can be wrong: 0 names no entry, 2 and 369 lie in the table but have no
// holder, 370 is one past the end and 65535 is the largest unsigned short. One accepted write is
// left pending beforehand, so a refused call that touched the count would show.
TEST(QDControlManager, IdsThatAreNotHeldAreRefused)
{
    Engine e;
    const unsigned short held = e.take();
    ASSERT_EQ(e.controls.setControlValue(held, 0.25), QD_OK);
    const unsigned short refused[] = {0, 2, 369, 370, 65535};
    QDControlRecorder recorder;
    for (unsigned short id : refused) {
        EXPECT_EQ(e.controls.setControlValue(id, 0.75), QD_UNKNOWN_ID) << id;
        EXPECT_EQ(e.controls.addControlValueListener(id, QDControlRecorder::callback, &recorder), QD_UNKNOWN_ID);
        EXPECT_EQ(e.controls.removeControlValueListener(id, QDControlRecorder::callback, &recorder), QD_UNKNOWN_ID);
        EXPECT_EQ(e.controls.getControlValue(id), 0.0);
        // Releasing an id without a holder must do nothing. A real last release adds to the
        // pending count, so the check after the loop covers this call too.
        e.controls.releaseControlValue(id);
    }
    EXPECT_EQ(e.controls.getPendingCount(), 1) << "refused writes count nothing";
    e.rig.pumpAudio();
    EXPECT_EQ(e.controls.getPendingCount(), 0);
    EXPECT_NEAR(e.controls.getControlValue(held), 0.25, 1e-9);
    EXPECT_EQ(e.controls.acquireControlValue(2)->getChangeCount(), 0) << "nothing written into a free entry";
}

// The exact results follow from 31-bit steps: 0.5 reads back as 1073741823 / 2147483647, a little
// under one half, while 0, 1 and -1 are exact. A value outside -1 to 1, an infinity or NaN reads
// as -2147483648 / 2147483647, just below -1, whatever its sign; 1.5 therefore does not become 1.
TEST(QDControlManager, EncodingAsOperatorsReadIt)
{
    struct Case {
        double written, read;
    };
    const Case cases[] = {
        {1.0, 1.0},
        {-1.0, -1.0},
        {0.5, 0.49999999976716936},
        {0.0, 0.0},
        {-0.5, -0.49999999976716936},
        {1.5, -1.0000000004656613},
        {-1.5, -1.0000000004656613},
        {std::numeric_limits<double>::quiet_NaN(), -1.0000000004656613},
        {std::numeric_limits<double>::infinity(), -1.0000000004656613},
    };
    Engine e;
    const unsigned short id = e.take();
    const QDControlValue* record = e.controls.acquireControlValue(id);
    for (const Case& c : cases) {
        e.controls.setControlValue(id, c.written);
        e.rig.pumpAudio();
        EXPECT_EQ(record->getCurrentValue(), c.read) << "written " << c.written;
        EXPECT_EQ(e.controls.getControlValue(id), c.read);
    }
}

// The listener sits on a alone. Both writes to a fall between two polls, so 0.1 is overwritten
// before the poll reads it. The count of pending writes, 3, is kept apart from the count of
// messages, 1, and a single poll brings both to 0.
TEST(QDControlManager, ThreeWritesBetweenPollsPostOneMessage)
{
    Engine e;
    const unsigned short a = e.take();
    const unsigned short b = e.take();
    QDControlRecorder recorder;
    ASSERT_EQ(e.controls.addControlValueListener(a, QDControlRecorder::callback, &recorder), QD_OK);

    e.controls.setControlValue(a, 0.1);
    e.controls.setControlValue(b, -0.3);
    e.controls.setControlValue(a, 0.6);
    EXPECT_EQ(e.controls.getThreadMessageCount(), 1);
    EXPECT_EQ(e.controls.getPendingCount(), 3);
    EXPECT_EQ(e.controls.getControlValue(a), 0.0) << "readers see the value of the last poll";

    e.rig.pumpEvents();
    EXPECT_EQ(e.controls.getThreadMessageCount(), 1) << "the event thread leaves the poll to the audio thread";
    e.rig.pumpAudio();
    EXPECT_EQ(e.controls.getThreadMessageCount(), 0);
    EXPECT_EQ(e.controls.getPendingCount(), 0);
    EXPECT_NEAR(e.controls.getControlValue(a), 0.6, 1e-9);
    EXPECT_NEAR(e.controls.getControlValue(b), -0.3, 1e-9);
    ASSERT_EQ(recorder.callCount(), 1) << "the poll sees the last write only";
    EXPECT_NEAR(recorder.calls()[0].value, 0.6, 1e-9);
    EXPECT_EQ(recorder.calls()[0].id, a);

    e.controls.setControlValue(b, 0.2);
    EXPECT_EQ(e.controls.getThreadMessageCount(), 1) << "the next burst posts again";
}

TEST(QDControlManager, ListenersFollowTheThresholdAndGetACopy)
{
    Engine e;
    const unsigned short id = e.take();
    QDControlRecorder recorder;
    e.controls.addControlValueListener(id, QDControlRecorder::callback, &recorder);
    e.controls.addControlValueListener(id, QDControlRecorder::callback, &recorder);

    // The first poll notifies whatever the distance; later ones past 0.01 from the last notified value.
    const double writes[] = {0.0005, 0.5, 0.505, 0.509, 0.52, 0.515, 0.3};
    // Traced: 0.0005 is the first poll; 0.5 is far from 0.0; 0.505 and 0.509 lie 0.005 and 0.009
    // from the notified 0.5; 0.52 lies 0.02 from it and becomes the new reference; 0.515 is 0.005
    // from that; 0.3 is 0.22 away.
    const bool notifies[] = {true, true, false, false, true, false, true};
    std::vector<double> expected;
    for (size_t i = 0; i < std::size(writes); ++i) {
        e.controls.setControlValue(id, writes[i]);
        e.rig.pumpAudio();
        EXPECT_NEAR(e.controls.getControlValue(id), writes[i], 1e-9);
        if (notifies[i])
            expected.push_back(writes[i]);
    }
    const std::vector<QDControlRecorder::Call> calls = recorder.calls();
    ASSERT_EQ(calls.size(), expected.size()) << "registered twice, called once per notification";
    for (size_t i = 0; i < calls.size(); ++i)
        EXPECT_NEAR(calls[i].value, expected[i], 1e-9) << i;

    // A listener that writes through the address it is given changes only its copy.
    static double* given = nullptr;
    // Captures nothing, because the callback has to be a plain function pointer; the address goes
    // into a static so that the last check can show the call took place.
    auto scribbler = [](void*, unsigned short, uint64_t address, uint64_t) {
        given = reinterpret_cast<double*>(address);
        *given = 99.0;
    };
    e.controls.addControlValueListener(id, scribbler, nullptr);
    e.controls.setControlValue(id, -0.5);
    e.rig.pumpAudio();
    EXPECT_NEAR(e.controls.getControlValue(id), -0.5, 1e-9);
    EXPECT_NEAR(recorder.calls().back().value, -0.5, 1e-9) << "the later listener got a copy of its own";
    EXPECT_NE(given, nullptr);

    EXPECT_EQ(e.controls.removeControlValueListener(id, scribbler, nullptr), QD_OK);
    EXPECT_EQ(e.controls.removeControlValueListener(id, scribbler, nullptr), QD_NOT_FOUND);

    // With notifications off the poll calls no listener but still moves the notified value to 0.9,
    // so later distances are measured from there.
    e.controls.setNotificationsEnabled(false);
    const int32_t before = recorder.callCount();
    e.controls.setControlValue(id, 0.9);
    e.rig.pumpAudio();
    EXPECT_EQ(recorder.callCount(), before);
    EXPECT_NEAR(e.controls.acquireControlValue(id)->getNotifiedValue(), 0.9, 1e-9);
}

// The id has two references, one from take() and one from the acquire that gives record. The first
// release lowers the count and leaves the entry as it is; the second clears it. The record pointer
// is still read afterwards, as the entry stays part of the table.
TEST(QDControlManager, LastReleaseDropsListenersAndName)
{
    Engine e;
    const unsigned short id = e.take();
    QDControlValue* record = e.controls.acquireControlValue(id);
    record->setName(QDString("Volume"));
    QDControlRecorder recorder;
    e.controls.addControlValueListener(id, QDControlRecorder::callback, &recorder);
    e.controls.setControlValue(id, 0.8);
    e.rig.pumpAudio();
    e.controls.releaseControlValue(id);
    EXPECT_EQ(record->getListenerCount(), 1) << "one holder is left";
    e.controls.releaseControlValue(id);
    EXPECT_EQ(record->getListenerCount(), 0);
    EXPECT_EQ(record->getName().length(), 0);
    EXPECT_EQ(e.controls.getPendingCount(), 1);
    EXPECT_TRUE(e.controls.pollValues()) << "the release is counted like a write, so the poll balances it";
    // The released entry was set to 0.5, which the encoding reads back as this number. No listener
    // is left to call, so the recorder stays at its one call, for 0.8.
    EXPECT_EQ(record->getCurrentValue(), 0.49999999976716936);
    EXPECT_EQ(recorder.callCount(), 1);
}

TEST(QDControlManager, PollAndLoadEvents)
{
    Engine e;
    const unsigned short id = e.take();
    e.controls.setControlValue(id, 0.4);
    ASSERT_TRUE(e.rig.post(4, QDControlManager::kPollMessage, e.controls.getUniqueId()));
    EXPECT_EQ(e.rig.hub().processEvents(4, false), 6);
    EXPECT_NEAR(e.controls.getControlValue(id), 0.4, 1e-9);

    QDEvent* event = e.rig.hub().obtainEvent();
    event->setType(QDControlManager::kLoadEvent);
    EXPECT_EQ(e.controls.handleEvent(event), QD_OK) << "no payload";
    // A QDControlValue is a QDObject, so it can be set as payload, but it is not a QDRiffPacker;
    // the handler has to check the type before using it.
    event->setData(QDSmartPtr<QDObject>(new QDControlValue()));
    EXPECT_EQ(e.controls.handleEvent(event), QD_MALFORMED) << "a payload that is not a chunk tree";
    event->setData(QDSmartPtr<QDObject>(new QDRiffPacker(id4("pmgr"))));
    EXPECT_EQ(e.controls.handleEvent(event), QD_OK) << "a failed read is not reported through the event";
    e.rig.hub().releaseEvent(event);
    EXPECT_EQ(e.controls.handleEvent(nullptr), QD_OK);
}

TEST(QDControlManager, StoredTableRoundTrips)
{
    Engine e;
    unsigned short ids[6];
    for (unsigned short& id : ids)
        id = e.take();
    e.controls.releaseControlValue(ids[1]); // ids 1, 3, 4, 5, 6 held: stored indices have a gap
    const double values[6] = {0.25, 0.0, -0.75, 1.0, -1.0, 0.123456789};
    for (int32_t i = 0; i < 6; ++i)
        if (i != 1)
            e.controls.setControlValue(ids[i], values[i]);
    e.rig.pumpAudio();

    const QDSmartPtr<QDRiffPacker> tree = e.controls.writeRiff();
    ASSERT_EQ(tree->countChildren(id4("cval")), 5);
    int32_t secondIndex = -1;
    // The index is copied out instead of read through a cast pointer, since chunk data need not be
    // aligned for int32_t. The second stored entry is id 3, so its index is 3 - 1 = 2; id 2 was
    // released and has no entry.
    std::memcpy(&secondIndex, tree->findChild(id4("cval"), 1)->findChild(id4("cvid"))->getConstData(), 4);
    EXPECT_EQ(secondIndex, 2);
    const std::vector<uint8_t> first = pack(tree);

    Engine other;
    const QDSmartPtr<QDRiffPacker> parsed(new QDRiffPacker(first.data(), first.size(), false));
    ASSERT_EQ(other.controls.readRiff(parsed), QD_OK);
    for (int32_t i = 0; i < 369; ++i)
        EXPECT_EQ(other.controls.getReferenceCount(i + 1), 0) << "a load frees every id";
    EXPECT_EQ(other.controls.getThreadMessageCount(), 1);
    other.rig.pumpAudio();
    // Free ids are not written, so the five ids have to be taken again here before the second
    // stored form can match the first.
    for (int32_t i = 0; i < 6; ++i)
        if (i != 1)
            other.controls.acquireControlValue(ids[i]);
    EXPECT_EQ(pack(other.controls.writeRiff()), first) << "write -> read -> write is byte-identical";
    EXPECT_EQ(other.controls.acquireControlValue(2)->getChangeCount(), 0);
}

TEST(QDControlManager, ValuesSetOrLoadedBeforeAnyPollAreStoredAsSet)
{
    // An engine that never renders (no output device) never polls: what it stores is what was set or
    // loaded, not the values before it.
    Engine e;
    const unsigned short volume = e.take();
    // No pump follows before the table is stored, so writeRiff() has to take the pending value and
    // not the current one, which is still 0.0.
    e.controls.setControlValue(volume, 0.6);
    ASSERT_EQ(e.controls.getControlValue(volume), 0.0) << "no poll has run";
    const std::vector<uint8_t> stored = pack(e.controls.writeRiff());

    Engine loaded;
    const QDSmartPtr<QDRiffPacker> parsed(new QDRiffPacker(stored.data(), stored.size(), false));
    ASSERT_EQ(loaded.controls.readRiff(parsed), QD_OK);
    loaded.controls.acquireControlValue(volume);
    EXPECT_EQ(pack(loaded.controls.writeRiff()), stored) << "loaded and stored again without a poll";
    loaded.rig.pumpAudio();
    EXPECT_NEAR(loaded.controls.getControlValue(volume), 0.6, 1e-9);
}

// Versions compare from the left: 1.3.9 is older than 1.4.0 despite the 9, while 1.4.1 is newer
// and refused. The fourth number, 7 here, plays no part. A missing version gets the same answer as
// one that is too new.
TEST(QDControlManager, VersionsAndKinds)
{
    struct Case {
        int32_t a, b, c;
        QDResult answer;
    };
    const Case cases[] = {
        {1, 4, 0, QD_OK}, {1, 3, 9, QD_OK}, {1, 4, 1, QD_BAD_VERSION}, {2, 0, 0, QD_BAD_VERSION}, {0, 0, 0, QD_OK},
    };
    for (const Case& c : cases) {
        Engine e;
        QDSmartPtr<QDRiffPacker> tree = chunk("cmgr");
        tree->addChild(versionChunk(c.a, c.b, c.c, 7));
        tree->addChild(valueChunk(0, 0.5));
        EXPECT_EQ(e.controls.readRiff(tree), c.answer) << c.a << "." << c.b << "." << c.c;
    }
    Engine e;
    QDSmartPtr<QDRiffPacker> wrongKind = chunk("pmgr");
    wrongKind->addChild(versionChunk(1, 4, 0, 1));
    EXPECT_EQ(e.controls.readRiff(wrongKind), 16);
    EXPECT_EQ(e.controls.readRiff(chunk("cmgr")), QD_BAD_VERSION) << "no version";
}

TEST(QDControlManager, OutOfTableIndexAndOldTableSize)
{
    Engine e;
    QDSmartPtr<QDRiffPacker> tree = chunk("cmgr");
    tree->addChild(versionChunk(1, 4, 0, 1));
    // Entry 1 asks for index 400, outside the 369 entries, and falls back to its position among
    // the entries, 1, which is id 2. The others carry i / 1000, so the last one, index 352, gives
    // id 353 the value 0.352.
    for (int32_t i = 0; i < 353; ++i)
        tree->addChild(valueChunk(i == 1 ? 400 : i, i == 1 ? -0.5 : i / 1000.0));
    ASSERT_EQ(e.controls.readRiff(tree), QD_OK);
    e.rig.pumpAudio();
    const QDControlValue* second = e.controls.acquireControlValue(2);
    EXPECT_NEAR(second->getCurrentValue(), -0.5, 1e-9) << "an index beyond the table takes its position";
    EXPECT_NEAR(e.controls.acquireControlValue(353)->getCurrentValue(), 0.352, 1e-9);
    EXPECT_EQ(e.controls.acquireControlValue(354)->getChangeCount(), 0) << "a 353-entry table loads into 369";
}

// A damaged entry costs only itself: the entries around it load, and an entry whose value does not
// read leaves that value alone and is reported as not loaded. A tree that cannot be read changes
// nothing.
TEST(QDControlManager, DamagedRecordTable)
{
    // Entries for ids 1 (0.5), 2 (the one given) and 3 (0.75).
    auto withEntry = [](QDSmartPtr<QDRiffPacker> entry) {
        // The given entry stands between two good ones, so a reader that gave up at the damage
        // would miss id 3.
        QDSmartPtr<QDRiffPacker> tree = chunk("cmgr");
        tree->addChild(versionChunk(1, 4, 0, 1));
        tree->addChild(valueChunk(0, 0.5));
        tree->addChild(entry);
        tree->addChild(valueChunk(2, 0.75));
        return tree;
    };
    QDSmartPtr<QDRiffPacker> shortVersion = chunk("cmgr");
    const int32_t v[2] = {1, 4};
    shortVersion->addChild(chunk("ver ", v, 8));
    shortVersion->addChild(valueChunk(0, 0.5));
    struct Case {
        const char* what;
        QDSmartPtr<QDRiffPacker> tree;
        QDResult expected;
        bool secondLoaded; // id 2 took 0.125; otherwise it keeps -0.25
    };
    const Case cases[] = {
        {"undamaged", withEntry(valueChunk(1, 0.125)), QD_OK, true},
        {"no index: the entry stands at its position", withEntry(valueChunk(1, 0.125, -1, 8)), QD_OK, true},
        {"an index of 3 bytes: at its position", withEntry(valueChunk(1, 0.125, 3, 8)), QD_OK, true},
        {"no value: skipped", withEntry(valueChunk(1, 0.125, 4, -1)), QD_OK, false},
        {"a value of 7 bytes: skipped", withEntry(valueChunk(1, 0.125, 4, 7)), QD_OK, false},
        {"a version of 8 bytes", shortVersion, QD_MALFORMED, false},
        {"bytes that are not a tree", QDSmartPtr<QDRiffPacker>(new QDRiffPacker("junk", 4, false)), QD_MALFORMED,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Engine e;
        const unsigned short first = e.take();
        const unsigned short second = e.take();
        ASSERT_EQ(second, 2);
        // -0.25 matches none of the stored values, so afterwards it tells a skipped entry from a
        // loaded one.
        e.controls.setControlValue(second, -0.25);
        e.rig.pumpAudio();
        const std::vector<uint8_t> before = pack(e.controls.writeRiff());
        EXPECT_EQ(e.controls.readRiff(c.tree), c.expected);
        e.rig.pumpAudio();
        if (c.expected != QD_OK) {
            EXPECT_EQ(e.controls.getReferenceCount(first), 1);
            EXPECT_EQ(pack(e.controls.writeRiff()), before) << "nothing changed";
            continue;
        }
        EXPECT_EQ(e.controls.getReferenceCount(first), 0) << "every id is free after a load";
        const double expected[] = {0.5, c.secondLoaded ? 0.125 : -0.25, 0.75};
        for (unsigned short id = 1; id <= 3; ++id) {
            // Ids 1 and 3 must count as loaded in each case that gets here; id 2 only where its
            // value could be read.
            EXPECT_EQ(e.controls.wasLoaded(id), id != 2 || c.secondLoaded) << "id " << id;
            EXPECT_NEAR(e.controls.acquireControlValue(id)->getCurrentValue(), expected[id - 1], 1e-9) << "id " << id;
        }
    }
    Engine e;
    EXPECT_EQ(e.controls.readRiff(QDSmartPtr<QDRiffPacker>()), QD_BAD_ARGUMENT);
}

TEST(QDControlManagerThreaded, WritersPollAndListenersTogether)
{
    Engine e;
    constexpr int32_t kIds = 8;
    unsigned short ids[kIds];
    for (unsigned short& id : ids)
        id = e.take();
    QDAudioThreadDriver audio(e.rig);
    audio.start();

    std::atomic<bool> stop{false};
    // Listener registration and removal on ids 1..kIds while everything runs.
    QDControlRecorder churn;
    // Uses a recorder of its own, so its removals do not take away the steady listeners registered
    // on the same ids.
    std::thread registrar([&] {
        int32_t n = 0;
        while (!stop.load()) {
            const unsigned short id = ids[n++ % kIds];
            e.controls.addControlValueListener(id, QDControlRecorder::callback, &churn);
            e.controls.removeControlValueListener(id, QDControlRecorder::callback, &churn);
        }
    });
    QDControlRecorder steady;
    for (unsigned short id : ids)
        ASSERT_EQ(e.controls.addControlValueListener(id, QDControlRecorder::callback, &steady), QD_OK);

    // Writers run for two seconds, the poll and the registrar alongside.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    std::vector<std::thread> writers;
    for (int32_t t = 0; t < 3; ++t)
        writers.emplace_back([&, t] {
            for (int32_t i = 0; std::chrono::steady_clock::now() < until; ++i) {
                // The remainder runs from 0 to 100, so values lie between -0.5 and 0.5. For i = 1
                // and t = 2: 7 + 26 = 33, giving -0.17.
                const double value = ((i * 7 + t * 13) % 101) / 100.0 - 0.5;
                e.controls.setControlValue(ids[(i + t) % kIds], value);
                e.controls.getControlValue(ids[i % kIds]);
            }
        });
    // The writers must be done before the final values go in, or a late write could replace one of
    // them.
    for (std::thread& w : writers)
        w.join();
    // Final values beyond everything written before (-0.5 to 0.5), so each one notifies.
    auto finalValue = [](int32_t k) { return 0.6 + 0.04 * k; };
    // Runs from 0.6 for k = 0 to 0.88 for k = 7, at least 0.1 away from earlier values and so past
    // the 0.01 threshold.
    for (int32_t k = 0; k < kIds; ++k)
        e.controls.setControlValue(ids[k], finalValue(k));
    // A pass may be under way while the last value is written, so two further passes are waited
    // for in addition to an empty pending count.
    const int64_t passesAfter = audio.getPassCount() + 2;
    while (audio.getPassCount() < passesAfter || e.controls.getPendingCount() != 0)
        std::this_thread::yield();
    stop.store(true);
    registrar.join();
    audio.stop();

    for (int32_t k = 0; k < kIds; ++k) {
        // The store keeps 31 bits, so the expected number goes through the same encoding; this
        // allows an exact comparison for the reader and for the last value the listener saw.
        const double expected = QDControlValue::decode(QDControlValue::encode(finalValue(k)));
        EXPECT_EQ(e.controls.getControlValue(ids[k]), expected) << k;
        double seen = 0.0;
        ASSERT_TRUE(steady.lastValue(ids[k], seen)) << k;
        EXPECT_EQ(seen, expected) << k;
    }
}

} // namespace
