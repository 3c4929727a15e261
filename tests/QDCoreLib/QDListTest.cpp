// Recycling linked list, callback entries and the busy-count guard.
#include "QDBusyCountGuard.h"
#include "QDCallbackInfo.h"
#include "QDList.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

using namespace quendra;

namespace {

// Flattens the list through forEach, so one vector comparison checks both the items and their
// order.
std::vector<int> itemsOf(const QDList<int>& list)
{
    std::vector<int> items;
    list.forEach([&](int v) { items.push_back(v); });
    return items;
}

// Filled by append on a fresh list, so the result owns exactly one node per item: listOf({1, 2,
// 3}) reports three allocated nodes. The reuse tests below start from that number.
QDList<int> listOf(std::initializer_list<int> items)
{
    QDList<int> list;
    for (int v : items)
        list.append(v);
    return list;
}

} // namespace

TEST(QDList, AppendPrependInsertKeepOrder)
{
    QDList<int> list;
    EXPECT_TRUE(list.append(2));
    EXPECT_TRUE(list.prepend(1));
    EXPECT_TRUE(list.append(4));
    // The list is 1, 2, 4 here, so position 2 holds the 4 and the new item lands between 2 and 4.
    EXPECT_TRUE(list.insertAt(2, 3)); // before the item at 2
    EXPECT_TRUE(list.insertAt(0, 0)); // new head
    EXPECT_TRUE(list.insertAt(5, 5)); // at the count: appends
    EXPECT_EQ(itemsOf(list), (std::vector<int>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(list.count(), 6);
    EXPECT_EQ(list.getAt(3), 3);
    EXPECT_TRUE(list.setAt(3, 30));
    EXPECT_EQ(list.getAt(3), 30);
    // Position 6 equals the count. insertAt accepts the count as an append, while setAt needs an
    // item that already exists.
    EXPECT_FALSE(list.setAt(6, 1));
    EXPECT_FALSE(list.setAt(-1, 1));
}

TEST(QDList, RefusedPositionsChangeNothingAndTakeNoNode)
{
    QDList<int> list = listOf({1, 2});
    // Leaves {1} in the list and puts the node of the 2 aside for reuse.
    list.removeAt(1);
    ASSERT_EQ(list.getAllocatedNodes(), 2); // one free node now
    EXPECT_FALSE(list.insertAt(3, 9));      // count + 1
    EXPECT_FALSE(list.insertAt(-1, 9));
    // Had either refused insert taken the free node, this append would need a third one and the
    // next check would see 3 instead of 2.
    EXPECT_TRUE(list.append(7)); // reuses the free node
    EXPECT_EQ(list.getAllocatedNodes(), 2);

    list.removeAt(2); // at the count
    list.removeAt(-1);
    EXPECT_EQ(itemsOf(list), (std::vector<int>{1, 7}));
    EXPECT_EQ(list.count(), 2);

    QDList<int> empty;
    empty.removeAt(0);
    // The 42 is a sentinel: a failed take must leave the caller's variable as it was.
    int out = 42;
    EXPECT_FALSE(empty.takeFirst(out));
    EXPECT_FALSE(empty.takeLast(out));
    EXPECT_EQ(out, 42);
    EXPECT_EQ(empty.count(), 0);
    EXPECT_EQ(empty.getAt(0), 0); // out of range answers a default item rather than crashing
}

TEST(QDList, RemovedNodesAreReusedWithoutAllocating)
{
    QDList<int> list = listOf({1, 2, 3});
    // Clearing empties the list but keeps its three nodes, so the three appends that follow bring
    // the allocated total to no more than 3.
    list.clear();
    EXPECT_EQ(list.count(), 0);
    EXPECT_TRUE(list.begin() == list.end());
    for (int v : {4, 5, 6})
        list.append(v);
    EXPECT_EQ(list.getAllocatedNodes(), 3);

    int out = 0;
    EXPECT_TRUE(list.takeFirst(out));
    EXPECT_EQ(out, 4);
    EXPECT_TRUE(list.takeLast(out));
    EXPECT_EQ(out, 6);
    EXPECT_EQ(itemsOf(list), (std::vector<int>{5}));
    // Both takes freed a node, so one prepend and one append use up exactly those two.
    list.prepend(1);
    list.append(2);
    EXPECT_EQ(list.getAllocatedNodes(), 3);

    QDList<int> spare;
    // Preallocated nodes count as allocated but hold no items, so the 50 appends below find a node
    // ready for each.
    EXPECT_TRUE(spare.preallocate(50));
    EXPECT_EQ(spare.getAllocatedNodes(), 50);
    for (int i = 0; i < 50; ++i)
        spare.append(i);
    EXPECT_EQ(spare.getAllocatedNodes(), 50);
    EXPECT_EQ(spare.count(), 50);
}

TEST(QDList, CopiesAreIndependent)
{
    QDList<int> source = listOf({1, 2, 3, 4});
    // Copying is tried with a free node present; the append to the source further down shows that
    // its own bookkeeping still works after the copies are gone.
    source.removeAt(3); // the source has a free node
    {
        QDList<int> copy(source);
        copy.append(9);
        copy.removeAt(0);
        EXPECT_EQ(itemsOf(copy), (std::vector<int>{2, 3, 9}));
        QDList<int> assigned = listOf({7});
        assigned = source;
        assigned.setAt(0, 100);
        EXPECT_EQ(itemsOf(assigned), (std::vector<int>{100, 2, 3}));
    }
    EXPECT_EQ(itemsOf(source), (std::vector<int>{1, 2, 3}));
    source.append(5);
    EXPECT_EQ(itemsOf(source), (std::vector<int>{1, 2, 3, 5}));

    QDList<int>& alias = source;
    // A copy that emptied its target before reading the source would lose the items here, so both
    // ways of assigning must cope with the same object on either side.
    source = alias; // self-assignment keeps the list
    source.copyFrom(alias);
    EXPECT_EQ(itemsOf(source), (std::vector<int>{1, 2, 3, 5}));
}

TEST(QDList, IndexOfAndContains)
{
    QDList<int> list = listOf({5, 6, 5});
    EXPECT_EQ(list.indexOf(5), 0);
    EXPECT_EQ(list.indexOf(6), 1);
    EXPECT_EQ(list.indexOf(7), -1);
    EXPECT_TRUE(list.contains(6));
    EXPECT_FALSE(list.contains(7));
}

namespace {

using TapCallback = void (*)(void*, int64_t, uint64_t, uint64_t);
// Neither callback is called; the tests use just their addresses to tell entries apart.
void tapA(void*, int64_t, uint64_t, uint64_t) {}
void tapB(void*, int64_t, uint64_t, uint64_t) {}

// The way every owner registers a listener: only when the pair is not registered yet.
void registerListener(QDList<QDCallbackInfo<TapCallback>>& list, TapCallback callback, void* user, int32_t extra)
{
    QDCallbackInfo<TapCallback> entry;
    entry.callback = callback;
    entry.userData = user;
    entry.extraInt1 = extra;
    // Entries compare equal by callback and user pointer, so a second registration with another
    // extraInt1 is found here and dropped, and the stored values are not updated.
    if (list.indexOf(entry) == -1)
        list.append(entry);
}

} // namespace

TEST(QDList, CallbackEntriesAreIdentifiedByCallbackAndUserPointer)
{
    const QDCallbackInfo<TapCallback> blank;
    EXPECT_EQ(blank.callback, nullptr);
    EXPECT_EQ(blank.userData, nullptr);
    EXPECT_EQ(blank.extraInt1, -1);
    EXPECT_FALSE(blank.extraFlag);
    EXPECT_EQ(blank.extraInt2, 0);

    int userA = 0;
    int userB = 0;
    QDList<QDCallbackInfo<TapCallback>> listeners;
    registerListener(listeners, tapA, &userA, 1);
    registerListener(listeners, tapA, &userA, 2); // the same pair: still one entry
    registerListener(listeners, tapA, &userB, 3); // another user pointer: a second entry
    registerListener(listeners, tapB, &userA, 4);
    ASSERT_EQ(listeners.count(), 3);
    EXPECT_EQ(listeners.getAt(0).extraInt1, 1); // the first registration's values stay

    // The probe keeps the default extraInt1 of -1 while the stored entry has 3, and it is still
    // found.
    QDCallbackInfo<TapCallback> probe;
    probe.callback = tapA;
    probe.userData = &userB;
    const int32_t position = listeners.indexOf(probe);
    ASSERT_EQ(position, 1);
    listeners.removeAt(position);
    EXPECT_EQ(listeners.indexOf(probe), -1);
    EXPECT_EQ(listeners.count(), 2);
}

TEST(QDList, BusyCountGuardCountsItsScope)
{
    std::atomic<int32_t> busy{0};
    {
        QDBusyCountGuard outer(&busy);
        EXPECT_EQ(busy.load(), 1);
        {
            QDBusyCountGuard inner(&busy);
            EXPECT_EQ(busy.load(), 2);
        }
        EXPECT_EQ(busy.load(), 1);
    }
    EXPECT_EQ(busy.load(), 0);
    // A null counter is accepted, so the guard must test the pointer both when it is built and
    // when it is destroyed.
    QDBusyCountGuard none(nullptr); // ignored
}

// A writer appends (under its own lock, as owners do) while another thread walks the list without one:
// every walk sees a prefix of the appended sequence, each item fully written.
TEST(QDListThreaded, AppendDuringWalk)
{
    constexpr int kItems = 20000;
    QDList<int> list;
    std::atomic<bool> done{false};

    std::thread walker([&] {
        int walks = 0;
        // The second condition guarantees three walks even when the writer finishes before this
        // thread gets going.
        while (!done.load(std::memory_order_acquire) || walks < 3) {
            // Each appended value equals its index, so the running position is also the value a
            // correct walk must meet next.
            int expected = 0;
            bool inOrder = true;
            for (int v : list) {
                inOrder = inOrder && (v == expected);
                ++expected;
            }
            EXPECT_TRUE(inOrder);
            EXPECT_LE(expected, kItems);
            EXPECT_LE(list.count(), kItems);
            ++walks;
        }
    });

    for (int i = 0; i < kItems; ++i)
        ASSERT_TRUE(list.append(i));
    // The release store pairs with the walker's acquire load: once it sees true, all appends made
    // before are visible to it.
    done.store(true, std::memory_order_release);
    walker.join();
    EXPECT_EQ(list.count(), kItems);
}
