// Arranges the program's windows on the desktop: stacked diagonally from the top-left corner, or tiled
// with the main window across the top two thirds of the main display and the others side by side in
// the bottom third. Only visible top-level windows on the desktop take part; each is brought to the
// front as it is placed. Message thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace quendra {

class VelmoraWindowArranger {
public:
    // Offset between two stacked windows, in both directions.
    static constexpr int kStackStep = 20;
    // The main window's share of the display height when tiling, and the others' share.
    static constexpr double kMainShare = 0.666;
    static constexpr double kOthersShare = 0.333;

    // The windows from the last desktop component to the first, moved to (0, 0), (20, 20), (40, 40) ...
    // keeping their sizes, each brought to the front with the focus.
    static void stackAllWindows();
    // One window fills the screen; with more, the resizable window whose content is the main component
    // takes the top two thirds of the main display's user area and the others share the bottom third
    // in equal widths (nothing moves when no window holds the main component).
    static void tileAllWindows(juce::Component& mainComponent);
};

} // namespace quendra
