/*
 * Checks the spectral routines of the tweaker at two levels. The fixture tests call single
 * routines on a known spectrum of 512 complex bins and compare each output bin with the source bin
 * and gain it should come from. The remaining tests go through process() with frames of 512 real
 * samples, where windowing, overlap and a delay of one frame come in, or check how the type
 * setting selects the routine and the handling of the second input. A tweaker has to be made
 * active before process() gives any sound, so the fixture does this in its setup.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <memory>
#include <random>
#include <vector>

#include "QDFreqTweaker.h"
#include "QDWaveforms.h"

using namespace quendra;

namespace {

using Spectrum = std::vector<double>; // 512 bins as (re, im)

std::complex<double> bin(const Spectrum& s, int k) { return {s[2 * k], s[2 * k + 1]}; }

// Every bin different in magnitude and phase, phases across the whole circle.
Spectrum synthetic()
{
    Spectrum s(1024);
    for (int k = 0; k < 512; ++k) {
        // Magnitudes run from 1 to 512 and phases from -3.0 to about 2.98, inside (-pi, pi), so
        // std::arg returns them unwrapped and a bin that is off by one place shows up. Both are
        // linear in k, which lets the stretching test predict interpolated values exactly.
        const auto z = std::polar(1.0 + k, -3.0 + 0.0117 * k);
        s[2 * k] = z.real();
        s[2 * k + 1] = z.imag();
    }
    return s;
}

// Each test gets a new fixture, with a and b holding equal spectra and out zeroed. A test that
// calls several routines has to refill what it relies on itself.
struct ActiveTweaker : ::testing::Test {
    QDFreqTweaker tweaker;
    Spectrum a = synthetic();
    Spectrum b = synthetic();
    Spectrum out = Spectrum(1024, 0.0);
    void SetUp() override { tweaker.setActive(true); }

    // Output bin k must be the original bin source(k) times gain(k); -1 means an empty bin.
    template <class Map>
    void expectBinMap(Map source, double tolerance = 1e-9)
    {
        // Built afresh instead of read from a, so the comparison holds even if a routine changes
        // its input.
        const Spectrum original = synthetic();
        for (int k = 0; k < 512; ++k) {
            const auto [from, gain] = source(k);
            const std::complex<double> expected = (from < 0) ? 0.0 : bin(original, from) * gain;
            // The magnitude of the complex difference covers amplitude and phase together; a
            // tolerance of 0.0 demands exact equality.
            ASSERT_NEAR(std::abs(bin(out, k) - expected), 0.0, tolerance) << "bin " << k;
        }
    }
};

std::pair<int, double> same(int k) { return {k, 1.0}; }

} // namespace

// The shift is parameter * 256 bins, and bins pushed past either end of 0..255 are dropped, not
// wrapped. At 0.25 bin 64 receives bin 0 and bins 0..63 are empty; at 1.0 the shift of 256 empties
// the whole output.
TEST_F(ActiveTweaker, ShiftedMovesBinsWithinTheLowerHalf)
{
    const struct {
        double parameter;
        int shift;
    } cases[] = {{0.0, 0}, {0.25, 64}, {-0.25, -64}, {1.0, 256}};
    for (const auto& c : cases) {
        a = synthetic();
        // Cleared so that bins left from the previous case cannot be mistaken for output of this
        // one.
        std::fill(out.begin(), out.end(), 0.0);
        tweaker.tweakShifted(out.data(), a.data(), b.data(), c.parameter);
        expectBinMap([&](int k) {
            const int from = k - c.shift;
            return std::pair<int, double>((k < 256 && from >= 0 && from < 256) ? from : -1, 1.0);
        });
    }
}

TEST_F(ActiveTweaker, ReversedMirrorsBothEndsWithAFallingGain)
{
    tweaker.tweakReversed(out.data(), a.data(), b.data(), 0.0);
    // Computed in single precision and then widened, because the zero tolerance below would reject
    // the slightly different double value of 0.98 / 256. The gain falls from 1 at bin 0 to about
    // 0.514 at bin 127, and likewise from bin 511 down to bin 384.
    const double step = static_cast<double>(0.98f / 256.0f);
    expectBinMap(
        [&](int k) {
            if (k < 128)
                return std::pair<int, double>(127 - k, 1.0 - k * step);
            if (k >= 384)
                return std::pair<int, double>(384 + (511 - k), 1.0 - (511 - k) * step);
            return std::pair<int, double>(-1, 0.0);
        },
        0.0);
}

// Wrapped rotates the first 512 doubles down and the last 512 up by b doubles.
TEST_F(ActiveTweaker, WrappedRotatesEachHalf)
{
    tweaker.tweakWrapped(out.data(), a.data(), b.data(), 0.25); // b = 128
    for (int k = 0; k < 512; ++k) {
        ASSERT_EQ(out[k], a[(k + 128) % 512]);
        // Adding 512 keeps the left operand of % from going negative for k < 128: out[512] comes
        // from a[896], and out[640] from a[512].
        ASSERT_EQ(out[512 + k], a[512 + (k - 128 + 512) % 512]);
    }
    for (double parameter : {0.001, 0.999, -1.0}) { // b = 0, 511 and 512: unchanged
        std::fill(out.begin(), out.end(), 0.0);
        tweaker.tweakWrapped(out.data(), a.data(), b.data(), parameter);
        ASSERT_EQ(out, a) << parameter;
    }
}

// At 1 the upper 256 bins pass as well, while the factors 2 and 0.5 in the next test leave them
// empty.
TEST_F(ActiveTweaker, StretchedWithParameterOnePassesTheSpectrum)
{
    tweaker.tweakStretched(out.data(), a.data(), b.data(), 1.0);
    expectBinMap(same);
}

// Stretching by 2 spreads bins 0..127 over 0..255 (magnitude and phase interpolated separately);
// shrinking by 2 takes every second bin while the source stays below bin 256.
TEST_F(ActiveTweaker, StretchedByTwoAndByAHalf)
{
    tweaker.tweakStretched(out.data(), a.data(), b.data(), 2.0);
    // Bin 3 reads position 1.5, giving magnitude 2.5 and phase -3.0 + 0.01755. Interpolating real
    // and imaginary parts instead would shorten the magnitude between two bins of different phase.
    for (int k = 0; k < 256; ++k) {
        EXPECT_NEAR(std::abs(bin(out, k)), 1.0 + k / 2.0, 1e-9);
        EXPECT_NEAR(std::arg(bin(out, k)), -3.0 + 0.0117 * k / 2.0, 1e-9);
    }
    for (int k = 256; k < 512; ++k)
        ASSERT_EQ(std::abs(bin(out, k)), 0.0);

    a = synthetic();
    std::fill(out.begin(), out.end(), 0.0);
    tweaker.tweakStretched(out.data(), a.data(), b.data(), 0.5);
    expectBinMap([](int k) { return std::pair<int, double>(k < 128 ? 2 * k : -1, 1.0); });
}

// The fixture's a and b are equal, so both routines must give identical doubles, not merely close
// ones.
TEST_F(ActiveTweaker, ConvolvedWithItselfEqualsSelfConvolved)
{
    Spectrum self(1024, 0.0);
    tweaker.tweakConvolved(out.data(), a.data(), b.data(), 0.0);
    tweaker.tweakSelfConvolved(self.data(), a.data(), b.data(), 0.0);
    EXPECT_EQ(out, self);
}

TEST_F(ActiveTweaker, SwapsTakeMagnitudeAndPhaseFromEachInput)
{
    for (int k = 0; k < 512; ++k) { // b: twice the magnitude, phase shifted by 1
        // From bin 440 on this phase exceeds pi, so the phase check below takes std::arg of the
        // stored bin instead of this formula.
        const auto z = std::polar(2.0 * (1.0 + k), -2.0 + 0.0117 * k);
        b[2 * k] = z.real();
        b[2 * k + 1] = z.imag();
    }
    const Spectrum bCopy = b;
    tweaker.tweakPhaseSwapped(out.data(), a.data(), b.data(), 0.0);
    for (int k = 0; k < 512; ++k)
        ASSERT_NEAR(std::abs(bin(out, k) - std::polar(1.0 + k, std::arg(bin(bCopy, k)))), 0.0, 1e-9);
    a = synthetic();
    b = bCopy;
    tweaker.tweakMagSwapped(out.data(), a.data(), b.data(), 0.0);
    // The magnitude of b on the phase of a is simply the bin of a doubled.
    expectBinMap([](int k) { return std::pair<int, double>(k, 2.0); });
}

TEST_F(ActiveTweaker, BlurWithoutAmountKeepsTheMagnitudes)
{
    tweaker.setTweakType(QDFreqTweaker::kBlur); // clears its state
    b[0] = 0.3;
    tweaker.tweakBlur(out.data(), a.data(), b.data(), 0.0);
    // This compares complex bins, so the phases must survive too, not only the magnitudes.
    expectBinMap(same);
}

// Every routine, fed extreme parameters and controls, stays inside its arrays and gives finite
// output frames; a NaN second input spoils at most the frames it overlaps.
TEST(QDFreqTweaker, EveryTypeSurvivesExtremeParameters)
{
    QDFreqTweaker tweaker;
    tweaker.setActive(true);
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    std::vector<double> in(512), control(512), calm(512, 0.5), out(512);
    for (int type = 1; type <= 12; ++type) {
        tweaker.setTweakType(type);
        // 1e12 and infinity are beyond the range of int, and converting such a value, or a NaN, to
        // an index unchecked would be undefined behaviour.
        for (double parameter : {0.0, 1.0, -1.0, 0.5, 1e12, -1e12, std::nan(""), HUGE_VAL}) {
            for (double c : {0.0, 1.0, -1.0, 50.0, std::nan("")}) {
                for (double& v : in)
                    v = dist(rng);
                std::fill(control.begin(), control.end(), c);
                tweaker.process(out.data(), in.data(), control.data(), parameter);
                // The three calm frames flush the NaN, and only the last of them is checked; a NaN
                // kept in a routine's own state would still show there.
                if (std::isnan(c)) // in the window for two frames, in the overlap for a third
                    for (int clean = 0; clean < 3; ++clean)
                        tweaker.process(out.data(), in.data(), calm.data(), parameter);
                for (double v : out)
                    ASSERT_TRUE(std::isfinite(v)) << "type " << type << " parameter " << parameter << " control " << c;
            }
        }
        tweaker.reset();
    }
}

// The table is indexed by type - 1, so types 3, 5, 6, 7 and 11 transform the second input.
TEST(QDFreqTweaker, TypeSelectsRoutineAndSecondInput)
{
    QDFreqTweaker tweaker;
    const bool second[] = {false, false, true, false, true, true, true, false, false, false, true, false};
    for (int type = 1; type <= 12; ++type) {
        tweaker.setTweakType(type);
        EXPECT_EQ(tweaker.getTweakType(), type);
        EXPECT_EQ(tweaker.isSecondInputTransformed(), second[type - 1]) << type;
    }
    // Type 3 turns the second-input setting on first, so that keeping it can be told apart from
    // falling back to false.
    tweaker.setTweakType(3);
    tweaker.setTweakType(13); // Stretched, keeping the second-input setting
    EXPECT_EQ(tweaker.getTweakType(), QDFreqTweaker::kStretched);
    EXPECT_TRUE(tweaker.isSecondInputTransformed());
}

// "Stretched" at 1 end to end: each output frame is the previous input frame, windowed twice by
// the overlapping halves and scaled by the 512 of the unscaled inverse transform.
TEST(QDFreqTweaker, StretchedAtOneIsTheDelayedDoublyWindowedInput)
{
    int32_t length = 0;
    const double* hann = QDWaveforms::getInstance()->getTable(QDWaveforms::kHann, &length);
    // The window spans two frames, 1024 samples, so it reads every 32nd of the 32768 table
    // entries.
    auto window = [&](int i) { return hann[i * 32]; };

    QDFreqTweaker tweaker;
    tweaker.setTweakType(QDFreqTweaker::kStretched);
    tweaker.setActive(true);
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    std::vector<double> previous(512, 0.0), in(512), control(512, 0.0), out(512);
    for (int frame = 0; frame < 6; ++frame) {
        for (double& v : in)
            v = dist(rng);
        tweaker.process(out.data(), in.data(), control.data(), 1.0);
        for (int i = 0; i < 512; ++i) {
            // Each sample is windowed before the forward and again after the inverse transform,
            // hence the squares, and lies in two overlapping windows, hence the sum. For a Hann
            // window this is 1 at i = 0 and 0.5 at i = 256, so the output level ripples within the
            // frame.
            const double w2 = window(i) * window(i) + window(i + 512) * window(i + 512);
            ASSERT_NEAR(out[i], 512.0 * previous[i] * w2, 1e-8) << "frame " << frame << " at " << i;
        }
        // Updated only after the comparison, as the output lags by one frame; the first frame is
        // therefore expected to be silent.
        previous = in;
    }
}

TEST(QDFreqTweaker, InactiveOrClonedTweakerIsSilent)
{
    QDFreqTweaker tweaker;
    // The 5.0 in out shows that an inactive tweaker writes zeros instead of leaving the buffer
    // alone.
    std::vector<double> in(512, 1.0), out(512, 5.0);
    tweaker.process(out.data(), in.data(), in.data(), 1.0);
    for (double v : out)
        ASSERT_EQ(v, 0.0);

    tweaker.setTweakType(QDFreqTweaker::kMorph);
    tweaker.setActive(true);
    // clone() returns a raw pointer that the caller owns. The copy keeps the type but starts
    // inactive, so it stays silent until it is activated itself.
    std::unique_ptr<QDFreqTweaker> copy(tweaker.clone());
    EXPECT_FALSE(copy->isActive());
    EXPECT_EQ(copy->getTweakType(), QDFreqTweaker::kMorph);
    std::fill(out.begin(), out.end(), 5.0);
    copy->process(out.data(), in.data(), in.data(), 0.5);
    for (double v : out)
        ASSERT_EQ(v, 0.0);
}
