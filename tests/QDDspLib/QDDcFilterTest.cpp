/*
 * Checks an in-place DC-blocking filter that carries its state from one process call to the next:
 * step response, offset removal, recovery from non-finite input and reset.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "QDDcFilter.h"
#include "QDSignalTestUtils.h"
#include "QDMath.h"

using namespace quendra;

TEST(QDDcFilter, StepFromRestDecaysByTheCoefficient)
{
    QDDcFilter filter;
    filter.setCoefficient(0.995);
    std::vector<double> x(3, 1.0);
    filter.process(x.data(), 3);
    // The output starts at the coefficient and shrinks by it per sample: 0.995, then 0.995 * 0.995
    // = 0.990025.
    EXPECT_DOUBLE_EQ(x[0], 0.995);
    EXPECT_DOUBLE_EQ(x[1], 0.990025);
    EXPECT_DOUBLE_EQ(x[2], 0.990025 * 0.995);
}

// DC is removed while a tone passes: offset 0.5 under a 1 kHz sine at 44.1 kHz.
TEST(QDDcFilter, RemovesOffsetAndPassesAudio)
{
    QDDcFilter filter;
    EXPECT_EQ(filter.getCoefficient(), qdSingle(0.995f));
    auto x = test::makeSine(1000.0, 44100.0, 44100, 0.3);
    for (double& v : x)
        v += 0.5;
    for (size_t at = 0; at < x.size(); at += 256)
        filter.process(x.data() + at, static_cast<int32_t>(std::min<size_t>(256, x.size() - at)));
    // Skips the first half second while the offset dies away; the rest is 500 whole cycles, so the
    // sine adds nothing to the mean.
    const double* tail = x.data() + 22050;
    double mean = 0.0;
    for (size_t i = 0; i < 22050; ++i)
        mean += tail[i];
    EXPECT_NEAR(mean / 22050, 0.0, 1e-3);
    EXPECT_NEAR(test::toneAmplitude(tail, 22050, 1000.0, 44100.0), 0.3, 0.003);
}

TEST(QDDcFilter, NonFiniteStateIsClearedAndResetRestarts)
{
    QDDcFilter filter;
    for (double bad : {NAN, INFINITY}) {
        std::vector<double> x = {1.0, bad, 1.0};
        filter.process(x.data(), 3);
        std::vector<double> y = {0.0, 0.0};
        filter.process(y.data(), 2);
        EXPECT_EQ(y[0], 0.0);
        EXPECT_EQ(y[1], 0.0);
    }
    std::vector<double> z = {1.0};
    filter.process(z.data(), 1);
    filter.reset();
    std::vector<double> w = {1.0};
    filter.process(w.data(), 1);
    // Without the reset, an unchanged input would only continue the decay.
    EXPECT_EQ(w[0], filter.getCoefficient());
}
