// The audio-thread side of the data animators and signal meters: what the ring keeps and drops, the
// link that lets an animator go away while the audio thread pushes, the meter's level rules, and the
// whole hand-over under ThreadSanitizer with a pusher faster than audio rate while consumers come and go.
#include "QDDataAnimatorFeed.h"
#include "QDDataAnimatorLink.h"
#include "QDSignalMeterLevels.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

namespace quendra::test {

namespace {

std::vector<double> ramp(int count, double first)
{
    std::vector<double> values(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        values[static_cast<size_t>(i)] = first + i;
    return values;
}

// Reads everything readable (up to the end of the storage) as whole samples.
std::vector<double> readPiece(QDDataAnimatorFeed& feed, int32_t* bytesOut = nullptr)
{
    int32_t bytes = 0;
    const double* samples = feed.beginRead(bytes);
    std::vector<double> piece(samples, samples + bytes / 8);
    feed.finishRead(bytes);
    if (bytesOut != nullptr)
        *bytesOut = bytes;
    return piece;
}

} // namespace

TEST(QDDataAnimatorFeedTest, CapacityFollowsTheTimerInterval)
{
    for (auto [interval, bytes] : {std::pair{100, 70560}, std::pair{12, 8467}, std::pair{0, 0}}) {
        EXPECT_EQ(QDDataAnimatorFeed::capacityForInterval(interval), bytes);
        EXPECT_EQ(QDDataAnimatorFeed(bytes).getCapacity(), bytes);
    }
}

TEST(QDDataAnimatorFeedTest, StoresOnlyWhileRunningWithStorage)
{
    QDDataAnimatorFeed feed(8000);
    const auto block = ramp(256, 1.0);
    feed.writeData(block.data(), 2048); // no storage
    feed.setBufferSize(true);
    feed.writeData(block.data(), 2048); // storage but not running
    EXPECT_EQ(feed.getReadableBytes(), 0);
    feed.setRunning(true);
    feed.writeData(block.data(), 2048);
    feed.writeData(nullptr, 2048);
    feed.writeData(block.data(), -8);
    EXPECT_EQ(readPiece(feed), block);
    feed.setRunning(false);
    feed.writeData(block.data(), 2048);
    EXPECT_EQ(feed.getReadableBytes(), 0);
    feed.setBufferSize(false); // already stopped, no writer: returns at once
    EXPECT_FALSE(feed.hasStorage());
    int32_t bytes = -1;
    feed.beginRead(bytes);
    EXPECT_EQ(bytes, 0);
}

TEST(QDDataAnimatorFeedTest, BlockBeyondTheContiguousSpaceIsCutNotWrapped)
{
    QDDataAnimatorFeed feed(5000); // 625 samples
    feed.setBufferSize(true);
    feed.setRunning(true);
    feed.writeData(ramp(256, 0.0).data(), 2048);
    feed.writeData(ramp(256, 256.0).data(), 2048);
    EXPECT_EQ(readPiece(feed).size(), 512u);
    // 904 bytes up to the end of the storage: 113 samples fit, the rest of the block is lost.
    feed.writeData(ramp(256, 512.0).data(), 2048);
    EXPECT_EQ(feed.getReadableBytes(), 904);
    EXPECT_EQ(readPiece(feed), ramp(113, 512.0));
    // The next block starts at the beginning of the storage.
    feed.writeData(ramp(256, 768.0).data(), 2048);
    EXPECT_EQ(readPiece(feed), ramp(256, 768.0));
}

TEST(QDDataAnimatorFeedTest, ShortRingCutsInsideASampleAndResumesOnAWholeOne)
{
    QDDataAnimatorFeed feed(QDDataAnimatorFeed::capacityForInterval(12)); // 8467 bytes
    feed.setBufferSize(true);
    feed.setRunning(true);
    double next = 0.0;
    for (int block = 0; block < 4; ++block, next += 256.0)
        feed.writeData(ramp(256, next).data(), 2048);
    EXPECT_EQ(readPiece(feed).size(), 1024u);
    // 275 bytes are left before the end: 34 whole samples and 3 bytes of the 35th.
    feed.writeData(ramp(256, next).data(), 2048);
    int32_t bytes = 0;
    EXPECT_EQ(readPiece(feed, &bytes), ramp(34, next));
    EXPECT_EQ(bytes, 275);
    feed.writeData(ramp(256, 5000.0).data(), 2048);
    EXPECT_EQ(readPiece(feed), ramp(256, 5000.0));
}

TEST(QDDataAnimatorFeedTest, LinkWritesOnlyIntoTheAttachedFeed)
{
    QDDataAnimatorFeed first(4096), second(4096);
    for (auto* feed : {&first, &second}) {
        feed->setBufferSize(true);
        feed->setRunning(true);
    }
    QDDataAnimatorLink link;
    const auto block = ramp(64, 1.0);
    link.writeData(block.data(), 512); // nothing attached
    link.attach(&first);
    link.writeData(block.data(), 512);
    link.attach(&second);
    link.writeData(block.data(), 512);
    link.detach();
    link.writeData(block.data(), 512);
    EXPECT_EQ(first.getReadableBytes(), 512);
    EXPECT_EQ(second.getReadableBytes(), 512);
    EXPECT_EQ(link.getAttached(), nullptr);
    {
        QDDataAnimatorFeed doomed(4096);
        link.attach(&doomed);
    }
    EXPECT_EQ(link.getAttached(), nullptr); // a deleted feed leaves the link
}

TEST(QDDataAnimatorFeedTest, MeterLevelsAreLimitedAndNaNIsIgnored)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double before;
        double pushed;
        bool changed;
        double current;
    };
    const Case cases[] = {
        {0.0, 0.5, true, 0.5},   {0.0, 1.5, true, 1.2},  {0.0, nan, false, 0.0}, {0.3, -0.6, true, 0.0},
        {0.3, -0.2, false, 0.3}, {0.5, 0.4, false, 0.5}, {0.0, 0.0, false, 0.0}, {0.0, -1e300, true, 0.0},
    };
    for (const auto& c : cases) {
        QDSignalMeterLevels levels;
        levels.push(c.before);
        levels.markPainted();
        levels.push(c.before);
        EXPECT_EQ(levels.push(c.pushed), c.changed) << c.before << " then " << c.pushed;
        EXPECT_EQ(levels.getCurrentLevel(), c.current) << c.before << " then " << c.pushed;
        EXPECT_EQ(levels.isDirty(), c.changed || c.before > 0.0);
    }
}

