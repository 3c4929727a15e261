/*
 * Reduces each pushed block to one maximum and one minimum, stored in ring buffers as vertical
 * positions, and paints them as a closed band. pushData writes at nextColumn_ and advances it,
 * while paint reads forward from four columns past it. The stored positions depend on the height,
 * so a resize resets the history to the centre line.
 */
#include "QDWaveformDisplay.h"

#include "QDLookAndFeel.h"
#include "QDMath.h"

namespace quendra {

QDWaveformDisplay::QDWaveformDisplay() : QDDataAnimator(kIntervalMs) {}

void QDWaveformDisplay::fillRings()
{
    for (int32_t i = 0; i < kRingColumns; ++i)
        maxima_[i] = minima_[i] = centreY_;
}

void QDWaveformDisplay::setBufferSize(bool allocate)
{
    QDDataAnimator::setBufferSize(allocate);
    fillRings();
}

void QDWaveformDisplay::resized()
{
    centreY_ = static_cast<double>(getHeight() / 2);
    stepX_ = getWidth() / static_cast<double>(kDrawnColumns);
    fillRings();
}

void QDWaveformDisplay::pushData(const double* samples, uint32_t byteCount)
{
    const auto count = static_cast<int32_t>(byteCount / 8);
    double largest = -10000000.0;
    double smallest = 10000000.0;
    // NaN samples fail both comparisons and so are skipped.
    for (int32_t i = 0; i < count; ++i) {
        if (samples[i] > largest)
            largest = samples[i];
        if (samples[i] < smallest)
            smallest = samples[i];
    }
    // Otherwise the search's start values would be stored as huge extremes.
    if (count == 0)
        largest = smallest = 0.0;
    const double gain = qdSingle(0.6f) * centreY_;
    // With a centre of 50 the gain is about 30, so a peak of 1.0 lands near 80 and -1.0 near 20.
    maxima_[nextColumn_] = centreY_ + gain * largest;
    minima_[nextColumn_] = centreY_ + gain * smallest;
    nextColumn_ = (nextColumn_ + 1) % kRingColumns;
    repaint();
}

void QDWaveformDisplay::paint(juce::Graphics& g)
{
    juce::Path band;
    int32_t b = (nextColumn_ + 4) % kRingColumns;
    band.startNewSubPath(0.0f, toCoordinate(maxima_[b]));
    for (int32_t i = 1; i < kDrawnColumns; ++i) {
        b = (b + 1) % kRingColumns;
        band.lineTo(toCoordinate(i * stepX_), toCoordinate(maxima_[b]));
    }
    for (int32_t i = kDrawnColumns - 1; i >= 0; --i) {
        band.lineTo(toCoordinate(i * stepX_), toCoordinate(minima_[b]));
        // The lower edge runs backwards from the last column; adding kRingColumns - 1 steps back
        // one without a negative remainder.
        b = (b + kRingColumns - 1) % kRingColumns;
    }
    band.closeSubPath();
    if (g.getClipBounds().isEmpty() || band.isEmpty())
        return;
    g.setColour(findColour(QDLookAndFeel::userSelectionColorId));
    g.fillPath(band);
    g.setColour(findColour(QDLookAndFeel::highlightEdgeColorId));
    g.strokePath(band, juce::PathStrokeType(1.0f));
}

} // namespace quendra
