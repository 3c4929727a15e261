// Breakpoint envelope editing (add, remove, move, find), evaluation and rendering.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "QDBreakPointEnv.h"
#include "QDMath.h"

using quendra::QDBreakPointEnv;
using quendra::qdSingle;

namespace {

// Equality is exact on both doubles, so an expected list has to hold the very values the envelope
// stores.
struct Pt {
    double x, y;
    bool operator==(const Pt&) const = default;
};

std::vector<Pt> points(const QDBreakPointEnv& env)
{
    std::vector<Pt> out;
    for (int32_t i = 0; i < env.getPointCount(); ++i) {
        Pt p{};
        EXPECT_TRUE(env.getPoint(i, &p.x, &p.y));
        out.push_back(p);
    }
    return out;
}

// A new envelope already holds (0, 0) and (1, 0), so the listed points join these: {{0.5, 0.5}}
// gives three points, and a listed x of 1.0 replaces the default end.
QDBreakPointEnv envelopeOf(std::initializer_list<Pt> list)
{
    QDBreakPointEnv env;
    for (const Pt& p : list)
        env.addPoint(p.x, p.y);
    return env;
}

TEST(QDBreakPointEnv, AddKeepsXOrderReplacesEqualXAndWidensTheRange)
{
    QDBreakPointEnv env;
    EXPECT_EQ(points(env), (std::vector<Pt>{{0, 0}, {1, 0}}));
    EXPECT_EQ(env.getRangeStart(), 0.0);
    // The default points reach x = 1, yet the range stays empty at (0, 0) until a point is added.
    EXPECT_EQ(env.getRangeEnd(), 0.0);

    env.addPoint(1.5, 0.2);
    EXPECT_EQ(points(env), (std::vector<Pt>{{0, 0}, {1, 0}, {1.5, 0.2}}));
    EXPECT_EQ(env.getRangeStart(), 0.0);
    EXPECT_EQ(env.getRange().span, 1.5);

    env.addPoint(0.5, 0.7);
    env.addPoint(1.0, 0.9); // same x: replaced, count unchanged
    env.addPoint(-0.5, 0.1);
    EXPECT_EQ(points(env), (std::vector<Pt>{{-0.5, 0.1}, {0, 0}, {0.5, 0.7}, {1, 0.9}, {1.5, 0.2}}));
    EXPECT_EQ(env.getRangeStart(), -0.5);
    EXPECT_EQ(env.getRangeEnd(), 1.5);

    env.addPoint(std::numeric_limits<double>::quiet_NaN(), 0.5); // ignored
    EXPECT_EQ(env.getPointCount(), 5);

    env.setDefault();
    EXPECT_EQ(points(env), (std::vector<Pt>{{0, 0}, {1, 0}}));
    EXPECT_EQ(env.getRangeEnd(), 0.0);
}

TEST(QDBreakPointEnv, RemoveNarrowsTheRangeAndIgnoresBadIndexes)
{
    QDBreakPointEnv env = envelopeOf({{0.3, 0.5}});
    // Replaces the default (1, 0) with an equal point; the list is unchanged, but the add still
    // widens the range, which had ended at 0.3.
    env.addPoint(1.0, 0.0); // range (0, 1)
    ASSERT_EQ(env.getRangeEnd(), 1.0);
    env.removePoint(0);
    EXPECT_EQ(env.getRangeStart(), 0.3);
    EXPECT_NEAR(env.getRange().span, 0.7, 1e-15);
    env.removePoint(env.getPointCount() - 1);
    EXPECT_EQ(points(env), (std::vector<Pt>{{0.3, 0.5}}));
    EXPECT_EQ(env.getRange().span, 0.0);
    for (int32_t bad : {-1, 1, 7})
        env.removePoint(bad);
    EXPECT_EQ(env.getPointCount(), 1);
    env.removePoint(0);
    EXPECT_EQ(env.getPointCount(), 0);
    env.removePoint(0);
    double x = 9, y = 9;
    EXPECT_FALSE(env.getPoint(0, &x, &y));
    EXPECT_EQ(x, 0.0);
    EXPECT_EQ(env.valueAt(0.5, true), 0.0);
}

TEST(QDBreakPointEnv, MoveKeepsTheOrder)
{
    // Each case moves one point of (0, 0), (0.5, 0.5), (1, 0); a middle or last point asked to
    // reach or cross a neighbour stops a small margin short of it, so x stays strictly increasing.
    const struct {
        int32_t index;
        double x, y;
        Pt expected;
    } cases[] = {
        {1, 0.0, 0.3, {qdSingle(0.001f), 0.3}},       // at the predecessor: just right of it
        {1, 1.2, 0.3, {1.0 - qdSingle(0.001f), 0.3}}, // at the successor: just left of it
        {1, 0.7, 0.4, {0.7, 0.4}},
        {0, 0.25, 0.6, {0.0, 0.6}}, // the first point keeps its x
        {2, 5.0, 0.8, {5.0, 0.8}},  // the last point has no successor to stop it
        {2, 0.3, 0.8, {0.5 + qdSingle(0.001f), 0.8}},
    };
    for (const auto& c : cases) {
        QDBreakPointEnv env = envelopeOf({{0.5, 0.5}});
        env.movePoint(c.index, c.x, c.y);
        Pt p{};
        env.getPoint(c.index, &p.x, &p.y);
        EXPECT_EQ(p, c.expected) << c.index << " to " << c.x;
        EXPECT_EQ(env.getPointCount(), 3);
    }
    // Small gaps stop at 1 % of the gap.
    QDBreakPointEnv tight = envelopeOf({{0.0001, 0.5}});
    // The gap to the predecessor is 0.0001, so a margin of 0.001 would overshoot the point's own
    // place; 1 % of the gap puts it near 0.000001.
    tight.movePoint(1, -1.0, 0.5);
    double x = 0, y = 0;
    tight.getPoint(1, &x, &y);
    EXPECT_EQ(x, 0.0001 * qdSingle(0.01f));
    // Bad indexes do nothing.
    QDBreakPointEnv env;
    env.movePoint(2, 0.5, 0.5);
    env.movePoint(-1, 0.5, 0.5);
    EXPECT_EQ(points(env), (std::vector<Pt>{{0, 0}, {1, 0}}));
}

TEST(QDBreakPointEnv, FindPointNear)
{
    QDBreakPointEnv env = envelopeOf({{0.5, 0.5}});
    // The query lies 0.02 from (0.5, 0.5): inside a radius of 0.05, outside one of 0.01.
    EXPECT_EQ(env.findPointNear(0.48, 0.5, 0.05), 1);
    EXPECT_EQ(env.findPointNear(0.48, 0.5, 0.01), -1);
    EXPECT_EQ(env.findPointNear(0.9, 0.1, 0.2), 2);
    EXPECT_EQ(env.findPointNear(0.25, 0.25, 1.0), 0); // tie keeps the earlier point
    EXPECT_EQ(env.findPointNear(10.0, 10.0, 1.0), -1);
    // Later points move down after each removal, so removing index 0 three times empties the list.
    env.removePoint(0);
    env.removePoint(0);
    env.removePoint(0);
    EXPECT_EQ(env.findPointNear(0.0, 0.0, 100.0), -1);
}

TEST(QDBreakPointEnv, ValueAtNeverReadsPastTheList)
{
    QDBreakPointEnv env = envelopeOf({{0.2, 1.0}, {0.6, 0.5}});
    // A first value other than zero lets the cases left of the list tell the first point's value
    // from a plain zero.
    env.movePoint(0, 0.0, 0.5); // points (0, .5) (.2, 1) (.6, .5) (1, 0)
    // Without interpolation the point at or left of x supplies the value, so 0.8 gives 0.5; with
    // it, 0.8 is halfway from 0.5 to 0 and gives 0.25. Outside the list the nearest end point's
    // value holds.
    const struct {
        double x;
        bool interpolate;
        double expected;
    } cases[] = {
        {0.2, false, 1.0}, {0.2, true, 1.0},  {0.1, false, 0.5},  {0.1, true, 0.75},
        {0.8, true, 0.25}, {0.8, false, 0.5}, {1.0, true, 0.0},   {1.7, true, 0.0},
        {1.7, false, 0.0}, {-0.5, true, 0.5}, {-0.5, false, 0.5},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(env.valueAt(c.x, c.interpolate), c.expected, 1e-15) << c.x << " " << c.interpolate;
}

TEST(QDBreakPointEnv, RenderMapsXOverTheBlock)
{
    std::vector<double> out(4096, 5.0);
    QDBreakPointEnv flat;
    flat.render(out.data(), 4096, false);
    EXPECT_EQ(out, std::vector<double>(4096, 0.0));

    // Sample i stands for x = i / 4096, so the block stops one step short of x = 1 and the end
    // point's value is not output.
    QDBreakPointEnv ramp = envelopeOf({{1.0, 1.0}});
    ramp.render(out.data(), 4096, false);
    for (int32_t i = 0; i < 4096; ++i)
        ASSERT_EQ(out[i], i / 4096.0) << i;

    // Segments of 2, 4 and 2 samples (x 0, 0.25, 0.75, 1 over 8 samples).
    QDBreakPointEnv steps = envelopeOf({{0.25, 1.0}, {0.75, 0.0}});
    std::vector<double> eight(8, 5.0);
    steps.movePoint(2, 0.75, 0.0);
    steps.addPoint(1.0, 0.5);
    steps.render(eight.data(), 8, false);
    EXPECT_EQ(eight, (std::vector<double>{0.0, 0.5, 1.0, 0.75, 0.5, 0.25, 0.0, 0.25}));

    // A curve that ends before x = 1 repeats its last value.
    QDBreakPointEnv half;
    half.removePoint(1);
    half.addPoint(0.5, 1.0); // (0, 0) (0.5, 1)
    half.render(eight.data(), 8, false);
    // The rise is 0.25 per sample over four samples; the value repeated is the last one rendered,
    // 0.75, and not the 1.0 of the final point.
    EXPECT_EQ(eight, (std::vector<double>{0.0, 0.25, 0.5, 0.75, 0.75, 0.75, 0.75, 0.75}));

    // Points beyond x = 1 are cut at the block's end.
    QDBreakPointEnv wide = envelopeOf({{2.0, 2.0}});
    wide.addPoint(1.0, 0.0);
    // Raising the middle point puts all three on the line y = x, so sample 7 of 8 reads 7 / 8 =
    // 0.875.
    wide.movePoint(1, 1.0, 1.0); // (0,0) (1,1) (2,2)
    wide.render(eight.data(), 8, false);
    EXPECT_EQ(eight[7], 0.875);
}

TEST(QDBreakPointEnv, CloneAddsTheSourcePointsToTheDefaults)
{
    QDBreakPointEnv source = envelopeOf({{0.5, 0.5}});
    source.removePoint(0); // (0.5, 0.5) (1, 0)
    source.setActive(true);
    std::unique_ptr<QDBreakPointEnv> copy(source.clone());
    // The (0, 0) removed from the source is back, since a clone starts from the default points.
    EXPECT_EQ(points(*copy), (std::vector<Pt>{{0, 0}, {0.5, 0.5}, {1, 0}}));
    EXPECT_TRUE(copy->isActive());
    EXPECT_NE(copy->getUniqueId(), source.getUniqueId());
    EXPECT_STREQ(copy->getClassName(), "QDBreakPointEnv");
}

} // namespace
