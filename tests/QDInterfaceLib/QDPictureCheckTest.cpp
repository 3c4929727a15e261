// Pictures from files and downloads are checked from their header before they are decoded: a table of
// slides and metadata-pane pictures (huge declared dimensions, cut short, wrong type, valid) in which
// the huge ones are refused without a large allocation (the peak memory of the test grows by less
// than 64 MB, where decoding one would take 1 GB) and the valid ones are shown.
#include "QDInterfaceTest.h"
#include "QDMetadataComponent.h"
#include "QDPictureCheck.h"
#include "QDSlideshowFile.h"
#include "QDSpamScroller.h"

#include <sys/resource.h>
#include <zlib.h>

namespace quendra::test {

namespace {

int64_t peakResidentBytes()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<int64_t>(usage.ru_maxrss) * 1024;
}

std::vector<uint8_t> encoded(juce::ImageFileFormat& format, int width, int height)
{
    juce::Image image(juce::Image::ARGB, width, height, true);
    image.clear(image.getBounds(), juce::Colours::orange);
    juce::MemoryOutputStream out;
    format.writeImageToStream(image, out);
    const auto* data = static_cast<const uint8_t*>(out.getData());
    return std::vector<uint8_t>(data, data + out.getDataSize());
}

void putBigEndian32(std::vector<uint8_t>& bytes, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (24 - 8 * i));
}

// A small PNG whose header declares other dimensions: what a hostile server sends.
std::vector<uint8_t> pngDeclaring(uint32_t width, uint32_t height)
{
    juce::PNGImageFormat png;
    std::vector<uint8_t> bytes = encoded(png, 16, 16);
    putBigEndian32(bytes, 16, width);
    putBigEndian32(bytes, 20, height);
    // The header chunk's checksum is made right, so that only the dimensions are wrong.
    putBigEndian32(bytes, 29, static_cast<uint32_t>(crc32(crc32(0L, Z_NULL, 0), bytes.data() + 12, 17)));
    return bytes;
}

// A JPEG whose frame header declares other dimensions.
std::vector<uint8_t> jpegDeclaring(uint16_t width, uint16_t height)
{
    juce::JPEGImageFormat jpeg;
    std::vector<uint8_t> bytes = encoded(jpeg, 16, 16);
    for (size_t at = 2; at + 9 < bytes.size(); ++at)
        if (bytes[at] == 0xFF && bytes[at + 1] == 0xC0) {
            bytes[at + 5] = static_cast<uint8_t>(height >> 8);
            bytes[at + 6] = static_cast<uint8_t>(height);
            bytes[at + 7] = static_cast<uint8_t>(width >> 8);
            bytes[at + 8] = static_cast<uint8_t>(width);
            break;
        }
    return bytes;
}

// A 2 x 1 GIF.
std::vector<uint8_t> smallGif()
{
    return {'G',  'I',  'F', '8', '9', 'a', 2, 0, 1, 0, 0x80, 0, 0, 0xFF, 0,    0, 0,   0,
            0xFF, 0x2C, 0,   0,   0,   0,   2, 0, 1, 0, 0,    2, 2, 0x44, 0x0A, 0, 0x3B};
}

std::vector<uint8_t> gifDeclaring(uint16_t width, uint16_t height)
{
    std::vector<uint8_t> bytes = smallGif();
    bytes[6] = static_cast<uint8_t>(width);
    bytes[7] = static_cast<uint8_t>(width >> 8);
    bytes[8] = static_cast<uint8_t>(height);
    bytes[9] = static_cast<uint8_t>(height >> 8);
    return bytes;
}

struct PictureCase {
    const char* name;
    std::vector<uint8_t> bytes;
    bool shown;
};

