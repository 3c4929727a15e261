// Scrolling spectrogram: every frame of 128 points from what arrived becomes one pixel column of an
// image of fixed size (the lowest 64 bins from the bottom up, coloured through the palette of
// interface image 1), and the picture scrolls so that the newest column is at the right edge. At most
// one column is computed per repaint.
#pragma once

#include "QDDataAnimator.h"

namespace quendra {

class QDSpectrogramDisplay : public QDDataAnimator {
public:
    static constexpr int32_t kIntervalMs = 100;
    static constexpr int32_t kReals = 256;
    static constexpr int32_t kPaletteImageIndex = 1;
    static constexpr int32_t kPaletteLength = 100;

    // The image is area's width wide and 90 % of its height high (140 x 65 gives 140 x 58). The mode
    // is kept for the owner.
    QDSpectrogramDisplay(int32_t mode, juce::Rectangle<int> area);

    void setBufferSize(bool allocate) override;
    void pushData(const double* samples, uint32_t byteCount) override;
    void mouseDown(const juce::MouseEvent&) override {}
    void paint(juce::Graphics& g) override;
    void resized() override;

    int32_t getMode() const { return mode_; }
    const juce::Image& getSpectrogramImage() const { return image_; }
    // The column the next frame goes to; also the scroll offset.
    int32_t getNextColumn() const { return nextColumn_; }

private:
    int32_t mode_;
    juce::Image image_;
    double work_[kReals] = {};
    double baselineY_ = 0.0;
    bool ready_ = true;
    int32_t nextColumn_ = 0;
    juce::Image palette_;
};

} // namespace quendra
