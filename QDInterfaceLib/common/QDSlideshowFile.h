// The stored form of a slideshow (".qd_slides"): one chunk tree, packed with a checksum, whose root
// "fshw" holds one "slid" per slide in showing order; each "slid" holds "img " (the picture as PNG
// bytes, no data for no picture), "link" (the web address as a string chunk) and "time" (how long
// the slide stays, 32-bit signed milliseconds, little-endian). No JUCE: pictures stay encoded here
// and the scroller decodes them.
//
// Reading checks the whole tree before anything is replaced: the checksum and structure (by the
// chunk-tree parser), then every slide's "time" size. The root's id is not checked; other chunks are
// ignored; a slide without a picture or a link gets none, one without a "time" the time of a new
// slide.
#pragma once

#include "QDRiffPacker.h"
#include "QDSmartPtr.h"

#include <cstdint>
#include <string>
#include <vector>

namespace quendra {

class QDSlideshowFile {
public:
    static constexpr uint32_t kRootId = QDRiffPacker::fourCC("fshw");
    static constexpr uint32_t kSlideId = QDRiffPacker::fourCC("slid");
    static constexpr uint32_t kImageId = QDRiffPacker::fourCC("img ");
    static constexpr uint32_t kLinkId = QDRiffPacker::fourCC("link");
    static constexpr uint32_t kTimeId = QDRiffPacker::fourCC("time");
    // The time of a new slide and of a stored slide without one.
    static constexpr int32_t kDefaultSlideTimeMs = 5000;

    struct Slide {
        std::vector<uint8_t> pngBytes; // empty: no picture
        std::string link;
        int32_t timeMs = kDefaultSlideTimeMs;
        bool operator==(const Slide&) const = default;
    };

    // Parses stored bytes with checksum verification. False, with slides unchanged, for bytes that
    // are not a valid tree or hold a damaged slide.
    static bool read(const void* bytes, int64_t length, std::vector<Slide>& slides);
    // The same for a parsed tree; false, slides unchanged, for an invalid tree or a damaged slide.
    static bool readTree(const QDRiffPacker& tree, std::vector<Slide>& slides);
    static QDSmartPtr<QDRiffPacker> buildTree(const std::vector<Slide>& slides);
    // The stored bytes, packed with a checksum; empty when the tree is too large to pack.
    static std::vector<uint8_t> write(const std::vector<Slide>& slides);
};

} // namespace quendra
