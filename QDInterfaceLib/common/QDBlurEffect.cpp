#include "QDBlurEffect.h"

#include <cmath>

namespace quendra {

QDBlurEffect::QDBlurEffect() = default;

QDBlurEffect::~QDBlurEffect() = default;

int QDBlurEffect::kernelSize(float scaleFactor) const
{
    const float size = std::round(radius_ * scaleFactor * 2.0f);
    // A radius or scale of 0 (or one that is not a number) would make an empty kernel.
    if (!(size >= 1.0f))
        return 1;
    return size > 1000.0f ? 1000 : static_cast<int>(size);
}

void QDBlurEffect::applyEffect(juce::Image& sourceImage, juce::Graphics& destContext, float scaleFactor, float)
{
    juce::Image blurred(sourceImage.getFormat(), sourceImage.getWidth(), sourceImage.getHeight(), true);
    destContext.setOpacity(1.0f);
    // A radius of 0 scales every kernel value to 0 (and a Gaussian of radius 0 is not defined): the
    // result is the cleared image.
    if (!(radius_ > 0.0f) || !std::isfinite(radius_)) {
        destContext.drawImageAt(blurred, 0, 0);
        return;
    }
    juce::ImageConvolutionKernel kernel(kernelSize(scaleFactor));
    kernel.createGaussianBlur(radius_);
    kernel.rescaleAllValues(radius_);
    kernel.applyToImage(blurred, sourceImage, sourceImage.getBounds());
    destContext.drawImageAt(blurred, 0, 0);
}

} // namespace quendra
