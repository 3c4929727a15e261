// QDSpectrumAnalyzer: process-wide spectrum measures over interleaved (re, im) spectra.
#pragma once

#include <cstdint>

#include "QDDspBase.h"

namespace quendra {

class QDSpectrumAnalyzer : public QDDspBase {
public:
    QDSpectrumAnalyzer() = default;
    QDSpectrumAnalyzer(const QDSpectrumAnalyzer&) = default;
    ~QDSpectrumAnalyzer() override = default;

    // The process-wide analyser, created on first use (also after `release`).
    static QDSpectrumAnalyzer* getInstance();
    // Drops the process-wide reference (also done at exit).
    static void release();

    QDSpectrumAnalyzer* clone() const override { return new QDSpectrumAnalyzer(*this); }
    const char* getClassName() const override { return "QDSpectrumAnalyzer"; }
    void reset() override {}
    // Ignores the flag.
    void setActive(bool /*active*/) override {}

    // Over count / 2 bins, the index of the first bin with the largest re^2 + im^2 above 0; -1
    // when no bin is above 0.
    int32_t findPeakBin(const double* spectrum, int32_t countOfDoubles) const;
};

} // namespace quendra
