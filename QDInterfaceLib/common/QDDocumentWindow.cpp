/*
 * Relays a floating window's activation and close events as posted messages, which are handled
 * after the window's own callback has returned. A close press is told to the child components
 * first, then to the owner or content; only a window with neither deletes itself.
 */
#include "QDDocumentWindow.h"

#include "QDCommandIds.h"
#include "QDInterfaceArtwork.h"
#include "QDLookAndFeel.h"

namespace quendra {

QDDocumentWindow::QDDocumentWindow(const juce::String& title, juce::Component* content, juce::Component* owner)
    : juce::DocumentWindow(title, juce::Colour(0xff008000), juce::DocumentWindow::allButtons, true),
      content_(content),
      owner_(owner)
{
    setTitleBarTextCentred(false);
    setIcon(QDInterfaceArtwork::createWindowIcon());
}

QDDocumentWindow::~QDDocumentWindow() = default;

void QDDocumentWindow::lookAndFeelChanged()
{
    juce::DocumentWindow::lookAndFeelChanged();
    // The look and feel of another kind has no title-bar colour; the window keeps its background then.
    if (isColourSpecified(QDLookAndFeel::titleBarColorId)
        || getLookAndFeel().isColourSpecified(QDLookAndFeel::titleBarColorId))
        setBackgroundColour(findColour(QDLookAndFeel::titleBarColorId, true).withAlpha(1.0f));
}

void QDDocumentWindow::resized() { juce::DocumentWindow::resized(); }

void QDDocumentWindow::activeWindowStatusChanged()
{
    if (juce::Component* target = listener())
        target->postCommandMessage(QDCommandIds::windowActiveChanged);
    juce::DocumentWindow::activeWindowStatusChanged();
}

void QDDocumentWindow::closeButtonPressed()
{
    // Set before posting, so that a handler of the messages finds `isCloseRequested` true.
    closeRequested_ = true;
    // Content placed directly in an ownerless window is told twice: windowClosing here,
    // contentWindowClosing below.
    for (auto* child : getChildren())
        child->postCommandMessage(QDCommandIds::windowClosing);
    if (juce::Component* target = listener()) {
        target->postCommandMessage(QDCommandIds::contentWindowClosing);
        return;
    }
    // Needs a window created with new; no member may be touched afterwards.
    delete this;
}

} // namespace quendra
