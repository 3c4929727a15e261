/*
 * Drives a byte ring buffer in its plain and mirrored forms through a request and confirm
 * protocol. A writer asks for a region with getWritePointer, which may lower the requested count,
 * fills it and publishes it with commitWrite; a reader does the same with getReadPointer and
 * consume. Storage exists only after allocate(true), so the tests call that before moving data.
 * Several tests first write and consume a block to bring both positions near the end, where the
 * two forms differ. The last one runs both sides at once on two threads.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "QDCircularBuffer.h"

using namespace quendra;

namespace {

// ASSERT_EQ here leaves only this helper, not the calling test; a grant shorter than count is then
// neither filled nor committed.
void writeBytes(QDCircularBuffer& ring, int32_t count, uint8_t value)
{
    int32_t n = count;
    auto* p = static_cast<uint8_t*>(ring.getWritePointer(n));
    ASSERT_EQ(n, count);
    std::memset(p, value, static_cast<size_t>(n));
    ring.commitWrite(n);
}

} // namespace

// Read position 1000 of 1024 with 100 bytes readable: mirrored hands out all 100 contiguously,
// plain hands out the 24 up to the end.
TEST(QDCircularBuffer, WrappedReadIsContiguousOnlyWhenMirrored)
{
    for (bool mirrored : {false, true}) {
        QDCircularBuffer ring(1024, mirrored);
        ring.allocate(true);
        writeBytes(ring, 1000, 0);
        int32_t n = 1000;
        ring.getReadPointer(n);
        ring.consume(n);
        // Both positions are now at 1000, so 24 bytes reach the end and 76 more go to the start.
        // Writing them as two regions works in both forms, and the values 0 to 99 run on across
        // the seam.
        int32_t first = 24;
        auto* p = static_cast<uint8_t*>(ring.getWritePointer(first));
        ASSERT_EQ(first, 24);
        for (int32_t i = 0; i < 24; ++i)
            p[i] = static_cast<uint8_t>(i);
        ring.commitWrite(24);
        int32_t second = 76;
        p = static_cast<uint8_t*>(ring.getWritePointer(second));
        for (int32_t i = 0; i < second; ++i)
            p[i] = static_cast<uint8_t>(24 + i);
        ring.commitWrite(second);

        int32_t count = 100;
        const auto* r = static_cast<const uint8_t*>(ring.getReadPointer(count));
        ASSERT_EQ(count, mirrored ? 100 : 24);
        for (int32_t i = 0; i < count; ++i)
            ASSERT_EQ(r[i], i) << "mirrored " << mirrored;
    }
}

TEST(QDCircularBuffer, MirroredWriteRunsPastTheEndAndLandsAtTheStart)
{
    QDCircularBuffer ring(64, true);
    ring.allocate(true);
    writeBytes(ring, 40, 1);
    int32_t n = 40;
    ring.getReadPointer(n);
    ring.consume(40);
    int32_t want = 50;
    auto* p = static_cast<uint8_t*>(ring.getWritePointer(want));
    ASSERT_EQ(want, 50); // 24 to the end and 26 more, one region
    for (int32_t i = 0; i < 50; ++i)
        p[i] = static_cast<uint8_t>(100 + i);
    ring.commitWrite(50);
    int32_t count = 50;
    const auto* r = static_cast<const uint8_t*>(ring.getReadPointer(count));
    ASSERT_EQ(count, 50);
    for (int32_t i = 0; i < 50; ++i)
        ASSERT_EQ(r[i], 100 + i);
    // Taking the 24 bytes before the end brings the read position to the start, where the 25th
    // byte written, 100 + 24 = 124, must now be found.
    ring.consume(24);
    count = 26;
    r = static_cast<const uint8_t*>(ring.getReadPointer(count));
    ASSERT_EQ(count, 26);
    EXPECT_EQ(r[0], 124); // read back from the start of the storage
}

// A ring written all round (through the mirror's second half too) and then remade or destroyed leaves
// storage that the next ring of its size gets reading zero throughout.
TEST(QDCircularBuffer, StorageOfAnEarlierRingReadsZeroInTheNext)
{
    constexpr int32_t kSize = 16384;
    for (bool mirrored : {false, true}) {
        for (bool destroyed : {false, true}) {
            auto ring = std::make_unique<QDCircularBuffer>(kSize, mirrored);
            ring->allocate(true);
            writeBytes(*ring, 10000, 0x5A);
            int32_t n = 10000;
            ring->getReadPointer(n);
            ring->consume(n);
            // With both positions at 10000, a plain ring has 6384 bytes up to its end, while a
            // mirrored one can hand out all 16384 and so dirties part of its second half.
            int32_t room = kSize;
            void* region = ring->getWritePointer(room); // up to the end, or past it when mirrored
            std::memset(region, 0xA5, static_cast<size_t>(room));
            ring->commitWrite(room);
            n = kSize;
            ring->getReadPointer(n); // mirrored: the wrapped start is copied behind the end
            ring->consume(n);
            // make_unique builds the new ring before the assignment destroys the old one, but the
            // old one is gone by the time allocate runs below.
            if (destroyed)
                ring = std::make_unique<QDCircularBuffer>(kSize, mirrored);
            ring->allocate(true);
            int32_t all = kSize;
            const auto* bytes = static_cast<const uint8_t*>(ring->getWritePointer(all));
            ASSERT_EQ(all, kSize);
            // A mirrored ring stores twice its size, so the check reads past the granted count to
            // cover the second half as well.
            const int32_t stored = mirrored ? 2 * kSize : kSize;
            EXPECT_TRUE(std::all_of(bytes, bytes + stored, [](uint8_t b) { return b == 0; }))
                << "mirrored " << mirrored << ", destroyed " << destroyed;
        }
    }
}

TEST(QDCircularBuffer, CountsAreBounded)
{
    QDCircularBuffer ring(256, false);
    int32_t n = 8;
    EXPECT_EQ(ring.getWritePointer(n), nullptr); // no storage yet
    EXPECT_EQ(n, 0);
    ring.consume(8);
    ring.prefill(8);
    EXPECT_EQ(ring.getReadableBytes(), 0);

    ring.allocate(true);
    writeBytes(ring, 256, 5);
    n = 16;
    ring.getWritePointer(n);
    EXPECT_EQ(n, 0); // full
    EXPECT_EQ(ring.getWritableBytes(), 0);
    ring.commitWrite(16); // nothing free: no effect
    EXPECT_EQ(ring.getReadableBytes(), 256);

    ring.consume(1000); // more than readable
    EXPECT_EQ(ring.getReadableBytes(), 0);
    ring.consume(-5);
    EXPECT_EQ(ring.getReadableBytes(), 0);

    ring.prefill(512); // limited to the size
    EXPECT_EQ(ring.getReadableBytes(), 256);
    // Prefill replaces the readable amount instead of adding to it, so 128 after 256 leaves 128.
    ring.prefill(128);
    n = 256;
    const auto* r = static_cast<const uint8_t*>(ring.getReadPointer(n));
    EXPECT_EQ(n, 128);
    for (int32_t i = 0; i < n; ++i)
        ASSERT_EQ(r[i], 0);
    ring.clear();
    EXPECT_EQ(ring.getReadableBytes(), 0);
    EXPECT_EQ(ring.getWritableBytes(), 256);
}

TEST(QDCircularBuffer, ZeroFillKeepsPositionsAndCount)
{
    QDCircularBuffer ring(64, false);
    ring.allocate(true);
    writeBytes(ring, 32, 9);
    ring.zeroFill();
    int32_t n = 64;
    const auto* r = static_cast<const uint8_t*>(ring.getReadPointer(n));
    EXPECT_EQ(n, 32);
    EXPECT_EQ(r[0], 0);
    // allocate(false) gives up the storage, so the readable count drops to zero and reads return
    // null.
    ring.allocate(false);
    EXPECT_EQ(ring.getReadableBytes(), 0);
    n = 4;
    EXPECT_EQ(ring.getReadPointer(n), nullptr);
}

// A producer thread streams a counting sequence of doubles in random chunk sizes; the consumer
// checks every value arrives once and in order, through a plain and a mirrored ring.
TEST(QDCircularBufferThreaded, ProducerAndConsumerKeepTheSequence)
{
    for (bool mirrored : {false, true}) {
        // Room for 257 doubles: a whole number, so no value is split at the end, and fewer than
        // the largest chunk of 300, so requests can also be cut short.
        QDCircularBuffer ring(8 * 257, mirrored);
        ring.allocate(true);
        constexpr int64_t kTotal = 400000;
        std::thread producer([&] {
            std::mt19937 rng(1);
            std::uniform_int_distribution<int32_t> chunk(1, 300);
            int64_t next = 0;
            while (next < kTotal) {
                int32_t bytes = 8 * chunk(rng);
                auto* p = static_cast<double*>(ring.getWritePointer(bytes));
                // The grant may exceed what is left of the sequence; only the n values filled
                // below are committed.
                const int32_t n = static_cast<int32_t>(std::min<int64_t>(bytes / 8, kTotal - next));
                if (n == 0) {
                    std::this_thread::yield();
                    continue;
                }
                for (int32_t i = 0; i < n; ++i)
                    p[i] = static_cast<double>(next++);
                ring.commitWrite(n * 8);
            }
        });
        std::mt19937 rng(2);
        std::uniform_int_distribution<int32_t> chunk(1, 300);
        int64_t expected = 0;
        bool ordered = true;
        while (expected < kTotal) {
            int32_t bytes = 8 * chunk(rng);
            const auto* p = static_cast<const double*>(ring.getReadPointer(bytes));
            const int32_t n = bytes / 8;
            if (n == 0) {
                std::this_thread::yield();
                continue;
            }
            // A mismatch is only noted, because leaving the loop early would strand the producer
            // on a full ring and destroy a thread that was not joined.
            for (int32_t i = 0; i < n; ++i)
                if (p[i] != static_cast<double>(expected++))
                    ordered = false;
            ring.consume(n * 8);
        }
        producer.join();
        EXPECT_TRUE(ordered) << "mirrored " << mirrored;
        EXPECT_EQ(ring.getReadableBytes(), 0);
    }
}
