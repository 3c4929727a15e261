/*
 * Joins a text box and a toggle button into a search field with one state, active or not. Return
 * starts a search, the button switches it on or off, and editing the text ends it. Each of these
 * handlers first updates the state and the button, then tells the listeners, so a listener sees
 * the new state when called.
 */
#include "QDSearchBar.h"

#include "QDInterfaceLibGlobals.h"
#include "QDLookAndFeel.h"

#include <algorithm>

namespace quendra {

QDSearchBar::QDSearchBar(const juce::String& buttonTooltip)
{
    textEditor_.setTooltip("Search string");
    textEditor_.addListener(this);
    searchButton_.setTooltip(buttonTooltip);
    searchButton_.addListener(this);
    addAndMakeVisible(textEditor_);
    addAndMakeVisible(searchButton_);
}

QDSearchBar::~QDSearchBar()
{
    textEditor_.removeListener(this);
    searchButton_.removeListener(this);
}

// Does not tell the listeners; that is left to the caller. The button lights up only when there is
// text, so an active search with an empty box leaves it unlit. The button's own notification is
// suppressed to keep this change from coming back as an event.
void QDSearchBar::setSearchActive(bool active)
{
    searchActive_ = active;
    searchButton_.setToggleState(active && textEditor_.getText().isNotEmpty(), juce::dontSendNotification);
    repaint();
}

void QDSearchBar::addListener(Listener* listener)
{
    // Null and repeated listeners are ignored, so each is called once per change.
    if (listener != nullptr && std::find(listeners_.begin(), listeners_.end(), listener) == listeners_.end())
        listeners_.push_back(listener);
}

void QDSearchBar::removeListener(Listener* listener)
{
    listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), listener), listeners_.end());
}

void QDSearchBar::tellListeners()
{
    // A listener may delete the search bar or change the list while it is called.
    juce::Component::SafePointer<QDSearchBar> self(this);
    // Going backwards, a listener that removes itself does not shift those still to be called.
    for (int i = static_cast<int>(listeners_.size()) - 1; i >= 0; --i) {
        // Calls may have shortened the list: if index 1 is next but one listener is left, the
        // index becomes 0, and an empty list gives -1 and ends the loop.
        i = std::min(i, static_cast<int>(listeners_.size()) - 1);
        if (i < 0)
            break;
        listeners_[static_cast<size_t>(i)]->searchBarChanged(this);
        // Once the bar is deleted, even reading `listeners_` for the next round would be invalid.
        if (self == nullptr)
            return;
    }
}

void QDSearchBar::resized()
{
    const int w = getWidth();
    // The box ends where the button begins: at a width of 200 it spans 2 to 174, and the button
    // starts at 174.
    textEditor_.setBounds(2, 2, w - 28, 23);
    searchButton_.setBounds(w - 26, 1, kButtonSize, kButtonSize);
}

void QDSearchBar::paint(juce::Graphics& g)
{
    g.fillAll(findColour(QDLookAndFeel::titleBarColorId));
    g.setColour(findColour(QDLookAndFeel::highlightEdgeColorId));
    g.drawRect(0, 0, getWidth(), getHeight(), 1);
}

void QDSearchBar::lookAndFeelChanged()
{
    const juce::Colour button = findColour(QDLookAndFeel::buttonColorId);
    const juce::Colour accent = findColour(QDLookAndFeel::buttonAccentColorId);
    const juce::Colour contrast = button.contrasting(0.8f);
    const juce::Image image = QDInterfaceLibGlobals::getInstance()->getImage(kSearchImageIndex);
    const juce::Image normal = QDLookAndFeel::tintImage(image, contrast, button);
    const juce::Image down = QDLookAndFeel::tintImage(image, contrast, accent);
    const juce::Colour downOverlay(100.0f, 100.0f, 100.0f, 0.3f);
    // The hover state reuses the normal image, and the button shows the down image while toggled
    // on, which marks an active search.
    searchButton_.setImages(false, true, true, normal, 1.0f, {}, normal, 1.0f, {}, down, 1.0f, downOverlay, 0.1f);
    textEditor_.setColour(juce::TextEditor::backgroundColourId,
                          findColour(QDLookAndFeel::patchEditorBackgroundColorId));
    textEditor_.setColour(juce::TextEditor::textColourId, findColour(QDLookAndFeel::patchEditorForegroundColorId));
    // Setting the text colour affects newly typed text only, so text already in the box is
    // recoloured separately.
    textEditor_.applyColourToAllText(findColour(QDLookAndFeel::patchEditorForegroundColorId));
}

void QDSearchBar::buttonClicked(juce::Button* button)
{
    if (button != &searchButton_)
        return;
    // An empty box cannot start a search, but the button can still end an active one.
    if (!searchActive_ && textEditor_.getText().isEmpty())
        return;
    setSearchActive(!searchActive_);
    tellListeners();
}

void QDSearchBar::textEditorTextChanged(juce::TextEditor&)
{
    // Only the first edit after a search is reported; later keystrokes find it inactive and stay
    // silent.
    if (!searchActive_)
        return;
    setSearchActive(false);
    tellListeners();
}

void QDSearchBar::textEditorReturnKeyPressed(juce::TextEditor&)
{
    // Pressing Return again notifies the listeners even if the search is already active, so it can
    // be repeated.
    setSearchActive(true);
    tellListeners();
}

void QDSearchBar::textEditorEscapeKeyPressed(juce::TextEditor&) {}

void QDSearchBar::textEditorFocusLost(juce::TextEditor&) {}

} // namespace quendra
