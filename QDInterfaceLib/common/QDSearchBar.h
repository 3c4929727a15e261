// A text field with a search button. A search is either active or not; the button starts a search when
// there is text and ends a running one, Return starts one, and typing into an active search ends it.
// Listeners are told whenever that state changes (from the last added to the first).
#pragma once

#include "QDImageButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace quendra {

class QDSearchBar : public juce::Component,
                    public juce::SettableTooltipClient,
                    public juce::TextEditor::Listener,
                    public juce::Button::Listener {
public:
    class Listener {
    public:
        virtual ~Listener() = default;
        virtual void searchBarChanged(QDSearchBar* searchBar) = 0;
    };

    static constexpr int kSearchImageIndex = 51;
    static constexpr int kButtonSize = 25;

    explicit QDSearchBar(const juce::String& buttonTooltip);
    ~QDSearchBar() override;

    juce::String getSearchText() const { return textEditor_.getText(); }
    bool isSearchActive() const { return searchActive_; }
    void setSearchActive(bool active);
    // Ignores null; a listener already held is not added again.
    void addListener(Listener* listener);
    void removeListener(Listener* listener);

    juce::TextEditor& getTextEditor() { return textEditor_; }
    QDImageButton& getSearchButton() { return searchButton_; }

    void resized() override;
    void paint(juce::Graphics& g) override;
    void lookAndFeelChanged() override;
    void buttonClicked(juce::Button* button) override;
    void textEditorTextChanged(juce::TextEditor& editor) override;
    void textEditorReturnKeyPressed(juce::TextEditor& editor) override;
    void textEditorEscapeKeyPressed(juce::TextEditor& editor) override;
    void textEditorFocusLost(juce::TextEditor& editor) override;

private:
    void tellListeners();

    juce::TextEditor textEditor_;
    QDImageButton searchButton_;
    bool searchActive_ = false;
    std::vector<Listener*> listeners_;
};

} // namespace quendra
