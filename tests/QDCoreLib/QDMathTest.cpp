#include "QDMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace quendra {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(QDMath, TruncToInt32ActsLikeTheX86Instruction)
{
    struct Case {
        double x;
        int32_t expected;
    };
    const Case cases[] = {
        {0.0, 0},
        {-0.0, 0},
        {3.0, 3},
        {3.99, 3},
        {-1.5, -1},
        {-3.99, -3},
        {2147483647.0, INT32_MAX},
        {2147483647.9, INT32_MAX},
        {2147483648.0, INT32_MIN},
        {-2147483648.0, INT32_MIN},
        {-2147483648.9, INT32_MIN},
        {-2147483649.0, INT32_MIN},
        {1e300, INT32_MIN},
        {-1e300, INT32_MIN},
        {kInf, INT32_MIN},
        {-kInf, INT32_MIN},
        {kNaN, INT32_MIN},
        {4.9e-324, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(qdTruncToInt32(c.x), c.expected) << c.x;
}

TEST(QDMath, TruncToInt64ActsLikeTheX86Instruction)
{
    struct Case {
        double x;
        int64_t expected;
    };
    const Case cases[] = {
        {0.0, 0},
        {-2.7, -2},
        {4503599627370497.0, 4503599627370497LL},
        {-4503599627370497.0, -4503599627370497LL},
        {9223372036854774784.0, 9223372036854774784LL}, // largest double below 2^63
        {9223372036854775808.0, INT64_MIN},             // 2^63
        {-9223372036854775808.0, INT64_MIN},            // -2^63 itself fits
        {-9223372036854777856.0, INT64_MIN},            // next double below -2^63
        {2147483648.5, 2147483648LL},
        {kInf, INT64_MIN},
        {-kInf, INT64_MIN},
        {kNaN, INT64_MIN},
    };
    for (const Case& c : cases)
        EXPECT_EQ(qdTruncToInt64(c.x), c.expected) << c.x;
}

TEST(QDMath, IsNumberAndClampToRange)
{
    EXPECT_FALSE(isNumber(kNaN));
    EXPECT_TRUE(isNumber(0.0));
    EXPECT_TRUE(isNumber(kInf));
    EXPECT_TRUE(isNumber(-kInf));

    struct Case {
        double x, lo, hi, expected;
    };
    const Case cases[] = {
        {0.5, 0.0, 1.0, 0.5},
        {-1.0, 0.0, 1.0, 0.0},
        {2.0, 0.0, 1.0, 1.0},
        {kNaN, 0.25, 1.0, 0.25},
        {kInf, 0.0, 1.0, 1.0},
        {-kInf, 0.0, 1.0, 0.0},
        // Bounds are not sorted: lo when x < lo, else hi.
        {0.0, 5.0, 1.0, 5.0},
        {3.0, 5.0, 1.0, 5.0},
        {7.0, 5.0, 1.0, 1.0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(clampToRange(c.x, c.lo, c.hi), c.expected) << c.x << " in " << c.lo << ".." << c.hi;
    // NaN bounds never hang or trap; the value passes through.
    EXPECT_EQ(clampToRange(0.5, kNaN, kNaN), 0.5);
}

TEST(QDMath, WrapToRangeTable)
{
    struct Case {
        double x, a, b, expected;
    };
    const Case cases[] = {
        {5.0, 0.0, 10.0, 5.0},
        {-2.5, 0.0, 10.0, 7.5},  // lo - 0.25 span gives hi - 0.25 span
        {10.0, 0.0, 10.0, 10.0}, // hi stays
        {0.0, 0.0, 10.0, 0.0},
        {12.5, 0.0, 10.0, 2.5},
        {-10.0, 0.0, 10.0, 10.0}, // a whole span below lo answers hi
        {20.0, 0.0, 10.0, 0.0},   // a whole span above hi answers lo
        {-2.5, 10.0, 0.0, 7.5},   // bounds in either order
        {1.25, -1.0, 1.0, -0.75},
        {-1.25, -1.0, 1.0, 0.75},
        {kNaN, 3.0, 7.0, 3.0}, // NaN takes the first bound
        {kNaN, 7.0, 3.0, 7.0},
        {3e9, 0.0, 10.0, 10.0}, // huge values take the second bound
        {-3e9, 10.0, 0.0, 0.0},
        {kInf, 0.0, 10.0, 10.0},
        {-kInf, 10.0, 0.0, 0.0},
        {5e-16, -1.0, 1.0, 0.0}, // tiny values inside flush to zero
        {-5e-16, -1.0, 1.0, 0.0},
        {2e-15, -1.0, 1.0, 2e-15},
        // A huge second bound is scaled down by 0.0175 until it is below 1e11.
        {3e9, 0.0, 1e12, 1e12 * qdSingle(0.0175f)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(wrapToRange(c.x, c.a, c.b), c.expected) << c.x << " in " << c.a << ".." << c.b;
}

TEST(QDMath, WrapToRangeDegenerateBoundsAreDefined)
{
    struct Case {
        double x, a, b, expected;
    };
    const Case cases[] = {
        {5.0, 3.0, 3.0, 3.0}, // equal bounds answer the bound
        {-100.0, 3.0, 3.0, 3.0},       {kNaN, 3.0, 3.0, 3.0},
        {5.0, 0.0, kInf, 5.0},                                 // an infinite span clamps instead of folding
        {-3.0, 0.0, kInf, 0.0},        {3e9, 0.0, kInf, kInf}, // the second bound is taken and never shrinks
        {3.0, -kInf, 0.0, 0.0},        {-3.0, -kInf, kInf, -3.0},
        {1.0, 0.0, kNaN, 0.0},         // a NaN bound answers the first bound
        {1.0, 1e-310, 2e-310, 1e-310}, // a span too small to divide by
    };
    for (const Case& c : cases)
        EXPECT_EQ(wrapToRange(c.x, c.a, c.b), c.expected) << c.x << " in " << c.a << ".." << c.b;
    EXPECT_TRUE(std::isnan(wrapToRange(1.0, kNaN, 0.0)));
}

TEST(QDMath, WrapIntToRangeTable)
{
    struct Case {
        int32_t x, a, b, expected;
    };
    const Case cases[] = {
        {5, 0, 10, 5},
        {-1, 0, 10, 9},
        {-10, 0, 10, 10},
        {11, 0, 10, 1},
        {20, 0, 10, 0},
        {10, 0, 10, 10},
        {-1, 10, 0, 9},
        {INT32_MIN, 3, 7, 3}, // the most negative value takes the first bound
        {INT32_MIN, 7, 3, 7},
        {INT32_MIN, 20, 30, 20},
        {INT32_MIN, -5, INT32_MIN, -5},
        {4, 5, 5, 5}, // equal bounds
        {INT32_MAX, 5, 5, 5},
        {INT32_MAX, INT32_MIN, INT32_MAX, INT32_MAX},
        {INT32_MAX, 0, 1, 0},
        {INT32_MAX, -1, 0, -1},
        {5, INT32_MIN, 0, INT32_MIN + 5},
        {-2147483647, 0, INT32_MAX, INT32_MAX},
    };
    for (const Case& c : cases)
        EXPECT_EQ(wrapIntToRange(c.x, c.a, c.b), c.expected) << c.x << " in " << c.a << ".." << c.b;
}

} // namespace
} // namespace quendra
