// Oscillator bank: tuning and amplitude ramp measured on the output, and degenerate settings.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "QDOscilBank.h"
#include "QDSignalTestUtils.h"

using quendra::QDOscilBank;

namespace {

TEST(QDOscilBank, TuningAndAmplitudeRamp)
{
    QDOscilBank bank;
    // Two oscillators, one division: g = 2 per octave, at 440 * 2^(-1/2) and 440 * 2^0.
    bank.allocate(true, 44100.0, 2, 440.0, 1);
    const double params[4] = {1.0, 0.0, 0.0, 0.0}; // only the first oscillator sounds
    std::vector<double> out(44100);
    for (int32_t at = 0; at < 44100; at += 256)
        bank.process(std::min(256, 44100 - at), params, out.data() + at);
    // The advance per sample is the increment truncated: trunc(32768 * 311.127 / 44100) = 231.
    const double expectedHz = 231.0 * 44100.0 / 32768.0;
    EXPECT_NEAR(quendra::test::zeroCrossingFrequency(out.data() + 256, 44100 - 256, 44100.0), expectedHz, 0.5);
    EXPECT_NEAR(quendra::test::peak(out.data() + 256, 44100 - 256), 1.0, 1e-3);
    // The first block ramps the amplitude from 0 towards 1.
    EXPECT_EQ(out[0], 0.0);
    EXPECT_LT(quendra::test::peak(out.data(), 64), 0.26);

    // The second oscillator alone plays 440 Hz, quantised to trunc(326.93) = 326 steps.
    bank.reset();
    const double second[4] = {0.0, 0.0, 1.0, 0.0};
    for (int32_t at = 0; at < 44100; at += 256)
        bank.process(std::min(256, 44100 - at), second, out.data() + at);
    EXPECT_NEAR(quendra::test::zeroCrossingFrequency(out.data() + 256, 44100 - 256, 44100.0), 326.0 * 44100.0 / 32768.0,
                0.5);
}

TEST(QDOscilBank, DegenerateSettingsAreDefined)
{
    const struct {
        int32_t count;
        int32_t divisions;
        double offset;
    } cases[] = {{4, 0, 0.0}, {4, -3, 0.0}, {3, 8, 0.0}, {4, 1, -5000.0 * 256}, {4, 1, 1e300}, {0, 1, 0.0}};
    for (const auto& c : cases) {
        QDOscilBank bank;
        bank.allocate(true, 44100.0, c.count, 440.0, c.divisions);
        std::vector<double> params;
        for (int32_t i = 0; i < c.count; ++i) {
            params.push_back(0.5);
            params.push_back(c.offset);
        }
        std::vector<double> out(512, 7.0);
        bank.process(256, params.data(), out.data());
        bank.process(256, params.data(), out.data() + 256);
        for (double v : out)
            ASSERT_LE(std::fabs(v), 0.5 * c.count + 1e-9) << c.count << " " << c.divisions << " " << c.offset;
    }
    // Inactive: no oscillators, silence.
    QDOscilBank bank;
    bank.allocate(false, 44100.0, 4, 440.0, 1);
    std::vector<double> out(16, 7.0);
    const double params[8] = {1, 0, 1, 0, 1, 0, 1, 0};
    bank.process(16, params, out.data());
    EXPECT_EQ(out, std::vector<double>(16, 0.0));
}

} // namespace
