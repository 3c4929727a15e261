// Real value range: a minimum and a span, so the range runs from minimum to
// minimum + span (a parameter range of -1 to 1 is minimum -1, span 2).
#pragma once

namespace quendra {

class QDFRange {
public:
    QDFRange(double minimumValue = 0.0, double spanValue = 0.0) : minimum(minimumValue), span(spanValue) {}
    virtual ~QDFRange() = default;

    double minimum;
    double span;
};

} // namespace quendra
