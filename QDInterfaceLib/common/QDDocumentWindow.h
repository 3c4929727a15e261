// The floating top-level window in which the render engine panel shows population panels and editors.
// It tells its contents by command messages when its close button is pressed or its active state changes;
// with content it stays open after a close (the owner reads isCloseRequested and removes it), without
// content it deletes itself.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace quendra {

class QDDocumentWindow : public juce::DocumentWindow {
public:
    // Green until colours are applied, all three title-bar buttons, title at the left, on the desktop.
    // The content is not owned; the creator places it in the window.
    QDDocumentWindow(const juce::String& title, juce::Component* content);
    ~QDDocumentWindow() override;

    void lookAndFeelChanged() override;
    void resized() override;
    void activeWindowStatusChanged() override;
    void closeButtonPressed() override;

    bool isCloseRequested() const { return closeRequested_; }
    juce::Component* getContent() const { return content_; }

private:
    juce::Component* content_;
    bool closeRequested_ = false;
};

} // namespace quendra
