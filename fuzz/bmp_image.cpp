// BMP bytes read by the interface's BMP format: any input gives the null image or an image within the
// pixel limit; an image read writes a file that reads back to an image of the same size, the same alpha
// everywhere and the same colour where it is opaque (images hold premultiplied colours, so a translucent
// colour may round).
#include "QDBmpImageFormat.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    quendra::QDBmpImageFormat bmp;
    juce::MemoryInputStream input(data, size, false);
    const juce::Image image = bmp.decodeImage(input);
    if (!image.isValid())
        return 0;
    if (static_cast<juce::int64>(image.getWidth()) * image.getHeight() > quendra::QDBmpImageFormat::kMaxPixels)
        std::abort();
    juce::MemoryOutputStream output;
    if (!bmp.writeImageToStream(image, output))
        std::abort();
    juce::MemoryInputStream again(output.getData(), output.getDataSize(), false);
    const juce::Image copy = bmp.decodeImage(again);
    if (!copy.isValid() || copy.getWidth() != image.getWidth() || copy.getHeight() != image.getHeight())
        std::abort();
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x) {
            const juce::Colour a = image.getPixelAt(x, y);
            const juce::Colour b = copy.getPixelAt(x, y);
            if (a.getAlpha() != b.getAlpha() || (a.getAlpha() == 255 && a != b))
                std::abort();
        }
    return 0;
}
