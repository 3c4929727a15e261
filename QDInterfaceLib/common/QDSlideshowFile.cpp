/*
 * Converts a list of slides to a chunk tree and back. read parses bytes and hands the tree to
 * readTree; write packs what buildTree made. Both directions share the chunk ids and the byte
 * order of the time, so a change on one side needs the same change on the other.
 */
#include "QDSlideshowFile.h"

#include "QDString.h"

namespace quendra {

bool QDSlideshowFile::read(const void* bytes, int64_t length, std::vector<Slide>& slides)
{
    if (bytes == nullptr || length <= 0)
        return false;
    const QDRiffPacker tree(bytes, length, true);
    return readTree(tree, slides);
}

bool QDSlideshowFile::readTree(const QDRiffPacker& tree, std::vector<Slide>& slides)
{
    if (!tree.isValid())
        return false;
    const int32_t count = tree.countChildren(kSlideId);
    // Slides collect in a local list that is swapped in only at the end, so a damaged third slide
    // leaves the caller's list as it was.
    std::vector<Slide> read;
    read.reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        const QDSmartPtr<QDRiffPacker> slide = tree.findChild(kSlideId, i);
        if (slide.isEmpty())
            return false;
        Slide item;
        if (const QDSmartPtr<QDRiffPacker> image = slide->findChild(kImageId); !image.isEmpty()) {
            const uint8_t* data = image->getConstData();
            if (data != nullptr)
                item.pngBytes.assign(data, data + image->getDataLength());
        }
        if (const QDSmartPtr<QDRiffPacker> link = slide->findChild(kLinkId); !link.isEmpty()) {
            const QDString text(link);
            item.link = text.getText() != nullptr ? text.getText() : "";
        }
        if (const QDSmartPtr<QDRiffPacker> time = slide->findChild(kTimeId); !time.isEmpty()) {
            // The size test must come before the four bytes are read.
            if (time->getDataLength() != 4)
                return false;
            const uint8_t* b = time->getConstData();
            // Hex bytes 88 13 00 00 give 0x1388, which is 5000 ms. The shifts are unsigned so that
            // the top byte can reach the sign bit.
            item.timeMs = static_cast<int32_t>(static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8
                                               | static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24);
        }
        read.push_back(std::move(item));
    }
    slides.swap(read);
    return true;
}

QDSmartPtr<QDRiffPacker> QDSlideshowFile::buildTree(const std::vector<Slide>& slides)
{
    QDSmartPtr<QDRiffPacker> root(new QDRiffPacker(kRootId));
    for (const Slide& slide : slides) {
        QDSmartPtr<QDRiffPacker> item(new QDRiffPacker(kSlideId));
        // The chunk is written even for an empty picture, and readTree turns it back into empty
        // pngBytes.
        item->addChild(QDSmartPtr<QDRiffPacker>(
            new QDRiffPacker(kImageId, slide.pngBytes.data(), static_cast<int32_t>(slide.pngBytes.size()))));
        item->addChild(QDString(slide.link.c_str()).writeRiff(kLinkId));
        // Unsigned, so a negative time keeps its bit pattern through the shifts.
        const auto time = static_cast<uint32_t>(slide.timeMs);
        const uint8_t timeBytes[4] = {static_cast<uint8_t>(time), static_cast<uint8_t>(time >> 8),
                                      static_cast<uint8_t>(time >> 16), static_cast<uint8_t>(time >> 24)};
        item->addChild(QDSmartPtr<QDRiffPacker>(new QDRiffPacker(kTimeId, timeBytes, 4)));
        root->addChild(item);
    }
    return root;
}

std::vector<uint8_t> QDSlideshowFile::write(const std::vector<Slide>& slides)
{
    const QDSmartPtr<QDRiffPacker> tree = buildTree(slides);
    std::vector<uint8_t> bytes(static_cast<size_t>(tree->getPackedSize()));
    // An empty result is the failure signal; writeSlideshowFile tests for it before it touches the
    // target file.
    if (!tree->pack(bytes.data(), true))
        return {};
    return bytes;
}

} // namespace quendra
