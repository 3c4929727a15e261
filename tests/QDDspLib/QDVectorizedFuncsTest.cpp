// Block operations for every count 0..9 (four-value steps and their tails), with guard values
// after the block that must stay untouched; gain ramps, peak normalisation, rounding up.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

#include "QDVectorizedFuncs.h"

using quendra::QDVectorizedFuncs;

namespace {

// Exactly representable in binary, so it can be compared with ==, and far larger than any result
// the operations below compute from their small inputs.
constexpr double kGuard = 12345.25;
constexpr int32_t kMaxCount = 9;

// Alternates the sign of the step so that neighbouring samples differ in size and often in sign:
// start 0.5 and step 0.3 give 0.5, 0.2, 1.1, -0.4. A lane swapped inside a four-value step
// therefore shows up as a wrong value. The three extra values keep the sources readable beyond the
// largest count.
std::vector<double> sequence(double start, double step)
{
    std::vector<double> v(kMaxCount + 3);
    for (size_t i = 0; i < v.size(); ++i)
        v[i] = start + step * static_cast<double>(i) * (i % 2 ? -1.0 : 1.0);
    return v;
}

// Pairs a block operation with a scalar formula for one sample. The formula gets the destination's
// value from before the call, because in-place and adding operations depend on it, and the index
// and count, from which the ramps derive their gain.
struct Operation {
    const char* name;
    std::function<void(double* dst, const double* a, const double* b, int32_t count)> run;
    std::function<double(double dst, double a, double b, int32_t i, int32_t count)> expected;
};

// The ramp crosses zero, so both gain signs are exercised. With count 8 the step is (-1.75 - 0.25)
// / 8 = -0.25, which puts sample 4 at 0.25 - 1.0 = -0.75.
const double kStart = 0.25;
const double kEnd = -1.75;

const Operation kOperations[] = {
    {"copy", [](double* d, const double* a, const double*, int32_t n) { QDVectorizedFuncs::copy(d, a, n); },
     [](double, double a, double, int32_t, int32_t) { return a; }},
    {"add", [](double* d, const double* a, const double*, int32_t n) { QDVectorizedFuncs::add(d, a, n); },
     [](double d, double a, double, int32_t, int32_t) { return d + a; }},
    {"multiply",
     [](double* d, const double* a, const double* b, int32_t n) { QDVectorizedFuncs::multiply(d, a, b, n); },
     [](double, double a, double b, int32_t, int32_t) { return a * b; }},
    {"multiplyInPlace",
     [](double* d, const double* a, const double*, int32_t n) { QDVectorizedFuncs::multiplyInPlace(d, a, n); },
     [](double d, double a, double, int32_t, int32_t) { return d * a; }},
    {"multiplyAdd",
     [](double* d, const double* a, const double*, int32_t n) { QDVectorizedFuncs::multiplyAdd(d, a, n, 0.375); },
     [](double d, double a, double, int32_t, int32_t) { return d + a * 0.375; }},
    {"multiplyAddRamp",
     [](double* d, const double* a, const double*, int32_t n) {
         QDVectorizedFuncs::multiplyAddRamp(d, a, n, kStart, kEnd);
     },
     [](double d, double a, double, int32_t i, int32_t n) { return d + a * (kStart + i * ((kEnd - kStart) / n)); }},
    {"multiplyRamp",
     [](double* d, const double* a, const double*, int32_t n) {
         QDVectorizedFuncs::multiplyRamp(d, a, n, kStart, kEnd);
     },
     [](double, double a, double, int32_t i, int32_t n) { return a * (kStart + i * ((kEnd - kStart) / n)); }},
    {"multiplyInPlaceRamp",
     [](double* d, const double* a, const double*, int32_t n) {
         QDVectorizedFuncs::multiplyInPlaceRamp(d, a, n, kStart, kEnd);
     },
     [](double d, double a, double, int32_t i, int32_t n) { return d * a * (kStart + i * ((kEnd - kStart) / n)); }},
    {"multiplyInPlaceScaled",
     [](double* d, const double* a, const double*, int32_t n) {
         QDVectorizedFuncs::multiplyInPlaceScaled(d, a, n, -0.5);
     },
     [](double d, double a, double, int32_t, int32_t) { return d * a * -0.5; }},
};

TEST(QDVectorizedFuncs, EveryOperationForCounts0To9)
{
    const std::vector<double> a = sequence(0.5, 0.3);
    const std::vector<double> b = sequence(-1.25, 0.7);
    const std::vector<double> d0 = sequence(2.0, -0.45);
    for (const Operation& op : kOperations) {
        for (int32_t count = 0; count <= kMaxCount; ++count) {
            // Each run starts from a fresh copy, since most operations change the destination. It
            // is cut to count values and followed by three guards, so the guards move with the
            // count and sit directly behind the last sample that may be written.
            std::vector<double> dst = d0;
            dst.resize(count);
            dst.insert(dst.end(), 3, kGuard);
            op.run(dst.data(), a.data(), b.data(), count);
            // Equality is exact, so an implementation that rounds in another order than the
            // formula can fail here. For count 0 this loop is skipped, and the ramp formulas never
            // divide by zero.
            for (int32_t i = 0; i < count; ++i)
                EXPECT_EQ(dst[i], op.expected(d0[i], a[i], b[i], i, count))
                    << op.name << " count " << count << " at " << i;
            for (int32_t i = count; i < count + 3; ++i)
                EXPECT_EQ(dst[i], kGuard) << op.name << " wrote past count " << count;
        }
    }
}

TEST(QDVectorizedFuncs, RampsStopOneStepShortOfTheEndAndEqualGainsAreConstant)
{
    std::vector<double> ones(8, 1.0);
    std::vector<double> out(8, 0.0);
    // The step is (end - start) / count = 1/8, so sample 7 gets 7/8 and the end gain itself is not
    // reached; a following block that starts at 1.0 continues the ramp without repeating a value.
    QDVectorizedFuncs::multiplyAddRamp(out.data(), ones.data(), 8, 0.0, 1.0);
    EXPECT_EQ(out[0], 0.0);
    EXPECT_EQ(out[4], 0.5);
    EXPECT_EQ(out[7], 0.875);

    std::vector<double> viaRamp(8, 0.5), viaConstant(8, 0.5);
    const std::vector<double> src = sequence(0.1, 0.37);
    // With equal gains the step is 0, so each sample must get exactly 0.3 and match the
    // constant-gain call bit for bit.
    QDVectorizedFuncs::multiplyAddRamp(viaRamp.data(), src.data(), 8, 0.3, 0.3);
    QDVectorizedFuncs::multiplyAdd(viaConstant.data(), src.data(), 8, 0.3);
    EXPECT_EQ(viaRamp, viaConstant);

    // The closed form keeps the last gain exact over a long block (a running sum drifts).
    std::vector<double> longOnes(256, 1.0), longOut(256, 0.0);
    // The step is 0.6 / 256 = 0.00234375, so sample 255 has a gain of about 0.69766. The expected
    // value multiplies the step by the index once, which rounds far less often than 255 additions
    // would.
    QDVectorizedFuncs::multiplyRamp(longOut.data(), longOnes.data(), 256, 0.1, 0.7);
    EXPECT_EQ(longOut[255], 0.1 + 255 * ((0.7 - 0.1) / 256));
}

TEST(QDVectorizedFuncs, NormalizePeakScalesTheLargestMagnitudeToTheTarget)
{
    // The peak is 2.0, found by magnitude although the sample is negative, so the block is scaled
    // by 1.0 / 2.0.
    std::vector<double> data = {0.5, -2.0, 1.0, 0.25};
    QDVectorizedFuncs::normalizePeak(data.data(), 4, 1.0);
    EXPECT_EQ(data, (std::vector<double>{0.25, -1.0, 0.5, 0.125}));

    // Only the given length is read and scaled.
    std::vector<double> partial = {1.0, 2.0, 8.0};
    // Within the first two values the peak is 2.0 and the factor 4.0 / 2.0 = 2. Had the 8.0 been
    // read, the factor would be 0.5.
    QDVectorizedFuncs::normalizePeak(partial.data(), 2, 4.0);
    EXPECT_EQ(partial, (std::vector<double>{2.0, 4.0, 8.0}));

    // A silent block has no peak to divide by. A factor of 1.0 / 0.0 would be infinite and turn
    // each zero into NaN, so the zeros must come back unchanged.
    std::vector<double> zeros(32768, 0.0);
    QDVectorizedFuncs::normalizePeak(zeros.data(), 32768, 1.0);
    EXPECT_EQ(zeros, std::vector<double>(32768, 0.0));

    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The NaN must not become the peak: 0.5 is the largest real magnitude, which gives the factor
    // 2 for the other samples, while the NaN itself stays NaN.
    std::vector<double> withNan = {nan, 0.5, -0.25};
    QDVectorizedFuncs::normalizePeak(withNan.data(), 3, 1.0);
    EXPECT_TRUE(std::isnan(withNan[0]));
    EXPECT_EQ(withNan[1], 1.0);
    EXPECT_EQ(withNan[2], -0.5);
}

TEST(QDVectorizedFuncs, RoundUpToInt64)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The finite rows in range follow truncation toward zero, plus one when a fraction was
    // dropped: 2.25 gives 2 + 1, and -1.5 gives -1 + 1 = 0, unlike std::ceil, which gives -1. NaN,
    // infinities and values too large for 64 bits answer INT64_MIN.
    const struct {
        double value;
        int64_t expected;
    } cases[] = {
        {2.0, 2},
        {2.25, 3},
        {-1.5, 0},
        {0.0, 0},
        {1e-9, 1},
        {-3.0, -3},
        {4503599627370495.5, 4503599627370496},
        {nan, INT64_MIN},
        {inf, INT64_MIN},
        {-inf, INT64_MIN},
        {1e300, INT64_MIN},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QDVectorizedFuncs::roundUpToInt64(c.value), c.expected) << c.value;
}

