// Integer value range: start and a length that no operation here makes negative. A
// value x lies in it when start <= x < start + length (64-bit, the sum wrapping).
#pragma once

#include <cstdint>

namespace quendra {

class QDIRange {
public:
    // With the flag set b is the length; otherwise b is the end and the length is
    // b - start, or 0 when b < start.
    QDIRange(int64_t start = 0, int64_t b = 0, bool bIsLength = true);
    virtual ~QDIRange();

    bool contains(int64_t x) const;
    // Sets length = b - a, or 0 when b < a; the start is not changed.
    void setRange(int64_t a, int64_t b);
    // Widens the range to hold the value: a value below the start moves the start down
    // and keeps the end; a value beyond start + length makes the length value - start.
    void include(int64_t value);

    int64_t getStart() const { return start; }
    int64_t getLength() const { return length; }

    int64_t start;
    int64_t length;
};

} // namespace quendra
