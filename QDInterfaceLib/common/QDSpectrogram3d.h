// Pseudo-3-D waterfall: each frame's spectrum outline (512 points from the first rising zero crossing,
// the lowest 256 bins on a logarithmic frequency axis) is filled and drawn in front of the older ones,
// which shrink by a pixel, move right and fade on every frame. At most one frame per repaint.
#pragma once

#include "QDDataAnimator.h"

namespace quendra {

class QDSpectrogram3d : public QDDataAnimator {
public:
    static constexpr int32_t kIntervalMs = 100;
    static constexpr int32_t kReals = 1024;
    static constexpr int32_t kDrawnBins = 256;

    QDSpectrogram3d();

    void setBufferSize(bool allocate) override;
    void pushData(const double* samples, uint32_t byteCount) override;
    void mouseDown(const juce::MouseEvent&) override {}
    void paint(juce::Graphics& g) override;
    void resized() override;

    // The waterfall; null until the first resize, then of that first size.
    const juce::Image& getWaterfallImage() const { return image_; }
    // The x of each bin.
    const double* getPositions() const { return positions_; }

private:
    double work_[kReals] = {};
    double positions_[kReals / 2] = {};
    double baselineY_ = 0.0;
    double scale_ = 0.0;
    bool ready_ = true;
    juce::Image image_;
};

} // namespace quendra