// A block is constant when every sample equals the first (== : +0 equals -0, NaN equals nothing):
// one differing sample at any position of any count, in the compared pairs and in the tail, is seen.
TEST(QDVectorizedFuncs, IsConstant)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // An empty block has no first sample to compare with and counts as not constant.
    EXPECT_FALSE(QDVectorizedFuncs::isConstant(nullptr, 0));
    for (int32_t count : {1, 2, 3, 4, 5, 7, 8, 9, 13, 256}) {
        std::vector<double> block(static_cast<size_t>(count), 0.5);
        EXPECT_TRUE(QDVectorizedFuncs::isConstant(block.data(), count)) << count;
        for (double other : {0.75, nan, -0.5}) {
            // Starts at 1 because sample 0 is the reference; with count 1 there is nothing to
            // vary.
            for (int32_t at = 1; at < count; ++at) {
                block[static_cast<size_t>(at)] = other;
                EXPECT_FALSE(QDVectorizedFuncs::isConstant(block.data(), count)) << count << " at " << at;
                // Restores the sample, so the next round again has exactly one that differs.
                block[static_cast<size_t>(at)] = 0.5;
            }
        }
        std::vector<double> zeros(static_cast<size_t>(count), 0.0);
        zeros[static_cast<size_t>(count / 2)] = -0.0;
        EXPECT_TRUE(QDVectorizedFuncs::isConstant(zeros.data(), count)) << "signed zeros, " << count;
        // Holds for count 1 too, so even a lone sample must be compared with itself.
        zeros.assign(static_cast<size_t>(count), nan);
        EXPECT_FALSE(QDVectorizedFuncs::isConstant(zeros.data(), count)) << "NaN, " << count;
    }
}

