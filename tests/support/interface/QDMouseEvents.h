// Synthetic mouse events for driving a component's mouse handlers directly: a position in the
// component's own pixels, the modifier keys (buttons included) and the click count.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace quendra::test {

inline juce::MouseEvent mouseAt(juce::Component& component, int x, int y,
                                juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier, int clicks = 1)
{
    const auto now = juce::Time::getCurrentTime();
    const juce::Point<float> position(static_cast<float>(x), static_cast<float>(y));
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), position, mods,
                            juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                            juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                            juce::MouseInputSource::defaultTiltY, &component, &component, now, position, now, clicks,
                            false);
}

// The left button with Ctrl (JUCE's command key on Linux) or Shift held.
inline juce::ModifierKeys leftWith(int keyFlags)
{
    return juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier | keyFlags);
}

} // namespace quendra::test
