#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "QDResampleLooper.h"
#include "QDSignalTestUtils.h"

using namespace quendra;

namespace {

// A buffer whose value at each index is the index, so an output reads as the play position.
struct RampLooper : ::testing::Test {
    std::vector<double> buffer = test::makeRamp(200);
    QDResampleLooper looper;
    void SetUp() override { looper.setBuffer(buffer.data(), 200); }

    std::vector<double> play(int32_t count, double speed)
    {
        std::vector<double> out(count);
        looper.process(out.data(), count, speed);
        return out;
    }
    void moveTo(double position)
    {
        looper.reset();
        play(1, position); // the first sample is read at 0, then the position is `position`
    }
};

} // namespace

TEST_F(RampLooper, ForwardLoopWrapsToItsStart)
{
    moveTo(100.0);
    looper.setLoopRange(QDIRange(100, 50, true));
    const auto out = play(52, 1.0);
    for (int i = 0; i < 50; ++i)
        ASSERT_EQ(out[i], 100.0 + i);
    EXPECT_EQ(out[50], 100.0);
    EXPECT_EQ(out[51], 101.0);
}

// Backward mirrors forward: the loop start is still played, and the next position is the last
// one inside the loop.
TEST_F(RampLooper, BackwardLoopWrapsToItsLastPosition)
{
    moveTo(105.0);
    looper.setLoopRange(QDIRange(100, 50, true));
    const auto out = play(9, -1.0);
    EXPECT_EQ(out, (std::vector<double>{105, 104, 103, 102, 101, 100, 149, 148, 147}));
}

TEST_F(RampLooper, AnySpeedStaysInsideTheLoop)
{
    for (double speed : {0.37, 1.5, 37.3, 180.0, -0.37, -1.5, -37.3, -180.0}) {
        moveTo(120.0);
        looper.setLoopRange(QDIRange(100, 50, true));
        const auto out = play(500, speed);
        for (double v : out) {
            ASSERT_GE(v, 100.0) << speed;
            ASSERT_LT(v, 150.0) << speed;
        }
        EXPECT_GE(looper.getPlayPosition(), 100.0);
        EXPECT_LT(looper.getPlayPosition(), 150.0);
    }
}

TEST_F(RampLooper, FractionalSpeedInterpolatesLinearly)
{
    const auto forward = play(5, 0.25);
    EXPECT_EQ(forward, (std::vector<double>{0.0, 0.25, 0.5, 0.75, 1.0}));
    moveTo(10.0);
    const auto backward = play(3, -0.25);
    EXPECT_EQ(backward, (std::vector<double>{10.0, 9.75, 9.5}));
}

TEST(QDResampleLooper, EdgesOfTheRecordingAreHeld)
{
    const std::vector<double> buffer = {1, 2, 3, 4};
    QDResampleLooper looper;
    looper.setBuffer(buffer.data(), 4);
    std::vector<double> out(8);
    looper.process(out.data(), 1, 3.5); // to 3.5
    looper.process(out.data(), 3, 0.25);
    EXPECT_EQ(out[0], 4.0); // 3.5: between the last sample and nothing
    EXPECT_EQ(out[1], 4.0);
    EXPECT_EQ(out[2], 1.0); // 3.75 -> 4.0 reached the loop end: back to 0
    looper.reset();
    looper.process(out.data(), 3, -0.5); // from 0 backward: nothing before the first sample
    EXPECT_EQ(out[0], 1.0);
    EXPECT_EQ(out[1], 4.0); // -0.5 -> 3.5 inside the whole-buffer loop, held
    EXPECT_EQ(out[2], 4.0);
}

TEST(QDResampleLooper, SilentWithoutBufferOrSpeed)
{
    QDResampleLooper looper;
    std::vector<double> out(16, 5.0);
    looper.process(out.data(), 16, 1.0);
    EXPECT_EQ(test::peak(out), 0.0);
    const std::vector<double> buffer(32, 1.0);
    looper.setBuffer(buffer.data(), 32);
    for (double speed : {0.0, std::nan(""), HUGE_VAL}) {
        std::fill(out.begin(), out.end(), 5.0);
        looper.process(out.data(), 16, speed);
        EXPECT_EQ(test::peak(out), 0.0) << speed;
    }
    looper.setBuffer(buffer.data(), -3);
    EXPECT_EQ(looper.getLoopRange().getLength(), 0);
    looper.process(out.data(), 16, 1.0);
    EXPECT_EQ(test::peak(out), 0.0);
}

TEST(QDResampleLooper, LoopBeyondTheBufferRestartsAtItsStart)
{
    const auto buffer = test::makeRamp(10);
    QDResampleLooper looper;
    looper.setBuffer(buffer.data(), 10);
    looper.setLoopRange(QDIRange(8, 100, true));
    std::vector<double> out(14);
    looper.process(out.data(), 14, 1.0);
    for (int i = 0; i < 14; ++i)
        ASSERT_EQ(out[i], i % 10);
    looper.setLoopRange(QDIRange(-20, 5, true));
    looper.process(out.data(), 14, -1.0);
    for (double v : out) {
        ASSERT_GE(v, 0.0);
        ASSERT_LE(v, 9.0);
    }
}
