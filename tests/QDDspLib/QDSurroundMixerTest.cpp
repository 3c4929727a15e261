// Surround mixer: the constant-power pan law for mono, stereo at several pans and pan scales,
// the last-pair layout and every-pair layout of six channels; ramps, NaN pans, the singleton.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "QDSurroundMixer.h"

using quendra::QDSurroundMixer;

namespace {

constexpr int32_t kN = 16;

// T(v) of the square-root table: sqrt of the index truncated, last entry from 4096 on.
double lawGain(double v)
{
    double index = std::fabs(v * 4096.0);
    if (index >= 4096.0)
        index = 4095.0;
    return std::sqrt(std::floor(index) / 4096.0);
}

struct Bus {
    explicit Bus(int32_t channels) : data(channels, std::vector<double>(kN, 0.0)), ptrs(channels)
    {
        for (int32_t c = 0; c < channels; ++c)
            ptrs[c] = data[c].data();
    }
    std::vector<std::vector<double>> data;
    std::vector<double*> ptrs;
};

TEST(QDSurroundMixer, MonoAddsTheSourceUnderTheGainRamp)
{
    Bus bus(1);
    bus.data[0].assign(kN, 1.0);
    const std::vector<double> source(kN, 0.8), pan(kN, 0.9), position(kN, 0.0);
    QDSurroundMixer::getInstance()->mix(bus.ptrs.data(), 1, source.data(), kN, pan.data(), 1.0, 1.0, position.data(),
                                        1.0, 1.0, 0.5, 0.5);
    EXPECT_EQ(bus.data[0], std::vector<double>(kN, 1.4));
}

TEST(QDSurroundMixer, StereoPanLaw)
{
    const double sqrtHalf = std::sqrt(0.5);
    const double last = std::sqrt(4095.0 / 4096.0);
    const struct {
        double pan, scale;
        double left, right; // gains applied to the source
    } cases[] = {
        {0.0, 1.0, last, 0.0},             // hard left
        {1.0, 1.0, 0.0, last},             // hard right: T(0) and T(1)
        {0.5, 1.0, sqrtHalf, sqrtHalf},    // centre
        {0.25, 1.0, std::sqrt(0.75), 0.5}, // quarter
        {0.75, 1.0, 0.5, std::sqrt(0.75)},
        {1.5, 1.0, sqrtHalf, last},     // beyond the right: |1 - 1.5| and the last entry
        {0.9, 0.0, last, 0.0},          // pan scale 0: left at full level
        {1.0, 0.5, sqrtHalf, sqrtHalf}, // the scale multiplies the pan
        {std::numeric_limits<double>::quiet_NaN(), 1.0, sqrtHalf, sqrtHalf}, // NaN: centre
    };
    for (const auto& c : cases) {
        Bus bus(2);
        const std::vector<double> source(kN, 0.5), pan(kN, c.pan), position(kN, 0.0);
        QDSurroundMixer::getInstance()->mix(bus.ptrs.data(), 2, source.data(), kN, pan.data(), c.scale, c.scale,
                                            position.data(), 1.0, 1.0, 1.0, 1.0);
        for (int32_t i = 0; i < kN; ++i) {
            EXPECT_EQ(bus.data[0][i], 0.5 * c.left) << "pan " << c.pan << " scale " << c.scale;
            EXPECT_EQ(bus.data[1][i], 0.5 * c.right) << "pan " << c.pan << " scale " << c.scale;
        }
        // Constant power across the field (within the table's resolution).
        if (c.pan >= 0.0 && c.pan * c.scale <= 1.0) {
            EXPECT_NEAR(c.left * c.left + c.right * c.right, 1.0, 1.0 / 2048.0);
        }
    }
}

TEST(QDSurroundMixer, GainAndPanScaleRampPerSample)
{
    Bus bus(2);
    const std::vector<double> source(kN, 1.0), pan(kN, 1.0), position(kN, 0.0);
    // Gain 0 -> 1 and pan scale 0 -> 1 over the block: sample i has gain and pan i / 16.
    QDSurroundMixer::getInstance()->mix(bus.ptrs.data(), 2, source.data(), kN, pan.data(), 0.0, 1.0, position.data(),
                                        1.0, 1.0, 0.0, 1.0);
    for (int32_t i = 0; i < kN; ++i) {
        const double g = i / 16.0;
        EXPECT_EQ(bus.data[0][i], lawGain(1.0 - g) * g) << i;
        EXPECT_EQ(bus.data[1][i], lawGain(g) * g) << i;
    }
}

TEST(QDSurroundMixer, SixChannels)
{
    const std::vector<double> source(kN, 1.0), pan(kN, 0.25);
    // Position signal starting at exactly 1.0: the last pair alone, pan unscaled.
    {
        Bus bus(6);
        const std::vector<double> position(kN, 1.0);
        QDSurroundMixer::getInstance()->mix(bus.ptrs.data(), 6, source.data(), kN, pan.data(), 0.0, 0.0,
                                            position.data(), 1.0, 1.0, 1.0, 1.0);
        for (int32_t c = 0; c < 4; ++c)
            EXPECT_EQ(bus.data[c], std::vector<double>(kN, 0.0)) << c;
        EXPECT_EQ(bus.data[4], std::vector<double>(kN, std::sqrt(0.75)));
        EXPECT_EQ(bus.data[5], std::vector<double>(kN, 0.5));
    }
    // Otherwise every pair takes the stereo law, pan scale included.
    {
        Bus bus(6);
        const std::vector<double> position(kN, 0.3);
        QDSurroundMixer::getInstance()->mix(bus.ptrs.data(), 6, source.data(), kN, pan.data(), 2.0, 2.0,
                                            position.data(), 1.0, 1.0, 1.0, 1.0);
        for (int32_t c = 0; c < 6; c += 2) {
            EXPECT_EQ(bus.data[c], std::vector<double>(kN, std::sqrt(0.5))) << c;
            EXPECT_EQ(bus.data[c + 1], std::vector<double>(kN, std::sqrt(0.5))) << c;
        }
    }
    // An odd count loses its last channel.
    {
        Bus bus(5);
        const std::vector<double> position(kN, 0.0);
        QDSurroundMixer::getInstance()->mix(bus.ptrs.data(), 5, source.data(), kN, pan.data(), 1.0, 1.0,
                                            position.data(), 1.0, 1.0, 1.0, 1.0);
        EXPECT_EQ(bus.data[3], std::vector<double>(kN, 0.5));
        EXPECT_EQ(bus.data[4], std::vector<double>(kN, 0.0));
    }
}

TEST(QDSurroundMixer, InstanceCopiesAndRelease)
{
    QDSurroundMixer* shared = QDSurroundMixer::getInstance();
    EXPECT_EQ(QDSurroundMixer::getInstance(), shared);
    EXPECT_STREQ(shared->getClassName(), "QDSurroundMixer");

    std::unique_ptr<QDSurroundMixer> copy(shared->clone());
    EXPECT_NE(copy.get(), shared);
    Bus bus(2);
    const std::vector<double> source(kN, 1.0), pan(kN, 0.5), position(kN, 0.0);
    copy->mix(bus.ptrs.data(), 2, source.data(), kN, pan.data(), 1.0, 1.0, position.data(), 1.0, 1.0, 1.0, 1.0);
    EXPECT_EQ(bus.data[0][0], std::sqrt(0.5));

    // A deactivated mixer has no table and adds nothing to two or more channels.
    copy->setActive(false);
    Bus silent(2);
    copy->mix(silent.ptrs.data(), 2, source.data(), kN, pan.data(), 1.0, 1.0, position.data(), 1.0, 1.0, 1.0, 1.0);
    EXPECT_EQ(silent.data[0], std::vector<double>(kN, 0.0));

    QDSurroundMixer::release();
    QDSurroundMixer* again = QDSurroundMixer::getInstance();
    ASSERT_NE(again, nullptr);
    Bus after(2);
    again->mix(after.ptrs.data(), 2, source.data(), kN, pan.data(), 1.0, 1.0, position.data(), 1.0, 1.0, 1.0, 1.0);
    EXPECT_EQ(after.data[1][0], std::sqrt(0.5));
}

TEST(QDSurroundMixerThreaded, SharedMixerServesManyThreads)
{
    constexpr int kThreads = 8;
    std::vector<QDSurroundMixer*> seen(kThreads);
    std::vector<std::vector<double>> left(kThreads, std::vector<double>(kN)), right(kThreads, std::vector<double>(kN));
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            const std::vector<double> source(kN, 1.0), pan(kN, 0.25), position(kN, 0.0);
            double* channels[2] = {left[t].data(), right[t].data()};
            ready.fetch_add(1);
            while (ready.load() < kThreads) {
            }
            seen[t] = QDSurroundMixer::getInstance();
            for (int round = 0; round < 100; ++round)
                seen[t]->mix(channels, 2, source.data(), kN, pan.data(), 1.0, 1.0, position.data(), 1.0, 1.0, 0.01,
                             0.01);
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(seen[t], seen[0]);
        EXPECT_NEAR(left[t][0], std::sqrt(0.75), 1e-12);
        EXPECT_NEAR(right[t][kN - 1], 0.5, 1e-12);
    }
}

} // namespace
