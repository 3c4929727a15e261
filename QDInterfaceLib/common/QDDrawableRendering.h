// One-colour rendering of a vector drawable, used by the title strip and the about box: the drawable
// becomes a silhouette in the given colour whose shape is kept in the alpha channel.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace quendra {

// A new ARGB image of width x height: the drawable (when given) fitted in keeping its proportions, drawn
// with the colour's opacity, then every pixel set to the colour's red, green and blue with its own
// alpha. The null image when a side is not positive.
juce::Image renderDrawableInColor(const juce::Drawable* drawable, int width, int height, juce::Colour colour);

// Every pixel of the image set to the colour's red, green and blue, keeping its alpha.
void recolourKeepingAlpha(juce::Image& image, juce::Colour colour);

} // namespace quendra
