#include "QDFRange.h"
#include "QDIRange.h"

#include <gtest/gtest.h>

#include <cmath>

namespace quendra {
namespace {

TEST(QDIRange, ConstructionAndContainsTable)
{
    struct Case {
        QDIRange range;
        int64_t expectedLength;
        int64_t x;
        bool contained;
    };
    const Case cases[] = {
        {QDIRange(5, 3, false), 0, 5, false}, // an end before the start gives length 0
        {QDIRange(5, 0, true), 0, 5, false},
        {QDIRange(5, 10, false), 5, 5, true},   // start is inside
        {QDIRange(5, 10, false), 5, 10, false}, // start + length is outside
        {QDIRange(5, 10, false), 5, 9, true},
        {QDIRange(5, 10, true), 10, 14, true},
        {QDIRange(5, 10, true), 10, 4, false},
        {QDIRange(-3, 4), 4, 0, true},
        {QDIRange(), 0, 0, false},
        {QDIRange(INT64_MAX - 1, 5, true), 5, INT64_MAX, false}, // the end wraps
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.range.length, c.expectedLength) << c.range.start;
        EXPECT_EQ(c.range.contains(c.x), c.contained) << c.range.start << "+" << c.range.length << " ? " << c.x;
    }
}

TEST(QDIRange, SetRangeKeepsTheStartAndIncludeWidens)
{
    QDIRange range(100, 0, true);
    range.setRange(10, 30);
    EXPECT_EQ(range.start, 100);
    EXPECT_EQ(range.length, 20);
    range.setRange(30, 10);
    EXPECT_EQ(range.length, 0);

    QDIRange widened(10, 5, true); // 10..14, end 15
    widened.include(12);
    EXPECT_EQ(widened.start, 10);
    EXPECT_EQ(widened.length, 5);
    widened.include(4); // the start moves down, the end stays
    EXPECT_EQ(widened.start, 4);
    EXPECT_EQ(widened.length, 11);
    widened.include(20);
    EXPECT_EQ(widened.start, 4);
    EXPECT_EQ(widened.length, 16);
}

// The range runs from minimum to minimum + span, its end left out; wrapping folds a value back in.
TEST(QDFRange, ContainsAndWrapTable)
{
    const QDFRange bipolar(-1.0, 2.0);
    struct Case {
        double value;
        bool inside;
        double wrapped;
    };
    const Case cases[] = {
        {-1.0, true, -1.0}, {0.25, true, 0.25}, {1.0, false, 1.0},
        {-1.5, false, 0.5}, {1.5, false, -0.5}, {std::nan(""), false, -1.0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(bipolar.contains(c.value), c.inside) << c.value;
        EXPECT_EQ(bipolar.wrap(c.value), c.wrapped) << c.value;
    }
    EXPECT_FALSE(QDFRange().contains(0.0)); // an empty range holds nothing
}

} // namespace
} // namespace quendra
