#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <random>
#include <vector>

#include "QDPcmResampler.h"
#include "QDSignalTestUtils.h"

using namespace quendra;

namespace {

// Streams `signal` in random source blocks and random output limits, the way the engine drains a
// ring: call until a call neither produces nor consumes, then add more source.
std::vector<double> streamInRandomBlocks(const std::vector<double>& signal, double step, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int32_t> sourceChunk(1, 300), outputChunk(1, 256);
    QDPcmResampler resampler;
    resampler.reset();
    std::deque<double> queue;
    std::vector<double> out;
    size_t fed = 0;
    while (fed < signal.size()) {
        const size_t n = std::min<size_t>(sourceChunk(rng), signal.size() - fed);
        queue.insert(queue.end(), signal.begin() + fed, signal.begin() + fed + n);
        fed += n;
        for (;;) {
            // A fresh, exactly sized source so that any read past it is caught.
            const std::vector<double> source(queue.begin(), queue.end());
            const int32_t maxOut = outputChunk(rng);
            std::vector<double> dst(maxOut);
            int32_t consumed = -1, produced = -1;
            resampler.processStream(dst.data(), source.data(), maxOut, static_cast<int32_t>(source.size()), consumed,
                                    produced, step);
            EXPECT_GE(consumed, 0);
            EXPECT_LE(consumed, static_cast<int32_t>(source.size()));
            EXPECT_GE(produced, 0);
            EXPECT_LE(produced, maxOut);
            out.insert(out.end(), dst.begin(), dst.begin() + produced);
            queue.erase(queue.begin(), queue.begin() + consumed);
            if ((consumed == 0 && produced == 0) || queue.empty())
                break;
        }
    }
    return out;
}

} // namespace

// The stream starts between a silent sample and the first source sample, so it equals the
// one-shot resampling of the signal with one zero in front, whatever the block sizes.
TEST(QDPcmResampler, StreamInRandomBlocksEqualsOneShot)
{
    const std::vector<double> signal = test::makeSine(441.0, 44100.0, 6000, 0.8, 0.3);
    std::vector<double> padded = {0.0};
    padded.insert(padded.end(), signal.begin(), signal.end());
    const struct {
        double step, tolerance;
    } cases[] = {{0.5, 0.0}, {1.0, 0.0}, {0.918, 1e-9}, {1.088, 1e-9}, {2.0, 0.0}, {3.7, 1e-9}};
    for (const auto& c : cases)
        for (unsigned seed : {1u, 2u}) {
            const auto streamed = streamInRandomBlocks(signal, c.step, seed);
            const int32_t count = static_cast<int32_t>((padded.size() - 2) / c.step);
            ASSERT_GE(static_cast<int32_t>(streamed.size()), count - 1) << c.step;
            QDPcmResampler oneShot;
            std::vector<double> expected(count);
            double advance = 0.0;
            int32_t flag = -1;
            oneShot.resample(expected.data(), padded.data(), count, static_cast<int32_t>(padded.size()), c.step,
                             advance, flag);
            EXPECT_EQ(flag, 0);
            EXPECT_NEAR(advance, count * c.step, 1e-6);
            const size_t n = std::min<size_t>(count, streamed.size());
            for (size_t i = 0; i < n; ++i)
                ASSERT_NEAR(streamed[i], expected[i], c.tolerance) << "step " << c.step << " at " << i;
        }
}

TEST(QDPcmResampler, UnitStepDelaysByOneSampleAcrossBlocks)
{
    QDPcmResampler resampler;
    const double a[] = {1, 2, 3}, b[] = {4, 5};
    double out[8];
    int32_t consumed, produced;
    resampler.processStream(out, a, 8, 3, consumed, produced, 1.0);
    EXPECT_EQ(produced, 3);
    EXPECT_EQ(consumed, 3);
    EXPECT_EQ((std::vector<double>(out, out + 3)), (std::vector<double>{0, 1, 2}));
    resampler.processStream(out, b, 8, 2, consumed, produced, 1.0);
    EXPECT_EQ((std::vector<double>(out, out + produced)), (std::vector<double>{3, 4}));
    EXPECT_EQ(consumed, 2);
}

