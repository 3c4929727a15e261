// A panel with a title row and a content component below it; the 15-pixel fold button at the left of
// the title row folds the panel down to its title row and opens it again to the height it had.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace quendra {

class QDFoldOpenPanel : public juce::Component, public juce::Button::Listener {
public:
    static constexpr int kFoldButtonSize = 15;
    static constexpr int kTitleRowHeight = 19; // the fold button with 2 pixels above and below

    explicit QDFoldOpenPanel(const juce::String& title);
    ~QDFoldOpenPanel() override;

    // Shows the component below the title row (not owned).
    void setContentComponent(juce::Component* content);
    void setFolded(bool folded);
    bool isFolded() const { return folded_; }
    juce::Button& getFoldButton() { return foldButton_; }

    void paint(juce::Graphics& g) override;
    void resized() override;
    void buttonClicked(juce::Button* button) override;

private:
    juce::String title_;
    juce::ArrowButton foldButton_;
    juce::Component* content_ = nullptr;
    bool folded_ = false;
    int openHeight_ = 0;
};

} // namespace quendra
