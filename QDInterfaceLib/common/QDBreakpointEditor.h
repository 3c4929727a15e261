// An envelope given as breakpoints, drawn as a polyline in a unit square: the first point sits on the
// left edge, the last on the right edge, the points between can be dragged between their neighbours,
// and a double click inserts a point (up to a maximum) or deletes an inner one. The axis labels show
// ranges that the owner gives; the ranges never limit the points, which stay in 0 ... 1.
//
// Blocks: setData takes byteSize / 16 records of two doubles (x, y) in machine order, no header;
// getData answers an int32 point count followed by the records (4 + 16 x count bytes).
#pragma once

#include "QD3Point.h"
#include "QDDataBlock.h"
#include "QDDataEditor.h"
#include "QDFRange.h"
#include "QDSmartPtr.h"
#include "QDVector.h"

namespace quendra {

class QDBreakpointEditor : public QDDataEditor {
public:
    // Hit distances in unit coordinates: points near the left or right edge are easier to catch.
    static constexpr float kEdgeHitDistance = 0.075f;
    static constexpr float kInnerHitDistance = 0.025f;
    static constexpr float kLeftEdgeZone = 0.075f;  // a point with x below this is near the left edge
    static constexpr float kRightEdgeZone = 0.925f; // ... and above this near the right edge
    // Smallest gap a dragged point keeps from its neighbours.
    static constexpr float kNeighbourGap = 0.001f;
    static constexpr float kCornerSize = 5.0f;
    static constexpr float kPointDiameter = 10.0f;

    QDBreakpointEditor(int32_t maxPoints, QDFRange xRange, QDFRange yRange);
    ~QDBreakpointEditor() override;

    void setData(const void* data, uint32_t byteSize) override;
    const void* getData(int32_t& byteSize) override;

    void mouseDown(const juce::MouseEvent& event) override;
    void mouseDrag(const juce::MouseEvent& event) override;
    void mouseUp(const juce::MouseEvent& event) override;
    void mouseDoubleClick(const juce::MouseEvent& event) override;
    void paint(juce::Graphics& g) override;

    const QDVector<QD3Point>& getPoints() const { return points_; }
    int32_t getMaxPoints() const { return maxPoints_; }
    bool isDragging() const { return dragging_; }
    int32_t getDragIndex() const { return dragIndex_; }
    QDFRange getDragXLimits() const { return dragXLimits_; }

private:
    // The mouse position in unit coordinates; false when the editor has no area.
    bool toUnit(const juce::MouseEvent& event, double& mx, double& my) const;
    bool hits(const QD3Point& point, double mx, double my) const;

    QDFRange yRange_;
    QDFRange xRange_;
    QDVector<QD3Point> points_; // ascending x, unit coordinates, z always 0
    bool dragging_ = false;
    int32_t dragIndex_ = 0;
    QDFRange dragXLimits_;
    QDFRange dragYLimits_{0.0, 1.0};
    QDSmartPtr<QDDataBlock> dataBlock_;
    int32_t maxPoints_;
};

} // namespace quendra