TEST(QDPcmResampler, HalfStepOnFourSamplesGivesEightOutputs)
{
    QDPcmResampler resampler;
    const double src[] = {2, 4, 6, 8};
    double out[16];
    int32_t consumed, produced;
    resampler.processStream(out, src, 16, 4, consumed, produced, 0.5);
    EXPECT_EQ(produced, 8);
    EXPECT_EQ(consumed, 4);
    EXPECT_EQ((std::vector<double>(out, out + 8)), (std::vector<double>{0, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(resampler.getStreamPosition(), -1.0);
    EXPECT_EQ(resampler.getLastSourceSample(), 8.0);
}

// Output full while still before the block's first sample: nothing is consumed yet, and the next
// call continues where this one stopped.
TEST(QDPcmResampler, FullOutputBeforeTheFirstSampleConsumesNothing)
{
    QDPcmResampler resampler;
    const double src[] = {4, 8};
    double out[4];
    int32_t consumed, produced;
    resampler.processStream(out, src, 1, 2, consumed, produced, 0.5);
    EXPECT_EQ(produced, 1);
    EXPECT_EQ(consumed, 0);
    resampler.processStream(out, src, 4, 2, consumed, produced, 0.5);
    EXPECT_EQ((std::vector<double>(out, out + produced)), (std::vector<double>{2, 4, 6}));
    EXPECT_EQ(consumed, 2);
}

TEST(QDPcmResampler, UnusableStepCountsAsZero)
{
    QDPcmResampler resampler;
    const double src[] = {4, 8};
    double out[3];
    int32_t consumed, produced;
    for (double step : {std::nan(""), -1.0, HUGE_VAL}) {
        resampler.reset();
        resampler.processStream(out, src, 3, 2, consumed, produced, step);
        EXPECT_EQ(produced, 3);
        EXPECT_EQ(consumed, 0);
        EXPECT_EQ(out[2], 0.0);
    }
}

TEST(QDPcmResampler, OneShotReadsOnlyInsideItsSource)
{
    QDPcmResampler resampler;
    std::vector<double> out(10, 9.0);
    double advance = -1.0;
    int32_t flag = -1;
    const auto twenty = test::makeRamp(20);
    resampler.resample(out.data(), twenty.data(), 10, 20, 2.0, advance, flag);
    EXPECT_EQ(test::peak(out), 0.0); // 10 * 2 + 0 >= 20
    EXPECT_EQ(advance, 0.0);
    EXPECT_EQ(resampler.getPosition(), 0.0);

    const auto twentyOne = test::makeRamp(21);
    resampler.resample(out.data(), twentyOne.data(), 10, 21, 2.0, advance, flag);
    EXPECT_EQ(out[9], 18.0);
    EXPECT_EQ(advance, 20.0);

    // Step 0.5 over three samples ends exactly on the last one: its right neighbour does not exist.
    const std::vector<double> three = {1.0, 2.0, 3.0};
    std::vector<double> five(5);
    resampler.setPosition(0.0);
    resampler.resample(five.data(), three.data(), 5, 3, 0.5, advance, flag);
    EXPECT_EQ(five, (std::vector<double>{1.0, 1.5, 2.0, 2.5, 3.0}));

    for (double bad : {std::nan(""), -3.0}) {
        resampler.setPosition(bad);
        resampler.resample(five.data(), three.data(), 2, 3, 0.5, advance, flag);
        EXPECT_EQ(test::peak(five.data(), 2), 0.0);
    }
}

// Ten ulps before the end of four samples with a step of 0.51 ulp: the check's product stays inside,
// but every addition in the loop rounds up by a whole ulp, so the sum reaches 4.0 after ten outputs.
// The fifth value stands just past the source and must never be read.
TEST(QDPcmResampler, SubUlpStepNeverReadsPastTheSource)
{
    const double ulp = std::ldexp(1.0, -51); // spacing of the doubles between 2 and 4
    const std::vector<double> source = {1.0, 2.0, 3.0, 4.0, 1000.0};
    QDPcmResampler resampler;
    resampler.setPosition(4.0 - 10.0 * ulp);
    std::vector<double> out(15, -1.0);
    double advance = 0.0;
    int32_t flag = -1;
    resampler.resample(out.data(), source.data(), 15, 4, 0.51 * ulp, advance, flag);
    for (double v : out) {
        EXPECT_GE(v, 3.99);
        EXPECT_LE(v, 4.0);
    }
    EXPECT_GT(advance, 0.0);
}

TEST(QDPcmResampler, GainRampsAcrossTheBlock)
{
    QDPcmResampler resampler;
    const std::vector<double> ones(16, 1.0);
    std::vector<double> out(4);
    double advance;
    int32_t flag;
    resampler.resampleWithGain(out.data(), ones.data(), 4, 16, 1.0, 0.0, 1.0, advance, flag);
    EXPECT_EQ(out, (std::vector<double>{0.0, 0.25, 0.5, 0.75}));
    EXPECT_EQ(resampler.getPosition(), 4.0);
}
