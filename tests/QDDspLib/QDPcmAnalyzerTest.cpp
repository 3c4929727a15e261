// PCM analysis known answers, including blocks that hold NaN samples.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "QDPcmAnalyzer.h"

using quendra::QDPcmAnalyzer;

namespace {

// Stands for a bad sample as input and, in the statistics table, for a sum that is expected to be
// NaN.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// The block functions take a bare pointer and no length, so each buffer handed to them must hold
// the full 256 samples.
std::vector<double> block(double fill = 0.0) { return std::vector<double>(256, fill); }

// Takes the vector by value, so the caller's block stays unchanged: zeros is still all zero after
// nanInZeros is built from it. The index is not checked and must lie inside the block.
std::vector<double> withAt(std::vector<double> b, int32_t index, double value)
{
    b[index] = value;
    return b;
}

TEST(QDPcmAnalyzer, LevelMeasures)
{
    const double threeFour[2] = {3.0, 4.0};
    // (9 + 16) / 2 = 12.5 is the mean square.
    EXPECT_EQ(QDPcmAnalyzer::rms(threeFour, 2), std::sqrt(12.5));
    const std::vector<double> halves(100, 0.5);
    EXPECT_EQ(QDPcmAnalyzer::rms(halves.data(), 100), 0.5);
    // An empty input has no mean, so the result is NaN, whereas peak gives 0 for a zero or
    // negative count.
    EXPECT_TRUE(std::isnan(QDPcmAnalyzer::rms(threeFour, 0)));
    const double withNan[3] = {1.0, kNaN, 1.0};
    EXPECT_TRUE(std::isnan(QDPcmAnalyzer::rms(withNan, 3)));

    const double negative[3] = {-3.0, -1.0, -2.5};
    EXPECT_EQ(QDPcmAnalyzer::peak(negative, 3), 3.0);
    EXPECT_EQ(QDPcmAnalyzer::peak(negative, 0), 0.0);
    EXPECT_EQ(QDPcmAnalyzer::peak(negative, -4), 0.0);
    // The NaN comes first, so this also shows that a bad opening sample does not stick as the
    // running maximum.
    const double nanPeak[3] = {kNaN, 2.0, -1.0};
    EXPECT_EQ(QDPcmAnalyzer::peak(nanPeak, 3), 2.0);
}

TEST(QDPcmAnalyzer, BlockStatistics)
{
    std::vector<double> ramp(256);
    for (int32_t i = 0; i < 256; ++i)
        ramp[i] = 0.5 * i / 255.0; // 0 .. 0.5
    const std::vector<double> zeros = block();
    const std::vector<double> ones = block(1.0);
    // One NaN touches two of the 255 neighbour pairs, (9, 10) and (10, 11), which leaves 253 in
    // both pair counts.
    const std::vector<double> nanInZeros = withAt(zeros, 10, kNaN);
    const std::vector<double> allNan = block(kNaN);

    const struct {
        const char* name;
        const std::vector<double>* samples;
        int32_t signature, jumpsAt0, jumpsAtHalf, aboveHalf, zeroPairs;
        double sum;
    } rows[] = {
        {"zeros", &zeros, 0, 255, 0, 0, 255, 0.0},  {"ones", &ones, 4068, 255, 0, 256, 0, 256.0},
        {"ramp", &ramp, -1, 255, 0, 1, 0, 64.0},    {"NaN in zeros", &nanInZeros, -8, 253, 0, 0, 253, kNaN},
        {"all NaN", &allNan, -8, 0, 0, 0, 0, kNaN},
    };
    for (const auto& r : rows) {
        const double* x = r.samples->data();
        // A signature of -1 in the table means the value is not checked for that row.
        if (r.signature != -1) {
            EXPECT_EQ(QDPcmAnalyzer::blockSignature(x), r.signature) << r.name;
        }
        EXPECT_EQ(QDPcmAnalyzer::countJumps(0.0, x), r.jumpsAt0) << r.name;
        EXPECT_EQ(QDPcmAnalyzer::countJumps(0.5, x), r.jumpsAtHalf) << r.name;
        EXPECT_EQ(QDPcmAnalyzer::countAbove(0.5, x), r.aboveHalf) << r.name;
        EXPECT_EQ(QDPcmAnalyzer::countZeroPairs(x), r.zeroPairs) << r.name;
        // NaN compares unequal to everything, itself included, so an expected NaN needs its own
        // test.
        if (std::isnan(r.sum)) {
            EXPECT_TRUE(std::isnan(QDPcmAnalyzer::sumBlock(x))) << r.name;
        } else {
            EXPECT_NEAR(QDPcmAnalyzer::sumBlock(x), r.sum, 1e-12) << r.name;
        }
    }
}

TEST(QDPcmAnalyzer, SignatureKnownAnswers)
{
    EXPECT_EQ(QDPcmAnalyzer::blockSignature(withAt(block(), 1, 0.001).data()), 1);
    // Each sample is weighted by 1000 and its index: -0.01 * 1000 * 10 = -100.
    EXPECT_EQ(QDPcmAnalyzer::blockSignature(withAt(block(), 10, -0.01).data()), -100);
    // Truncated after every sample: 0.0004 * 1000 * 1 = 0.4 twice stays 0.
    std::vector<double> small = withAt(block(), 1, 0.0004);
    small[2] = 0.0002; // 0.4 again
    EXPECT_EQ(QDPcmAnalyzer::blockSignature(small.data()), 0);
    // The remainder keeps the sign of the sum.
    EXPECT_EQ(QDPcmAnalyzer::blockSignature(block(-1.0).data()), -4068);
    // Different blocks of the same energy tell apart.
    EXPECT_NE(QDPcmAnalyzer::blockSignature(withAt(block(), 3, 0.5).data()),
              QDPcmAnalyzer::blockSignature(withAt(block(), 4, 0.5).data()));
}

TEST(QDPcmAnalyzer, ZeroCrossings)
{
    const struct {
        std::vector<double> samples;
        int32_t expected;
    } cases[] = {
        {{1, -1, 1, -1}, 3}, {{0, 0, 0}, 2},   {{1, 0, -1}, 1}, // the pair starting at 0 counts, (1, 0) does not
        {{-1, 0, 1, 0}, 1},  {{0.5, 0.25}, 0}, {{1}, 0},        {{}, 0}, {{kNaN, 1, kNaN, -1}, 0}, {{-1, kNaN, 1}, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QDPcmAnalyzer::countZeroCrossings(c.samples.data(), static_cast<int32_t>(c.samples.size())),
                  c.expected)
            << c.samples.size();
    // A sine of 10 periods crosses 20 times.
    std::vector<double> sine(1000);
    // The half-sample offset keeps samples off the exact zeros. The crossing at phase 0 falls
    // before the first sample, leaving 19 sign changes between neighbours.
    for (size_t i = 0; i < sine.size(); ++i)
        sine[i] = std::sin(2.0 * 3.141592653589793 * 10.0 * (static_cast<double>(i) + 0.5) / 1000.0);
    EXPECT_EQ(QDPcmAnalyzer::countZeroCrossings(sine.data(), 1000), 19);
}

} // namespace
