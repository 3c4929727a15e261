/*
 * Folds values that leave an interval back in from the opposite bound by the remainder of their
 * overshoot, after ordering the bounds and replacing input that cannot be folded.
 */
#include "QDMath.h"

namespace quendra {

double wrapToRange(double x, double a, double b)
{
    double lo = a;
    double hi = b;
    if (!(b >= a)) {
        lo = b;
        hi = a;
    }

    double v = x;
    if (std::isnan(x))
        v = a;
    if (std::fabs(x) > 2147483647.0)
        v = b;

    // Only a huge bound chosen above gets here; an infinite one would never shrink.
    while (std::fabs(v) > 99999997952.0 && std::isfinite(v))
        v *= qdSingle(0.0175f);

    if (std::isnan(lo) || std::isnan(hi))
        return a;
    if (lo == hi)
        return lo;

    const double span = hi - lo;
    if (!std::isfinite(span)) {
        if (v < lo)
            return lo;
        if (v > hi)
            return hi;
    } else if (v < lo) {
        // For 0 to 10, x = -13 gives q = 1.3, keeps 0.3 and answers about 7.
        const double q = (lo - v) / span;
        const double fraction = std::isfinite(q) ? q - std::trunc(q) : 0.0;
        return hi - fraction * span;
    } else if (v > hi) {
        const double q = (v - hi) / span;
        const double fraction = std::isfinite(q) ? q - std::trunc(q) : 0.0;
        return lo + fraction * span;
    }

    if (v != 0.0 && std::fabs(v) < qdSingle(1e-15f))
        return 0.0;
    return v;
}

int32_t wrapIntToRange(int32_t x, int32_t a, int32_t b)
{
    // qdTruncToInt32 answers this value for NaN, so it is treated as wrapToRange treats NaN.
    if (x == INT32_MIN)
        x = a;
    if (a == b)
        return a;

    const int64_t lo = a < b ? a : b;
    const int64_t hi = a < b ? b : a;
    const int64_t span = hi - lo;
    const int64_t v = x;

    // A whole number of spans lands on the opposite bound: for 0 to 10, -10 answers 10.
    if (v < lo)
        return static_cast<int32_t>(hi - ((lo - v) % span));
    if (v > hi)
        return static_cast<int32_t>(lo + ((v - hi) % span));
    return x;
}

} // namespace quendra
