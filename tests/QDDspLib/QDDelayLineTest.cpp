#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "QDDelayLine.h"
#include "QDSignalTestUtils.h"

using namespace quendra;

namespace {

// Runs the whole input through the line in blocks of `block` samples.
std::vector<double> run(QDDelayLine& line, const std::vector<double>& in, int32_t block)
{
    std::vector<double> out(in.size());
    for (size_t at = 0; at < in.size(); at += block) {
        const int32_t count = static_cast<int32_t>(std::min<size_t>(block, in.size() - at));
        line.process(count, in.data() + at, out.data() + at);
    }
    return out;
}

// Ramp 1, 2, 3, ...: an output sample v came from input sample v - 1 (0 is the cleared ring).
std::vector<double> ramp(size_t n) { return test::makeRamp(n, 1.0, 1.0); }

int32_t expectedLag(int32_t ring, double fraction)
{
    const double d = std::ceil(ring * fraction);
    return static_cast<int32_t>(std::min<double>(std::max(d, 1.0), ring - 1));
}

} // namespace

// The delay after a change settles at ceil(L * fraction), at least 1 and at most L - 1, whether the
// line takes its block path (delay >= 2 * block) or its per-sample path.
TEST(QDDelayLine, LagFollowsRingLengthAndFractionAtEveryBlockSize)
{
    const int32_t rings[] = {5, 64, 1000};
    const double fractions[] = {0.0, 0.3, 0.5, 1.0};
    const int32_t blocks[] = {1, 17, 64, 256};
    for (int32_t ring : rings)
        for (double fraction : fractions)
            for (int32_t block : blocks) {
                QDDelayLine line(2000);
                line.setMaxLength(true, ring);
                line.setDelay(fraction);
                const int32_t lag = expectedLag(ring, fraction);
                EXPECT_EQ(line.getDelay(), lag);
                const auto in = ramp(3000);
                const auto out = run(line, in, block);
                for (size_t n = 256; n < in.size(); ++n) {
                    const double expected = (n >= static_cast<size_t>(lag)) ? in[n - lag] : 0.0;
                    ASSERT_EQ(out[n], expected)
                        << "ring " << ring << " fraction " << fraction << " block " << block << " at " << n;
                }
            }
}

TEST(QDDelayLine, ResetGivesAWholeRingMinusOne)
{
    QDDelayLine line(100);
    line.setMaxLength(false, 4); // raised to 5
    EXPECT_EQ(line.getRingLength(), 5);
    line.setMaxLength(false, 500); // limited to the capacity
    EXPECT_EQ(line.getRingLength(), 100);
    line.reset();
    const auto in = ramp(400);
    for (int32_t block : {1, 30, 64}) {
        QDDelayLine copy(line);
        const auto out = run(copy, in, block);
        for (size_t n = 99; n < in.size(); ++n)
            ASSERT_EQ(out[n], in[n - 99]) << block;
    }
}

// The fade runs exactly 256 samples: sample i of it is new * i/256 + old * (1 - i/256); a block of
// 300 ends with 44 samples from the new position alone.
TEST(QDDelayLine, CrossFadeSamplesAreExact)
{
    QDDelayLine line(1000);
    line.setMaxLength(true, 1000);
    line.setDelay(0.1); // 100 samples
    const auto in = ramp(1500);
    std::vector<double> out(in.size());
    line.process(1000, in.data(), out.data());
    line.setDelay(0.2); // 200 samples
    line.process(300, in.data() + 1000, out.data() + 1000);
    EXPECT_FALSE(line.isCrossFading());
    for (int32_t i = 0; i < 300; ++i) {
        const size_t n = 1000 + i;
        const double g = i * 0.00390625;
        const double expected = (i < 256) ? in[n - 200] * g + (1.0 - g) * in[n - 100] : in[n - 200];
        ASSERT_EQ(out[n], expected) << i;
    }
}

TEST(QDDelayLine, ChangeDuringAFadeWaitsForItsEnd)
{
    QDDelayLine line(1000);
    line.setMaxLength(true, 1000);
    const auto in = ramp(2048);
    std::vector<double> out(in.size());
    line.setDelay(0.05); // 50 samples, fading from the start
    for (size_t at = 0; at < in.size(); at += 64) {
        if (at == 128) {
            line.setDelay(0.3); // 300 samples: pending until the first fade ends at 256
            EXPECT_EQ(line.getPendingDelay(), 0.3);
        }
        line.process(64, in.data() + at, out.data() + at);
    }
    for (size_t n = 256; n < 512; ++n) {
        const double g = (n - 256) * 0.00390625;
        ASSERT_EQ(out[n], (n >= 300 ? in[n - 300] : 0.0) * g + (1.0 - g) * in[n - 50]) << n;
    }
    for (size_t n = 512; n < in.size(); ++n)
        ASSERT_EQ(out[n], in[n - 300]) << n;
}

