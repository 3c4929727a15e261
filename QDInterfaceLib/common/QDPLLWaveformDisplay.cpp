/*
 * Turns incoming samples into a fixed set of trace points and draws them as a thin filled band.
 * ready_ is the handshake between the two: pushData stores a trace, clears the flag and asks for a
 * repaint, and drops further data until paint sets the flag again.
 */
#include "QDPLLWaveformDisplay.h"

#include "QDLookAndFeel.h"
#include "QDMath.h"

#include <algorithm>
#include <cmath>

namespace quendra {

QDPLLWaveformDisplay::QDPLLWaveformDisplay() : QDDataAnimator(kIntervalMs) {}

void QDPLLWaveformDisplay::setBufferSize(bool allocate)
{
    QDDataAnimator::setBufferSize(allocate);
    std::fill(points_, points_ + kPointCount, centreY_);
}

void QDPLLWaveformDisplay::resized()
{
    centreY_ = static_cast<double>(getHeight() / 2);
    stepX_ = getWidth() / static_cast<double>(kPointCount);
}

void QDPLLWaveformDisplay::pushData(const double* samples, uint32_t byteCount)
{
    if (!ready_)
        return;
    const auto count = static_cast<int32_t>(byteCount / 8);
    int32_t filled = 0;
    if (count > 0) {
        const int32_t start = findRisingZeroCrossing(samples, count);
        const int32_t available = std::min(count - start, kPointCount);
        const double gain = qdSingle(0.6f) * centreY_;
        for (; filled < available; ++filled)
            points_[filled] = centreY_ - gain * samples[start + filled];
    }
    // Points without a sample rest on the centre line: 200 samples with the crossing at 80 fill
    // 120 points and leave 26.
    std::fill(points_ + filled, points_ + kPointCount, centreY_);
    ready_ = false;
    repaint();
}

void QDPLLWaveformDisplay::paint(juce::Graphics& g)
{
    // A band one pixel thick along the trace; NaN points are left out.
    juce::Path band;
    bool started = false;
    const auto addPoint = [&](int32_t i, double y) {
        if (std::isnan(y))
            return;
        const float x = toCoordinate(i * stepX_);
        if (started) {
            band.lineTo(x, toCoordinate(y));
        } else {
            band.startNewSubPath(x, toCoordinate(y));
            started = true;
        }
    };
    for (int32_t i = 0; i < kPointCount; ++i)
        addPoint(i, points_[i]);
    // The way back runs one pixel higher and in reverse order, so that closing the path encloses a
    // strip, not a zero-width line.
    for (int32_t i = kPointCount - 1; i >= 0; --i)
        addPoint(i, points_[i] - 1.0);
    if (started)
        band.closeSubPath();
    // Set before the early return, so that an empty clip or trace doesn't block later data.
    ready_ = true;
    if (g.getClipBounds().isEmpty() || band.isEmpty())
        return;
    g.setColour(findColour(QDLookAndFeel::highlightEdgeColorId));
    g.fillPath(band);
}

} // namespace quendra
