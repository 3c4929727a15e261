// Pictures attached to metadata travel as an "img " chunk of raw pixels: "widh" and "heit" (int32
// little-endian, 1 to 4095) and "data" (width x height x 4 bytes R, G, B, A, unpremultiplied, column
// by column: x outer, y inner). These two functions convert between that chunk and a JUCE image.
#pragma once

#include "QDRiffPacker.h"
#include "QDSmartPtr.h"

#include <juce_graphics/juce_graphics.h>

namespace quendra {

inline constexpr int32_t kImageRiffMaxSide = 4095;

// An "img " chunk of the image; an empty pointer for a null image.
QDSmartPtr<QDRiffPacker> imageToRiff(const juce::Image& image);
// An ARGB image; the null image when the chunk is empty, lacks a child, states a size outside
// 1..4095, or holds fewer pixel bytes than its size needs (nothing past the data is read).
juce::Image imageFromRiff(const QDSmartPtr<QDRiffPacker>& chunk);

} // namespace quendra
