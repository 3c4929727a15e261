/*
 * Builds the waterfall inside one retained image: pushData computes a spectrum outline, pushes the
 * earlier picture back and draws the new outline over it, while paint merely shows the result. The
 * two take turns through ready_, which pushData clears and paint sets, so blocks arriving before
 * the next paint are dropped. A resize to a non-empty size must come first, because resized
 * creates the image and fills the coordinates the outline is made of.
 */
#include "QDSpectrogram3d.h"

#include "QDLookAndFeel.h"
#include "QDMath.h"
#include "QDSpectrumFrame.h"

#include <algorithm>
#include <cmath>

namespace quendra {

QDSpectrogram3d::QDSpectrogram3d() : QDDataAnimator(kIntervalMs) {}

void QDSpectrogram3d::setBufferSize(bool allocate)
{
    QDDataAnimator::setBufferSize(allocate);
    std::fill(work_, work_ + kReals / 2, 0.0);
}

void QDSpectrogram3d::resized()
{
    const int width = getWidth();
    baselineY_ = getHeight() * 0.95;
    // Negative because y grows downwards: at a height of 200 the baseline is at y 190 and the
    // loudest bin reaches 60 pixels above it, y 130.
    scale_ = getHeight() * qdSingle(-0.3f);
    // The logarithmic axis needs a width of at least 2; narrower views put every bin at 0.
    positions_[0] = 0.0;
    // Bins 0 and 1 share x 0. At width 512, bin 255, the last one drawn, lands near x 455.
    for (int32_t i = 1; i < kReals / 2; ++i)
        positions_[i] = width >= 2
            ? width * std::log10(1.0 + (i - 1) * static_cast<double>(width) / 512.0) / std::log10(width)
            : 0.0;
    if (image_.isNull()) {
        if (width > 0 && getHeight() > 0)
            image_ = juce::Image(juce::Image::ARGB, width, getHeight(), true, juce::NativeImageType());
        return;
    }
    // The image keeps its first size; all of it is cleared, also where the new size does not reach.
    image_.clear(image_.getBounds());
}

void QDSpectrogram3d::pushData(const double* samples, uint32_t byteCount)
{
    if (!ready_ || image_.isNull())
        return;
    const auto count = static_cast<int32_t>(byteCount / 8);
    const int32_t start = count > 0 ? findRisingZeroCrossing(samples, count) : 0;
    if (QDSpectrumFrame::load(work_, kReals, samples + start, count - start)) {
        QDSpectrumFrame::window(work_, kReals);
        QDSpectrumFrame::transform(work_, kReals);
        // A NaN in bin 0 leaves the raw transform in the buffer; the outline skips NaN points.
        if (!std::isnan(work_[0])) {
            const double largest = QDSpectrumFrame::magnitudes(work_, kReals);
            QDSpectrumFrame::scale(work_, kReals, largest, scale_, baselineY_);
        }
    } else {
        QDSpectrumFrame::fill(work_, kReals, baselineY_);
    }

    juce::Path outline;
    if (std::isnan(work_[0]))
        outline.startNewSubPath(0.0f, 0.0f);
    else
        outline.startNewSubPath(toCoordinate(positions_[0]), toCoordinate(work_[0]));
    for (int32_t j = 1; j < kDrawnBins; ++j)
        if (!std::isnan(work_[j]))
            outline.lineTo(toCoordinate(positions_[j]), toCoordinate(work_[j]));
    outline.lineTo(toCoordinate(positions_[kDrawnBins - 1]), toCoordinate(baselineY_));
    outline.lineTo(0.0f, toCoordinate(baselineY_));
    outline.closeSubPath();

    const int width = image_.getWidth();
    const int height = image_.getHeight();
    juce::Image older;
    // The rescaled copy is a separate image, so it survives the clear below. A pixel smaller each
    // way and drawn at x 1, it keeps its right edge and rises a pixel at the bottom.
    if (width >= 2 && height >= 2)
        older = image_.rescaled(width - 1, height - 1, juce::Graphics::mediumResamplingQuality);
    image_.clear(image_.getBounds());
    {
        juce::Graphics g(image_);
        if (older.isValid() && !g.getClipBounds().isEmpty())
            g.drawImageAt(older, 1, 0);
    }
    // Fading comes before the new outline is drawn, so only the older ones lose opacity.
    image_.multiplyAllAlphas(0.99f);
    {
        juce::Graphics g(image_);
        if (!outline.isEmpty()) {
            g.setColour(findColour(QDLookAndFeel::patchEditorBackgroundColorId));
            g.fillPath(outline);
        }
        g.setColour(findColour(QDLookAndFeel::highlightEdgeColorId));
        g.strokePath(outline, juce::PathStrokeType(1.0f));
    }
    ready_ = false;
    repaint();
}

void QDSpectrogram3d::paint(juce::Graphics& g)
{
    if (image_.isValid() && !g.getClipBounds().isEmpty()) {
        g.drawImageTransformed(image_, juce::AffineTransform());
    }
    // Set even when the clip is empty, since nothing else lets pushData run again.
    ready_ = true;
}

} // namespace quendra
