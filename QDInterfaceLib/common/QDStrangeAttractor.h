// Phase portrait of a signal: each sample is plotted against the sample at the mirrored position of
// what arrived, joined by thin lines whose colours drift with the signal, into an image that fades
// slowly. Ticks every 12 ms.
#pragma once

#include "QDDataAnimator.h"

namespace quendra {

class QDStrangeAttractor : public QDDataAnimator {
public:
    static constexpr int32_t kIntervalMs = 12;

    QDStrangeAttractor();

    void pushData(const double* samples, uint32_t byteCount) override;
    void paint(juce::Graphics& g) override;
    void resized() override;

    // The trace; null until the first resize, then of that first size.
    const juce::Image& getTraceImage() const { return trace_; }

private:
    double phases_[3] = {0.5, 0.5, 0.5};
    juce::Image trace_;
};

} // namespace quendra