TEST(QDDelayLine, BlockPathEqualsPerSamplePath)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    std::vector<double> in(20000);
    for (double& v : in)
        v = dist(rng);
    QDDelayLine blockWise(4000), sampleWise(4000);
    for (QDDelayLine* line : {&blockWise, &sampleWise}) {
        line->setMaxLength(true, 3000);
        line->reset();
        line->setDelay(0.1); // 300 samples
    }
    const auto a = run(blockWise, in, 64);   // 300 >= 128: blocks are copied
    const auto b = run(sampleWise, in, 256); // 300 < 512: sample by sample
    EXPECT_EQ(0, std::memcmp(a.data(), b.data(), a.size() * sizeof(double)));
}

TEST(QDDelayLine, ShrinkingRestartsPositionsTheRingNoLongerHolds)
{
    QDDelayLine line(2000);
    line.setMaxLength(true, 2000);
    line.setDelay(0.5);
    const auto in = ramp(4000);
    run(line, in, 256);
    line.setDelay(0.9);
    line.setMaxLength(false, 10); // mid-fade, positions far beyond 10
    EXPECT_FALSE(line.isCrossFading());
    const auto out = run(line, in, 64);
    for (size_t n = 10; n < in.size(); ++n)
        ASSERT_EQ(out[n], in[n - 9]) << n;
}

TEST(QDDelayLine, SilentBeforeItHasARing)
{
    QDDelayLine line(100);
    line.setDelay(0.5); // ignored: no ring yet
    const auto in = ramp(64);
    std::vector<double> out(64, 7.0);
    line.process(64, in.data(), out.data());
    EXPECT_EQ(test::peak(out), 0.0);
    line.reset();
    line.process(64, in.data(), out.data());
    EXPECT_EQ(test::peak(out), 0.0);
}

TEST(QDDelayLine, CloneOwnsACopyOfTheSamples)
{
    QDDelayLine line(500);
    line.setMaxLength(true, 500);
    line.setDelay(0.2);
    const auto in = ramp(1000);
    std::vector<double> out(600);
    line.process(600, in.data(), out.data());
    std::unique_ptr<QDDelayLine> copy(line.clone());
    EXPECT_FALSE(copy->isActive());
    std::vector<double> a(400), b(400);
    line.process(400, in.data() + 600, a.data());
    copy->process(400, in.data() + 600, b.data());
    EXPECT_EQ(a, b);
}

// Clearing reaches every sample the line ever wrote, also past a ring that has since shrunk, and a
// reset of the shorter ring leaves the longer ring's tail as it was.
TEST(QDDelayLine, ClearingReachesEverySampleEverWritten)
{
    QDDelayLine line(3000);
    line.setMaxLength(true, 3000);
    const auto in = ramp(6000);
    run(line, in, 256); // the whole storage written
    line.setMaxLength(false, 100);
    run(line, in, 64);

    line.reset(); // zeroes the 100-sample ring only
    line.setMaxLength(false, 3000);
    std::vector<double> tail = run(line, std::vector<double>(2999, 0.0), 256);
    EXPECT_GT(test::peak(tail), 0.0) << "beyond the short ring the samples stay";

    line.setMaxLength(true, 3000);
    tail = run(line, std::vector<double>(2999, 0.0), 256);
    EXPECT_EQ(test::peak(tail), 0.0);

    // Written again and copied, the copy plays the same.
    run(line, in, 256);
    std::unique_ptr<QDDelayLine> copy(line.clone());
    EXPECT_EQ(run(line, in, 128), run(*copy, in, 128));
}

// A line made after another of the same capacity played (part of its ring, or round it) starts silent:
// every sample the earlier line wrote reads zero again.
TEST(QDDelayLine, LineAfterAnEarlierOnePlayedStartsSilent)
{
    constexpr int32_t kCapacity = 50'000;
    for (const int32_t played : {700, 30'000, 45'000}) {
        {
            QDDelayLine earlier(kCapacity);
            earlier.setMaxLength(true, 40'000);
            run(earlier, ramp(static_cast<size_t>(played)), 256);
        }
        QDDelayLine line(kCapacity);
        line.setMaxLength(true, 40'000);
        EXPECT_EQ(test::peak(run(line, std::vector<double>(39'999, 0.0), 512)), 0.0) << played << " played";
    }
}
