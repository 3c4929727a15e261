/*
 * Smooths a signal with one pole whose value_ carries over between calls, so blocks must arrive in
 * order.
 */
#include "QDSignalSmoother.h"

#include "QDFastPaths.h"
#include "QDVectorizedFuncs.h"

#include <algorithm>
#include <cmath>

namespace quendra {

void QDSignalSmoother::reset() { value_ = 0.0; }

void QDSignalSmoother::setActive(bool /*active*/) { reset(); }

void QDSignalSmoother::setCoefficient(double coefficient) { coefficient_ = coefficient; }

void QDSignalSmoother::process(double* destination, const double* source, int32_t count)
{
    // isConstant is false for an empty block, so source[0] is read only when a sample exists.
    if (QDFastPaths::isEnabled() && QDVectorizedFuncs::isConstant(source, count) && isSettledOn(source[0])) {
        std::fill(destination, destination + count, value_);
        return;
    }
    double value = value_;
    const double coefficient = coefficient_;
    for (int32_t i = 0; i < count; ++i) {
        // source[i] is read before destination[i] is written, which lets processInPlace pass one
        // buffer as both.
        value = (source[i] - value) * coefficient + value;
        destination[i] = value;
    }
    value_ = std::isfinite(value) ? value : 0.0;
}

void QDSignalSmoother::processInPlace(double* buffer, int32_t count) { process(buffer, buffer, count); }

} // namespace quendra
