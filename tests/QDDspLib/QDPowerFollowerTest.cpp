// Power follower: the gain follows the reference energy one block late.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "QDMath.h"
#include "QDPowerFollower.h"

using quendra::QDPowerFollower;

namespace {

TEST(QDPowerFollower, GainFollowsTheReferenceEnergyOneBlockLate)
{
    QDPowerFollower p;
    std::vector<double> silent(64, 0.0), reference(64, 0.8);
    p.process(silent.data(), reference.data(), 64);
    EXPECT_EQ(silent, std::vector<double>(64, 0.0)); // silent input: gain stays 1

    // The target 2.0 is the level ratio 0.8 / 0.4; the ratio of the energies would be 4.
    std::vector<double> in(64, 0.4);
    p.process(in.data(), reference.data(), 64); // applies 1.0, measures 2.0
    EXPECT_EQ(in, std::vector<double>(64, 0.4));
    std::vector<double> ramp(64, 0.4);
    p.process(ramp.data(), reference.data(), 64); // ramps 1 -> 2
    EXPECT_EQ(ramp[0], 0.4);
    // Sample i is scaled by 1 + i / 64, so sample 63 gets about 1.984 and the full 2 is first
    // reached by the next block.
    EXPECT_NEAR(ramp[32], 0.4 * 1.5, 1e-12);
    EXPECT_NEAR(ramp[63], 0.4 * (1.0 + 63.0 / 64.0), 1e-12);
    std::vector<double> held(64, 0.4);
    p.process(held.data(), reference.data(), 64);
    for (double v : held)
        EXPECT_NEAR(v, 0.8, 1e-12);

    p.setActive(true); // resets
    // With the gain of 2 still held, 0.25 would come out as 0.5; unchanged output proves the gain
    // went back to 1.
    std::vector<double> after(8, 0.25), ref8(8, 1.0);
    p.process(after.data(), ref8.data(), 8);
    EXPECT_EQ(after, std::vector<double>(8, 0.25));
}

} // namespace
