// A JUCE slider that passes mouse presses and moves on to its parent, so the panel that holds it sees
// them too, and shows a hover text over itself while the mouse is over it. Only a left-button press
// reaches the slider's own handling.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace quendra {

class QDSlider : public juce::Slider {
public:
    // Where the hover text is drawn: a band this high, this far above the bottom edge.
    static constexpr int kHoverTextHeight = 20;
    static constexpr int kHoverTextBottomGap = 25;

    explicit QDSlider(const juce::String& name = {});
    ~QDSlider() override;

    void setHoverText(const juce::String& text) { hoverText_ = text; }
    const juce::String& getHoverText() const { return hoverText_; }
    bool isMouseOverSlider() const { return mouseOver_; }

    void mouseMove(const juce::MouseEvent& event) override;
    void mouseEnter(const juce::MouseEvent& event) override;
    void mouseExit(const juce::MouseEvent& event) override;
    void mouseDown(const juce::MouseEvent& event) override;
    void paint(juce::Graphics& g) override;
    void paintOverChildren(juce::Graphics& g) override;

private:
    juce::String hoverText_;
    bool mouseOver_ = false;
};

} // namespace quendra
