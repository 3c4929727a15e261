// QDBreakPointEnv: a piecewise-linear curve given by breakpoints kept in ascending x, with the
// range of x it covers. The signal distorter renders one into its transfer table, and the
// breakpoint editor edits one.
#pragma once

#include <cstdint>

#include "QD3Point.h"
#include "QDFRange.h"
#include "QDList.h"
#include "QDObject.h"

namespace quendra {

class QDBreakPointEnv : public QDObject {
public:
    // Range (0, 0) with the default points (0, 0) and (1, 0).
    QDBreakPointEnv();
    // A copy with a fresh id, the source's active flag, the default points and then every point
    // of the source added.
    QDBreakPointEnv(const QDBreakPointEnv& other);
    QDBreakPointEnv& operator=(const QDBreakPointEnv&) = delete;
    ~QDBreakPointEnv() override = default;

    QDBreakPointEnv* clone() const override { return new QDBreakPointEnv(*this); }
    const char* getClassName() const override { return "QDBreakPointEnv"; }

    // Replaces the point with the same x, or inserts in x order; widens the range to cover x.
    // A non-finite x or y is ignored.
    virtual void addPoint(double x, double y);
    // Removes a point; removing the first or the last narrows the range to the remaining
    // points. An index outside the list does nothing.
    virtual void removePoint(int32_t index);
    virtual int32_t getPointCount() const;
    // The point's x and y; false (and 0, 0) for an index outside the list.
    virtual bool getPoint(int32_t index, double* x, double* y) const;
    // Moves a point, keeping the x order: point 0 keeps its x, and an x at or beyond a
    // neighbour stops just short of it. The range does not change.
    virtual void movePoint(int32_t index, double x, double y);
    // The point nearest to (x, y) when it lies within radius, else -1.
    virtual int32_t findPointNear(double x, double y, double radius) const;
    // The curve at x: the y of the point at or left of x (held flat before the first and after
    // the last point), or with interpolation the straight line to the next point. 0 when the
    // envelope has no points.
    virtual double valueAt(double x, bool interpolate) const;
    // Draws the curve over count samples, reading x in [0, 1] across the block; samples after
    // the last segment repeat the last value. The flag is not used.
    virtual void render(double* output, int32_t count, bool flag) const;
    virtual double getRangeEnd() const;
    virtual double getRangeStart() const;
    virtual QDFRange getRange() const;
    // Range (0, 0), all points removed, then (0, 0) and (1, 0).
    virtual void setDefault();

private:
    QDFRange range_;
    QDList<QD3Point> points_;
};

} // namespace quendra
