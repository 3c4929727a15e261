// A component that glides to a target rectangle in a given number of equal steps; its owner calls
// stepMove from its own timer. The last step puts it exactly on the target, whatever rounding the
// steps before it met.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace quendra {

class QDSelfMovingComponent : public juce::Component {
public:
    QDSelfMovingComponent();
    ~QDSelfMovingComponent() override;

    void setMoveTarget(int steps, int x, int y, int width, int height);
    // One step of a pending move; answers false in every case.
    bool stepMove();
    bool isMoving() const { return stepsLeft_ > 0; }
    // Cancels a pending move and sets the bounds at once.
    void setBoundsNow(juce::Rectangle<int> bounds);

    void handleCommandMessage(int commandId) override;

private:
    int stepsLeft_ = 0;
    int targetX_ = 0;
    int targetY_ = 0;
    int targetWidth_ = 0;
    int targetHeight_ = 0;
    double currentX_ = 0.0;
    double currentY_ = 0.0;
    double currentWidth_ = 0.0;
    double currentHeight_ = 0.0;
    double deltaX_ = 0.0;
    double deltaY_ = 0.0;
    double deltaWidth_ = 0.0;
    double deltaHeight_ = 0.0;
};

} // namespace quendra
