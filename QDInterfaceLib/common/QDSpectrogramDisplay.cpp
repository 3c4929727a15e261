/*
 * Uses the image as a ring of columns: pushData turns a block into one column at nextColumn_ and
 * moves on modulo the width, and paint unrolls the ring, oldest column first. ready_ makes the two
 * alternate, so input between paints is ignored. The constructor fixes the image size; later
 * resizes leave it alone.
 */
#include "QDSpectrogramDisplay.h"

#include "QDInterfaceLibGlobals.h"
#include "QDMath.h"
#include "QDSpectrumFrame.h"

#include <algorithm>
#include <cmath>

namespace quendra {

QDSpectrogramDisplay::QDSpectrogramDisplay(int32_t mode, juce::Rectangle<int> area)
    : QDDataAnimator(kIntervalMs),
      mode_(mode),
      palette_(QDInterfaceLibGlobals::getInstance()->getImage(kPaletteImageIndex))
{
    // At least 1 each way, so neither the modulo by the width nor 64.0 / height in pushData
    // divides by zero.
    const int width = std::max(1, area.getWidth());
    const int height = std::max(1, static_cast<int>(static_cast<float>(area.getHeight()) * 0.9f));
    image_ = juce::Image(juce::Image::ARGB, width, height, true, juce::NativeImageType());
}

void QDSpectrogramDisplay::setBufferSize(bool allocate)
{
    QDDataAnimator::setBufferSize(allocate);
    std::fill(work_, work_ + kReals / 2, 0.0);
}

void QDSpectrogramDisplay::resized() { baselineY_ = getHeight() * qdSingle(0.95f); }

void QDSpectrogramDisplay::pushData(const double* samples, uint32_t byteCount)
{
    if (!ready_)
        return;
    const auto count = static_cast<int32_t>(byteCount / 8);
    if (QDSpectrumFrame::load(work_, kReals, samples, count)) {
        QDSpectrumFrame::window(work_, kReals);
        const double largest = QDSpectrumFrame::transformToMagnitudes(work_, kReals);
        const int32_t width = image_.getWidth();
        const int32_t height = image_.getHeight();
        const bool paletteReady = palette_.getWidth() >= kPaletteLength;
        // With 58 rows the step is about 1.10 and the top row reads bin 62; fewer than 64 rows
        // skip bins, more repeat them.
        const double binStep = 64.0 / height;
        double bin = 0.0;
        for (int32_t k = 0; k < height; ++k, bin += binStep) {
            double m = work_[static_cast<int32_t>(bin)];
            // An infinite loudest bin shows the infinite bins at the top of the scale.
            m = std::isinf(largest) ? (std::isinf(m) ? 1.0 : 0.0) : (largest > 0.0 ? m / largest : 0.0);
            // The root lifts quiet bins: a quarter of the loudest becomes 0.5 and takes palette
            // entry 49 instead of 24.
            if (m > 0.0001)
                m = std::sqrt(m);
            const int32_t entry = std::clamp(qdTruncToInt32(m * 99.0), 0, kPaletteLength - 1);
            const juce::Colour colour = paletteReady ? palette_.getPixelAt(entry, 0) : juce::Colour();
            const int32_t row = height - 1 - k;
            if (nextColumn_ >= 0 && nextColumn_ < width && row >= 0 && row < height)
                image_.setPixelAt(nextColumn_, row, colour);
        }
        nextColumn_ = (nextColumn_ + 1) % width;
    } else {
        // nextColumn_ stays put, so a block that is too short does not scroll the picture.
        QDSpectrumFrame::fill(work_, kReals, baselineY_);
    }
    ready_ = false;
    repaint();
}

void QDSpectrogramDisplay::paint(juce::Graphics& g)
{
    if (image_.isValid()) {
        const int32_t width = image_.getWidth();
        const int32_t height = image_.getHeight();
        const int32_t offset = nextColumn_;
        // With width 140 and offset 30, columns 30 to 139 start at x 0 and columns 0 to 29 at x
        // 110, which puts the newest, 29, at the right edge.
        g.drawImage(image_, 0, 0, width - offset, height, offset, 0, width - offset, height);
        if (offset > 0)
            g.drawImage(image_, width - offset, 0, offset, height, 0, 0, offset, height);
    }
    ready_ = true;
}

} // namespace quendra
