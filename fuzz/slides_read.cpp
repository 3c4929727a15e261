// Slideshow files as found on disk or fetched from a server: reading must either refuse the bytes and
// leave the slides as they were, or give slides that write, read back and write again identically.
#include "QDSlideshowFile.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using quendra::QDSlideshowFile;
    std::vector<QDSlideshowFile::Slide> slides(1);
    slides[0].link = "https://shown.example/";
    const std::vector<QDSlideshowFile::Slide> before = slides;
    if (!QDSlideshowFile::read(data, static_cast<int64_t>(size), slides)) {
        if (slides != before)
            std::abort();
        return 0;
    }
    const std::vector<uint8_t> written = QDSlideshowFile::write(slides);
    std::vector<QDSlideshowFile::Slide> again;
    if (!QDSlideshowFile::read(written.data(), static_cast<int64_t>(written.size()), again) || again != slides)
        std::abort();
    if (QDSlideshowFile::write(again) != written)
        std::abort();
    return 0;
}