std::vector<PictureCase> pictureTable()
{
    juce::PNGImageFormat png;
    juce::JPEGImageFormat jpeg;
    std::vector<uint8_t> cutPng = encoded(png, 64, 32);
    cutPng.resize(20);
    std::vector<uint8_t> cutJpeg = encoded(jpeg, 64, 32);
    cutJpeg.resize(40);
    std::vector<uint8_t> jpegCutInData = encoded(jpeg, 64, 32);
    jpegCutInData.resize(jpegCutInData.size() * 2 / 3);
    std::vector<uint8_t> pngCutInData = encoded(png, 64, 32);
    pngCutInData.resize(pngCutInData.size() - 20);
    return {
        {"PNG declaring 16000 x 16000", pngDeclaring(16000, 16000), false},
        {"PNG declaring 4097 x 10", pngDeclaring(4097, 10), false},
        {"PNG declaring 2^31 x 2^31", pngDeclaring(0x80000000u, 0x80000000u), false},
        {"JPEG declaring 65535 x 65535", jpegDeclaring(65535, 65535), false},
        {"GIF declaring 65535 x 40000", gifDeclaring(65535, 40000), false},
        {"PNG cut inside its header", cutPng, false},
        {"JPEG cut before its frame", cutJpeg, false},
        {"PNG cut inside its data", pngCutInData, false},
        {"JPEG cut inside its data", jpegCutInData, false},
        {"PNG declaring more pixels than its data holds", pngDeclaring(4000, 10), false},
        {"text", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'}, false},
        {"empty", {}, false},
        {"valid PNG", encoded(png, 64, 32), true},
        {"valid JPEG", encoded(jpeg, 48, 40), true},
        {"valid GIF", smallGif(), true},
    };
}

class QDPictureCheckTest : public QDInterfaceTest {};

} // namespace

TEST_F(QDPictureCheckTest, HugeCutShortAndForeignPicturesAreRefusedBeforeDecodingAndValidOnesShown)
{
    const std::vector<PictureCase> table = pictureTable();
    constexpr int64_t kPeakBound = 64 * 1024 * 1024;
    const int64_t peakBefore = peakResidentBytes();

    // Slides as the footer reads them from a stored or downloaded slideshow.
    QDSpamScroller scroller;
    scroller.setSize(600, 110);
    std::vector<QDSlideshowFile::Slide> slides;
    for (const PictureCase& c : table) {
        QDSlideshowFile::Slide slide;
        slide.pngBytes = c.bytes;
        slide.link = c.name;
        slides.push_back(slide);
    }
    ASSERT_TRUE(scroller.readSlideshow(QDSlideshowFile::buildTree(slides)));
    ASSERT_EQ(scroller.getSlideCount(), static_cast<int32_t>(table.size()));

    // Pictures loaded into the metadata pane from files.
    QDMetadataComponent pane(nullptr);
    pane.setSize(300, 600);
    for (size_t i = 0; i < table.size(); ++i) {
        const PictureCase& c = table[i];
        SCOPED_TRACE(c.name);
        EXPECT_EQ(scroller.getSlide(static_cast<int32_t>(i))->image.isValid(), c.shown) << "slide";
        const juce::File file = home().getChildFile("picture" + juce::String(static_cast<int>(i)) + ".png");
        ASSERT_TRUE(file.replaceWithData(c.bytes.data(), c.bytes.size()) || c.bytes.empty());
        pane.setMetaData(QDSmartPtr<QDMetaData>(new QDMetaData()));
        EXPECT_EQ(pane.loadImageFile(file), c.shown) << "metadata pane";
        if (c.shown) {
            EXPECT_TRUE(QDPictureCheck::check(c.bytes.data(), c.bytes.size(), QDPictureCheck::kSlideLimits).isEmpty());
        }
    }
    EXPECT_LT(peakResidentBytes() - peakBefore, kPeakBound) << "no refused picture was decoded";
}

TEST_F(QDPictureCheckTest, TheBoundsFollowTheirUse)
{
    // A footer-wide slide passes as a slide; a photograph passes only in the metadata pane.
    const std::vector<uint8_t> wideSlide = pngDeclaring(4096, 1024);
    const std::vector<uint8_t> photo = pngDeclaring(6000, 4000);
    EXPECT_TRUE(QDPictureCheck::check(wideSlide.data(), wideSlide.size(), QDPictureCheck::kSlideLimits).isEmpty());
    EXPECT_FALSE(QDPictureCheck::check(photo.data(), photo.size(), QDPictureCheck::kSlideLimits).isEmpty());
    EXPECT_TRUE(QDPictureCheck::check(photo.data(), photo.size(), QDPictureCheck::kPaneLimits).isEmpty());
    const QDPictureCheck::Header header = QDPictureCheck::readHeader(photo.data(), photo.size());
    EXPECT_EQ(header.format, QDPictureCheck::Format::png);
    EXPECT_EQ(header.width, 6000);
    EXPECT_EQ(header.height, 4000);
}

} // namespace quendra::test