// The largest magnitude of a block, or the floor when no sample's magnitude exceeds it: NaN samples
// are passed over; the largest sample at every position of every count, in the pairs and the tail.
TEST(QDVectorizedFuncs, LargestMagnitude)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(QDVectorizedFuncs::largestMagnitude(nullptr, 0, -7.0), -7.0);
    for (int32_t count = 1; count <= 13; ++count) {
        for (int32_t at = 0; at < count; ++at) {
            std::vector<double> block(static_cast<size_t>(count));
            // The filler magnitudes reach at most 0.25 * 3 = 0.75, well under the 3.5 planted
            // next.
            for (int32_t i = 0; i < count; ++i)
                block[static_cast<size_t>(i)] = (i % 2 ? -0.25 : 0.125) * (1 + i % 3);
            block[static_cast<size_t>(at)] = at % 2 ? -3.5 : 3.5;
            // Puts a NaN right behind the largest sample, wrapping to index 0 at the end, to catch
            // a comparison that lets NaN replace the maximum. With count 1 both indices are 0, so
            // the value is written back to itself and the 3.5 survives.
            block[static_cast<size_t>((at + 1) % count)] = count > 1 ? nan : block[0];
            EXPECT_EQ(QDVectorizedFuncs::largestMagnitude(block.data(), count, -1.0), 3.5) << count << " at " << at;
            EXPECT_EQ(QDVectorizedFuncs::largestMagnitude(block.data(), count, 5.0), 5.0) << count << " at " << at;
        }
        const std::vector<double> nans(static_cast<size_t>(count), nan);
        EXPECT_EQ(QDVectorizedFuncs::largestMagnitude(nans.data(), count, -9.0), -9.0) << "NaN, " << count;
    }
}

} // namespace
