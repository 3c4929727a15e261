// The frame of a modal dialog: a content component above a row of up to three text buttons, each of
// which ends the enclosing dialog window's modal loop with its own result (0, 1 or 2 for label 0, 1
// or 2). Callers put the cancelling label first and the confirming one last.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace quendra {

class QDOkCancelComponent : public juce::Component, public juce::Button::Listener {
public:
    static constexpr int kButtonRowHeight = 30; // the content stands this much shorter than the frame
    static constexpr int kButtonHeight = 26;
    static constexpr int kButtonGap = 2;

    // A button for each non-empty label.
    QDOkCancelComponent(const juce::String& label0, const juce::String& label1, const juce::String& label2);
    ~QDOkCancelComponent() override;

    // Shows the component above the buttons; it is not deleted with the frame.
    void setContentComponent(juce::Component* component);
    juce::Component* getContentComponent() const { return content_; }
    // The button of label 0, 1 or 2; null for an empty label.
    juce::TextButton* getButton(int index) const;
    int getButtonCount() const;

    void resized() override;
    void buttonClicked(juce::Button* button) override;

private:
    juce::String labels_[3];
    std::unique_ptr<juce::TextButton> buttons_[3];
    juce::Component* content_ = nullptr;
};

} // namespace quendra
