/*
 * Checks a one-pole smoother that moves its stored value toward each input by a coefficient, keeps
 * that value between calls, and clears it on activation.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "QDSignalSmoother.h"

using namespace quendra;

TEST(QDSignalSmoother, StepApproachesByTheCoefficient)
{
    QDSignalSmoother smoother;
    const std::vector<double> step(4, 1.0);
    std::vector<double> out(4);
    smoother.process(out.data(), step.data(), 4);
    EXPECT_EQ(out, (std::vector<double>{0.5, 0.75, 0.875, 0.9375}));

    smoother.setCoefficient(0.25);
    std::vector<double> buffer(2, 0.0);
    smoother.processInPlace(buffer.data(), 2);
    // The stored 0.9375 carries over; each zero input keeps 75 percent of it.
    EXPECT_DOUBLE_EQ(buffer[0], 0.9375 * 0.75);
    EXPECT_DOUBLE_EQ(buffer[1], 0.9375 * 0.75 * 0.75);

    smoother.setActive(true);
    EXPECT_EQ(smoother.getValue(), 0.0);
}

TEST(QDSignalSmoother, NonFiniteValueDoesNotLatch)
{
    QDSignalSmoother smoother;
    std::vector<double> x = {1.0, NAN};
    smoother.processInPlace(x.data(), 2);
    EXPECT_TRUE(std::isnan(x[1]));
    std::vector<double> y = {1.0};
    smoother.processInPlace(y.data(), 1);
    // The NaN cleared the stored value to 0; keeping the earlier 0.5 would give 0.75 here.
    EXPECT_EQ(y[0], 0.5);
}
