// Math helpers shared by the libraries: truncation of doubles that may be bad, the
// not-a-number test, and clamping and wrapping of values into a range.
#pragma once

#include <cmath>
#include <cstdint>

namespace quendra {

// Truncates toward zero like the x86 cvttsd2si instruction: NaN and values whose
// truncation does not fit give the minimum value. Use it for every double that may be
// NaN, infinite or out of range.
inline int32_t qdTruncToInt32(double x)
{
    if (x > -2147483649.0 && x < 2147483648.0)
        return static_cast<int32_t>(x);
    return INT32_MIN;
}

inline int64_t qdTruncToInt64(double x)
{
    if (x >= -9223372036854775808.0 && x < 9223372036854775808.0)
        return static_cast<int64_t>(x);
    return INT64_MIN;
}

// The double value of a single-precision literal: many stored defaults, limits and coefficients are
// single-precision values read into doubles, so qdSingle(0.001f) is 0.0010000000474974513, exactly.
constexpr double qdSingle(float value) { return static_cast<double>(value); }

// False only for not-a-number; zero and both infinities are numbers.
inline bool isNumber(double x) { return !std::isnan(x); }

// NaN becomes lo; then lo when lo > x, else hi when x > hi, else x. The bounds are
// not sorted: with lo > hi every x answers lo or hi.
inline double clampToRange(double x, double lo, double hi)
{
    if (std::isnan(x))
        x = lo;
    if (lo > x)
        return lo;
    if (x > hi)
        return hi;
    return x;
}

// Folds x into the closed range between a and b (either order). NaN gives a, a value
// beyond ±2147483647 gives b. Equal bounds answer that bound; a NaN bound answers a;
// an infinite span clamps instead of folding.
double wrapToRange(double x, double a, double b);

// The same folding for 32-bit integers, computed in 64 bits. The most negative value
// is replaced by a; equal bounds answer a.
int32_t wrapIntToRange(int32_t x, int32_t a, int32_t b);

} // namespace quendra
