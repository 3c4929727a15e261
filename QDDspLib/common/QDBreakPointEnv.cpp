/*
 * Keeps a curve as breakpoints sorted by x and evaluates it at one x in valueAt or as a whole
 * block of samples in render. Both readers scan from the left and rely on the order that addPoint
 * sets up and movePoint preserves. The covered range is stored as start plus span beside the
 * points: addPoint widens it, removePoint narrows it at either end, and movePoint leaves it alone.
 * Indices are plain list positions, so an insertion or removal shifts those of the points behind
 * it.
 */
#include "QDBreakPointEnv.h"
#include "QDMath.h"

#include <cmath>

namespace quendra {

namespace {

// Upper bound on the gap in x that movePoint leaves to a neighbour; for close neighbours
// kMoveFraction of the old distance gives a smaller gap.
constexpr double kMoveLimit = qdSingle(0.001f);
constexpr double kMoveFraction = qdSingle(0.01f);

inline double smaller(double a, double b) { return (b < a) ? b : a; }

} // namespace

QDBreakPointEnv::QDBreakPointEnv() { setDefault(); }

QDBreakPointEnv::QDBreakPointEnv(const QDBreakPointEnv& other) : QDObject(other)
{
    // The range is not copied: it starts at (0, 0) and grows as addPoint takes in the source's
    // points. A source point at x 0 or 1 replaces the default there.
    setDefault();
    for (const QD3Point& point : other.points_)
        addPoint(point.x, point.y);
}

void QDBreakPointEnv::setDefault()
{
    range_ = QDFRange(0.0, 0.0);
    points_.clear();
    // Appended directly rather than through addPoint, so the range stays (0, 0) until a point is
    // added.
    points_.append(QD3Point{0.0, 0.0, 0.0});
    points_.append(QD3Point{1.0, 0.0, 0.0});
}

void QDBreakPointEnv::addPoint(double x, double y)
{
    // A NaN x would fail both comparisons in the scan and land at the end of the list, breaking
    // the ascending order; an infinite x would make the span infinite.
    if (!std::isfinite(x) || !std::isfinite(y))
        return;
    const QD3Point point{x, y, 0.0};
    const int32_t count = points_.count();
    int32_t position = 0;
    bool placed = false;
    for (; position < count; ++position) {
        const QD3Point existing = points_.getAt(position);
        if (existing.x == x) {
            points_.setAt(position, point);
            placed = true;
            break;
        }
        // Inserting before the first larger x keeps the list ascending, and the equality test
        // above keeps each x unique.
        if (existing.x > x) {
            points_.insertAt(position, point);
            placed = true;
            break;
        }
    }
    if (!placed)
        points_.append(point);

    // Moving the start down lengthens the span by the same amount, so the end stays put: start 0
    // and span 1 with a point at -0.5 become start -0.5 and span 1.5.
    if (x < range_.minimum) {
        range_.span += range_.minimum - x;
        range_.minimum = x;
    } else if (x > range_.minimum + range_.span) {
        range_.span = x - range_.minimum;
    }
}

void QDBreakPointEnv::removePoint(int32_t index)
{
    const int32_t count = points_.count();
    if (index < 0 || index >= count)
        return;
    // The new range is read from the neighbour before the removal, while the indices still fit.
    // Removing the only point leaves the range as it was.
    if (count >= 2) {
        if (index == 0) {
            const double oldEnd = range_.minimum + range_.span;
            const double start = points_.getAt(1).x;
            range_.minimum = start;
            range_.span = (oldEnd > start) ? oldEnd - start : 0.0;
        } else if (index == count - 1) {
            const double end = points_.getAt(count - 2).x;
            range_.span = (end > range_.minimum) ? end - range_.minimum : 0.0;
        }
    }
    points_.removeAt(index);
}

int32_t QDBreakPointEnv::getPointCount() const { return points_.count(); }

bool QDBreakPointEnv::getPoint(int32_t index, double* x, double* y) const
{
    const bool valid = index >= 0 && index < points_.count();
    const QD3Point point = valid ? points_.getAt(index) : QD3Point{};
    if (x != nullptr)
        *x = point.x;
    if (y != nullptr)
        *y = point.y;
    return valid;
}

void QDBreakPointEnv::movePoint(int32_t index, double x, double y)
{
    const int32_t count = points_.count();
    if (index < 0 || index >= count)
        return;
    QD3Point point = points_.getAt(index);
    if (point.x == x && point.y == y)
        return;
    // The x passed for point 0 is ignored, so only y has to be finite.
    if (index == 0) {
        if (!std::isfinite(y))
            return;
        point.y = y;
        points_.setAt(index, point);
        return;
    }
    if (!std::isfinite(x) || !std::isfinite(y))
        return;
    const double oldX = point.x;
    const double predecessorX = points_.getAt(index - 1).x;
    // The gap is 0.01 of the old distance, at most 0.001. With the predecessor at 0.2, an old x of
    // 0.5 gives 0.201 and an old x of 0.25 gives 0.2005. The result lies below the old x, so the
    // successor needs no check in this branch.
    if (x <= predecessorX) {
        x = predecessorX + smaller(kMoveLimit, (oldX - predecessorX) * kMoveFraction);
    } else if (index + 1 < count) {
        const double successorX = points_.getAt(index + 1).x;
        if (x >= successorX)
            x = successorX - smaller(kMoveLimit, (successorX - oldX) * kMoveFraction);
    }
    point.x = x;
    point.y = y;
    points_.setAt(index, point);
}

int32_t QDBreakPointEnv::findPointNear(double x, double y, double radius) const
{
    if (points_.count() == 0)
        return -1;
    double best = 2.0;
    int32_t bestIndex = 0;
    int32_t index = 0;
    for (const QD3Point& point : points_) {
        const double dx = x - point.x;
        const double dy = y - point.y;
        const double distance = dx * dx + dy * dy;
        // Squared distances are compared, so one root at the end is enough; on a tie the lower
        // index stays.
        if (distance < best) {
            best = distance;
            bestIndex = index;
        }
        ++index;
    }
    return (radius > std::sqrt(best)) ? bestIndex : -1;
}

double QDBreakPointEnv::valueAt(double x, bool interpolate) const
{
    const int32_t count = points_.count();
    if (count == 0)
        return 0.0;
    int32_t j = 0;
    QD3Point atOrRight{};
    // Stops at the first point whose x is not below the requested one. A NaN x stops nowhere and
    // gets the last point's y.
    for (; j < count; ++j) {
        atOrRight = points_.getAt(j);
        if (atOrRight.x >= x)
            break;
    }
    if (j == count)
        return points_.getAt(count - 1).y; // beyond the last point: hold its value
    // An exact hit gives the point's own y even without interpolation, where the left neighbour's
    // y would otherwise be returned.
    if (atOrRight.x == x)
        return atOrRight.y;
    if (j == 0)
        return atOrRight.y; // before the first point: hold its value
    const QD3Point left = points_.getAt(j - 1);
    if (!interpolate)
        return left.y;
    const double dx = atOrRight.x - left.x;
    if (!(dx > 0.0))
        return left.y;
    return left.y + (x - left.x) * (atOrRight.y - left.y) / dx;
}

void QDBreakPointEnv::render(double* output, int32_t count, bool) const
{
    if (output == nullptr || count <= 0)
        return;
    int32_t written = 0;
    double last = 0.0;
    bool first = true;
    QD3Point previous{};
    for (const QD3Point& point : points_) {
        if (first) {
            previous = point;
            last = point.y;
            first = false;
            continue;
        }
        // Each segment's length is rounded to whole samples. For a count of 8, the points (0, 0),
        // (0.5, 1), (1, 0) give two segments of 4 samples: 0, 0.25, 0.5, 0.75, then 1, 0.75, 0.5,
        // 0.25.
        const double samples = std::floor((point.x - previous.x) * count + 0.5);
        const int32_t room = count - written;
        // Limited while still a double, so a very long segment cannot overflow the cast. A segment
        // that rounds to 0 samples is skipped, which also avoids dividing by zero.
        const int32_t n = (samples >= room) ? room : (samples > 0.0 ? static_cast<int32_t>(samples) : 0);
        if (n > 0) {
            // The slope uses the segment's full length even when the block ends inside it.
            const double slope = (point.y - previous.y) / samples;
            for (int32_t k = 0; k < n; ++k)
                output[written + k] = previous.y + k * slope;
            last = output[written + n - 1];
            written += n;
        }
        previous = point;
    }
    // Repeats the last sample written, or the first point's y if no segment wrote one; an empty
    // list gives zeros.
    for (; written < count; ++written)
        output[written] = last;
}

double QDBreakPointEnv::getRangeEnd() const { return range_.minimum + range_.span; }

double QDBreakPointEnv::getRangeStart() const { return range_.minimum; }

QDFRange QDBreakPointEnv::getRange() const { return range_; }

} // namespace quendra
