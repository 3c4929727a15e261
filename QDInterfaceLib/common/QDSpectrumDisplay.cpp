/*
 * Stores each frame as finished y coordinates in work_, which paint joins into a filled shape, so
 * a repaint without new input redraws the same values. resized must supply the baseline, scale and
 * step beforehand. Blocks that arrive between pushData clearing ready_ and paint setting it are
 * dropped.
 */
#include "QDSpectrumDisplay.h"

#include "QDLookAndFeel.h"
#include "QDMath.h"
#include "QDSpectrumFrame.h"

#include <algorithm>

namespace quendra {

QDSpectrumDisplay::QDSpectrumDisplay() : QDDataAnimator(kIntervalMs) {}

void QDSpectrumDisplay::setBufferSize(bool allocate)
{
    QDDataAnimator::setBufferSize(allocate);
    std::fill(work_, work_ + kReals / 2, 0.0);
}

void QDSpectrumDisplay::resized()
{
    baselineY_ = getHeight() * 0.95;
    // At a height of 100 the baseline is y 95 and the scale -90, so the loudest bin peaks at y 5.
    scale_ = getHeight() * qdSingle(-0.9f);
    stepX_ = getWidth() / static_cast<double>(kDrawnBins);
}

void QDSpectrumDisplay::pushData(const double* samples, uint32_t byteCount)
{
    if (!ready_)
        return;
    const auto count = static_cast<int32_t>(byteCount / 8);
    const int32_t start = count > 0 ? findRisingZeroCrossing(samples, count) : 0;
    if (QDSpectrumFrame::load(work_, kReals, samples + start, count - start)) {
        QDSpectrumFrame::window(work_, kReals);
        const double largest = QDSpectrumFrame::transformToMagnitudes(work_, kReals);
        QDSpectrumFrame::scale(work_, kReals, largest, scale_, baselineY_);
    } else {
        QDSpectrumFrame::fill(work_, kReals, baselineY_);
    }
    ready_ = false;
    repaint();
}

void QDSpectrumDisplay::paint(juce::Graphics& g)
{
    juce::Path shape;
    shape.startNewSubPath(0.0f, toCoordinate(work_[0]));
    // Bin k - 1 is placed at k steps, so bin 0 forms a level first step and bin 127 reaches the
    // right edge.
    for (int32_t k = 1; k <= kDrawnBins; ++k)
        shape.lineTo(toCoordinate(k * stepX_), toCoordinate(work_[k - 1]));
    shape.lineTo(toCoordinate(kDrawnBins * stepX_), toCoordinate(baselineY_));
    shape.lineTo(0.0f, toCoordinate(baselineY_));
    shape.closeSubPath();
    // Precedes the early return, so an empty clip cannot leave pushData blocked.
    ready_ = true;
    if (g.getClipBounds().isEmpty() || shape.isEmpty())
        return;
    g.setColour(findColour(QDLookAndFeel::highlightEdgeColorId));
    g.fillPath(shape);
}

} // namespace quendra
