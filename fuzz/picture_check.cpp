// The check every picture from a file or a download passes before it is decoded: any bytes give a
// refusal or dimensions within the limits, never a read past the bytes given, and a picture that passes
// decodes (or is refused) without ending the program and without growing past its limits.
#include "QDPictureCheck.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using quendra::QDPictureCheck;
    // A copy of exactly the given bytes, so that reading past them is caught.
    const std::vector<uint8_t> bytes(data, data + size);
    // Small limits keep each decode short; the check is the same for every bound.
    static constexpr QDPictureCheck::Limits kSmall{512, 512 * 256};
    for (const QDPictureCheck::Limits& limits : {kSmall, QDPictureCheck::kSlideLimits, QDPictureCheck::kPaneLimits}) {
        const QDPictureCheck::Header header = QDPictureCheck::readHeader(bytes.data(), bytes.size());
        if (!QDPictureCheck::check(bytes.data(), bytes.size(), limits).isEmpty())
            continue;
        if (header.format == QDPictureCheck::Format::unknown || header.width < 1 || header.height < 1
            || header.width > limits.maxSide || header.height > limits.maxSide
            || header.width * header.height > limits.maxPixels)
            std::abort();
    }
    const juce::Image image = QDPictureCheck::decode(bytes.data(), bytes.size(), kSmall, "fuzz");
    if (image.isValid() && (image.getWidth() > kSmall.maxSide || image.getHeight() > kSmall.maxSide))
        std::abort();
    return 0;
}
