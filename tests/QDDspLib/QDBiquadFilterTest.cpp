#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <iterator>
#include <limits>
#include <vector>

#include "QDBiquadFilter.h"
#include "QDSignalTestUtils.h"
#include "QDMath.h"

using namespace quendra;

namespace {

constexpr double kPiF = 3.1415927410125732;

struct Coeffs {
    double b0, b1, b2, a1, a2;
};

// The filter's coefficient formulas, written out independently of the implementation.
Coeffs referenceCoefficients(int type, double frequencyHz, double sampleRate, double q)
{
    double w0 = frequencyHz * 2.0 / sampleRate * kPiF;
    if (!(w0 < 1.533097267150879))
        w0 = 1.533097267150879;
    else if (!(w0 > 0.015707964077591896))
        w0 = 0.015707964077591896;
    q = std::min(std::max(q, qdSingle(0.0001f)), 4.0);
    const double s = std::sin(w0), c = std::cos(w0);
    const double alpha = (type == 3 || type == 4) ? s * std::sinh(std::log(2.0) * 0.5 * q * w0 / s) : s / (2.0 * q);
    const double a0 = 1.0 + alpha;
    double b0 = 0, b1 = 0, b2 = 0;
    switch (type) {
    case 1:
        b0 = (1 - c) * 0.5;
        b1 = 1 - c;
        b2 = (1 - c) * 0.5;
        break;
    case 2:
        b0 = (1 + c) * 0.5;
        b1 = -1 - c;
        b2 = (1 + c) * 0.5;
        break;
    case 3:
        b0 = alpha;
        b1 = 0;
        b2 = -alpha;
        break;
    case 4:
        b0 = 1;
        b1 = -2 * c;
        b2 = 1;
        break;
    case 5:
        b0 = 1 - alpha;
        b1 = -2 * c;
        b2 = 1 + alpha;
        break;
    }
    return {b0 / a0, b1 / a0, b2 / a0, -2 * c / a0, (1 - alpha) / a0};
}

double analyticGain(const Coeffs& k, double frequencyHz, double sampleRate)
{
    const std::complex<double> z1 = std::polar(1.0, -2.0 * M_PI * frequencyHz / sampleRate);
    const std::complex<double> z2 = z1 * z1;
    return std::abs((k.b0 + k.b1 * z1 + k.b2 * z2) / (1.0 + k.a1 * z1 + k.a2 * z2));
}

void runBlocks(QDBiquadFilter& filter, const double* in, double* out, size_t n, int32_t block)
{
    for (size_t at = 0; at < n; at += block) {
        const int32_t count = static_cast<int32_t>(std::min<size_t>(block, n - at));
        filter.process(out + at, in + at, count);
    }
}

QDBiquadFilter makeFilter(int type, double sampleRate, double frequencyHz, double q)
{
    QDBiquadFilter filter;
    filter.setFilterType(type);
    filter.prepare(true, sampleRate);
    filter.setFrequency(frequencyHz);
    filter.setQ(q);
    return filter;
}

struct ResponseCase {
    int type;
    double q; // Q, or bandwidth in octaves for band-pass and notch
};

class QDBiquadResponse : public ::testing::TestWithParam<double> {};

// Steady-state gain of a sine, measured over whole periods after the transient, against |H| of
// the filter's own coefficient formulas.
TEST_P(QDBiquadResponse, MeasuredMagnitudeMatchesAnalyticWithinFiftiethDb)
{
    const double sampleRate = GetParam();
    const ResponseCase cases[] = {{1, 0.707}, {2, 0.707}, {3, 1.0}, {4, 1.0}, {5, 0.707}};
    const int bins[] = {3, 9, 17, 40, 80, 120, 170, 300, 600, 1200};
    constexpr size_t kWindow = 8192, kWarmUp = 24576;
    const int32_t blocks[] = {1, 17, 64, 256};
    int run = 0;
    for (const ResponseCase& c : cases) {
        const Coeffs k = referenceCoefficients(c.type, 1000.0, sampleRate, c.q);
        for (int bin : bins) {
            const double f = bin * sampleRate / kWindow;
            QDBiquadFilter filter = makeFilter(c.type, sampleRate, 1000.0, c.q);
            const auto in = test::makeSine(f, sampleRate, kWarmUp + kWindow, 0.1);
            std::vector<double> out(in.size());
            runBlocks(filter, in.data(), out.data(), in.size(), blocks[run++ % 4]);
            const double measured = test::toneAmplitude(out.data() + kWarmUp, kWindow, f, sampleRate) / 0.1;
            const double expected = analyticGain(k, f, sampleRate);
            EXPECT_NEAR(test::toDb(measured), test::toDb(expected), 0.05)
                << "type " << c.type << " at " << f << " Hz, " << sampleRate << " Hz";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, QDBiquadResponse, ::testing::Values(44100.0, 48000.0, 96000.0));

TEST(QDBiquadFilter, FirstImpulseResponseSamplesFollowTheCoefficients)
{
    for (int type = 1; type <= 5; ++type) {
        QDBiquadFilter filter = makeFilter(type, 44100.0, 2500.0, 0.5);
        const Coeffs k = referenceCoefficients(type, 2500.0, 44100.0, 0.5);
        const auto impulse = test::makeImpulse(4);
        double out[4];
        filter.process(out, impulse.data(), 4);
        const double y0 = k.b0;
        const double y1 = k.b1 - k.a1 * y0;
        const double y2 = -k.a1 * y1 + (k.b2 - k.a2 * y0);
        const double y3 = -k.a1 * y2 + (-k.a2 * y1);
        EXPECT_EQ(out[0], y0) << "type " << type;
        EXPECT_DOUBLE_EQ(out[1], y1) << "type " << type;
        EXPECT_DOUBLE_EQ(out[2], y2) << "type " << type;
        EXPECT_DOUBLE_EQ(out[3], y3) << "type " << type;
    }
}

TEST(QDBiquadFilter, SettersLimitFrequencyAndQ)
{
    QDBiquadFilter filter;
    filter.prepare(true, 44100.0);
    filter.setFrequency(10.0);
    EXPECT_EQ(filter.getFrequency(), 16.0);
    filter.setFrequency(30000.0);
    EXPECT_EQ(filter.getFrequency(), 22050.0);
    filter.setFrequency(NAN);
    EXPECT_EQ(filter.getFrequency(), 16.0);
    filter.setQ(100.0);
    EXPECT_EQ(filter.getQ(), 32.0);
    double x = 0.0, y;
    filter.process(&y, &x, 1);
    EXPECT_EQ(filter.getQ(), 4.0); // the computation lowers the stored value
    filter.setQ(NAN);
    EXPECT_EQ(filter.getQ(), qdSingle(0.001f));

    // An unchanged value does not ask for a recomputation.
    filter.setFrequency(1000.0);
    filter.process(&y, &x, 1);
    EXPECT_FALSE(filter.areCoefficientsDirty());
    filter.setFrequency(1000.0);
    EXPECT_FALSE(filter.areCoefficientsDirty());
}

TEST(QDBiquadFilter, FrequencyLimitsGiveTheW0Bounds)
{
    const struct {
        double frequency, w0;
    } cases[] = {{10.0, 0.015707964077591896}, {30000.0, 1.533097267150879}};
    for (const auto& c : cases) {
        QDBiquadFilter filter = makeFilter(1, 44100.0, c.frequency, 0.5);
        double x = 0.0, y;
        filter.process(&y, &x, 1);
        const double cw = std::cos(c.w0), alpha = std::sin(c.w0) / (2.0 * 0.5);
        EXPECT_DOUBLE_EQ(filter.getCurrentCoefficients().a1, -2.0 * cw / (1.0 + alpha));
        EXPECT_DOUBLE_EQ(filter.getCurrentCoefficients().b1, (1.0 - cw) / (1.0 + alpha));
    }
}

// After the first computation, a change glides: each coefficient covers the fraction g of its
// remaining distance per sample, so after n samples (1 - g)^n of the distance is left.
TEST(QDBiquadFilter, CoefficientsGlideGeometricallyTowardNewTargets)
{
    QDBiquadFilter filter = makeFilter(1, 48000.0, 500.0, 0.707);
    filter.setGlide(0.01);
    std::vector<double> in(256, 0.0), out(256);
    filter.process(out.data(), in.data(), 1);
    const Coeffs start = referenceCoefficients(1, 500.0, 48000.0, 0.707);
    EXPECT_EQ(filter.getCurrentCoefficients().b0, start.b0); // first computation: no glide

    filter.setFrequency(4000.0);
    const Coeffs target = referenceCoefficients(1, 4000.0, 48000.0, 0.707);
    for (int n : {1, 10, 100, 1000}) {
        QDBiquadFilter copy(filter);
        std::vector<double> buffer(n, 0.0);
        copy.process(buffer.data(), buffer.data(), n);
        const double left = std::pow(0.99, n);
        const auto& c = copy.getCurrentCoefficients();
        EXPECT_NEAR(c.b0, target.b0 + (start.b0 - target.b0) * left, 1e-12) << n;
        EXPECT_NEAR(c.a1, target.a1 + (start.a1 - target.a1) * left, 1e-12) << n;
        EXPECT_NEAR(c.a2, target.a2 + (start.a2 - target.a2) * left, 1e-12) << n;
        EXPECT_DOUBLE_EQ(copy.getTargetCoefficients().b0, target.b0);
    }
}

// Re-preparing a running filter (deactivate, activate) must recompute its real targets instead of
// gliding toward the placeholder values.
TEST(QDBiquadFilter, PrepareAgainRecomputesTheTargets)
{
    QDBiquadFilter filter = makeFilter(3, 44100.0, 1200.0, 1.0);
    filter.setGlide(1.0 / 44100.0);
    std::vector<double> silence(256, 0.0), out(256);
    filter.process(out.data(), silence.data(), 256);
    const auto before = filter.getTargetCoefficients();

    filter.prepare(true, 44100.0);
    filter.process(out.data(), silence.data(), 256);
    EXPECT_EQ(filter.getTargetCoefficients().b0, before.b0);
    EXPECT_EQ(filter.getTargetCoefficients().a1, before.a1);

    // And the filter still passes its centre frequency at unity gain.
    const auto in = test::makeSine(1200.0, 44100.0, 44100, 0.1);
    std::vector<double> y(in.size());
    runBlocks(filter, in.data(), y.data(), in.size(), 256);
    EXPECT_NEAR(test::toneAmplitude(y.data() + 22050, 22050, 1200.0, 44100.0), 0.1, 0.002);
}

// Depth 1 scales the feed-forward coefficients by at most 2.5 % around the sine; it must not
// compound. The band-pass gain at its centre then moves within +-0.22 dB and visibly moves.
TEST(QDBiquadFilter, FullDepthModulationStaysWithinItsRange)
{
    const double sr = 48000.0, f = 1500.0;
    QDBiquadFilter filter = makeFilter(3, sr, f, 1.0);
    filter.setModulation(1.0, 2.0);
    const auto in = test::makeSine(f, sr, static_cast<size_t>(sr * 3), 0.1);
    std::vector<double> out(in.size());
    runBlocks(filter, in.data(), out.data(), in.size(), 256);
    ASSERT_LT(test::peak(out), 0.12);
    const size_t window = 960; // 30 periods
    double lowest = 1e9, highest = -1e9;
    for (size_t at = 48000; at + window <= out.size(); at += window) {
        const double db = test::toDb(test::toneAmplitude(out.data() + at, window, f, sr) / 0.1);
        lowest = std::min(lowest, db);
        highest = std::max(highest, db);
    }
    EXPECT_GT(lowest, -0.25);
    EXPECT_LT(highest, 0.25);
    EXPECT_GT(highest - lowest, 0.2);
    // The gliding coefficients themselves stay at their targets.
    EXPECT_EQ(filter.getCurrentCoefficients().b0, filter.getTargetCoefficients().b0);
}

TEST(QDBiquadFilter, NonFiniteInputDoesNotLatch)
{
    QDBiquadFilter filter = makeFilter(1, 44100.0, 800.0, 0.707);
    std::vector<double> in(64, 0.25), out(64);
    in[10] = NAN;
    filter.process(out.data(), in.data(), 64);
    EXPECT_EQ(out[10], qdSingle(0.001f));
    for (double v : out)
        EXPECT_TRUE(std::isfinite(v));
    std::fill(in.begin(), in.end(), 0.0);
    for (int block = 0; block < 100; ++block)
        filter.process(out.data(), in.data(), 64);
    EXPECT_LT(std::fabs(out[63]), 1e-6);
}

TEST(QDBiquadFilter, LoudOutputIsDividedByItsMeanSquare)
{
    QDBiquadFilter filter = makeFilter(1, 44100.0, 200.0, 0.707);
    std::vector<double> in(4410, 10.0), out(4410);
    runBlocks(filter, in.data(), out.data(), in.size(), 64);
    EXPECT_LT(std::fabs(out.back()), 1.0); // DC gain 1 would give 10
}

// Whether the plain loop (nothing glides, depth 0) or the full per-sample loop runs must not change
// a single bit: a depth of 1e-300 forces the full loop while scaling by exactly 1.
TEST(QDBiquadFilter, SettledFastPathIsBitIdenticalToTheFullLoop)
{
    QDBiquadFilter plain = makeFilter(2, 44100.0, 700.0, 2.0);
    QDBiquadFilter full = makeFilter(2, 44100.0, 700.0, 2.0);
    plain.setModulation(0.0, 7.0);
    full.setModulation(1e-300, 7.0);
    const auto in = test::makeSine(523.0, 44100.0, 44100, 0.5);
    std::vector<double> a(in.size()), b(in.size());
    runBlocks(plain, in.data(), a.data(), in.size(), 64);
    runBlocks(full, in.data(), b.data(), in.size(), 64);
    EXPECT_EQ(0, std::memcmp(a.data(), b.data(), a.size() * sizeof(double)));

    // The modulation position kept moving in the plain loop too.
    plain.setModulation(1.0, 7.0);
    full.setModulation(1.0, 7.0);
    runBlocks(plain, in.data(), a.data(), in.size(), 64);
    runBlocks(full, in.data(), b.data(), in.size(), 64);
    EXPECT_EQ(0, std::memcmp(a.data(), b.data(), a.size() * sizeof(double)));
}

// Filters run as one group write what each writes alone, bit for bit: groups of every size drawn from
// filters that settle, glide after a frequency change (with a glide slow enough to last several
// blocks), modulate (or, in a second round, none of them does, so that whole groups share lanes), or
// compute their first coefficients, over blocks that enter and leave the glide, some of them of a
// length that the lanes' steps of several samples do not divide.
TEST(QDBiquadFilter, GroupsWriteWhatEachFilterWritesAlone)
{
    struct Setup {
        int type;
        double frequencyHz, q, depth;
        int32_t changeBlock; // the block before which the frequency doubles (-1: never)
    };
    const Setup setups[] = {
        {1, 700.0, 0.7, 0.0, 20}, {2, 3000.0, 2.0, 0.0, -1}, {3, 1200.0, 1.0, 0.5, 50},
        {1, 200.0, 4.0, 0.0, 90}, {4, 5000.0, 0.5, 0.0, 5},
    };
    constexpr int32_t kSetups = static_cast<int32_t>(std::size(setups));
    constexpr int32_t kBlock = 64, kBlocks = 160;
    const auto in = test::makeSine(523.0, 44100.0, kBlock * kBlocks + QDBiquadFilter::kMaxGroup * 17, 0.8);
    // The second filter of a group hears a loud signal (its level divides the output down) with a
    // NaN, an infinity and denormal-range samples in it (the output guard replaces them).
    std::vector<double> loud(in.size());
    for (size_t i = 0; i < in.size(); ++i)
        loud[i] = 60.0 * in[i];
    loud[3000] = std::numeric_limits<double>::quiet_NaN();
    loud[5000] = std::numeric_limits<double>::infinity();
    for (size_t i = 7000; i < 7100; ++i)
        loud[i] = 1e-310;

    for (const bool modulating : {true, false}) {
        for (int32_t count = 1; count <= QDBiquadFilter::kMaxGroup; ++count) {
            for (int32_t first = 0; first < kSetups; ++first) {
                std::vector<QDBiquadFilter> grouped, alone;
                for (int32_t v = 0; v < count; ++v) {
                    const Setup& s = setups[(first + v) % kSetups];
                    for (auto* set : {&grouped, &alone}) {
                        set->push_back(makeFilter(s.type, 44100.0, s.frequencyHz, s.q));
                        set->back().setGlide(0.002);
                        set->back().setModulation(modulating ? s.depth : 0.0, 3.0);
                    }
                }
                std::vector<double> a(static_cast<size_t>(count * kBlock)), b(a.size());
                for (int32_t block = 0; block < kBlocks; ++block) {
                    const int32_t n = block % 5 == 2 ? kBlock - 3 : kBlock;
                    QDBiquadFilter* filters[QDBiquadFilter::kMaxGroup];
                    double* outputs[QDBiquadFilter::kMaxGroup];
                    const double* inputs[QDBiquadFilter::kMaxGroup];
                    for (int32_t v = 0; v < count; ++v) {
                        const Setup& s = setups[(first + v) % kSetups];
                        if (block == s.changeBlock) {
                            grouped[static_cast<size_t>(v)].setFrequency(2.0 * s.frequencyHz);
                            alone[static_cast<size_t>(v)].setFrequency(2.0 * s.frequencyHz);
                        }
                        filters[v] = &grouped[static_cast<size_t>(v)];
                        outputs[v] = a.data() + v * kBlock;
                        inputs[v] = (v == 1 ? loud : in).data() + block * kBlock + v * 17; // each its own signal
                        alone[static_cast<size_t>(v)].process(b.data() + v * kBlock, inputs[v], n);
                    }
                    QDBiquadFilter::processGroup(filters, outputs, inputs, count, n);
                    ASSERT_EQ(0, std::memcmp(a.data(), b.data(), a.size() * sizeof(double)))
                        << count << " filters from setup " << first << ", block " << block << ", modulating "
                        << modulating;
                }
            }
        }
    }
}

} // namespace
