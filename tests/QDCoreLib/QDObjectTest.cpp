/*
 * These tests pin down the base object's default answers, its exact class name check, how ids
 * behave when an object is copied, and how new ids are built. Most work on a bare QDObject, and a
 * small subclass with overridden answers shows where the base code goes through a virtual call and
 * where it uses its own stored flag. The id tests compare generated ids first with the clock and
 * then with each other across threads.
 */
#include "QDObject.h"
#include "QDTime.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

namespace quendra {
namespace {

// Overrides isActive without touching the base's stored flag, which stays false here, so a test
// can tell which of the two was read.
class Named : public QDObject {
public:
    const char* getClassName() const override { return "Named"; }
    bool isActive() const override { return reportedActive; }
    bool reportedActive = true;
};

TEST(QDObject, BaseAnswersNothingOfItsOwn)
{
    QDObject plain;
    EXPECT_EQ(plain.clone(), nullptr);
    EXPECT_EQ(plain.getClassName(), nullptr);
    EXPECT_EQ(plain.getAttributeBlock(), nullptr);
    EXPECT_EQ(plain.getAttributeBlockSize(), 0);
    EXPECT_EQ(plain.getClassId(), 0u);
    EXPECT_FALSE(plain.isActive());
    EXPECT_FALSE(plain.isA(""));
    EXPECT_FALSE(plain.isA(nullptr));
    plain.setActive(true);
    EXPECT_TRUE(plain.isActive());
}

TEST(QDObject, IsAComparesTheWholeName)
{
    const Named named;
    EXPECT_TRUE(named.isA("Named"));
    EXPECT_FALSE(named.isA("Name"));
    EXPECT_FALSE(named.isA("Named "));
    EXPECT_FALSE(named.isA("named"));
    EXPECT_FALSE(named.isA(nullptr));
}

TEST(QDObject, CopiesGetNewIdsAndCopyFromTakesThem)
{
    Named source;
    source.setUniqueId(1234);
    const Named copy(source); // reads the flag through isActive
    EXPECT_NE(copy.getUniqueId(), source.getUniqueId());
    // The qualified call skips the override and reads the copy's own stored flag. It is true
    // because the copy took the source's overridden answer, although the source's stored flag is
    // false.
    EXPECT_TRUE(copy.QDObject::isActive());

    QDObject target;
    target.copyFrom(source);
    EXPECT_EQ(target.getUniqueId(), 1234);
    EXPECT_FALSE(target.isActive()); // the stored flag, not the override
}

TEST(QDObject, IdsAreClockTimesThousandPlusTheCounter)
{
    // Two ids made within one millisecond differ by their counter difference.
    bool sameMillisecond = false;
    for (int attempt = 0; attempt < 1000 && !sameMillisecond; ++attempt) {
        const int64_t before = QDTime::getNanoseconds();
        const int64_t first = QDObject::newUniqueId();
        const QDObject object;
        const int64_t after = QDTime::getNanoseconds();
        // Equal readings on both sides mean both ids used the same clock value. Otherwise their
        // difference would include clock time, so the attempt is dropped.
        if (before != after)
            continue;
        sameMillisecond = true;
        // Unsigned arithmetic lets the product wrap without undefined behaviour, and the
        // subtraction below undoes the same wrap.
        const uint64_t base = static_cast<uint64_t>(before) * 1000u;
        const uint64_t counter = static_cast<uint64_t>(first) - base;
        EXPECT_GT(counter, 1u);
        EXPECT_LT(counter, 100000000u);
        EXPECT_EQ(static_cast<uint64_t>(object.getUniqueId()) - static_cast<uint64_t>(first), 1u);
    }
    EXPECT_TRUE(sameMillisecond);
}

TEST(QDObjectThreaded, EightThreadsMakeDistinctIds)
{
    constexpr int kThreads = 8;
    constexpr int kPerThread = 100000;
    std::vector<std::vector<int64_t>> ids(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&ids, t] {
            // The outer vector has its full size before any thread starts, so this reference stays
            // valid and each thread appends only to its own list.
            std::vector<int64_t>& mine = ids[static_cast<std::size_t>(t)];
            mine.reserve(kPerThread);
            for (int i = 0; i < kPerThread; ++i) {
                const QDObject object;
                mine.push_back(object.getUniqueId());
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();

    std::vector<int64_t> all;
    for (const std::vector<int64_t>& mine : ids)
        all.insert(all.end(), mine.begin(), mine.end());
    std::sort(all.begin(), all.end());
    // Sorting puts equal ids side by side, so one pass over neighbours finds any duplicate.
    EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
    EXPECT_EQ(all.size(), static_cast<std::size_t>(kThreads * kPerThread));
}

} // namespace
} // namespace quendra
