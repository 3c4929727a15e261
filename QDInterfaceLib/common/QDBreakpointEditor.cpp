/*
 * Edits a list of points whose ascending x the drag limits, the insert position and the drawn line
 * rely on. A press picks a point and fixes the x range of its drag, moves overwrite that one
 * point, and the release ends the drag; a double click adds or removes a point. The mouse code
 * works in unit coordinates with y pointing up, and paint scales them back to pixels. The owner
 * exchanges the points as byte blocks through setData and getData.
 */
#include "QDBreakpointEditor.h"

#include "QDCommandIds.h"

#include <cmath>
#include <cstring>

namespace quendra {

namespace {

constexpr int32_t kRecordBytes = 16; // x and y as doubles

double limited(double value, double low, double high)
{
    // NaN fails both comparisons below and would come through unchanged, so it becomes the low
    // bound here.
    if (std::isnan(value))
        return low;
    return value < low ? low : (value > high ? high : value);
}

} // namespace

QDBreakpointEditor::QDBreakpointEditor(int32_t maxPoints, QDFRange xRange, QDFRange yRange)
    : yRange_(yRange), xRange_(xRange), maxPoints_(maxPoints)
{
    points_.append(QD3Point{0.0, 0.0, 0.0});
    points_.append(QD3Point{1.0, 1.0, 0.0});
}

QDBreakpointEditor::~QDBreakpointEditor() = default;

void QDBreakpointEditor::setData(const void* data, uint32_t byteSize)
{
    // The drag ends together with the old list, because its index could name a different point in
    // the new one.
    points_.clear();
    dragging_ = false;
    dragIndex_ = 0;
    const auto* bytes = static_cast<const uint8_t*>(data);
    // The division drops an incomplete record at the end: 40 bytes give two points. Null data
    // leaves the list empty.
    const uint32_t count = data == nullptr ? 0 : byteSize / kRecordBytes;
    for (uint32_t i = 0; i < count; ++i) {
        double xy[2];
        // Copied rather than cast, since the caller's block need not be aligned for doubles.
        std::memcpy(xy, bytes + static_cast<size_t>(i) * kRecordBytes, sizeof xy);
        points_.append(QD3Point{xy[0], xy[1], 0.0});
    }
    postCommandMessage(QDCommandIds::repaintView);
}

const void* QDBreakpointEditor::getData(int32_t& byteSize)
{
    const int32_t count = points_.size();
    byteSize = count * kRecordBytes + 4;
    // The returned pointer leads into this block, which the editor keeps. The next call overwrites
    // or replaces it, so the caller has to use the data before then. Three points need 3 * 16 + 4
    // = 52 bytes.
    if (dataBlock_.isEmpty() || dataBlock_->getLength() != byteSize) {
        dataBlock_ = QDSmartPtr<QDDataBlock>(new QDDataBlock(byteSize));
        dataBlock_->setLengthAndGetData(byteSize);
    }
    uint8_t* out = dataBlock_->setLengthAndGetData(byteSize);
    std::memcpy(out, &count, sizeof count);
    for (int32_t i = 0; i < count; ++i) {
        const QD3Point& p = *points_.itemPtrAt(i);
        const double xy[2] = {p.x, p.y};
        std::memcpy(out + 4 + static_cast<size_t>(i) * kRecordBytes, xy, sizeof xy);
    }
    return out;
}

bool QDBreakpointEditor::toUnit(const juce::MouseEvent& event, double& mx, double& my) const
{
    const int w = getWidth();
    const int h = getHeight();
    if (w <= 0 || h <= 0)
        return false;
    mx = static_cast<double>(event.x) / w;
    // Pixel rows count downwards, so y is flipped: in an editor 200 pixels high, event.y = 50
    // becomes 0.75.
    my = 1.0 - static_cast<double>(event.y) / h;
    return true;
}

bool QDBreakpointEditor::hits(const QD3Point& point, double mx, double my) const
{
    const double dx = mx - point.x;
    const double dy = my - point.y;
    // Measured in unit coordinates, so the catch area stretches with the editor: 0.025 is 10
    // pixels across a width of 400 but 5 pixels down a height of 200.
    const double distance = std::sqrt(dx * dx + dy * dy + point.z * point.z);
    const bool nearEdge = point.x < static_cast<double>(kLeftEdgeZone) || point.x > static_cast<double>(kRightEdgeZone);
    const double threshold = nearEdge ? static_cast<double>(kEdgeHitDistance) : static_cast<double>(kInnerHitDistance);
    return distance < threshold;
}

void QDBreakpointEditor::mouseDown(const juce::MouseEvent& event)
{
    double mx = 0.0;
    double my = 0.0;
    if (!toUnit(event, mx, my))
        return;
    const int32_t count = points_.size();
    for (int32_t i = 0; i < count; ++i) {
        if (!hits(*points_.itemPtrAt(i), mx, my))
            continue;
        dragging_ = true;
        dragIndex_ = i;
        if (i == 0) {
            // A span of 0 pins x: the first point stays at 0 and the last at 1, and both move only
            // up and down.
            dragXLimits_ = QDFRange(0.0, 0.0);
        } else if (i == count - 1) {
            dragXLimits_ = QDFRange(1.0, 0.0);
        } else {
            const double gap = static_cast<double>(kNeighbourGap);
            const double start = points_.itemPtrAt(i - 1)->x + gap;
            const double span = (points_.itemPtrAt(i + 1)->x - gap) - start;
            // Neighbours at 0.2 and 0.5 give a start of 0.201 and a span of 0.298, so x runs up to
            // 0.499. Neighbours closer than two gaps would make the span negative; 0 then holds
            // the point at start.
            dragXLimits_ = QDFRange(start, span < 0.0 ? 0.0 : span);
        }
        return;
    }
}

void QDBreakpointEditor::mouseDrag(const juce::MouseEvent& event)
{
    double mx = 0.0;
    double my = 0.0;
    // A drag index that no longer names a point (the list changed under the drag) ends the drag.
    if (!dragging_ || dragIndex_ < 0 || dragIndex_ >= points_.size() || !toUnit(event, mx, my))
        return;
    // A position outside the limits is pulled to the border instead of being refused, so the point
    // keeps following the mouse in the other direction.
    const double x = limited(mx, dragXLimits_.minimum, dragXLimits_.minimum + dragXLimits_.span);
    const double y = limited(my, dragYLimits_.minimum, dragYLimits_.minimum + dragYLimits_.span);
    points_.setItem(dragIndex_, QD3Point{x, y, 0.0});
    announceEdit();
}

void QDBreakpointEditor::mouseUp(const juce::MouseEvent&) { dragging_ = false; }

void QDBreakpointEditor::mouseDoubleClick(const juce::MouseEvent& event)
{
    // The list changes below: a drag begun by the press of this double click must not go on writing
    // at an index that now names another point or none.
    dragging_ = false;
    dragIndex_ = 0;
    double mx = 0.0;
    double my = 0.0;
    if (toUnit(event, mx, my)) {
        bool removed = false;
        // Index 0 and the last index are left out, so a double click cannot delete the end points.
        for (int32_t i = points_.size() - 2; i >= 1; --i) {
            if (hits(*points_.itemPtrAt(i), mx, my)) {
                points_.removeAt(i);
                removed = true;
                break;
            }
        }
        if (!removed && points_.size() < maxPoints_) {
            const QD3Point point{limited(mx, 0.0, 1.0), limited(my, 0.0, 1.0), 0.0};
            int32_t position = 0;
            // Looks from the end for the last point with a smaller x and inserts behind it: with
            // points at 0, 0.4 and 1, a new x of 0.6 gets position 2. At equal x the new point
            // goes in front of the existing one.
            for (int32_t i = points_.size() - 1; i >= 0; --i) {
                if (points_.itemPtrAt(i)->x < point.x) {
                    position = i + 1;
                    break;
                }
            }
            points_.insertAt(position, point);
        }
    }
    announceEdit();
}

void QDBreakpointEditor::paint(juce::Graphics& g)
{
    const int w = getWidth();
    const int h = getHeight();
    const float wf = static_cast<float>(w);
    const float hf = static_cast<float>(h);
    g.setColour(juce::Colour(0xff000000));
    g.fillRoundedRectangle(0.0f, 0.0f, wf, hf, kCornerSize);

    g.setColour(juce::Colour(0xff0000ff));
    g.drawArrow(juce::Line<float>(2.0f, hf, 2.0f, 0.0f), 1.0f, 4.0f, 12.0f);
    g.drawArrow(juce::Line<float>(0.0f, hf - 2.0f, wf, hf - 2.0f), 1.0f, 4.0f, 12.0f);
    const auto label = [&g](double value, int x, int y) {
        g.drawText(juce::String(static_cast<float>(value)), x, y, 30, 8, juce::Justification::left, true);
    };
    label(yRange_.minimum, 5, h - 12);
    label(yRange_.minimum + yRange_.span, 5, 1);
    label(xRange_.minimum + xRange_.span, w - 30, h - 12);

    const auto px = [wf](const QD3Point& p) { return static_cast<float>(p.x * wf); };
    const auto py = [hf](const QD3Point& p) { return static_cast<float>(hf - p.y * hf); };
    g.setColour(juce::Colour(0xffffffff));
    const int32_t count = points_.size();
    // An emptied editor draws the zero point's circle, as an out-of-range read of the list answers it.
    const QD3Point first = count > 0 ? *points_.itemPtrAt(0) : QD3Point{};
    juce::Path line;
    line.startNewSubPath(px(first), py(first));
    // The circles need a path of their own: addEllipse starts a new sub-path, which would break
    // the polyline if both shared one.
    juce::Path circles;
    circles.addEllipse(px(first) - kPointDiameter / 2, py(first) - kPointDiameter / 2, kPointDiameter, kPointDiameter);
    for (int32_t i = 1; i < count; ++i) {
        const QD3Point& p = *points_.itemPtrAt(i);
        line.lineTo(px(p), py(p));
        circles.addEllipse(px(p) - kPointDiameter / 2, py(p) - kPointDiameter / 2, kPointDiameter, kPointDiameter);
    }
    g.strokePath(line, juce::PathStrokeType(1.0f));
    g.strokePath(circles, juce::PathStrokeType(1.0f));
}

} // namespace quendra
