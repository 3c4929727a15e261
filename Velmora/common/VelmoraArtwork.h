// The product's own pictures: the logo as a vector drawing (made from an SVG document kept in the
// program) for the title strip and the about box, and the about box's background picture.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace quendra {

class VelmoraArtwork {
public:
    static constexpr int kAboutPictureWidth = 700;
    static constexpr int kAboutPictureHeight = 300;

    // The logo's SVG document.
    static const char* getLogoSvg();
    // A new drawing of the logo (a composite drawable), or null when the document does not parse.
    static std::unique_ptr<juce::Drawable> createLogoDrawable();
    // The about box's background: a dark gradient with a faint wave across it.
    static juce::Image createAboutPicture();
};

} // namespace quendra
