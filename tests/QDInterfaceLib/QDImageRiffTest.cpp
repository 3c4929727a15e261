// The image chunk: the pixel order on disk, sizes outside 1..4095 and short chunks refused, and a
// round trip of opaque pixels.
#include "QDImageRiff.h"

#include <gtest/gtest.h>

#include <vector>

using namespace quendra;

namespace {

// Builds an image chunk by hand. dataBytes is independent of width and height, and the height
// child can be left out, so a test can make the parts disagree.
QDSmartPtr<QDRiffPacker> imageChunk(int32_t width, int32_t height, int32_t dataBytes, bool withHeight = true)
{
    QDSmartPtr<QDRiffPacker> chunk(new QDRiffPacker(QDRiffPacker::fourCC("img ")));
    chunk->addChild(QDSmartPtr<QDRiffPacker>(new QDRiffPacker(QDRiffPacker::fourCC("widh"), &width, 4)));
    if (withHeight)
        chunk->addChild(QDSmartPtr<QDRiffPacker>(new QDRiffPacker(QDRiffPacker::fourCC("heit"), &height, 4)));
    chunk->addChild(QDSmartPtr<QDRiffPacker>(new QDRiffPacker(QDRiffPacker::fourCC("data"), dataBytes)));
    return chunk;
}

std::vector<uint8_t> pixelBytes(const QDSmartPtr<QDRiffPacker>& chunk)
{
    // The local pointer keeps the data child referenced while its bytes are copied. The chunk must
    // have such a child.
    const QDSmartPtr<QDRiffPacker> data = chunk->findChild(QDRiffPacker::fourCC("data"), 0);
    return std::vector<uint8_t>(data->getConstData(), data->getConstData() + data->getDataLength());
}

} // namespace

TEST(ImageRiff, PixelsRunDownTheColumns)
{
    juce::Image wide(juce::Image::ARGB, 2, 1, true);
    wide.setPixelAt(0, 0, juce::Colour(0xFFFF0000));
    wide.setPixelAt(1, 0, juce::Colour(0xFF00FF00));
    // Each pixel takes four bytes in the order red, green, blue, alpha: 0xFFFF0000 is written as
    // FF 00 00 FF.
    EXPECT_EQ(pixelBytes(imageToRiff(wide)), (std::vector<uint8_t>{0xFF, 0, 0, 0xFF, 0, 0xFF, 0, 0xFF}));

    juce::Image tall(juce::Image::ARGB, 1, 2, true);
    tall.setPixelAt(0, 0, juce::Colour(0xFF0000FF));
    tall.setPixelAt(0, 1, juce::Colour(0xFFFFFFFF));
    EXPECT_EQ(pixelBytes(imageToRiff(tall)), (std::vector<uint8_t>{0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
    // A null image yields an empty pointer, not a chunk with zero size.
    EXPECT_TRUE(imageToRiff(juce::Image()).isEmpty());
}

TEST(ImageRiff, RefusesBadSizesAndShortChunks)
{
    struct Case {
        const char* name;
        QDSmartPtr<QDRiffPacker> chunk;
    };
    // Each entry has one defect. The 4096-wide image carries its full 16384 bytes, so only the
    // size limit can refuse it, and 3 x 3 pixels need 36 bytes, one more than given.
    const std::vector<Case> cases = {
        {"width 0", imageChunk(0, 1, 4)},
        {"width 4096", imageChunk(4096, 1, 4096 * 4)},
        {"negative height", imageChunk(1, -1, 4)},
        {"no height", imageChunk(1, 1, 4, false)},
        {"data shorter than stated", imageChunk(3, 3, 35)},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(imageFromRiff(c.chunk).isNull()) << c.name;
    QDSmartPtr<QDRiffPacker> shortWidth(new QDRiffPacker(QDRiffPacker::fourCC("img ")));
    shortWidth->addChild(QDSmartPtr<QDRiffPacker>(new QDRiffPacker(QDRiffPacker::fourCC("widh"), 2)));
    EXPECT_TRUE(imageFromRiff(shortWidth).isNull()) << "a size child shorter than 4 bytes";
    // The counterpart: the same builder with exactly 36 bytes is accepted, so the refusals above
    // come from the stated defects.
    EXPECT_FALSE(imageFromRiff(imageChunk(3, 3, 36)).isNull());
}

TEST(ImageRiff, OpaquePixelsRoundTripExactly)
{
    // Unequal sides reveal swapped dimensions. The colours differ from pixel to pixel and stay
    // within a byte (6 * 37 = 222, 4 * 51 = 204). Alpha is 255 because JUCE stores ARGB pixels
    // premultiplied, which can round translucent colours.
    juce::Image image(juce::Image::ARGB, 7, 5, true);
    for (int x = 0; x < 7; ++x)
        for (int y = 0; y < 5; ++y)
            image.setPixelAt(x, y,
                             juce::Colour(static_cast<uint8_t>(x * 37), static_cast<uint8_t>(y * 51),
                                          static_cast<uint8_t>(x * y), static_cast<uint8_t>(255)));
    const QDSmartPtr<QDRiffPacker> chunk = imageToRiff(image);
    // Reading must therefore not depend on the outer chunk's id.
    chunk->setChunkId(QDRiffPacker::fourCC("ilog")); // as metadata stores it
    const juce::Image back = imageFromRiff(chunk);
    ASSERT_EQ(back.getWidth(), 7);
    ASSERT_EQ(back.getHeight(), 5);
    for (int x = 0; x < 7; ++x)
        for (int y = 0; y < 5; ++y)
            EXPECT_EQ(back.getPixelAt(x, y).getARGB(), image.getPixelAt(x, y).getARGB()) << x << "," << y;
}
