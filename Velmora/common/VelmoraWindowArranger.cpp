/*
 * Moves the program's visible top-level windows into a stack or a tiling. Both layouts walk the
 * desktop through one helper, which hands over each window once although raising windows reorders
 * the list during the walk. Stacking places windows as they are visited; tiling first collects
 * them, because their number decides the widths.
 */
#include "VelmoraWindowArranger.h"

namespace quendra {

namespace {

// Bringing a window to the front moves it to the end of the desktop's list, behind the part of the list
// still to be walked, so walking from the end visits every window once.
template <typename Visit>
void forEachWindowFromLast(Visit visit)
{
    juce::Desktop& desktop = juce::Desktop::getInstance();
    juce::Array<juce::TopLevelWindow*> handled;
    for (int i = desktop.getNumComponents() - 1; i >= 0; --i) {
        // The list can become shorter during a visit, so the index is tested again before it is
        // used.
        if (i >= desktop.getNumComponents())
            continue;
        auto* window = dynamic_cast<juce::TopLevelWindow*>(desktop.getComponent(i));
        if (window == nullptr || !window->isVisible() || !window->isOnDesktop() || handled.contains(window))
            continue;
        handled.add(window);
        visit(*window);
    }
}

} // namespace

void VelmoraWindowArranger::stackAllWindows()
{
    int a = 0;
    forEachWindowFromLast([&a](juce::TopLevelWindow& window) {
        window.setTopLeftPosition(a, a);
        window.toFront(true);
        a += kStackStep;
    });
}

void VelmoraWindowArranger::tileAllWindows(juce::Component& mainComponent)
{
    juce::Array<juce::TopLevelWindow*> windows;
    int mainIndex = -1;
    forEachWindowFromLast([&](juce::TopLevelWindow& window) {
        auto* resizable = dynamic_cast<juce::ResizableWindow*>(&window);
        if (mainIndex < 0 && resizable != nullptr && resizable->getContentComponent() == &mainComponent)
            mainIndex = windows.size();
        windows.add(&window);
        window.toFront(false);
    });
    // Tested before the search result for the main component, so a lone window fills the screen
    // whatever it contains.
    if (windows.size() == 1) {
        if (juce::ComponentPeer* peer = windows.getFirst()->getPeer(); peer != nullptr)
            peer->setFullScreen(true);
        return;
    }
    if (mainIndex < 0)
        return;
    const juce::Displays::Display* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    if (display == nullptr)
        return;
    const int a = display->userArea.getWidth();
    const int b = display->userArea.getHeight();
    const int mainHeight = static_cast<int>(b * kMainShare);
    windows[mainIndex]->setBounds(0, 0, a, mainHeight);
    windows.remove(mainIndex);
    const int n = windows.size();
    if (n == 0)
        return;
    // Three other windows on a 1920 by 1080 area get 640 by 359 each at y 719; the fractions cut
    // off by the integer casts stay free at the edges.
    const int width = a / n;
    const int height = static_cast<int>(b * kOthersShare);
    int x = 0;
    // The walk collected the windows from last to first, so counting down puts the earliest one at
    // the left.
    for (int i = n - 1; i >= 0; --i) {
        windows[i]->setBounds(x, mainHeight, width, height);
        x += width;
    }
}

} // namespace quendra
