// Drives a component on a real desktop window with mouse input that goes through the window's peer,
// as the window system's events do: presses, moves, drags and releases reach whatever
// component lies under the pointer (tables, buttons, drag-and-drop targets). Positions are in the
// given component's own pixels. Each gesture starts a second after the last, so separate clicks never
// read as a double-click unless asked for.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace quendra::test {

class QDMouseDriver {
public:
    // The display's real pointer is parked in the screen's bottom right corner, which the window must
    // not cover: events of the real pointer would otherwise mix with the driven ones.
    explicit QDMouseDriver(juce::Component& window) : window_(window)
    {
        const juce::Rectangle<int> screen = juce::Desktop::getInstance().getDisplays().getTotalBounds(true);
        juce::Desktop::setMousePosition(screen.getBottomRight() - juce::Point<int>(2, 2));
    }

    void moveTo(juce::Component& component, juce::Point<int> position, juce::ModifierKeys mods = {})
    {
        send(component, position, mods.withoutMouseButtons(), 20);
    }
    void press(juce::Component& component, juce::Point<int> position, juce::ModifierKeys keys = {})
    {
        time_ += 1000;
        send(component, position, keys.withoutMouseButtons(), 0);
        send(component, position, keys.withFlags(juce::ModifierKeys::leftButtonModifier), 10);
    }
    void dragTo(juce::Component& component, juce::Point<int> position, juce::ModifierKeys keys = {})
    {
        send(component, position, keys.withFlags(juce::ModifierKeys::leftButtonModifier), 50);
    }
    void release(juce::Component& component, juce::Point<int> position, juce::ModifierKeys keys = {})
    {
        send(component, position, keys.withoutMouseButtons(), 10);
    }
    void click(juce::Component& component, juce::Point<int> position, juce::ModifierKeys keys = {})
    {
        press(component, position, keys);
        release(component, position, keys);
    }
    void doubleClick(juce::Component& component, juce::Point<int> position)
    {
        click(component, position);
        // The second press follows within the double-click time.
        send(component, position, juce::ModifierKeys::leftButtonModifier, 50);
        release(component, position);
    }
    // Presses on from, drags in steps to to and releases there.
    void drag(juce::Component& from, juce::Point<int> start, juce::Component& to, juce::Point<int> end)
    {
        press(from, start);
        const juce::Point<int> startInTo = to.getLocalPoint(&from, start);
        for (int step = 1; step <= 8; ++step)
            dragTo(to, startInTo + (end - startInTo) * step / 8);
        release(to, end);
    }

private:
    void send(juce::Component& component, juce::Point<int> position, juce::ModifierKeys mods, int advanceMs)
    {
        time_ += advanceMs;
        juce::ComponentPeer* peer = window_.getPeer();
        if (peer == nullptr)
            return;
        const juce::Point<float> local = peer->globalToLocal(component.localPointToGlobal(position).toFloat());
        juce::ModifierKeys::currentModifiers = mods;
        peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, local, mods,
                               juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                               time_);
    }

    juce::Component& window_;
    juce::int64 time_ = juce::Time::currentTimeMillis();
};

} // namespace quendra::test
