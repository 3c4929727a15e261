// Signal distorter: power-curve tables, sample mapping through the table and the breakpoint curve.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "QDMath.h"
#include "QDSignalDistorter.h"

using quendra::QDSignalDistorter;

namespace {

TEST(QDSignalDistorter, PowerCurveTables)
{
    const struct {
        double parameter;
        double at0, at1024, at2048, at4095;
    } cases[] = {
        {1.0, 0.0, 0.25, 0.5, 4095.0 / 4096.0},
        {0.5, 0.0, 0.5, std::sqrt(0.5), std::sqrt(4095.0 / 4096.0)},
        {2.0, 0.0, 0.0625, 0.25, (4095.0 / 4096.0) * (4095.0 / 4096.0)},
        // Exponents of 0 or below (and NaN) hold the curve at 1 instead of going infinite.
        {0.0, 1.0, 1.0, 1.0, 1.0},
        {-1.0, 1.0, 1.0, 1.0, 1.0},
        {std::numeric_limits<double>::quiet_NaN(), 1.0, 1.0, 1.0, 1.0},
    };
    for (const auto& c : cases) {
        QDSignalDistorter d(c.parameter, QDSignalDistorter::kPowerCurve);
        EXPECT_EQ(d.getTable(), nullptr);
        d.setActive(true);
        const double* t = d.getTable();
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t[0], c.at0) << c.parameter;
        EXPECT_DOUBLE_EQ(t[1024], c.at1024) << c.parameter;
        EXPECT_DOUBLE_EQ(t[2048], c.at2048) << c.parameter;
        EXPECT_DOUBLE_EQ(t[4095], c.at4095) << c.parameter;
        for (int32_t i = 0; i < 4096; ++i)
            ASSERT_TRUE(std::isfinite(t[i]));
        const std::vector<double> first(t, t + 4096);
        d.setActive(false);
        EXPECT_EQ(d.getTable(), nullptr);
        // Activated again (also while active), the table is the same curve.
        for (int32_t round = 0; round < 2; ++round) {
            d.setActive(true);
            ASSERT_NE(d.getTable(), nullptr);
            EXPECT_EQ(std::vector<double>(d.getTable(), d.getTable() + 4096), first) << c.parameter;
        }
    }
}

TEST(QDSignalDistorter, MapsSamplesThroughTheTable)
{
    QDSignalDistorter line(1.0, QDSignalDistorter::kPowerCurve);
    line.setActive(true);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double in[8] = {0.5, 0.0, -1.0, 1.0, 3.0, -3.0, nan, -0.25};
    double out[8];
    line.process(out, in, 8, 1.0, 1.0);
    const double last = 2.0 * (4095.0 / 4096.0) - 1.0;
    const double expected[8] = {0.5, 0.0, -1.0, last, last, -1.0, -1.0, -0.25};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(out[i], expected[i]) << i;

    // The gain ramps from start by (end - start) / count per sample.
    const double halves[4] = {0.5, 0.5, 0.5, 0.5};
    line.process(out, halves, 4, 0.0, 2.0); // gains 0, 0.5, 1, 1.5
    EXPECT_EQ(out[0], 0.0);
    EXPECT_EQ(out[1], 0.25);
    EXPECT_EQ(out[2], 0.5);
    EXPECT_EQ(out[3], 0.75);

    // Without a table the output is silence.
    QDSignalDistorter inactive(1.0, QDSignalDistorter::kPowerCurve);
    inactive.process(out, in, 8, 1.0, 1.0);
    for (double v : out)
        EXPECT_EQ(v, 0.0);
    QDSignalDistorter noMode(1.0, 7);
    noMode.setActive(true);
    EXPECT_EQ(noMode.getTable(), nullptr);
}

TEST(QDSignalDistorter, BreakpointCurve)
{
    QDSignalDistorter d(1.0, QDSignalDistorter::kBreakpointCurve);
    d.resetShape();
    d.setBreakpoint(0.0, 1.0);
    d.setBreakpoint(1.0, 0.0); // an inverting line
    EXPECT_EQ(d.getBreakpointCount(), 2);
    double x = 0, y = 0;
    EXPECT_TRUE(d.getBreakpoint(1, &x, &y));
    EXPECT_EQ(x, 1.0);
    EXPECT_EQ(y, 0.0);
    d.setActive(true);
    const double in[3] = {-1.0, 0.0, 0.5};
    double out[3];
    d.process(out, in, 3, 1.0, 1.0);
    EXPECT_EQ(out[0], 1.0);
    EXPECT_EQ(out[1], 0.0);
    EXPECT_EQ(out[2], -0.5);

    // Activated again, the table follows the points as they are then: unchanged, changed, reset.
    const auto table = [&] { return std::vector<double>(d.getTable(), d.getTable() + 4096); };
    const std::vector<double> inverting = table();
    d.setActive(false);
    d.setActive(true);
    EXPECT_EQ(table(), inverting);
    d.resetShape();
    d.setBreakpoint(0.0, 0.0);
    d.setBreakpoint(1.0, 1.0); // the identity line
    d.setActive(true);
    d.process(out, in, 3, 1.0, 1.0);
    EXPECT_EQ(out[0], -1.0);
    EXPECT_EQ(out[2], 0.5);
    d.resetShape();
    d.setBreakpoint(0.0, 1.0);
    d.setBreakpoint(1.0, 0.0);
    d.setActive(true);
    EXPECT_EQ(table(), inverting);

    // A copy keeps mode and parameter but has its own default shape and no table.
    std::unique_ptr<QDSignalDistorter> copy(d.clone());
    EXPECT_EQ(copy->getTable(), nullptr);
    EXPECT_FALSE(copy->isActive());
    EXPECT_EQ(copy->getBreakpointCount(), 2);
    copy->getBreakpoint(0, &x, &y);
    EXPECT_EQ(y, 0.0);

    // Other modes have no breakpoints.
    QDSignalDistorter power(1.0, QDSignalDistorter::kPowerCurve);
    power.setBreakpoint(0.5, 0.5);
    EXPECT_EQ(power.getBreakpointCount(), 0);
    x = y = 3.0;
    EXPECT_FALSE(power.getBreakpoint(0, &x, &y));
    EXPECT_EQ(x, 0.0);
    EXPECT_EQ(y, 0.0);
}

} // namespace
