/*
 * Checks that a reading is whole seconds plus milliseconds scaled in single precision, less a time
 * base that is shared by the whole class. Resetting the base starts readings near zero and
 * constructing another clock clears it, so the steps of the reading test depend on their order.
 * The other tests compare the date text with the C library's and let threads race for the one
 * shared clock.
 */
#include "QDTime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <ctime>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace quendra {
namespace {

TEST(QDTime, MillisecondsAreScaledInSinglePrecision)
{
    EXPECT_EQ(QDTime::nanosecondsFromSystemTime(0, 0), 0);
    EXPECT_EQ(QDTime::nanosecondsFromSystemTime(0, 1), 1000000);
    EXPECT_EQ(QDTime::nanosecondsFromSystemTime(3, 0), 3000000000LL);
    const int64_t ms999 = QDTime::nanosecondsFromSystemTime(0, 999);
    // 999000000 lies between 2^29 and 2^30, where floats are 64 apart. It is itself 64 * 15609375,
    // so this check and the next together admit that value alone.
    EXPECT_EQ(ms999 % 64, 0);
    EXPECT_LT(std::llabs(ms999 - 999000000LL), 64);
    // Seconds add exactly; 500 ms is not exact in single precision.
    EXPECT_EQ(QDTime::nanosecondsFromSystemTime(1700000000, 500) - 1700000000000000000LL,
              QDTime::nanosecondsFromSystemTime(0, 500));
    EXPECT_LT(std::llabs(QDTime::nanosecondsFromSystemTime(0, 500) - 500000000LL), 64);
}

TEST(QDTime, ReadingFollowsTheSystemClockAndTheTimeBase)
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const int64_t expected = static_cast<int64_t>(now.tv_sec) * 1000000000LL + now.tv_nsec;
    const int64_t reading = QDTime::getNanoseconds();
    EXPECT_LT(std::llabs(reading - expected), 2000000000LL);
    // The part below one second is one of the millisecond values.
    const int64_t subSecond = reading % 1000000000LL;
    // Searches forward through the conversion, as single-precision rounding may keep a division by
    // 1000000 from giving the millisecond back.
    bool found = false;
    for (uint16_t ms = 0; ms < 1000 && !found; ++ms)
        found = QDTime::nanosecondsFromSystemTime(0, ms) == subSecond;
    EXPECT_TRUE(found) << subSecond;

    QDTime clock;
    clock.resetTimeBase();
    EXPECT_LT(QDTime::getNanoseconds(), 1000000000LL);
    EXPECT_GE(QDTime::getNanoseconds(), 0);
    const QDTime another; // constructing a clock clears the base again
    // 10^18 ns is over 31 years, far more than could have passed since the reset, so the base must
    // be gone.
    EXPECT_GT(QDTime::getNanoseconds(), 1000000000000000000LL);
    EXPECT_STREQ(another.getClassName(), "QDTime");
}

TEST(QDTime, DateStringHasTheAsctimeLayout)
{
    const std::regex layout(R"(^(Sun|Mon|Tue|Wed|Thu|Fri|Sat) (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) )"
                            R"([ 123][0-9] [0-2][0-9]:[0-5][0-9]:[0-6][0-9] [0-9]{4}\n$)");
    // The text can be compared only if both time calls fall in one second; otherwise the loop
    // tries again, up to five times.
    for (int attempt = 0; attempt < 5; ++attempt) {
        const std::time_t before = std::time(nullptr);
        const QDString text = QDTime::getDateString();
        const std::time_t after = std::time(nullptr);
        ASSERT_NE(text.getText(), nullptr);
        EXPECT_EQ(text.length(), 25);
        EXPECT_TRUE(std::regex_match(text.getText(), layout)) << text.getText();
        if (before != after)
            continue;
        std::tm local{};
        localtime_r(&before, &local);
        char expected[32];
        std::strftime(expected, sizeof expected, "%a %b %e %H:%M:%S %Y\n", &local);
        EXPECT_STREQ(text.getText(), expected);
        return;
    }
}

TEST(QDTimeThreaded, RacingThreadsGetTheSameClock)
{
    constexpr int kThreads = 8;
    std::atomic<int> ready{0};
    std::vector<QDTime*> seen(kThreads, nullptr);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            ready.fetch_add(1);
            // Spins until all eight threads have arrived, so that their getInstance calls overlap.
            while (ready.load() < kThreads) {
            }
            const QDSmartPtr<QDTime> clock = QDTime::getInstance();
            seen[static_cast<std::size_t>(t)] = clock.get();
            (void)QDTime::getNanoseconds();
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    ASSERT_NE(seen[0], nullptr);
    for (QDTime* clock : seen)
        EXPECT_EQ(clock, seen[0]);
    EXPECT_EQ(QDTime::getInstance().get(), seen[0]);
    EXPECT_GE(QDTime::getInstance().getRefCount(), 2); // the class-wide holder keeps it
}

} // namespace
} // namespace quendra
