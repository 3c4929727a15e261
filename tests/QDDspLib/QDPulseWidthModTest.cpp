#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "QDPulseWidthMod.h"
#include "QDSignalTestUtils.h"
#include "QDWaveforms.h"

using namespace quendra;

namespace {

// At 1024 Hz a 16 Hz pulse has a period of exactly 64 samples and every phase step is exact.
struct RampTablePulse : ::testing::Test {
    static constexpr int32_t kLength = 64;
    std::vector<double> table;
    QDPulseWidthMod pulse;
    void SetUp() override
    {
        for (int32_t i = 0; i < kLength; ++i)
            table.push_back(i + 1.0);
        pulse.prepare(true, 1024.0);
    }
    std::vector<double> render(int32_t mode, int32_t count, double width, double parameter, double frequency = 16.0)
    {
        pulse.setWaveform(table.data(), kLength, mode);
        std::vector<double> freq(count, frequency), out(count);
        pulse.process(out.data(), freq.data(), count, 1.0, 1.0, width, parameter);
        return out;
    }
    // The output is the table value averaged with the previous output.
    static std::vector<double> smoothed(const std::vector<double>& t)
    {
        std::vector<double> y;
        double s = 0.0;
        for (double v : t)
            y.push_back(s = (v - s) * 0.5 + s);
        return y;
    }
};

} // namespace

// Width 0.5: the whole table plays during the first half of each period, then the output halves
// toward 0 every sample.
TEST_F(RampTablePulse, PeriodLockedPlaysTheTableOverTheWidth)
{
    std::vector<double> t;
    for (int period = 0; period < 2; ++period)
        for (int n = 0; n < 64; ++n)
            t.push_back(n < 32 ? table[2 * n] : 0.0);
    EXPECT_EQ(render(QDPulseWidthMod::kPeriodLocked, 128, 0.5, 0.3), smoothed(t));
}

TEST_F(RampTablePulse, StretchedAndOffsetStartsLater)
{
    std::vector<double> t;
    for (int n = 0; n < 64; ++n)
        t.push_back(n >= 16 && n < 48 ? table[2 * (n - 16)] : 0.0);
    EXPECT_EQ(render(QDPulseWidthMod::kStretchedAndOffset, 64, 0.5, 0.25), smoothed(t));
}

TEST_F(RampTablePulse, ShapeModulatedWithHalfShapeReadsStraight)
{
    std::vector<double> t;
    for (int n = 0; n < 64; ++n)
        t.push_back(table[static_cast<int>(n / 64.0 * 63.0)]);
    EXPECT_EQ(render(QDPulseWidthMod::kShapeModulated, 64, 1.0, 0.5), smoothed(t));

    // Shape 1 reads along x^8: the first half of the period stays at the start of the table.
    pulse.reset();
    const auto curved = render(QDPulseWidthMod::kShapeModulated, 32, 1.0, 1.0);
    EXPECT_LT(curved[31], 2.0);
}

TEST_F(RampTablePulse, WidthAndParameterAreLimited)
{
    // A width of 0 (or -0.0, or NaN) becomes 0.001: only the first sample of a period reads the table.
    for (double width : {0.0, -0.0, std::nan("")}) {
        pulse.reset();
        const auto out = render(QDPulseWidthMod::kPeriodLocked, 64, width, 0.5);
        EXPECT_GT(out[0], 0.0);
        EXPECT_LT(out[63], 1e-15);
    }
    // A width above 1 is limited to 1.
    QDPulseWidthMod wide(pulse), full(pulse);
    std::vector<double> freq(64, 16.0), a(64), b(64);
    wide.process(a.data(), freq.data(), 64, 1.0, 1.0, 2.0, 0.5);
    full.process(b.data(), freq.data(), 64, 1.0, 1.0, 1.0, 0.5);
    EXPECT_EQ(a, b);
}

TEST_F(RampTablePulse, ZeroOrNaNFrequencyCreepsAtATenthOfAHertz)
{
    for (double f : {0.0, std::nan("")}) {
        pulse.reset();
        render(QDPulseWidthMod::kPeriodLocked, 1024, 0.5, 0.5, f);
        EXPECT_NEAR(pulse.getPhase(), 0.1, 1e-6) << f;
    }
    // Above 22050 Hz the shape-modulated routine also creeps (tested at 48 kHz).
    pulse.prepare(true, 48000.0);
    render(QDPulseWidthMod::kShapeModulated, 480, 0.5, 0.5, 30000.0);
    EXPECT_NEAR(pulse.getPhase(), 0.001, 1e-9);
}

TEST(QDPulseWidthMod, PulseRepeatsAtTheInputFrequency)
{
    int32_t length = 0;
    const double* square = QDWaveforms::getInstance()->getTable(QDWaveforms::kSquarePulse, &length);
    for (double sr : {44100.0, 48000.0, 96000.0}) {
        QDPulseWidthMod pulse;
        pulse.prepare(true, sr);
        pulse.setWaveform(square, length, QDPulseWidthMod::kPeriodLocked);
        const size_t n = static_cast<size_t>(sr);
        std::vector<double> freq(n, 220.0), out(n);
        for (size_t at = 0; at < n; at += 64)
            pulse.process(out.data() + at, freq.data() + at, static_cast<int32_t>(std::min<size_t>(64, n - at)), 2.0,
                          2.0, 0.3, 0.5);
        double mean = 0.0;
        for (double v : out)
            mean += v / n;
        for (double& v : out)
            v -= mean;
        EXPECT_NEAR(test::zeroCrossingFrequency(out, sr), 440.0, 0.5) << sr;
    }
}

TEST(QDPulseWidthMod, SilentWithoutATable)
{
    QDPulseWidthMod pulse;
    pulse.prepare(true, 44100.0);
    std::vector<double> freq(64, 440.0), out(64, 3.0);
    pulse.process(out.data(), freq.data(), 64, 1.0, 1.0, 0.5, 0.5);
    EXPECT_EQ(test::peak(out), 0.0);
    EXPECT_EQ(pulse.getMode(), QDPulseWidthMod::kPeriodLocked);
    pulse.setWaveform(nullptr, 0, 7); // unknown mode keeps the routine
    EXPECT_EQ(pulse.getMode(), QDPulseWidthMod::kPeriodLocked);
}
