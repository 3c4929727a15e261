/*
 * Turns the start of a server's answer into a version number: parse scans blanks, one sign and
 * digits by hand, never past the given length, and leaves the limits to cap.
 */
#include "VelmoraSlideshowVersion.h"

#include <climits>

namespace quendra {

int VelmoraSlideshowVersion::cap(int64_t version)
{
    if (version > kMaximum)
        return 0;
    // Only the low side needs a clamp here, because kMaximum already lies well inside the int
    // range.
    return version < INT_MIN ? INT_MIN : static_cast<int>(version);
}

int VelmoraSlideshowVersion::parse(const char* text, size_t length)
{
    if (text == nullptr)
        return 0;
    if (length > kMaximumAnswerBytes)
        length = kMaximumAnswerBytes;
    size_t i = 0;
    while (i < length && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n'))
        ++i;
    bool negative = false;
    if (i < length && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    int64_t value = 0;
    bool digits = false;
    // Further digits only keep a value above the cap there, without overflowing.
    constexpr int64_t kSaturated = int64_t{1} << 40;
    for (; i < length && text[i] >= '0' && text[i] <= '9'; ++i) {
        digits = true;
        if (value < kSaturated)
            value = value * 10 + (text[i] - '0');
    }
    if (!digits)
        return 0;
    // "-12abc" gives -12, while "1000001" passes the cap and gives 0.
    return cap(negative ? -value : value);
}

} // namespace quendra
