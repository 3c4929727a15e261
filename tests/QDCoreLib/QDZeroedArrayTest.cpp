// Zeroed arrays read zero when made, also where the memory last held other data (a freed array of the
// same size, small from the heap or large from mapped pages, or a recycled one whose owner named what it
// wrote), and move their storage whole.
#include "QDZeroedArray.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <utility>

using namespace quendra;

namespace {

bool allZero(const QDZeroedArray<double>& array)
{
    return std::all_of(array.get(), array.get() + array.size(), [](double x) { return x == 0.0; });
}

} // namespace

TEST(QDZeroedArray, ReadsZeroWhereAnEarlierArrayWasWritten)
{
    // Below, at and far above the size from which the pages come mapped.
    const size_t kCounts[] = {1, 100, QDZeroedArray<double>::kMappedBytes / sizeof(double) - 1,
                              QDZeroedArray<double>::kMappedBytes / sizeof(double), 445'000};
    for (const size_t count : kCounts) {
        for (int32_t round = 0; round < 3; ++round) {
            QDZeroedArray<double> array(count);
            ASSERT_EQ(array.size(), count);
            ASSERT_TRUE(array);
            EXPECT_TRUE(allZero(array)) << count << " doubles, round " << round;
            std::fill(array.get(), array.get() + count, 1.5); // the next round may get this memory back
        }
    }
}

TEST(QDZeroedArray, RecycledStorageReadsZeroAgainWhereItsOwnerWrote)
{
    // A ring's 32 KiB, a delay line's and a sampler's size; the written part at the start, in the
    // middle of a page and over the whole array.
    const size_t kCounts[] = {4096, 220'500, 445'000};
    for (const size_t count : kCounts) {
        for (const size_t written : {size_t{1}, count / 3 + 5, count}) {
            QDZeroedArray<double> first(count);
            double* const storage = first.get();
            std::fill(storage, storage + written, -3.0);
            first.recycle(written);
            EXPECT_FALSE(first);
            QDZeroedArray<double> second(count);
            EXPECT_EQ(second.get(), storage) << count << " doubles: the storage is handed on";
            EXPECT_TRUE(allZero(second)) << count << " doubles, " << written << " written";
        }
    }
    // Storage of another size is not handed out for it.
    QDZeroedArray<double> small(4096);
    double* const storage = small.get();
    small.recycle(0);
    QDZeroedArray<double> other(4097);
    EXPECT_NE(other.get(), storage);
    EXPECT_TRUE(allZero(other));
}

TEST(QDZeroedArray, EmptyMovedAndReset)
{
    QDZeroedArray<double> none;
    EXPECT_FALSE(none);
    EXPECT_EQ(none.size(), 0u);
    EXPECT_FALSE(QDZeroedArray<double>(0));

    QDZeroedArray<double> large(200'000);
    large[199'999] = 2.0;
    double* const data = large.get();
    QDZeroedArray<double> taken(std::move(large));
    EXPECT_FALSE(large);
    EXPECT_EQ(taken.get(), data);
    EXPECT_EQ(taken[199'999], 2.0);

    QDZeroedArray<double> small(10);
    small = std::move(taken);
    EXPECT_EQ(small.get(), data);
    EXPECT_EQ(small.size(), 200'000u);
    small.reset();
    EXPECT_FALSE(small);
    EXPECT_EQ(small.size(), 0u);
}
