// A slideshow server's version answer: any bytes give a version at most the cap, the same one as a
// plain reading of the answer's first bytes, and never read past the bytes given.
#include "VelmoraSlideshowVersion.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using quendra::VelmoraSlideshowVersion;
    // A copy of exactly the given bytes, so that reading past them is caught.
    const std::vector<char> bytes(data, data + size);
    const int version = VelmoraSlideshowVersion::parse(bytes.data(), bytes.size());
    if (version > VelmoraSlideshowVersion::kMaximum)
        std::abort();
    // The plain reading: blanks, a sign, digits, within the first bytes only.
    const std::string text(
        bytes.begin(),
        bytes.begin() + static_cast<std::ptrdiff_t>(std::min(size, VelmoraSlideshowVersion::kMaximumAnswerBytes)));
    size_t i = text.find_first_not_of(" \t\r\n");
    if (i == std::string::npos)
        i = text.size();
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    size_t end = i;
    while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end])) != 0)
        ++end;
    if (end == i) {
        if (version != 0)
            std::abort();
        return 0;
    }
    const std::string digits = text.substr(i, end - i);
    const size_t significant = digits.find_first_not_of('0');
    const bool huge = significant != std::string::npos && digits.size() - significant > 12;
    if (huge) {
        if (version != (negative ? INT32_MIN : 0))
            std::abort();
        return 0;
    }
    const long long value = std::stoll(digits) * (negative ? -1 : 1);
    if (version != VelmoraSlideshowVersion::cap(value))
        std::abort();
    return 0;
}
