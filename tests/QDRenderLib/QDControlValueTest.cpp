// Control values: the 31-bit encoding, the poll (first poll, 0.01 threshold, notifications switch),
// listener registration, assignment, and writers racing the poll.
#include "QDControlValue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

using namespace quendra;

namespace {

struct Seen {
    std::vector<double> values;
};

// The value arrives as an address in integer form and is read during the call, not kept, because
// listeners are handed the address of a copy. The user pointer has to be a Seen that outlives the
// registration.
void record(void* user, unsigned short, uint64_t valueAddress, uint64_t unused)
{
    EXPECT_EQ(unused, 0u);
    static_cast<Seen*>(user)->values.push_back(*reinterpret_cast<const double*>(valueAddress));
}

TEST(QDControlValue, EncodingRoundTrip)
{
    struct Case {
        double written, read;
    };
    const Case cases[] = {
        {1.0, 1.0},
        {-1.0, -1.0},
        {0.0, 0.0},
        {0.5, 0.49999999976716936},
        {1.5, -1.0000000004656613},
        {std::numeric_limits<double>::quiet_NaN(), -1.0000000004656613},
        {-std::numeric_limits<double>::infinity(), -1.0000000004656613},
    };
    for (const Case& c : cases) {
        // A new object per case makes each poll a first poll with exactly one write behind it,
        // hence the count of 1.
        QDControlValue value;
        value.storeValue(c.written);
        EXPECT_EQ(value.pollChange(), 1);
        EXPECT_EQ(value.getCurrentValue(), c.read) << "written " << c.written;
    }
}

TEST(QDControlValue, PollNotifiesPastTheThreshold)
{
    QDControlValue value;
    Seen seen;
    value.addListener(record, &seen);
    value.setNotificationsEnabled(true);

    // Two writes before one poll: the count is 2 but the listener is called once, and only because
    // a first poll notifies at any distance; 0.0005 is under the 0.01 threshold.
    value.storeValue(0.0005);
    value.storeValue(0.0005);
    EXPECT_EQ(value.pollChange(), 2);
    EXPECT_EQ(value.getNotifiedValue(), 0.0) << "the first poll notifies without moving notifiedValue";
    value.storeValue(0.5);
    value.pollChange();
    value.storeValue(0.505);
    value.pollChange();
    EXPECT_NEAR(value.getCurrentValue(), 0.505, 1e-9);
    ASSERT_EQ(seen.values.size(), 2u);
    EXPECT_NEAR(seen.values[0], 0.0005, 1e-9);
    EXPECT_NEAR(seen.values[1], 0.5, 1e-9);
    EXPECT_EQ(value.pollChange(), 0) << "nothing written since";

    // The listener stays silent, yet the notified value moves to -0.5. The same -0.5 is written
    // again after reset() below, which would be no change had reset() not restored the first-poll
    // state.
    value.setNotificationsEnabled(false);
    value.storeValue(-0.5);
    value.pollChange();
    EXPECT_NEAR(value.getCurrentValue(), -0.5, 1e-9);
    EXPECT_NEAR(value.getNotifiedValue(), -0.5, 1e-9);
    EXPECT_EQ(seen.values.size(), 2u);

    value.reset();
    value.setNotificationsEnabled(true);
    value.storeValue(-0.5);
    value.pollChange();
    EXPECT_EQ(seen.values.size(), 3u) << "after reset the first poll notifies whatever the distance";
}

// A listener is the pair of callback and user pointer: a repeated pair is ignored, another user
// makes a second entry, and a known callback with an unknown user removes nothing.
TEST(QDControlValue, ListenersAndAssignment)
{
    QDControlValue value;
    Seen a, b;
    value.addListener(record, &a);
    value.addListener(record, &a);
    value.addListener(record, &b);
    EXPECT_EQ(value.getListenerCount(), 2);
    EXPECT_FALSE(value.removeListener(record, &value));
    value.setName(QDString("Volume"));
    value.setId(3);
    value.storeValue(0.25);
    value.pollChange();

    QDControlValue copy;
    copy = value;
    EXPECT_EQ(copy.getName().getText(), std::string("Volume"));
    EXPECT_EQ(copy.getId(), 3);
    EXPECT_EQ(copy.getCurrentValue(), value.getCurrentValue());
    EXPECT_EQ(copy.getListenerCount(), 2);
    EXPECT_TRUE(copy.removeListener(record, &a));
    EXPECT_EQ(value.getListenerCount(), 2) << "the copy's list is its own";
    EXPECT_EQ(value.getUniqueId(), 0);
    EXPECT_STREQ(value.getClassName(), "QDControlValue");

    value.addListener(nullptr, nullptr);
    EXPECT_EQ(value.getListenerCount(), 0) << "a null callback empties the list";
}

TEST(QDControlValueThreaded, WritersRaceThePoll)
{
    QDControlValue value;
    std::atomic<bool> stop{false};
    std::atomic<int32_t> written{0};
    std::vector<std::thread> writers;
    for (int t = 0; t < 3; ++t)
        writers.emplace_back([&, t] {
            for (int i = 0; i < 20000; ++i) {
                value.storeValue((t + 1) * 0.25);
                written.fetch_add(1);
            }
        });
    // Needs no atomic: the poller alone adds to it until the join, and this thread after it.
    int64_t taken = 0;
    std::thread poller([&] {
        while (!stop.load()) {
            taken += value.pollChange();
            const double v = value.getCurrentValue();
            // 0.0 is what stands before the first write is polled. The tolerance covers the
            // encoding, whose steps are about 4.7e-10.
            EXPECT_TRUE(v == 0.0 || std::fabs(v - 0.25) < 1e-9 || std::fabs(v - 0.5) < 1e-9
                        || std::fabs(v - 0.75) < 1e-9);
        }
    });
    for (std::thread& w : writers)
        w.join();
    stop.store(true);
    poller.join();
    // Writes made after the poller's last pass are still pending; without this poll the sum could
    // fall short of the 3 x 20000 = 60000 writes.
    taken += value.pollChange();
    EXPECT_EQ(taken, written.load()) << "every write is counted exactly once";
}

} // namespace
