// Where a desktop window is now, as the window system has it. The framework's own figure for a window
// is the one it read at the last configure event it handled; a program that has not read its event
// queue yet (busy, starved by other work, or asked to quit before it got there) holds a stale one.
// What is stored for the next start is taken from here. Message thread only.
#pragma once

#include <juce_graphics/juce_graphics.h>

namespace juce {
class ComponentPeer;
} // namespace juce

namespace quendra {

class QDWindowGeometry {
public:
    // A top-level peer's window rectangle on the screen, in the framework's logical pixels, as the window
    // system answers now; the peer's own bounds when the window system cannot answer.
    static juce::Rectangle<int> currentBounds(juce::ComponentPeer& peer);
};

} // namespace quendra
