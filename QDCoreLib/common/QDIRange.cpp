/*
 * Keeps a half-open integer range as a start and a length, and derives the end by wrapping
 * addition whenever it is needed, so signed overflow does not arise.
 */
#include "QDIRange.h"

namespace quendra {

namespace {

// Differences and sums wrap like 64-bit two's-complement arithmetic.
int64_t wrappingSub(int64_t a, int64_t b)
{
    return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b));
}

int64_t wrappingAdd(int64_t a, int64_t b)
{
    return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}

} // namespace

QDIRange::QDIRange(int64_t startValue, int64_t b, bool bIsLength) : start(startValue), length(0)
{
    if (bIsLength)
        length = b;
    else
        length = b < startValue ? 0 : wrappingSub(b, startValue);
}

QDIRange::~QDIRange() = default;

bool QDIRange::contains(int64_t x) const { return start <= x && x < wrappingAdd(start, length); }

void QDIRange::setRange(int64_t a, int64_t b) { length = b < a ? 0 : wrappingSub(b, a); }

void QDIRange::include(int64_t value)
{
    // The end is taken before the start moves: with start 10 and length 5, including 7 gives
    // length 8 and start 7, and the end stays 15.
    const int64_t end = wrappingAdd(start, length);
    if (value < start) {
        length = wrappingSub(end, value);
        start = value;
    } else if (value > end) {
        length = wrappingSub(value, start);
    }
}

} // namespace quendra
