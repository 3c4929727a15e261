// FFT against a naive DFT, the forward/inverse round trip, the Hann window.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>
#include <vector>

#include "QDFFT.h"
#include "QDWaveforms.h"

using quendra::QDFFT;

namespace {

// A linear congruential generator on uint32_t, whose wraparound is well defined, so a seed always
// gives the same data. The top 24 bits divided by 2^23 lie in [0, 2), and subtracting 1 gives
// values in [-1, 1). Callers ask for 2 * n doubles and use them as n (re, im) pairs.
std::vector<double> noise(int32_t doubles, uint32_t seed)
{
    std::vector<double> v(doubles);
    for (double& x : v) {
        seed = seed * 1664525u + 1013904223u;
        x = static_cast<double>(seed >> 8) / 8388608.0 - 1.0;
    }
    return v;
}

// Direct DFT with the given exponent sign, in long double.
std::vector<std::complex<long double>> naiveDft(const std::vector<double>& data, int sign)
{
    const size_t n = data.size() / 2;
    std::vector<std::complex<long double>> out(n);
    for (size_t k = 0; k < n; ++k) {
        std::complex<long double> sum = 0;
        for (size_t m = 0; m < n; ++m) {
            // Reducing k * m modulo n keeps the angle within one turn, so precision isn't lost to
            // large arguments: for n = 1024 and k = m = 1023 the product 1046529 leaves 1.
            const long double a =
                sign * 2.0L * std::numbers::pi_v<long double> * static_cast<long double>((k * m) % n) / n;
            sum += std::complex<long double>(data[2 * m], data[2 * m + 1])
                * std::complex<long double>(std::cos(a), std::sin(a));
        }
        out[k] = sum;
    }
    return out;
}

TEST(QDFFT, MatchesTheNaiveDftForEveryPowerOfTwoUpTo1024)
{
    for (int32_t n = 2; n <= 1024; n *= 2) {
        for (int sign : {-1, 1}) {
            std::vector<double> data = noise(2 * n, static_cast<uint32_t>(n * 7 + sign));
            // The transforms work in place, so the reference has to be computed before data is
            // overwritten.
            const auto expected = naiveDft(data, sign);
            // The twiddles have magnitude 1, so no bin can exceed the sum of the absolute inputs;
            // the tolerance is relative to that bound.
            double total = 0.0;
            for (double x : data)
                total += std::fabs(x);
            if (sign < 0)
                QDFFT::forward(data.data(), n);
            else
                QDFFT::inverse(data.data(), n);
            // The twiddles derive from single-precision 2*pi (relative error 3e-8).
            const double tolerance = 1e-6 * total;
            double worst = 0.0;
            for (int32_t k = 0; k < n; ++k) {
                worst = std::max(worst,
                                 static_cast<double>(
                                     std::abs(expected[k] - std::complex<long double>(data[2 * k], data[2 * k + 1]))));
            }
            EXPECT_LT(worst, tolerance) << "n " << n << " sign " << sign;
        }
    }
}

// Neither direction divides by n, so a round trip returns the input times n. The tolerance is far
// tighter than the 1e-6 used against the DFT, so the errors of the forward and inverse twiddles
// have to cancel.
TEST(QDFFT, ForwardThenInverseScalesByN)
{
    for (int32_t n : {2, 4, 64, 512, 4096}) {
        const std::vector<double> input = noise(2 * n, 99u + n);
        std::vector<double> data = input;
        QDFFT::forward(data.data(), n);
        QDFFT::inverse(data.data(), n);
        for (int32_t i = 0; i < 2 * n; ++i)
            ASSERT_NEAR(data[i], input[i] * n, 1e-10 * n) << "n " << n << " at " << i;
    }
}

// The forward exponent is negative, so a tone turning +5 times per block adds up to n in bin 5 and
// not in bin n - 5. The impulse sits at index 0, where each twiddle is 1, which is why its bins
// are compared exactly.
TEST(QDFFT, ToneLandsInItsBinAndImpulseIsFlat)
{
    const int32_t n = 256;
    std::vector<double> tone(2 * n);
    for (int32_t m = 0; m < n; ++m) {
        const double a = 2.0 * std::numbers::pi * 5.0 * m / n;
        tone[2 * m] = std::cos(a);
        tone[2 * m + 1] = std::sin(a);
    }
    QDFFT::forward(tone.data(), n);
    for (int32_t k = 0; k < n; ++k) {
        const double magnitude = std::hypot(tone[2 * k], tone[2 * k + 1]);
        EXPECT_NEAR(magnitude, k == 5 ? n : 0.0, 1e-4) << k;
    }

    std::vector<double> impulse(2 * n, 0.0);
    impulse[0] = 1.0;
    QDFFT::forward(impulse.data(), n);
    for (int32_t k = 0; k < n; ++k) {
        EXPECT_EQ(impulse[2 * k], 1.0);
        EXPECT_EQ(impulse[2 * k + 1], 0.0);
    }
}

TEST(QDFFT, SizesThatAreNotPowersOfTwoLeaveTheDataUnchanged)
{
    for (int32_t n : {0, 1, 3, 6, 100, -8}) {
        // The buffer holds 128 complex points, more than the largest size in the list.
        std::vector<double> data = noise(2 * 128, 5u);
        const std::vector<double> before = data;
        QDFFT::forward(data.data(), n);
        QDFFT::inverse(data.data(), n);
        EXPECT_EQ(data, before) << n;
    }
}

// Sample i of a block reads table entry floor(i * 32768 / count), without interpolation: for count
// 1000 the step is 32.768, so sample 2 at 65.536 reads entry 65.
TEST(QDFFT, HannWindowReadsTheTableStretchedOverTheBlock)
{
    const double* hann = quendra::QDWaveforms::getInstance()->getTable(5, nullptr);
    struct Case {
        int32_t count;
        std::vector<int32_t> indexes; // expected table index of each sample (first few)
    };
    const Case cases[] = {
        {1, {0}},
        {3, {0, 10922, 21845}},
        {256, {0, 128, 256, 384}},
        {1000, {0, 32, 65, 98, 131}},
    };
    for (const Case& c : cases) {
        std::vector<double> data(c.count, 2.0);
        QDFFT::applyHannWindow(data.data(), c.count);
        for (size_t i = 0; i < c.indexes.size(); ++i)
            EXPECT_EQ(data[i], 2.0 * hann[c.indexes[i]]) << c.count << " sample " << i;
        EXPECT_LT(data.back(), 2.0 * hann[16384]);
    }
    // The window peaks mid-block.
    std::vector<double> ones(512, 1.0);
    // With 512 samples the step is 64 entries, so sample 256 lands exactly on entry 16384.
    QDFFT::applyHannWindow(ones.data(), 512);
    EXPECT_EQ(ones[256], hann[16384]);
    EXPECT_EQ(ones[0], 0.0);
}

} // namespace
