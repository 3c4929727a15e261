#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <cmath>
#include <vector>

#include "QDFRange.h"
#include "QDMath.h"
#include "QDNoiseGenerator.h"
#include "QDRandom.h"
#include "QDSignalTestUtils.h"

using namespace quendra;

namespace {

struct SeededNoise : ::testing::Test {
    static constexpr int64_t kSeed = 0x1234567;
    QDNoiseGenerator noise;
    void SetUp() override
    {
        QDRandom::getInstance()->setSeed(kSeed);
        noise.prepare(true, 44100.0);
    }

    // Runs `process` with constant duration and step inputs for n samples in blocks of 256.
    std::vector<double> segments(size_t n, double durationMs, double step = 0.0, double durationScale = 1.0)
    {
        std::vector<double> out(n);
        const double duration[1] = {durationMs}, stepIn[1] = {step};
        for (size_t at = 0; at < n; at += 256)
            noise.process(out.data() + at, duration, stepIn, 1.0, static_cast<int32_t>(std::min<size_t>(256, n - at)),
                          durationScale);
        return out;
    }
};

// Indices at which the output changes value.
std::vector<size_t> changes(const std::vector<double>& x)
{
    std::vector<size_t> at;
    for (size_t i = 1; i < x.size(); ++i)
        if (x[i] != x[i - 1])
            at.push_back(i);
    return at;
}

} // namespace

TEST_F(SeededNoise, WhiteIsUniformOverMinusOneToOne)
{
    std::vector<double> x(200000);
    noise.fillWhite(x.data(), static_cast<int32_t>(x.size()));
    double sum = 0.0, sumSquares = 0.0;
    for (double v : x) {
        ASSERT_GE(v, -1.0);
        ASSERT_LE(v, 1.0);
        sum += v;
        sumSquares += v * v;
    }
    const double mean = sum / x.size();
    EXPECT_NEAR(mean, 0.0, 0.01);
    EXPECT_NEAR(sumSquares / x.size() - mean * mean, 1.0 / 3.0, 0.01);
    EXPECT_LT(*std::min_element(x.begin(), x.end()), -0.999);
    EXPECT_GT(*std::max_element(x.begin(), x.end()), 0.999);
    // Spectrally flat: the quarters of the band hold about the same power.
    const auto mags = test::dftMagnitudes(x.data(), 4096);
    double band[4] = {};
    for (size_t k = 1; k < 2048; ++k)
        band[k * 4 / 2048] += mags[k] * mags[k];
    for (double b : band)
        EXPECT_NEAR(b / band[0], 1.0, 0.2);
}

TEST_F(SeededNoise, AddWhiteUsesTheAmplitudeOfEachCall)
{
    for (double amplitude : {0.5, 0.1}) {
        std::vector<double> x(20000, 2.0);
        noise.addWhite(x.data(), amplitude, static_cast<int32_t>(x.size()));
        const auto [lo, hi] = std::minmax_element(x.begin(), x.end());
        EXPECT_GE(*lo, 2.0 - amplitude);
        EXPECT_LE(*hi, 2.0 + amplitude);
        EXPECT_LT(*lo, 2.0 - 0.99 * amplitude);
        EXPECT_GT(*hi, 2.0 + 0.99 * amplitude);
    }
}

// 10 ms at 44100 Hz: a new held value every 441 samples (the first segment is the 1 sample left
// over from construction).
TEST_F(SeededNoise, HeldValuesChangeAtTheSegmentRate)
{
    const auto x = segments(44100, 10.0);
    const auto at = changes(x);
    ASSERT_GE(at.size(), 99u);
    for (size_t k = 0; k < at.size(); ++k)
        ASSERT_EQ(at[k], 1 + 441 * k);
}

TEST_F(SeededNoise, InterpolationWalksInEqualStepsToEachTarget)
{
    noise.prepare(true, 1000.0); // 1 sample per millisecond
    noise.setInterpolate(true);
    const auto x = segments(1 + 10 * 20, 10.0);
    for (size_t segment = 0; segment < 20; ++segment) {
        const size_t first = 1 + 10 * segment;
        const double previous = x[first - 1];
        const double step = (x[first + 9] - previous) / 10.0;
        for (size_t i = 0; i < 10; ++i)
            ASSERT_NEAR(x[first + i], previous + step * (i + 1), 1e-12) << segment;
    }
}

TEST_F(SeededNoise, UnusableDurationsGiveDefinedSegments)
{
    for (double duration : {0.0, -5.0, std::nan(""), -HUGE_VAL}) {
        const auto x = segments(1000, duration);
        EXPECT_GE(changes(x).size(), 990u) << duration; // a new value (almost) every sample
    }
    const auto held = segments(1000, HUGE_VAL);
    EXPECT_LE(changes(held).size(), 1u); // one segment as long as the 32-bit maximum
}

// Brown steps, per segment and per sample, fold back inside [-1, 1): the walk reproduces the
// folding rule from the same seeded draws.
TEST_F(SeededNoise, BrownWalkFoldsBackInside)
{
    noise.setNoiseType(2);
    const double step = 0.7;
    std::vector<double> stepIn(5000, step), x(5000);
    noise.processBrown(x.data(), stepIn.data(), 1.0, 5000);

    QDRandom twin;
    twin.setSeed(kSeed);
    double v = 0.0;
    int folds = 0;
    for (size_t i = 0; i < x.size(); ++i) {
        v += twin.nextDouble(QDFRange(-step, 2.0 * step));
        if (!(v >= -1.0 && v < 1.0)) {
            v = -wrapToRange(v, -1.0, 1.0);
            ++folds;
        }
        ASSERT_EQ(x[i], v) << i;
        ASSERT_GE(x[i], -1.0);
        ASSERT_LE(x[i], 1.0);
    }
    EXPECT_GT(folds, 100);

    // A step input of NaN or beyond +-32768 is limited; the walk still stays inside.
    stepIn.assign(5000, std::nan(""));
    stepIn[7] = 1e300;
    noise.processBrown(x.data(), stepIn.data(), 1.0, 5000);
    for (double y : x) {
        ASSERT_GE(y, -1.0);
        ASSERT_LE(y, 1.0);
    }
}

// A copy continues exactly where the original was: same settings, value and segment counter.
TEST_F(SeededNoise, CloneContinuesFromTheSameState)
{
    noise.setNoiseType(2);
    noise.setInterpolate(true);
    segments(300, 3.0, 0.5);
    std::unique_ptr<QDNoiseGenerator> copy(noise.clone());
    EXPECT_EQ(copy->getNoiseType(), 2);
    EXPECT_TRUE(copy->getInterpolate());
    const double duration[1] = {3.0}, step[1] = {0.5};
    std::vector<double> a(200), b(200);
    QDRandom::getInstance()->setSeed(99);
    noise.process(a.data(), duration, step, 1.0, 200, 1.0);
    QDRandom::getInstance()->setSeed(99);
    copy->process(b.data(), duration, step, 1.0, 200, 1.0);
    EXPECT_EQ(a, b);
}
