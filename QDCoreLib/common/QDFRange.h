// Real value range: a minimum and a span, so the range runs from minimum to
// minimum + span (a parameter range of -1 to 1 is minimum -1, span 2).
#pragma once

#include "QDMath.h"

namespace quendra {

class QDFRange {
public:
    QDFRange(double minimumValue = 0.0, double spanValue = 0.0) : minimum(minimumValue), span(spanValue) {}
    virtual ~QDFRange() = default;

    // minimum <= value < minimum + span; false for NaN. A setter accepts exactly these values.
    bool contains(double value) const { return value >= minimum && value < minimum + span; }
    // Folds the value into minimum ... minimum + span (`wrapToRange`), as a stored value is taken.
    double wrap(double value) const { return wrapToRange(value, minimum, minimum + span); }

    double minimum;
    double span;
};

} // namespace quendra
