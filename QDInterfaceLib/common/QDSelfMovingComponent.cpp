/*
 * Moves a component towards a target rectangle in steps. setMoveTarget records the target and one
 * share per step; each stepMove adds a share and applies the bounds. Position and size are summed
 * as reals and cut to whole pixels only for setBounds.
 */
#include "QDSelfMovingComponent.h"

#include "QDCommandIds.h"

namespace quendra {

QDSelfMovingComponent::QDSelfMovingComponent() = default;

QDSelfMovingComponent::~QDSelfMovingComponent() = default;

void QDSelfMovingComponent::setMoveTarget(int steps, int x, int y, int width, int height)
{
    targetX_ = x;
    targetY_ = y;
    targetWidth_ = width;
    targetHeight_ = height;
    stepsLeft_ = steps;
    currentX_ = getX();
    currentY_ = getY();
    currentWidth_ = getWidth();
    currentHeight_ = getHeight();
    // Zero or negative steps leave the bounds alone with nothing pending, which also keeps a zero
    // divisor out of the lines below.
    if (steps <= 0) {
        stepsLeft_ = 0;
        return;
    }
    // The current values are doubles, so the division keeps its fraction: from 10 to 25 in 4 steps
    // gives 3.75, and the positions shown are 13, 17, 21 and 25.
    deltaX_ = (x - currentX_) / steps;
    deltaY_ = (y - currentY_) / steps;
    deltaWidth_ = (width - currentWidth_) / steps;
    deltaHeight_ = (height - currentHeight_) / steps;
}

bool QDSelfMovingComponent::stepMove()
{
    if (stepsLeft_ <= 0)
        return false;
    --stepsLeft_;
    if (stepsLeft_ == 0) {
        // Summed deltas may fall a little short of the target; the last step lands on it.
        currentX_ = targetX_;
        currentY_ = targetY_;
        currentWidth_ = targetWidth_;
        currentHeight_ = targetHeight_;
    } else {
        currentX_ += deltaX_;
        currentY_ += deltaY_;
        currentWidth_ += deltaWidth_;
        currentHeight_ += deltaHeight_;
    }
    setBounds(static_cast<int>(currentX_), static_cast<int>(currentY_), static_cast<int>(currentWidth_),
              static_cast<int>(currentHeight_));
    return false;
}

void QDSelfMovingComponent::setBoundsNow(juce::Rectangle<int> bounds)
{
    stepsLeft_ = 0;
    setBounds(bounds);
}

void QDSelfMovingComponent::handleCommandMessage(int commandId)
{
    if (commandId == QDCommandIds::repaintView)
        repaint();
}

} // namespace quendra
