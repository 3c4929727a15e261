// Host-parameter manager: parameters writing their mapped control values, mapping lists, pruning of
// released ids, the "pmgr" stored form (round trip, versions, damaged trees), and the host writing
// while the interface remaps.
#include "QDControlManager.h"
#include "QDEngineTestRig.h"
#include "QDParameterManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <thread>
#include <vector>

using namespace quendra;
using namespace quendra::test;

namespace {

// Taking an array of five characters forces a tag of exactly four letters plus the terminator; any
// other length doesn't compile.
constexpr uint32_t id4(const char (&text)[5]) { return QDRiffPacker::fourCC(text); }

struct Engine {
    // Declaration order matters: the controls need the hub and attributes of the rig, and the
    // parameters need the controls. Destruction runs the other way round.
    QDEngineTestHub rig;
    QDControlManager controls{&rig.hub(), &rig.attributes()};
    QDParameterManager parameters{&rig.hub(), &controls};

    Engine()
    {
        rig.hub().addHandler(&controls);
        rig.hub().addHandler(&parameters);
        // The table gets its size before ids are taken from it. Twelve ids are then held, so tests
        // can map ids up to 12 and use others, such as 400, as ids nobody holds.
        controls.setSize(QDControlManager::getTableSizeFor(rig.attributes()));
        for (int32_t i = 0; i < 12; ++i)
            controls.acquireControlValue(controls.findFreeControlValueId());
    }
    ~Engine()
    {
        // The handlers are members of this struct and the hub was given their addresses, so they
        // are taken out before they are destroyed, last added first.
        rig.hub().removeHandler(parameters.getUniqueId());
        rig.hub().removeHandler(controls.getUniqueId());
    }
};

std::vector<uint8_t> pack(const QDSmartPtr<QDRiffPacker>& tree)
{
    // pack gets no buffer length, so the buffer must have the full packed size beforehand.
    std::vector<uint8_t> bytes(tree->getPackedSize());
    EXPECT_TRUE(tree->pack(bytes.data(), false));
    return bytes;
}

// Without data this makes an empty chunk, used as a container for children.
QDSmartPtr<QDRiffPacker> chunk(const char (&id)[5], const void* data = nullptr, int32_t length = 0)
{
    return QDSmartPtr<QDRiffPacker>(new QDRiffPacker(id4(id), data, length));
}

std::vector<int32_t> mappedParameters(QDParameterManager& parameters, unsigned short id)
{
    // Asks all 32 parameters in turn, so the result is ascending whatever order the mappings were
    // added in.
    std::vector<int32_t> found;
    for (int32_t i = 0; i < 32; ++i)
        if (parameters.isMappedTo(id, i))
            found.push_back(i);
    return found;
}

TEST(QDParameterManager, Names)
{
    EXPECT_STREQ(QDParameterManager::getParameterName(0).getText(), "VM_PARAM 0");
    EXPECT_STREQ(QDParameterManager::getParameterName(31).getText(), "VM_PARAM 31");
}

TEST(QDParameterManager, SettingWritesEveryMappedControl)
{
    Engine e;
    e.parameters.setParameterMapping(2, 7);
    e.parameters.addParameterMapping(2, 9);
    EXPECT_EQ(e.parameters.setParameter(2, 0.25), QD_OK);
    // Setting a parameter only queues the writes, one per mapped id. The control values change
    // when the audio pass runs.
    EXPECT_EQ(e.controls.getPendingCount(), 2);
    e.rig.pumpAudio();
    // The control value is compared with a tolerance, while the parameter itself must return
    // exactly what was set.
    EXPECT_NEAR(e.controls.getControlValue(7), 0.25, 1e-9);
    EXPECT_NEAR(e.controls.getControlValue(9), 0.25, 1e-9);
    double value = 0.0;
    EXPECT_EQ(e.parameters.getParameter(2, value), QD_OK);
    EXPECT_EQ(value, 0.25);

    EXPECT_EQ(e.parameters.setParameter(2, 0.25), QD_OK);
    EXPECT_EQ(e.controls.getPendingCount(), 0) << "an unchanged value writes nothing";
    EXPECT_EQ(e.controls.getThreadMessageCount(), 0) << "and posts nothing";

    // Removing a mapping doesn't reset the control: id 7 keeps its last 0.25 while id 9 follows to
    // -0.5.
    e.parameters.removeControlValueId(7);
    EXPECT_EQ(e.parameters.getMappingCount(2), 1);
    e.parameters.setParameter(2, -0.5);
    e.rig.pumpAudio();
    EXPECT_NEAR(e.controls.getControlValue(7), 0.25, 1e-9);
    EXPECT_NEAR(e.controls.getControlValue(9), -0.5, 1e-9);

    // The unchanged-value check compares for equality, and NaN is unequal even to itself, so both
    // calls write. The count of 2 doesn't include the two earlier writes to id 9, which the audio
    // passes had already taken.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    e.parameters.setParameter(2, nan);
    e.parameters.setParameter(2, nan);
    EXPECT_EQ(e.controls.acquireControlValue(9)->getChangeCount(), 2) << "a NaN never equals the stored value";

    e.parameters.setParameterMapping(2, 5);
    EXPECT_EQ(e.parameters.getMappingCount(2), 1) << "set replaces the whole list";
    // Valid parameter indices run from 0 to 31. Both ends are refused, by a status when setting
    // and by false when mapping.
    EXPECT_EQ(e.parameters.setParameter(32, 0.1), QD_OUT_OF_RANGE);
    EXPECT_EQ(e.parameters.setParameter(-1, 0.1), QD_OUT_OF_RANGE);
    EXPECT_FALSE(e.parameters.addParameterMapping(32, 5));

    e.parameters.setActive(true);
    e.parameters.getParameter(2, value);
    EXPECT_EQ(value, 0.0) << "activation clears the values";
    EXPECT_EQ(e.parameters.getMappingCount(2), 1) << "and keeps the mappings";
}

TEST(QDParameterManager, DuplicatesAndLookups)
{
    Engine e;
    e.parameters.addParameterMapping(0, 5);
    e.parameters.addParameterMapping(0, 5);
    e.parameters.setParameter(0, 0.25);
    // One call to setParameter gives two writes, because the list keeps both entries for id 5.
    EXPECT_EQ(e.controls.acquireControlValue(5)->getChangeCount(), 2) << "a duplicate id is written twice";
    e.parameters.removeControlValueId(5);
    EXPECT_EQ(e.parameters.getMappingCount(0), 0) << "every occurrence goes";

    // Id 3 goes to parameter 31 first and then to parameter 4. The lookup still answers 4, because
    // it picks the lowest parameter index and not the oldest mapping.
    e.parameters.addParameterMapping(31, 3);
    e.parameters.addParameterMapping(4, 3);
    e.parameters.addParameterMapping(31, 8);
    int32_t index = 0;
    EXPECT_TRUE(e.parameters.findParameterOf(3, index));
    EXPECT_EQ(index, 4);
    EXPECT_TRUE(e.parameters.findParameterOf(8, index));
    EXPECT_EQ(index, 31);
    EXPECT_FALSE(e.parameters.findParameterOf(11, index));
    // A failed lookup overwrites the index with -1, so the 31 from the previous call doesn't
    // survive.
    EXPECT_EQ(index, -1);
    EXPECT_EQ(mappedParameters(e.parameters, 3), (std::vector<int32_t>{4, 31}));
    e.parameters.clearMappings();
    EXPECT_TRUE(mappedParameters(e.parameters, 3).empty());
}

TEST(QDParameterManager, PruneDropsIdsNoLongerHeld)
{
    Engine e;
    e.parameters.addParameterMapping(1, 4);
    e.parameters.addParameterMapping(1, 5);
    // Adding a mapping doesn't check that the id is held, so 0 here and 400 below are accepted.
    // Pruning is what removes them, along with the released id 5.
    e.parameters.addParameterMapping(1, 0);
    e.parameters.addParameterMapping(6, 5);
    e.parameters.addParameterMapping(6, 400);
    e.controls.releaseControlValue(5); // a removed renderer's control
    // Posting only queues the event; the pruning happens in pumpEvents. Of the five mappings, only
    // id 4 on parameter 1 is left.
    ASSERT_TRUE(e.rig.post(5, QDParameterManager::kPruneEvent, e.parameters.getUniqueId()));
    e.rig.pumpEvents();
    EXPECT_EQ(mappedParameters(e.parameters, 4), (std::vector<int32_t>{1}));
    EXPECT_TRUE(mappedParameters(e.parameters, 5).empty());
    EXPECT_TRUE(mappedParameters(e.parameters, 0).empty());
    EXPECT_TRUE(mappedParameters(e.parameters, 400).empty());
}

TEST(QDParameterManager, StoredFormRoundTrips)
{
    Engine e;
    // Values run from -0.3 to 0.475 in steps of 0.025. Most have no exact binary form, so storing
    // them with less precision would show up on reading.
    for (int32_t i = 0; i < 32; ++i)
        e.parameters.setParameter(i, i / 40.0 - 0.3);
    // The list 7, 3, 7 is unsorted and has a repeat. Both must survive, or the second write would
    // differ from the first.
    e.parameters.addParameterMapping(0, 7);
    e.parameters.addParameterMapping(0, 3);
    e.parameters.addParameterMapping(0, 7);
    e.parameters.addParameterMapping(17, 65535);
    const QDSmartPtr<QDRiffPacker> tree = e.parameters.writeRiff();
    const QDSmartPtr<QDRiffPacker> map = tree->findChild(id4("cmap"));
    ASSERT_FALSE(map.isEmpty());
    ASSERT_EQ(map->countChildren(id4("parm")), 32);
    const QDSmartPtr<QDRiffPacker> entry = map->findChild(id4("parm"), 17)->findChild(id4("pmap"));
    ASSERT_EQ(entry->getDataLength(), 8);
    // An id fills the low two bytes of an 8-byte little-endian entry and the rest is zero. Id
    // 65535, the largest that fits, therefore starts with ff ff.
    const uint8_t expected[8] = {0xff, 0xff, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(entry->getConstData(), expected, 8), 0);
    const std::vector<uint8_t> first = pack(tree);

    Engine other;
    other.parameters.addParameterMapping(9, 1); // replaced by the load
    const QDSmartPtr<QDRiffPacker> parsed(new QDRiffPacker(first.data(), first.size(), false));
    ASSERT_TRUE(other.rig.post(5, QDParameterManager::kLoadEvent, other.parameters.getUniqueId(), parsed));
    other.rig.pumpEvents();
    EXPECT_EQ(pack(other.parameters.writeRiff()), first) << "write -> read -> write is byte-identical";
    // Parameter 0 is mapped and loaded with a nonzero value, so a load that also drove the
    // controls would leave writes pending here.
    EXPECT_EQ(other.controls.getPendingCount(), 0) << "loaded values are stored only";
    double value = 0.0;
    other.parameters.getParameter(31, value);
    EXPECT_EQ(value, 31 / 40.0 - 0.3);
}

TEST(QDParameterManager, VersionsAndKinds)
{
    struct Case {
        bool withVersion;
        int32_t a, b, c;
        bool loads;
    };
    // Versions up to 1.4.0 load. A newer one, even by the last digit, and a tree without a version
    // do not, yet readRiff answers QD_OK for all five.
    const Case cases[] = {
        {true, 1, 4, 0, true},  {true, 1, 3, 9, true},   {true, 1, 5, 0, false},
        {true, 1, 4, 1, false}, {false, 0, 0, 0, false},
    };
    for (const Case& c : cases) {
        Engine source;
        source.parameters.setParameter(3, 0.5);
        source.parameters.addParameterMapping(3, 7);
        QDSmartPtr<QDRiffPacker> tree = chunk("pmgr");
        if (c.withVersion) {
            const int32_t v[4] = {c.a, c.b, c.c, 0};
            tree->addChild(chunk("ver ", v, 16));
        }
        // The records come from the real writer, so only the version decides whether they load.
        tree->addChild(source.parameters.writeRiff()->findChild(id4("cmap")));

        Engine e;
        // A mapping that no stored tree contains. It must vanish even if the version is refused,
        // as the old mappings are cleared in each of these cases.
        e.parameters.addParameterMapping(3, 2);
        EXPECT_EQ(e.parameters.readRiff(tree), QD_OK);
        double value = 0.0;
        e.parameters.getParameter(3, value);
        EXPECT_EQ(value, c.loads ? 0.5 : 0.0) << c.a << "." << c.b << "." << c.c;
        EXPECT_EQ(mappedParameters(e.parameters, 7), c.loads ? std::vector<int32_t>{3} : std::vector<int32_t>{});
        EXPECT_TRUE(mappedParameters(e.parameters, 2).empty()) << "the old mappings go in every case";
    }
    Engine e;
    e.parameters.addParameterMapping(3, 2);
    // A tree with another root id is turned away before anything is cleared, so the mapping stays.
    EXPECT_EQ(e.parameters.readRiff(chunk("cmgr")), 16);
    EXPECT_EQ(e.parameters.getMappingCount(3), 1);

    QDEvent* event = e.rig.hub().obtainEvent();
    event->setType(QDParameterManager::kLoadEvent);
    event->setData(QDSmartPtr<QDObject>(new QDControlValue()));
    EXPECT_EQ(e.parameters.handleEvent(event), QD_FAILED) << "a payload that is not a chunk tree";
    event->setData(QDSmartPtr<QDObject>(chunk("cmgr")));
    // The status of readRiff is not passed on: the same wrong root gave 16 above, but the event
    // counts as handled.
    EXPECT_EQ(e.parameters.handleEvent(event), QD_OK);
    e.rig.hub().releaseEvent(event);
}

// A damaged record costs only itself: the old mappings go, every value and mapping that reads is kept.
TEST(QDParameterManager, DamagedRecordTable)
{
    const double half = 0.5;
    const double threeQuarters = 0.75;
    const uint16_t id = 3;
    const uint16_t otherId = 4;
    // Parameter 0 empty, parameter 1 as given, parameter 2 whole (0.75 mapped to id 4).
    auto withParameter = [&](int32_t valueBytes, int32_t idBytes, int32_t versionBytes = 16) {
        // The arguments say how many bytes of each record are stored, so one builder makes both
        // the whole tree and the shortened ones.
        QDSmartPtr<QDRiffPacker> tree = chunk("pmgr");
        const int32_t v[4] = {1, 4, 0, 1};
        tree->addChild(chunk("ver ", v, versionBytes));
        QDSmartPtr<QDRiffPacker> map = chunk("cmap");
        map->addChild(chunk("parm"));
        QDSmartPtr<QDRiffPacker> p = chunk("parm");
        p->addChild(chunk("pval", &half, valueBytes));
        p->addChild(chunk("pmap", &id, idBytes));
        map->addChild(p);
        // An intact record after the damaged one shows whether reading carries on past the damage.
        QDSmartPtr<QDRiffPacker> whole = chunk("parm");
        whole->addChild(chunk("pval", &threeQuarters, 8));
        whole->addChild(chunk("pmap", &otherId, 2));
        map->addChild(whole);
        tree->addChild(map);
        return tree;
    };
    struct Case {
        const char* what;
        QDSmartPtr<QDRiffPacker> tree;
        QDResult expected;
        double value1; // parameter 1 afterwards (-0.25 before)
        bool mapped1;  // id 3 on parameter 1
        bool read2;    // parameter 2 read whole
        bool oldMappingStays;
    };
    // A short value or mapping loses only that record. A short version stops all reading, but the
    // old mappings are already gone. In the last row four bytes can't form a chunk, so the load
    // fails and changes nothing.
    const Case cases[] = {
        {"undamaged", withParameter(8, 2), QD_OK, 0.5, true, true, false},
        {"a value of 7 bytes keeps the old value", withParameter(7, 2), QD_OK, -0.25, true, true, false},
        {"a value of no bytes keeps the old value", withParameter(0, 2), QD_OK, -0.25, true, true, false},
        {"a mapping of 1 byte is skipped", withParameter(8, 1), QD_OK, 0.5, false, true, false},
        {"a version of 8 bytes: nothing is read", withParameter(8, 2, 8), QD_OK, -0.25, false, false, false},
        {"bytes that are not a tree change nothing", QDSmartPtr<QDRiffPacker>(new QDRiffPacker("pmgr", 4, false)),
         QD_MALFORMED, -0.25, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Engine e;
        // The old value -0.25 and the old mapping to id 6 occur in none of the trees, so it is
        // clear afterwards what was kept and what was loaded.
        e.parameters.setParameter(1, -0.25);
        e.parameters.addParameterMapping(1, 6);
        EXPECT_EQ(e.parameters.readRiff(c.tree), c.expected);
        double value = 0.0;
        e.parameters.getParameter(1, value);
        EXPECT_EQ(value, c.value1);
        EXPECT_EQ(e.parameters.isMappedTo(id, 1), c.mapped1);
        e.parameters.getParameter(2, value);
        EXPECT_EQ(value, c.read2 ? 0.75 : 0.0);
        EXPECT_EQ(e.parameters.isMappedTo(otherId, 2), c.read2);
        EXPECT_EQ(e.parameters.isMappedTo(6, 1), c.oldMappingStays);
    }
}

TEST(QDParameterManagerThreaded, HostWritesWhileTheInterfaceRemaps)
{
    Engine e;
    QDAudioThreadDriver audio(e.rig);
    audio.start();
    std::atomic<bool> stop{false};
    // Adds, removes and looks up mappings while the host thread walks the same lists. Each id is
    // removed once in 36 rounds and added three times in that span, so the lists stay short
    // however long this runs.
    std::thread interface([&] {
        for (int32_t n = 0; !stop.load(); ++n) {
            e.parameters.addParameterMapping(n % 32, static_cast<unsigned short>(1 + n % 12));
            if (n % 3 == 0)
                e.parameters.removeControlValueId(static_cast<unsigned short>(1 + (n / 3) % 12));
            int32_t index = 0;
            e.parameters.findParameterOf(4, index);
        }
    });
    // Parameter k is visited every 32 steps, and 32 is not a multiple of 97, so its value differs
    // from the one before. The unchanged-value check therefore doesn't swallow repeated visits.
    std::thread host([&] {
        for (int32_t i = 0; i < 20000; ++i)
            e.parameters.setParameter(i % 32, (i % 97) / 100.0);
    });
    // The host thread ends by itself, but the interface thread runs until the flag is set. Joining
    // it before setting stop would wait forever.
    host.join();
    stop.store(true);
    interface.join();
    // Replaces whatever list the interface thread left on parameter 0, so the final write goes to
    // id 1.
    e.parameters.setParameterMapping(0, 1);
    // The host thread wrote values from 0.0 to 0.96, so -0.75 can't be a leftover and isn't
    // skipped as unchanged.
    e.parameters.setParameter(0, -0.75);
    // Waits for two more audio passes and an empty queue before stopping, as the control changes
    // only once the audio side has taken the write.
    const int64_t after = audio.getPassCount() + 2;
    while (audio.getPassCount() < after || e.controls.getPendingCount() != 0)
        std::this_thread::yield();
    audio.stop();
    EXPECT_NEAR(e.controls.getControlValue(1), -0.75, 1e-9);
}

} // namespace
