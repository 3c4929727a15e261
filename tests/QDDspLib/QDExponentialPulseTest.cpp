#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "QDExponentialPulse.h"
#include "QDMath.h"

using namespace quendra;

namespace {

std::vector<double> render(QDExponentialPulse& pulse, int32_t count)
{
    std::vector<double> out(count);
    pulse.process(out.data(), count);
    return out;
}

} // namespace

// Rise 4, fall 4, both powers 1: straight lines from the level last rendered to the peak and down.
TEST(QDExponentialPulse, LinearPulseKnownValues)
{
    QDExponentialPulse pulse(4, 4, 1.0, 1.0, 0.0, 0.5, 1.0);
    EXPECT_EQ(render(pulse, 3), (std::vector<double>{0.0, 0.0, 0.0})); // finished from the start
    pulse.trigger();
    EXPECT_EQ(render(pulse, 10), (std::vector<double>{0.25, 0.5, 0.75, 1.0, 0.75, 0.5, 0.25, 0.0, 0.0, 0.0}));
    EXPECT_TRUE(pulse.isFinished());
}

TEST(QDExponentialPulse, PowersShapeTheSegments)
{
    QDExponentialPulse pulse(10, 10, 2.0, 1.0, 0.0, 0.0, 3.0);
    pulse.trigger();
    const auto out = render(pulse, 20);
    for (int p = 1; p <= 10; ++p)
        EXPECT_DOUBLE_EQ(out[p - 1], std::pow(p / 10.0, 3.0));
    for (int p = 11; p < 20; ++p)
        EXPECT_DOUBLE_EQ(out[p - 1], 1.0 - std::pow((p - 10) / 10.0, 0.5));
    EXPECT_EQ(out[19], 0.0);
}

TEST(QDExponentialPulse, RetriggerDuringTheFallRisesFromTheLastLevel)
{
    QDExponentialPulse pulse(4, 4, 1.0, 1.0, 0.0, 0.0, 1.0);
    pulse.trigger();
    render(pulse, 6); // ends at 0.5 on the fall
    pulse.trigger();
    const auto out = render(pulse, 4);
    EXPECT_NEAR(out[0], 0.625, 1e-9);
    EXPECT_NEAR(out[1], 0.75, 1e-9);
    EXPECT_NEAR(out[2], 0.875, 1e-9);
    EXPECT_NEAR(out[3], 1.0, 1e-12);
}

TEST(QDExponentialPulse, ZeroRiseStartsOnTheFall)
{
    QDExponentialPulse pulse(0, 4, 1.0, 1.0, 0.0, 0.0, 1.0);
    pulse.trigger();
    EXPECT_EQ(render(pulse, 5), (std::vector<double>{0.75, 0.5, 0.25, 0.0, 0.0}));
}

TEST(QDExponentialPulse, ZeroFallLengthAndPower)
{
    QDExponentialPulse noFall(3, 0, 1.0, 1.0, 0.25, 0.0, 1.0);
    noFall.trigger();
    const auto a = render(noFall, 5);
    EXPECT_NEAR(a[2], 1.0, 1e-12); // the peak is reached
    EXPECT_EQ(a[3], 0.25);         // and left at once
    EXPECT_EQ(a[4], 0.25);

    // Fall power 0 is taken as 0.0001: the fall holds the peak until its very end.
    QDExponentialPulse flat(2, 100, 0.0, 1.0, 0.0, 0.0, 1.0);
    flat.trigger();
    const auto b = render(flat, 103);
    EXPECT_DOUBLE_EQ(b[2], 1.0 - std::pow(0.01, 1.0 / qdSingle(0.0001f)));
    EXPECT_GT(b[100], 0.999);
    EXPECT_EQ(b[102], 0.0);
}

// The shared level is a fixed-point copy of the last output: a level beyond its range saturates,
// so a retrigger starts from the nearest level it can hold instead of a wrapped one.
TEST(QDExponentialPulse, SharedLevelSaturates)
{
    for (double peak : {2.0, -3.0}) {
        QDExponentialPulse pulse(2, 1000, 1.0, peak, 0.0, 0.0, 1.0);
        pulse.trigger();
        render(pulse, 2); // at the peak
        pulse.trigger();
        const double start = (peak > 0) ? 1.0 : -1.0;
        EXPECT_NEAR(render(pulse, 1)[0], 0.5 * (peak - start) + start, 1e-9) << peak;
    }
}

// Idle after the end the position stays where the pulse ended: it cannot run out of range however
// long the pulse waits, and a trigger still starts a full pulse.
TEST(QDExponentialPulse, PositionStopsAtTheEnd)
{
    QDExponentialPulse pulse(4, 4, 1.0, 1.0, 0.0, 0.0, 1.0);
    pulse.trigger();
    render(pulse, 100);
    const int64_t ended = pulse.getPosition();
    EXPECT_LE(ended, 9);
    render(pulse, 100000);
    EXPECT_EQ(pulse.getPosition(), ended);
    pulse.trigger();
    EXPECT_EQ(render(pulse, 1)[0], 0.25);

    QDExponentialPulse reset(4, 4, 1.0, 1.0, 0.0, 0.0, 1.0);
    reset.reset();
    const int64_t idle = reset.getPosition();
    render(reset, 1000);
    EXPECT_EQ(reset.getPosition(), idle);
}

TEST(QDExponentialPulse, CloneIsAResetPulseWithTheSameSettings)
{
    QDExponentialPulse pulse(4, 4, 1.0, 1.0, 0.25, 0.0, 1.0);
    pulse.trigger();
    render(pulse, 2);
    std::unique_ptr<QDExponentialPulse> copy(pulse.clone());
    EXPECT_TRUE(copy->isFinished());
    EXPECT_EQ(copy->getLastOutput(), 0.25);
    copy->trigger();
    EXPECT_NEAR(render(*copy, 4).back(), 1.0, 1e-12);
}

// Negative powers: the curve term is limited to 1, so the rise jumps to the peak and the fall drops
// to the end level at once, instead of overshooting the levels by many orders of magnitude.
TEST(QDExponentialPulse, NegativePowersStayBetweenTheLevels)
{
    QDExponentialPulse pulse(100, 100, -10.0, 1.0, 0.0, 0.0, -10.0);
    pulse.trigger();
    const auto out = render(pulse, 250);
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(out[i], 1.0) << i;
    for (int i = 100; i < 250; ++i)
        ASSERT_EQ(out[i], 0.0) << i;

    // A positive power is untouched by the limit.
    QDExponentialPulse positive(100, 100, 0.5, 1.0, 0.0, 0.0, 2.0);
    positive.trigger();
    EXPECT_EQ(render(positive, 1)[0], std::pow(0.01, 2.0));
}
