// Oscilloscope trace of 146 samples that starts at the first rising zero crossing of what arrived, so
// that a periodic sound stands still. At most one trace is computed per repaint.
#pragma once

#include "QDDataAnimator.h"

namespace quendra {

class QDPLLWaveformDisplay : public QDDataAnimator {
public:
    static constexpr int32_t kIntervalMs = 100;
    static constexpr int32_t kPointCount = 146;

    QDPLLWaveformDisplay();

    void setBufferSize(bool allocate) override;
    void pushData(const double* samples, uint32_t byteCount) override;
    void paint(juce::Graphics& g) override;
    void resized() override;

    // The y of each point of the trace.
    const double* getPoints() const { return points_; }

private:
    double points_[kPointCount] = {};
    double centreY_ = 0.0;
    double stepX_ = 0.0;
    bool ready_ = true;
};

} // namespace quendra
