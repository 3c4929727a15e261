/*
 * Reads and writes one fixed BMP layout, with the pixels starting at byte 70. The reader takes
 * only the width and height from the headers, while the writer builds the headers field by field.
 * Neither seeks in its stream, so the order of the calls is the layout of the file.
 */
#include "QDBmpImageFormat.h"

#include <cstring>
#include <vector>

namespace quendra {

namespace {

uint32_t readLE32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16)
        | (static_cast<uint32_t>(p[3]) << 24);
}

} // namespace

QDBmpImageFormat::QDBmpImageFormat() = default;

QDBmpImageFormat::~QDBmpImageFormat() = default;

bool QDBmpImageFormat::canUnderstand(juce::InputStream& input)
{
    char magic[2] = {};
    return input.read(magic, 2) == 2 && magic[0] == 'B' && magic[1] == 'M';
}

juce::Image QDBmpImageFormat::decodeImage(juce::InputStream& input)
{
    // The stream must stand at the start of the file: canUnderstand consumes two bytes, and the
    // offsets 18 and 22 count from the BM mark.
    uint8_t headers[kPixelDataOffset];
    if (input.read(headers, kPixelDataOffset) != kPixelDataOffset)
        return {};
    const auto width = static_cast<int32_t>(readLE32(headers + 18));
    const auto height = static_cast<int32_t>(readLE32(headers + 22));
    // The product is taken in 64 bits so that it cannot overflow, and the limit keeps the byte
    // count below 16 million, which fits the int passed to read.
    if (width <= 0 || height <= 0 || static_cast<juce::int64>(width) * height > kMaxPixels)
        return {};
    // All rows are read before an image is made: a file that ends early gives the null image.
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    if (input.read(pixels.data(), static_cast<int>(pixels.size())) != static_cast<int>(pixels.size()))
        return {};
    juce::Image image(juce::Image::ARGB, width, height, false);
    const uint8_t* p = pixels.data();
    // The file begins with the bottom row: a height of 3 fills y = 2, 1, 0.
    for (int y = height - 1; y >= 0; --y) {
        for (int x = 0; x < width; ++x, p += 4)
            image.setPixelAt(x, y, juce::Colour(readLE32(p)));
    }
    return image;
}

bool QDBmpImageFormat::writeImageToStream(const juce::Image& image, juce::OutputStream& output)
{
    if (!image.isValid())
        return false;
    const int w = image.getWidth();
    const int h = image.getHeight();
    // An image of 2 x 2 gives 16 + 70 = 86 bytes.
    const auto fileSize = static_cast<uint32_t>(static_cast<juce::int64>(w) * h * 4 + kPixelDataOffset);
    bool ok = output.writeByte('B') && output.writeByte('M') && output.writeInt(static_cast<int>(fileSize))
        && output.writeShort(0) && output.writeShort(0) && output.writeInt(kPixelDataOffset);
    const int info[] = {kInfoHeaderBytes, w, h};
    for (int v : info)
        ok = ok && output.writeInt(v);
    ok = ok && output.writeShort(1) && output.writeShort(32);
    // These 40 bytes complete the information header after the 12 bytes of info and the two
    // shorts, 56 in all. The last four values are the red, green, blue and alpha masks.
    const uint32_t rest[] = {0, 0, 10000, 10000, 0, 0, 0x00ff0000u, 0x0000ff00u, 0x000000ffu, 0xff000000u};
    for (uint32_t v : rest)
        ok = ok && output.writeInt(static_cast<int>(v));
    for (int y = h - 1; y >= 0 && ok; --y)
        for (int x = 0; x < w && ok; ++x)
            ok = output.writeInt(static_cast<int>(image.getPixelAt(x, y).getARGB()));
    return ok;
}

} // namespace quendra
