// Compressor known-answer blocks, look-ahead, release length and the end of a release.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "QDCompressor.h"
#include "QDMath.h"

using quendra::QDCompressor;
using quendra::qdSingle;

namespace {

constexpr double kThreshold = qdSingle(0.8f);
constexpr double kLoudR = 1.0 - kThreshold + 1.0; // relative peak of a block peaking at 1.0

std::vector<double> blocks(std::initializer_list<double> levels)
{
    std::vector<double> out;
    for (double level : levels)
        out.insert(out.end(), 32, level);
    return out;
}

QDCompressor prepared(double rollOffSeconds = qdSingle(0.1f))
{
    QDCompressor c;
    c.setRollOffTime(rollOffSeconds);
    c.prepare(true, 44100.0);
    return c;
}

TEST(QDCompressor, KnownAnswerBlocks)
{
    QDCompressor c = prepared();
    std::vector<double> signal = blocks({0.0, 0.5, 1.0, 0.0});
    c.process(signal.data(), static_cast<int32_t>(signal.size()));

    // Block 0: the empty delayed block. Block 1: the silence, unchanged.
    for (int k = 0; k < 64; ++k)
        EXPECT_EQ(signal[k], 0.0) << k;
    // Block 2 outputs the 0.5 block, ramped from 1 towards 1/1.2 because the block after it
    // peaks at 1.0 (look-ahead).
    const double h = (1.0 / kLoudR - 1.0) * 0.03125;
    for (int k = 0; k < 32; ++k)
        EXPECT_EQ(signal[64 + k], 0.5 * (1.0 + k * h)) << k;
    // Block 3 outputs the loud block held at 1/1.2.
    for (int k = 0; k < 32; ++k)
        EXPECT_EQ(signal[96 + k], 1.0 * (1.0 / kLoudR)) << k;
}

TEST(QDCompressor, SilenceAfterResetStaysSilentAndBlockSplitsDoNotMatter)
{
    QDCompressor c = prepared();
    std::vector<double> silence(256, 0.0);
    c.process(silence.data(), 256);
    EXPECT_EQ(silence, std::vector<double>(256, 0.0));

    // One call of 256 equals eight calls of 32.
    std::vector<double> signal(1024);
    for (size_t i = 0; i < signal.size(); ++i)
        signal[i] = 1.3 * std::sin(0.05 * static_cast<double>(i)) * (i > 500 ? 0.2 : 1.0);
    std::vector<double> a = signal, b = signal;
    QDCompressor whole = prepared(), pieces = prepared();
    whole.process(a.data(), 1024);
    for (int at = 0; at < 1024; at += 32)
        pieces.process(b.data() + at, 32);
    EXPECT_EQ(a, b);

    // A trailing part shorter than a block is left as it was.
    std::vector<double> odd(40, 0.7);
    QDCompressor tail = prepared();
    tail.process(odd.data(), 40);
    for (int k = 32; k < 40; ++k)
        EXPECT_EQ(odd[k], 0.7);
}

// Gain of one sample of every output block for a steady 0.1 signal with one loud block: entry j
// belongs to the output block that carries input block j (sample 0 shows 1 / divisor before it).
std::vector<double> blockGains(QDCompressor& c, int32_t blockCount, int32_t loudBlock, double loudLevel, int32_t sample)
{
    std::vector<double> signal(32 * (blockCount + 1), 0.1);
    for (int k = 0; k < 32; ++k)
        signal[32 * loudBlock + k] = loudLevel;
    c.process(signal.data(), static_cast<int32_t>(signal.size()));
    std::vector<double> gains;
    for (int32_t j = 0; j < blockCount; ++j)
        gains.push_back(signal[32 * (j + 1) + sample] / (j == loudBlock ? loudLevel : 0.1));
    return gains;
}

TEST(QDCompressor, ReleaseRunsLinearlyOverTheRollOffAndEndsAtFullGain)
{
    // 44100 Hz and 0.1 s: 4410 / 32 = 137 blocks; the divisor falls by 1.2 / 137 per block.
    QDCompressor c = prepared();
    const std::vector<double> gains = blockGains(c, 80, 5, 1.0, 0);
    const double step = kLoudR / 137.0;
    int32_t reduced = 0;
    for (size_t j = 0; j < gains.size(); ++j)
        reduced += gains[j] < 1.0;
    // The divisor is 1.2 after the loud block and the one after it, then the release needs
    // 22 more blocks above 1 (1.2 - 22 * step > 1 >= 1.2 - 23 * step).
    EXPECT_EQ(reduced, 2 + 22);
    EXPECT_EQ(gains[5], 1.0 / kLoudR);
    EXPECT_EQ(gains[6], 1.0 / kLoudR);
    // During the release, consecutive divisors differ by exactly one step.
    for (size_t j = 6; j < 28; ++j)
        EXPECT_NEAR(1.0 / gains[j] - 1.0 / gains[j + 1], step, 1e-12) << j;
    // Then the gain ramps back and stays at exactly 1: every later sample equals its input.
    for (int32_t sample : {0, 17, 31}) {
        QDCompressor fresh = prepared();
        const std::vector<double> g = blockGains(fresh, 80, 5, 1.0, sample);
        for (size_t j = 30; j < g.size(); ++j)
            EXPECT_EQ(g[j], 1.0) << j << " sample " << sample;
    }
}

TEST(QDCompressor, ShortRollOffsDoNotLatchAReduction)
{
    const struct {
        double rollOffSeconds;
        double loudLevel;
    } cases[] = {{0.001, 2.0}, {0.0, 2.0}, {0.0008, 1.5}, {0.003, 3.0}, {0.1, 1.0}};
    for (const auto& c : cases) {
        QDCompressor comp = prepared(c.rollOffSeconds);
        const std::vector<double> gains = blockGains(comp, 300, 5, c.loudLevel, 31);
        EXPECT_LT(gains[4], 1.0) << c.rollOffSeconds;
        EXPECT_EQ(gains.back(), 1.0) << c.rollOffSeconds << " " << c.loudLevel;
    }
}

TEST(QDCompressor, LevelAndThresholdMoveTheKnee)
{
    // Threshold factor 0.5: r = 0.5 + p, so a 0.45 block passes and a 0.9 block is held at 1 / 1.4.
    QDCompressor c;
    c.setThreshold(0.5);
    c.prepare(true, 44100.0);
    std::vector<double> quiet = blocks({0.45, 0.45, 0.45});
    c.process(quiet.data(), 96);
    for (int k = 32; k < 96; ++k)
        EXPECT_EQ(quiet[k], 0.45);
    std::vector<double> hot = blocks({0.9, 0.9, 0.9});
    QDCompressor d;
    d.setThreshold(0.5);
    d.prepare(true, 44100.0);
    d.process(hot.data(), 96);
    EXPECT_NEAR(hot[64], 0.9 / 1.4, 1e-12);

    // Level 0.5 with factor 0.8: effective threshold 0.4, r = 0.1 + p; the ramp aims at 0.5 / r.
    QDCompressor e;
    e.setLevel(0.5);
    e.prepare(true, 44100.0);
    std::vector<double> step = blocks({0.1, 1.0});
    e.process(step.data(), 64);
    const double r = 0.5 - 0.5 * kThreshold + 1.0;
    const double h = (0.5 / r - 1.0) * 0.03125;
    EXPECT_EQ(step[63], 0.1 * (1.0 + 31 * h));
}

TEST(QDCompressor, CloneCopiesTheStateAndStartsInactive)
{
    QDCompressor c = prepared();
    std::vector<double> warm = blocks({0.3, 1.0, 0.2});
    c.process(warm.data(), 96);
    std::unique_ptr<QDCompressor> copy(c.clone());
    EXPECT_FALSE(copy->isActive());
    EXPECT_NE(copy->getUniqueId(), c.getUniqueId());
    std::vector<double> a = blocks({0.4, 0.4, 0.4, 0.4}), b = a;
    c.process(a.data(), 128);
    copy->process(b.data(), 128);
    EXPECT_EQ(a, b);
}

} // namespace
