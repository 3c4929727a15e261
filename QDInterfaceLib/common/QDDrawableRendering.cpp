/*
 * Makes a flat silhouette by drawing into a cleared image and then overwriting the colours,
 * leaving the shape in the alpha channel.
 */
#include "QDDrawableRendering.h"

namespace quendra {

juce::Image renderDrawableInColor(const juce::Drawable* drawable, int width, int height, juce::Colour colour)
{
    if (width <= 0 || height <= 0)
        return {};
    juce::Image image(juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
    if (drawable != nullptr) {
        // This block ends the drawing context before the pixels are accessed directly.
        juce::Graphics g(image);
        drawable->drawWithin(g,
                             juce::Rectangle<float>(0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height)),
                             juce::RectanglePlacement::centred, colour.getFloatAlpha());
    }
    // Opacity is not applied twice: at half opacity a solid pixel arrives with alpha near 128 and
    // keeps it.
    recolourKeepingAlpha(image, colour);
    return image;
}

void recolourKeepingAlpha(juce::Image& image, juce::Colour colour)
{
    if (!image.isValid())
        return;
    const juce::Image::BitmapData pixels(image, juce::Image::BitmapData::readWrite);
    for (int y = 0; y < pixels.height; ++y)
        for (int x = 0; x < pixels.width; ++x)
            pixels.setPixelColour(x, y, colour.withAlpha(pixels.getPixelColour(x, y).getAlpha()));
}

} // namespace quendra
