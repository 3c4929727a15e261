// Filled magnitude spectrum of what arrived: 256-point frames from the first rising zero crossing,
// the lowest 128 bins drawn on a linear frequency axis, loudest bin at 90 % of the height. At most one
// frame is computed per repaint.
#pragma once

#include "QDDataAnimator.h"

namespace quendra {

class QDSpectrumDisplay : public QDDataAnimator {
public:
    static constexpr int32_t kIntervalMs = 100;
    static constexpr int32_t kReals = 512;
    static constexpr int32_t kDrawnBins = 128;

    QDSpectrumDisplay();

    void setBufferSize(bool allocate) override;
    void pushData(const double* samples, uint32_t byteCount) override;
    void mouseDown(const juce::MouseEvent&) override {}
    void paint(juce::Graphics& g) override;
    void resized() override;

    // After a frame: the y of each bin (the first kReals / 2 values).
    const double* getValues() const { return work_; }

private:
    double work_[kReals] = {};
    double baselineY_ = 0.0;
    double scale_ = 0.0;
    double stepX_ = 0.0;
    bool ready_ = true;
};

} // namespace quendra
