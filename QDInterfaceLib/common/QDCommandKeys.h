// Keys that belong to the command manager: a panel that reads plain keys for itself (a typed word, notes
// from the computer keyboard) lets every key with Ctrl or Alt pass untouched, so that the menu shortcuts
// work wherever the keyboard focus is.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace quendra {

inline bool isCommandKey(const juce::KeyPress& key)
{
    const juce::ModifierKeys mods = key.getModifiers();
    return mods.isCtrlDown() || mods.isAltDown() || mods.isCommandDown();
}

} // namespace quendra
