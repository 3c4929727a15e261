/*
 * Checks a peak search over bins stored as pairs, bin k at 2k and 2k + 1, where loudness is the
 * sum of both squares. An all-zero range must answer -1. The shared instance must still be
 * obtainable, and work, after a release.
 */
#include <gtest/gtest.h>

#include <vector>

#include "QDSpectrumAnalyzer.h"

using namespace quendra;

TEST(QDSpectrumAnalyzer, PeakBinIsTheFirstLoudest)
{
    QDSpectrumAnalyzer* analyzer = QDSpectrumAnalyzer::getInstance();
    std::vector<double> spectrum(64, 0.0);
    EXPECT_EQ(analyzer->findPeakBin(spectrum.data(), 64), -1);
    spectrum[2 * 3] = 3.0;      // bin 3: 9
    spectrum[2 * 7 + 1] = -3.0; // bin 7: 9 as well
    spectrum[2 * 5] = 2.0;
    spectrum[2 * 5 + 1] = 2.0; // bin 5: 8
    EXPECT_EQ(analyzer->findPeakBin(spectrum.data(), 64), 3);
    EXPECT_EQ(analyzer->findPeakBin(spectrum.data(), 6), -1); // bins 0..2 only
    spectrum[2 * 9] = 10.0;
    EXPECT_EQ(analyzer->findPeakBin(spectrum.data(), 18), 3); // bins 0..8: bin 9 not counted
    EXPECT_EQ(analyzer->findPeakBin(spectrum.data(), 20), 9);
}

TEST(QDSpectrumAnalyzer, ProcessWideInstance)
{
    QDSpectrumAnalyzer* first = QDSpectrumAnalyzer::getInstance();
    EXPECT_EQ(first, QDSpectrumAnalyzer::getInstance());
    EXPECT_STREQ(first->getClassName(), "QDSpectrumAnalyzer");
    QDSpectrumAnalyzer::release();
    // The pointer in first is not used past the release; only the newly requested one is.
    QDSpectrumAnalyzer* second = QDSpectrumAnalyzer::getInstance();
    ASSERT_NE(second, nullptr);
    const std::vector<double> one = {0.0, 0.0, 1.0, 0.0};
    EXPECT_EQ(second->findPeakBin(one.data(), 4), 1);
}
