// The interface's own artwork, drawn in code at the sizes the panels expect: icons and pictures in greys
// with pure-red accents, so that `QDLookAndFeel::tintImage` turns the greys into the accent colour and
// the reds into the button colour. Each image is drawn when first asked for (the interface globals cache
// it); indices without an image answer the null image.
#pragma once

#include <juce_graphics/juce_graphics.h>

namespace quendra {

class QDInterfaceArtwork {
public:
    // One past the highest index that has an image.
    static constexpr int kImageCount = 55;

    // Pixel size of the image at the index; empty for an index without an image.
    static juce::Rectangle<int> getImageSize(int index);
    // A new image for the index, or the null image.
    static juce::Image createImage(int index);
    // The title-bar icon of the document windows.
    static juce::Image createWindowIcon();
};

} // namespace quendra
