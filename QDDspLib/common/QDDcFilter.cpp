#include "QDDcFilter.h"

#include <cmath>

namespace quendra {

void QDDcFilter::reset() { setActive(true); }

void QDDcFilter::setActive(bool /*active*/)
{
    previousOutput_ = 0.0;
    previousInput_ = 0.0;
}

void QDDcFilter::setCoefficient(double coefficient) { coefficient_ = coefficient; }

void QDDcFilter::process(double* buffer, int32_t count)
{
    double y = previousOutput_;
    double previousX = previousInput_;
    const double coefficient = coefficient_;
    for (int32_t i = 0; i < count; ++i) {
        const double x = buffer[i];
        y = (y + x - previousX) * coefficient;
        previousX = x;
        buffer[i] = y;
    }
    // An infinite state would turn into NaN on the next block and never recover.
    if (!std::isfinite(y) || !std::isfinite(previousX)) {
        y = 0.0;
        previousX = 0.0;
    }
    previousOutput_ = y;
    previousInput_ = previousX;
}

} // namespace quendra
