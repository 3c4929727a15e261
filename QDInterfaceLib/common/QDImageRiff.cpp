/*
 * Walks an image pixel by pixel into a byte buffer and wraps it with its two sizes as child
 * chunks, or checks such a chunk and rebuilds the image. Both directions must use the same loop
 * order and byte order, since the data holds no positions of its own.
 */
#include "QDImageRiff.h"

#include <vector>

namespace quendra {

namespace {

constexpr uint32_t kImageId = QDRiffPacker::fourCC("img ");
constexpr uint32_t kWidthId = QDRiffPacker::fourCC("widh");
constexpr uint32_t kHeightId = QDRiffPacker::fourCC("heit");
constexpr uint32_t kDataId = QDRiffPacker::fourCC("data");

QDSmartPtr<QDRiffPacker> intChunk(uint32_t id, int32_t value)
{
    // Shifting the unsigned form keeps the byte split well defined for negative values; 300
    // becomes 44, 1, 0, 0.
    const uint32_t bits = static_cast<uint32_t>(value);
    const uint8_t bytes[4] = {static_cast<uint8_t>(bits), static_cast<uint8_t>(bits >> 8),
                              static_cast<uint8_t>(bits >> 16), static_cast<uint8_t>(bits >> 24)};
    return QDSmartPtr<QDRiffPacker>(new QDRiffPacker(id, bytes, 4));
}

// The first four bytes of the child as int32; false when the child is missing or shorter.
bool readInt(const QDSmartPtr<QDRiffPacker>& chunk, uint32_t id, int32_t& value)
{
    // The caller's value stays untouched on failure.
    const QDSmartPtr<QDRiffPacker> child = chunk->findChild(id, 0);
    if (child.get() == nullptr || child->getDataLength() < 4)
        return false;
    const uint8_t* bytes = child->getConstData();
    value = static_cast<int32_t>(static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8)
                                 | (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24));
    return true;
}

} // namespace

QDSmartPtr<QDRiffPacker> imageToRiff(const juce::Image& image)
{
    if (!image.isValid())
        return {};
    const int width = image.getWidth();
    const int height = image.getHeight();
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    size_t at = 0;
    // Column by column: in an image 10 high, pixel (2, 3) starts at byte (2 * 10 + 3) * 4 = 92.
    for (int x = 0; x < width; ++x)
        for (int y = 0; y < height; ++y) {
            const juce::Colour colour = image.getPixelAt(x, y);
            pixels[at++] = colour.getRed();
            pixels[at++] = colour.getGreen();
            pixels[at++] = colour.getBlue();
            pixels[at++] = colour.getAlpha();
        }
    QDSmartPtr<QDRiffPacker> chunk(new QDRiffPacker(kImageId));
    chunk->addChild(intChunk(kWidthId, width));
    chunk->addChild(intChunk(kHeightId, height));
    chunk->addChild(
        QDSmartPtr<QDRiffPacker>(new QDRiffPacker(kDataId, pixels.data(), static_cast<int32_t>(pixels.size()))));
    return chunk;
}

juce::Image imageFromRiff(const QDSmartPtr<QDRiffPacker>& chunk)
{
    if (chunk.get() == nullptr)
        return {};
    int32_t width = 0;
    int32_t height = 0;
    const QDSmartPtr<QDRiffPacker> data = chunk->findChild(kDataId, 0);
    if (!readInt(chunk, kWidthId, width) || !readInt(chunk, kHeightId, height) || data.get() == nullptr)
        return {};
    // Must come before the size sum and the allocation, because both numbers are read from the
    // chunk. It caps the pixel data at 4095 * 4095 * 4 = 67,076,100 bytes.
    if (width < 1 || width > kImageRiffMaxSide || height < 1 || height > kImageRiffMaxSide)
        return {};
    const int64_t needed = static_cast<int64_t>(width) * height * 4;
    // Longer data is accepted and its surplus ignored.
    if (data->getDataLength() < needed)
        return {};
    juce::Image image(juce::Image::ARGB, width, height, true);
    const uint8_t* bytes = data->getConstData();
    for (int x = 0; x < width; ++x)
        for (int y = 0; y < height; ++y) {
            image.setPixelAt(x, y, juce::Colour(bytes[0], bytes[1], bytes[2], bytes[3]));
            // Advances in step with the writer's order, so swapping the loops here alone would
            // scramble every picture that is not one pixel wide or high.
            bytes += 4;
        }
    return image;
}

} // namespace quendra