// A pusher feeds 256-sample blocks of consecutive numbers through a link, faster than audio rate,
// while a consumer thread keeps making feeds (of both ring sizes), attaching them, reading them as
// an animator's timer would, detaching and deleting them; meanwhile meter levels are pushed and
// painted. Every piece read must hold whole, increasing numbers; ThreadSanitizer watches the rest,
// including any write into a feed after its deletion.
TEST(QDDataAnimatorThreadedTest, PushersAndComingAndGoingConsumersShareNothingUnsafely)
{
    QDDataAnimatorLink link;
    QDSignalMeterLevels levels;
    std::atomic<bool> stop{false};
    std::atomic<int64_t> pushedBlocks{0};
    std::thread pusher([&] {
        std::vector<double> block(256);
        double next = 0.0;
        while (!stop.load()) {
            for (double& sample : block)
                sample = next++;
            link.writeData(block.data(), 2048);
            levels.push(std::fmod(next, 1.3));
            pushedBlocks.fetch_add(1);
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    });

    int feedsMade = 0;
    int64_t samplesRead = 0;
    bool ordered = true;
    // Runs until every count below is reached (a loaded machine only takes longer), or a minute.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while ((feedsMade <= 20 || pushedBlocks.load() <= 500 || samplesRead <= 10000)
           && std::chrono::steady_clock::now() < end) {
        const int32_t interval = (feedsMade % 2 == 0) ? 100 : 12;
        auto feed = std::make_unique<QDDataAnimatorFeed>(QDDataAnimatorFeed::capacityForInterval(interval));
        feed->setBufferSize(true);
        feed->setRunning(true);
        link.attach(feed.get());
        double last = -1.0;
        for (int tick = 0; tick < 5; ++tick) {
            std::this_thread::sleep_for(std::chrono::milliseconds(interval / 4 + 1));
            for (double value : readPiece(*feed)) {
                ordered = ordered && value > last && value == std::floor(value);
                last = value;
                ++samplesRead;
            }
            if (levels.isDirty())
                levels.markPainted();
            levels.decayPeakHold(0.5);
        }
        if (feedsMade % 3 == 0)
            link.detach(); // the view's removal: unregister, then free
        feed.reset();      // otherwise it is deleted while attached and detaches itself
        ++feedsMade;
    }
    stop.store(true);
    pusher.join();
    EXPECT_TRUE(ordered);
    EXPECT_GT(feedsMade, 20);
    EXPECT_GT(pushedBlocks.load(), 500);
    EXPECT_GT(samplesRead, 10000);
}

} // namespace quendra::test
