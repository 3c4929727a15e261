// 32-bit BMP files with alpha: a 14-byte file header, a 56-byte information header with the four
// channel masks, then the pixel rows from the bottom up, each pixel as its ARGB value in little-endian
// byte order. Reading accepts a width and a height above 0 whose product is at most 3999999 and whose
// pixel rows are all present; anything else reads as the null image.
#pragma once

#include <juce_graphics/juce_graphics.h>

namespace quendra {

class QDBmpImageFormat : public juce::ImageFileFormat {
public:
    static constexpr int kFileHeaderBytes = 14;
    static constexpr int kInfoHeaderBytes = 56;
    static constexpr int kPixelDataOffset = kFileHeaderBytes + kInfoHeaderBytes;
    static constexpr juce::int64 kMaxPixels = 3999999;

    QDBmpImageFormat();
    ~QDBmpImageFormat() override;

    juce::String getFormatName() override { return "BMP"; }
    bool usesFileExtension(const juce::File& file) override { return file.hasFileExtension("bmp"); }
    bool canUnderstand(juce::InputStream& input) override;
    juce::Image decodeImage(juce::InputStream& input) override;
    bool writeImageToStream(const juce::Image& image, juce::OutputStream& output) override;
};

} // namespace quendra
