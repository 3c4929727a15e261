// QDPcmAnalyzer: stateless measurements over blocks of doubles: level measures (RMS, peak) for
// operators and the render engine, and the 256-sample block statistics with which the patch
// analysis characterises a sound (silence, clipping, jumps, a signature that tells blocks apart).
// A NaN sample never counts as above a threshold, as a jump or as zero.
#pragma once

#include <cstdint>

#include "QDDspBase.h"

namespace quendra {

class QDPcmAnalyzer : public QDDspBase {
public:
    static constexpr int32_t kBlockLength = 256;

    QDPcmAnalyzer() = default;
    QDPcmAnalyzer(const QDPcmAnalyzer&) = default;
    ~QDPcmAnalyzer() override = default;

    QDPcmAnalyzer* clone() const override { return new QDPcmAnalyzer(); }
    const char* getClassName() const override { return "QDPcmAnalyzer"; }
    void reset() override {}
    void setActive(bool) override {}

    // sqrt(mean of squares); NaN for a count of 0 or less.
    static double rms(const double* samples, int32_t count);
    // Largest magnitude; 0 for a count of 0 or less.
    static double peak(const double* samples, int32_t count);
    // Running 64-bit sum s = trunc(s + x[i] * 1000 * i) over 256 samples, answered as s % 32767
    // (sign kept). A sum that is not a number or leaves the 64-bit range truncates to the
    // minimum 64-bit value, as the x86 conversion does.
    static int32_t blockSignature(const double* samples);
    // Neighbouring pairs (of 256 samples) whose difference is at least the threshold.
    static int32_t countJumps(double threshold, const double* samples);
    static double sumBlock(const double* samples);
    // Samples (of 256) whose magnitude is at least the threshold.
    static int32_t countAbove(double threshold, const double* samples);
    // Neighbouring pairs (of 256 samples) that are both exactly 0.
    static int32_t countZeroPairs(const double* samples);
    // Neighbouring pairs of the count samples with one below 0 and the other above 0, or whose
    // earlier sample is exactly 0.
    static int32_t countZeroCrossings(const double* samples, int32_t count);
};

} // namespace quendra
