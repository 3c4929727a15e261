// An image button that lets its parent see every mouse press first, so a panel can start a drag or open
// a menu from a press on one of its buttons. With passing on (the default) only the left button presses
// the button itself.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace quendra {

class QDImageButton : public juce::ImageButton {
public:
    explicit QDImageButton(const juce::String& name = {});
    ~QDImageButton() override;

    void setPassMouseDownToParent(bool pass) { passMouseDownToParent_ = pass; }
    bool getPassMouseDownToParent() const { return passMouseDownToParent_; }

    void mouseDown(const juce::MouseEvent& event) override;

private:
    bool passMouseDownToParent_ = true;
};

} // namespace quendra
