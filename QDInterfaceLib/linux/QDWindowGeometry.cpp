// The window system's own declarations are needed here alone.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "QDWindowGeometry.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace quendra {

juce::Rectangle<int> QDWindowGeometry::currentBounds(juce::ComponentPeer& peer)
{
    // Asks only for a connection that exists already; none is opened just to read a position.
    juce::XWindowSystem* system = juce::XWindowSystem::getInstanceWithoutCreating();
    const auto window = reinterpret_cast<::Window>(peer.getNativeHandle());
    if (system == nullptr || system->getDisplay() == nullptr || window == 0)
        return peer.getBounds();
    const juce::Rectangle<int> physical = system->getWindowBounds(window, 0);
    if (physical.isEmpty())
        return peer.getBounds();
    // The window system answers in physical pixels: at a scale of 2 a width of 1600 becomes 800
    // logical pixels.
    return juce::Desktop::getInstance().getDisplays().physicalToLogical(physical);
}

} // namespace quendra
