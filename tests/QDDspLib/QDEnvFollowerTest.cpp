// Envelope follower: instant attack, linear decay per sample, clamping and NaN input.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "QDEnvFollower.h"
#include "QDMath.h"

using quendra::QDEnvFollower;

namespace {

TEST(QDEnvFollower, InstantAttackLinearDecayAndClamp)
{
    QDEnvFollower f;
    f.prepare(true, 10.0);
    f.setDecay(1.0); // 0.1 per sample
    std::vector<double> in(14, 0.0), out(14);
    in[0] = -1.0;
    f.process(out.data(), in.data(), 14);
    for (int i = 0; i <= 10; ++i)
        EXPECT_NEAR(out[i], 1.0 - 0.1 * i, 1e-12) << i;
    // The running level ends a hair above 0 at sample 10, so it dips below 0 once (by up to one
    // decay step) at sample 11 and is lifted back to the input's 0 at sample 12.
    EXPECT_LT(out[11], 0.0);
    EXPECT_GE(out[11], -0.1 - 1e-12);
    EXPECT_EQ(out[12], 0.0);
    EXPECT_EQ(out[13], 0.0);

    const double big[2] = {40000.0, -1e9};
    double level[2];
    f.process(level, big, 2);
    EXPECT_EQ(level[0], 32768.0);
    EXPECT_EQ(level[1], 32768.0);
}

TEST(QDEnvFollower, PreparingAgainKeepsThePerSampleDecay)
{
    QDEnvFollower f;
    f.prepare(true, 44100.0);
    f.setDecay(4410.0); // 0.1 per sample
    f.prepare(true, 44100.0);
    const double in[3] = {1.0, 0.0, 0.0};
    double out[3];
    f.process(out, in, 3);
    EXPECT_NEAR(out[2], 0.8, 1e-12);
}

TEST(QDEnvFollower, NanInputCountsAsSilence)
{
    QDEnvFollower f;
    f.prepare(true, 10.0);
    f.setDecay(1.0);
    std::vector<double> in(100, std::numeric_limits<double>::quiet_NaN()), out(100);
    in[0] = 1.0;
    f.process(out.data(), in.data(), 100);
    EXPECT_EQ(out[99], 0.0); // back at rest, not running away below 0
    const double loud = 0.5;
    double level;
    f.process(&level, &loud, 1);
    EXPECT_EQ(level, 0.5);
}

} // namespace
