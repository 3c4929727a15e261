// The floating top-level window in which the render engine panel shows population panels and editors.
// It tells by command messages when its close button is pressed or its active state changes: its owner
// component when it has one (the panel that keeps the window), else its content. With an owner or
// content it stays open after a close (the owner reads isCloseRequested and removes it), with neither it
// deletes itself.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace quendra {

class QDDocumentWindow : public juce::DocumentWindow {
public:
    // Green until colours are applied, all three title-bar buttons, title at the left, on the desktop.
    // The content and the owner are not owned; the creator places the content in the window.
    QDDocumentWindow(const juce::String& title, juce::Component* content, juce::Component* owner = nullptr);
    ~QDDocumentWindow() override;

    void lookAndFeelChanged() override;
    void resized() override;
    void activeWindowStatusChanged() override;
    void closeButtonPressed() override;

    bool isCloseRequested() const { return closeRequested_; }
    // The owner kept the window after all (the user cancelled the close).
    void clearCloseRequest() { closeRequested_ = false; }
    juce::Component* getContent() const { return content_; }
    juce::Component* getOwner() const { return owner_; }

private:
    // Where the close and active-state messages go.
    juce::Component* listener() const { return owner_ != nullptr ? owner_ : content_; }

    juce::Component* content_;
    juce::Component* owner_;
    bool closeRequested_ = false;
};

} // namespace quendra
