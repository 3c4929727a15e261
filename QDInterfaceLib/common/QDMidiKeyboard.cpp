/*
 * Resizing drives all of this: the wrapped JUCE keyboard gets its key width, note range and scroll
 * position from the component's size.
 */
#include "QDMidiKeyboard.h"

namespace quendra {

QDMidiKeyboard::QDMidiKeyboard(juce::MidiKeyboardState& state)
    : keyboard_(std::make_unique<juce::MidiKeyboardComponent>(state, juce::MidiKeyboardComponent::horizontalKeyboard))
{
    addAndMakeVisible(*keyboard_);
    keyboard_->setMidiChannel(1);
    keyboard_->setKeyWidth(static_cast<float>(kKeysAcross));
}

QDMidiKeyboard::~QDMidiKeyboard() = default;

void QDMidiKeyboard::paint(juce::Graphics&) {}

void QDMidiKeyboard::resized()
{
    // Integer division drops the rest, so keys are whole pixels: a width of 640 gives 640 / 30 =
    // 21, and 29 gives 0, which hides the keyboard.
    const int keyWidth = getWidth() / keysAcross_;
    if (keyWidth < 1) {
        keyboard_->setVisible(false);
        keyboard_->setBounds(0, 0, 0, 0);
        return;
    }
    keyboard_->setVisible(true);
    keyboard_->setKeyWidth(static_cast<float>(keyWidth));
    keyboard_->setAvailableRange(kLowestNote, kHighestNote);
    // The leftmost key is kept where the user scrolled it, but clamped into the available notes.
    keyboard_->setLowestVisibleKey(juce::jlimit(kLowestNote, kHighestNote, keyboard_->getLowestVisibleKey()));
    keyboard_->setBounds(getLocalBounds());
}

} // namespace quendra
