// Scrolling envelope of a signal: each timer tick adds one column holding the largest and the smallest
// sample that arrived, and the last 64 columns are drawn as a filled band, oldest at the left.
#pragma once

#include "QDDataAnimator.h"

namespace quendra {

class QDWaveformDisplay : public QDDataAnimator {
public:
    static constexpr int32_t kIntervalMs = 100;
    static constexpr int32_t kRingColumns = 68;
    static constexpr int32_t kDrawnColumns = 64;

    QDWaveformDisplay();

    void setBufferSize(bool allocate) override;
    void pushData(const double* samples, uint32_t byteCount) override;
    void paint(juce::Graphics& g) override;
    void resized() override;

private:
    void fillRings();

    double maxima_[kRingColumns] = {};
    double minima_[kRingColumns] = {};
    int32_t nextColumn_ = 0;
    double centreY_ = 0.0;
    double stepX_ = 0.0;
};

} // namespace quendra
