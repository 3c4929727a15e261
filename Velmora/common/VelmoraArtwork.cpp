/*
 * Makes the two product pictures from data and drawing calls in the program, so no image file is
 * read. The logo goes from the SVG text through an XML tree to a drawable, while the about picture
 * is painted into a new bitmap. Both are built afresh on each call and handed to the caller, with
 * no state kept between calls.
 */
#include "VelmoraArtwork.h"

#include <cmath>

namespace quendra {

namespace {

// A ring around a sine period, beside four bars of rising height, at the left of a wide empty frame (the
// about box draws its logo picture at the right of the same band).
constexpr const char* kLogoSvg = R"(<?xml version="1.0" encoding="UTF-8"?>
<svg xmlns="http://www.w3.org/2000/svg" width="800" height="120" viewBox="0 0 800 120">
  <rect x="0" y="0" width="800" height="120" fill="none"/>
  <circle cx="60" cy="60" r="50" fill="none" stroke="#ffffff" stroke-width="10"/>
  <path d="M 20 60 C 35 10, 50 10, 60 60 S 85 110, 100 60" fill="none" stroke="#ffffff" stroke-width="8"/>
  <rect x="140" y="70" width="40" height="40" fill="#ffffff"/>
  <rect x="200" y="45" width="40" height="65" fill="#ffffff"/>
  <rect x="260" y="20" width="40" height="90" fill="#ffffff"/>
  <rect x="320" y="10" width="40" height="100" fill="#ffffff"/>
</svg>
)";

} // namespace

const char* VelmoraArtwork::getLogoSvg() { return kLogoSvg; }

std::unique_ptr<juce::Drawable> VelmoraArtwork::createLogoDrawable()
{
    const std::unique_ptr<juce::XmlElement> svg = juce::parseXML(juce::String(kLogoSvg));
    if (svg == nullptr)
        return nullptr;
    return juce::Drawable::createFromSVG(*svg);
}

juce::Image VelmoraArtwork::createAboutPicture()
{
    juce::Image image(juce::Image::RGB, kAboutPictureWidth, kAboutPictureHeight, true);
    juce::Graphics g(image);
    g.setGradientFill(juce::ColourGradient(juce::Colour(0xff18243a), 0.0f, 0.0f, juce::Colour(0xff060a12), 0.0f,
                                           static_cast<float>(kAboutPictureHeight), false));
    g.fillAll();
    juce::Path wave;
    const float middle = kAboutPictureHeight * 0.7f;
    wave.startNewSubPath(0.0f, middle);
    // From x = 4 in steps of 4 the path reaches 700 exactly, the right edge, since 700 is
    // divisible by 4. A period of 350 gives two full waves, and the height swings 30 around 210,
    // so between 180 and 240.
    for (int x = 4; x <= kAboutPictureWidth; x += 4)
        wave.lineTo(static_cast<float>(x),
                    middle + 30.0f * std::sin(static_cast<float>(x) * juce::MathConstants<float>::twoPi / 350.0f));
    g.setColour(juce::Colour(0x3060a0ff));
    g.strokePath(wave, juce::PathStrokeType(3.0f));
    return image;
}

} // namespace quendra
