// The check every picture read from a file or a download passes before it is decoded: its type and
// dimensions are read from the header alone (PNG, JPEG, GIF and BMP), and a picture whose sides or
// decoded size exceed the bound of its use is refused with a log line, before any large allocation.
// A picture that passes is then decoded, which the bound keeps short.
//
// The bounds follow the places pictures are shown: slides fill the footer (120 pixels high, as wide as
// the window), so a slide may be 4096 pixels wide and 1024 high; the metadata pane shows at most 400
// pixels a side of a picture it scales down, so a picture loaded into it may be a photograph of up to
// 8192 pixels a side and 24 million pixels.
#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstddef>
#include <cstdint>

namespace quendra {

class QDPictureCheck {
public:
    enum class Format { unknown, png, jpeg, gif, bmp };

    struct Limits {
        int32_t maxSide = 0;
        int64_t maxPixels = 0;
    };
    static constexpr Limits kSlideLimits{4096, int64_t{4096} * 1024};
    static constexpr Limits kPaneLimits{8192, int64_t{24} * 1000 * 1000};

    struct Header {
        Format format = Format::unknown;
        int64_t width = 0;
        int64_t height = 0;
    };

    // Reads the type and dimensions from the first bytes; a format of `unknown` when the bytes are no
    // picture of the four types or their header is cut short.
    static Header readHeader(const uint8_t* bytes, size_t length);
    // Empty when the picture may be decoded under the limits, else why not.
    static juce::String check(const uint8_t* bytes, size_t length, const Limits& limits);
    // The decoded picture, or an invalid image when the check refuses it (logged with `context`) or it
    // does not decode.
    static juce::Image decode(const uint8_t* bytes, size_t length, const Limits& limits, const char* context);
    // The same for a file, which is read whole only when its header passes.
    static juce::Image decodeFile(const juce::File& file, const Limits& limits, const char* context);
};

} // namespace quendra
