// ".qd_slides" files: written slides read back identically and write byte-identically; damaged files
// are refused and leave the slides as they were; tolerated oddities read as documented.
#include "QDSlideshowFile.h"
#include "QDString.h"

#include <cstring>

namespace quendra::test {

namespace {

using Slide = QDSlideshowFile::Slide;

// The three slides cover the edges of the format: an odd-sized picture, a slide with neither
// picture nor link, a time of 0 and a negative time. The picture bytes need not form a real image,
// since reading only has to return them unchanged.
std::vector<Slide> sampleSlides()
{
    Slide first;
    first.pngBytes = {0x89, 'P', 'N', 'G', 1, 2, 3, 4, 5};
    first.link = "https://news.example/one?a=1&b=2";
    first.timeMs = 7000;
    Slide second; // no picture, no link
    second.timeMs = 0;
    Slide third;
    third.pngBytes = std::vector<uint8_t>(3000, 0x5a);
    third.link = "http://x.example/";
    third.timeMs = -250;
    return {first, second, third};
}

// The buffer gets its full size from getPackedSize first, because pack writes through a bare
// pointer and is not told how much room there is.
std::vector<uint8_t> pack(const QDSmartPtr<QDRiffPacker>& tree)
{
    std::vector<uint8_t> bytes(static_cast<size_t>(tree->getPackedSize()));
    tree->pack(bytes.data(), true);
    return bytes;
}

QDSmartPtr<QDRiffPacker> chunk(uint32_t id, std::vector<uint8_t> data = {})
{
    return QDSmartPtr<QDRiffPacker>(new QDRiffPacker(id, data.data(), static_cast<int32_t>(data.size())));
}

} // namespace

TEST(QDSlideshowFileTest, WrittenSlidesReadBackAndWriteByteIdentically)
{
    const auto slides = sampleSlides();
    const std::vector<uint8_t> bytes = QDSlideshowFile::write(slides);
    std::vector<Slide> read;
    ASSERT_TRUE(QDSlideshowFile::read(bytes.data(), static_cast<int64_t>(bytes.size()), read));
    EXPECT_EQ(read, slides);
    // Writing what was read must give the same bytes, so nothing in the file may depend on more
    // than the slides themselves.
    EXPECT_EQ(QDSlideshowFile::write(read), bytes);

    // The layout: root "fshw", one "slid" per slide holding "img ", "link" and "time" in that order.
    const QDRiffPacker tree(bytes.data(), static_cast<int64_t>(bytes.size()), true);
    EXPECT_EQ(tree.getChunkId(), QDRiffPacker::fourCC("fshw"));
    ASSERT_EQ(tree.countChildren(QDSlideshowFile::kSlideId), 3);
    const auto slide = tree.findChild(QDSlideshowFile::kSlideId, 0);
    ASSERT_EQ(slide->getChildCount(), 3);
    EXPECT_EQ(slide->childAt(0)->getChunkId(), QDRiffPacker::fourCC("img "));
    EXPECT_EQ(slide->childAt(1)->getChunkId(), QDRiffPacker::fourCC("link"));
    EXPECT_EQ(QDString(slide->childAt(1)).getText(), std::string("https://news.example/one?a=1&b=2"));
    const auto time = slide->childAt(2);
    EXPECT_EQ(time->getChunkId(), QDRiffPacker::fourCC("time"));
    ASSERT_EQ(time->getDataLength(), 4);
    // 7000 is 0x1b58, stored with the low byte first: 58 1b 00 00.
    EXPECT_EQ(std::vector<uint8_t>(time->getConstData(), time->getConstData() + 4),
              (std::vector<uint8_t>{0x58, 0x1b, 0, 0})); // 7000
    // A slide without a link stores a "link" without a string child.
    EXPECT_EQ(tree.findChild(QDSlideshowFile::kSlideId, 1)->childAt(1)->getChildCount(), 0);

    std::vector<Slide> none;
    const auto empty = QDSlideshowFile::write(none);
    // read still holds the three slides from above, so an empty result shows that reading replaces
    // the list and does not add to it.
    ASSERT_TRUE(QDSlideshowFile::read(empty.data(), static_cast<int64_t>(empty.size()), read));
    EXPECT_TRUE(read.empty());
}

TEST(QDSlideshowFileTest, DamagedFilesAreRefusedAndChangeNothing)
{
    const std::vector<uint8_t> good = QDSlideshowFile::write(sampleSlides());
    // Changes a single bit of one byte in a copy, so the length stays right and only the contents
    // are damaged.
    const auto flipped = [&](size_t at) {
        auto bytes = good;
        bytes[at] ^= 0x10;
        return bytes;
    };
    const auto cut = [&](size_t length) { return std::vector<uint8_t>(good.begin(), good.begin() + length); };
    // Builds a properly packed tree whose only flaw is the length of the time chunk, so the
    // refusal must come from the check of that length and not from the checksum.
    const auto withTime = [](std::vector<uint8_t> timeBytes) {
        QDSmartPtr<QDRiffPacker> root(new QDRiffPacker(QDSlideshowFile::kRootId));
        QDSmartPtr<QDRiffPacker> slide(new QDRiffPacker(QDSlideshowFile::kSlideId));
        slide->addChild(chunk(QDSlideshowFile::kTimeId, timeBytes));
        root->addChild(slide);
        return pack(root);
    };
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    // The 3000-byte picture makes up most of the file, so the byte in the middle falls inside it.
    // The trailer is the last 4 bytes: one case cuts it off, another changes a byte within it.
    const Case cases[] = {
        {"empty", {}},
        {"shorter than a header", cut(15)},
        {"cut inside the last slide", cut(good.size() - 40)},
        {"trailer missing", cut(good.size() - 4)},
        {"checksum word changed", flipped(good.size() - 2)},
        {"a picture byte changed", flipped(good.size() / 2)},
        {"a size field changed", flipped(28)},
        {"not a chunk tree", std::vector<uint8_t>(200, 0x41)},
        {"time of 3 bytes", withTime({1, 2, 3})},
        {"time of 5 bytes", withTime({1, 2, 3, 4, 5})},
        {"time without data", withTime({})},
    };
    for (const auto& c : cases) {
        // The list starts with one slide so that a refused read that cleared or partly filled it
        // would be noticed.
        std::vector<Slide> slides = {Slide{{1, 2}, "https://kept.example/", 1234}};
        const auto before = slides;
        EXPECT_FALSE(QDSlideshowFile::read(c.bytes.data(), static_cast<int64_t>(c.bytes.size()), slides)) << c.name;
        EXPECT_EQ(slides, before) << c.name;
    }
    std::vector<Slide> slides;
    // A null pointer is refused even though the length claims 100 bytes.
    EXPECT_FALSE(QDSlideshowFile::read(nullptr, 100, slides));
}

TEST(QDSlideshowFileTest, OddButSoundTreesReadAsDocumented)
{
    // Another root id, foreign chunks, parts missing and parts doubled.
    QDSmartPtr<QDRiffPacker> root(new QDRiffPacker(QDRiffPacker::fourCC("xxxx")));
    root->addChild(chunk(QDRiffPacker::fourCC("junk"), {1, 2, 3}));
    // A slide chunk with no parts still counts as a slide: it reads as no picture, an empty link
    // and the default time. An empty time chunk is different and makes the whole file refused, as
    // the test above shows.
    QDSmartPtr<QDRiffPacker> bare(new QDRiffPacker(QDSlideshowFile::kSlideId));
    root->addChild(bare);
    // The time comes first here, so parts are found by their id and not by position. Of two
    // pictures or two links the first one counts, and the "note" chunk is passed over. The time
    // bytes are 0x2710, which is 10000.
    QDSmartPtr<QDRiffPacker> doubled(new QDRiffPacker(QDSlideshowFile::kSlideId));
    doubled->addChild(chunk(QDSlideshowFile::kTimeId, {0x10, 0x27, 0, 0})); // 10000
    doubled->addChild(chunk(QDSlideshowFile::kImageId, {9, 9}));
    doubled->addChild(QDString("https://first.example/").writeRiff(QDSlideshowFile::kLinkId));
    doubled->addChild(QDString("https://second.example/").writeRiff(QDSlideshowFile::kLinkId));
    doubled->addChild(chunk(QDSlideshowFile::kImageId, {8}));
    doubled->addChild(chunk(QDRiffPacker::fourCC("note"), {7}));
    root->addChild(doubled);
    const auto bytes = pack(root);

    std::vector<Slide> slides;
    ASSERT_TRUE(QDSlideshowFile::read(bytes.data(), static_cast<int64_t>(bytes.size()), slides));
    // The "junk" chunk under the root gives no slide, and the unfamiliar root id does not stop the
    // read.
    ASSERT_EQ(slides.size(), 2u);
    EXPECT_EQ(slides[0], (Slide{{}, "", QDSlideshowFile::kDefaultSlideTimeMs}));
    EXPECT_EQ(slides[1], (Slide{{9, 9}, "https://first.example/", 10000}));
}

} // namespace quendra::test
