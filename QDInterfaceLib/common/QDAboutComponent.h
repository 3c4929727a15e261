// The modal about box: a background picture, the product logo with a drop shadow, an optional
// one-colour picture, and the credits text that stands still for 7 seconds and then scrolls up one pixel
// every 50 ms. A click anywhere closes it.
//
// The scroll runs on a QDTimer in two states: waiting (the first tick after 7000 ms switches to
// scrolling and restarts the timer at 50 ms) and scrolling (each tick moves the credits' viewport to the
// next offset; the viewport stops at the end of the text).
#pragma once

#include "QDTimer.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace quendra {

class QDAboutComponent : public juce::Component, public juce::TextEditor::Listener {
public:
    static constexpr int kWaitMilliseconds = 7000;
    static constexpr int kScrollStepMilliseconds = 50;
    static constexpr int kScrollWaiting = 0;
    static constexpr int kScrollScrolling = 1;

    // logoProportion: the share of the width the logo takes.
    QDAboutComponent(const juce::Image& background, const juce::String& credits, double logoProportion);
    ~QDAboutComponent() override;

    // Renders the drawable in one colour (0xffffd200) at the box's present size as its picture.
    void setImage(const juce::Drawable* drawable);
    // Starts the credits' timer and runs the modal loop; answers the modal result (1 after a click).
    int show();
    // The first half of show: the credits wait, then scroll.
    void startScrollTimer();

    void mouseDown(const juce::MouseEvent& event) override;
    // Escape dismisses the box as a click does.
    bool keyPressed(const juce::KeyPress& key) override;
    void paint(juce::Graphics& g) override;
    void resized() override;

    juce::Rectangle<int> getLogoBounds() const { return {logoX_, logoY_, logoWidth_, logoHeight_}; }
    const juce::Viewport& getViewport() const { return viewport_; }
    const juce::TextEditor& getCreditsEditor() const { return editor_; }
    const juce::Image& getPicture() const { return picture_; }
    QDTimer& getScrollTimer() { return scrollTimer_; }
    int getScrollState() const { return scrollState_; }
    int getScrollOffset() const { return scrollOffset_; }

private:
    static int scrollStep(void* self);

    juce::Image background_;
    juce::Image picture_;
    juce::TextEditor editor_;
    juce::Viewport viewport_;
    QDTimer scrollTimer_;
    int scrollState_ = kScrollWaiting;
    int scrollOffset_ = 0;
    double logoProportion_;
    int logoX_ = 0;
    int logoY_ = 0;
    int logoWidth_ = 0;
    int logoHeight_ = 0;
};

} // namespace quendra
