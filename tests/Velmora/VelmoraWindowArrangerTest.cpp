#include "VelmoraWindowArranger.h"

#include "QDDocumentWindow.h"
#include "QDInterfaceTest.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace quendra::test {

// Windows on the display's desktop, under its window manager: positions are read back from the native
// windows once the window system has placed them.
class VelmoraWindowArrangerTest : public QDInterfaceTest {
protected:
    void TearDown() override
    {
        windows.clear();
        if (mainWindow != nullptr)
            mainWindow->clearContentComponent();
        mainWindow.reset();
        QDInterfaceTest::TearDown();
    }

    // A population-style window with content of its own, shown at the bounds.
    QDDocumentWindow& addWindow(const juce::String& title, juce::Rectangle<int> bounds)
    {
        auto content = std::make_unique<juce::Component>();
        content->setSize(bounds.getWidth(), bounds.getHeight());
        auto window = std::make_unique<QDDocumentWindow>(title, content.get());
        window->setContentNonOwned(content.get(), false);
        window->setBounds(bounds);
        window->setVisible(true);
        contents.push_back(std::move(content));
        windows.push_back(std::move(window));
        return *windows.back();
    }
    // The resizable window that holds the main component.
    juce::DocumentWindow& addMainWindow(juce::Rectangle<int> bounds)
    {
        mainWindow = std::make_unique<juce::DocumentWindow>("Velmora", juce::Colours::darkgrey,
                                                            juce::DocumentWindow::allButtons, true);
        mainWindow->setResizable(true, false);
        mainComponent.setSize(bounds.getWidth(), bounds.getHeight());
        mainWindow->setContentNonOwned(&mainComponent, false);
        mainWindow->setBounds(bounds);
        mainWindow->setVisible(true);
        return *mainWindow;
    }
    static juce::Rectangle<int> nativeBounds(juce::Component& window)
    {
        return window.getPeer() != nullptr ? window.getPeer()->getBounds() : juce::Rectangle<int>();
    }
    // Whether every window reaches its bounds on the display and holds them while the window manager's
    // answers arrive (a busy manager may answer an earlier request late).
    bool settle(const std::vector<std::pair<juce::Component*, juce::Rectangle<int>>>& wanted,
                int maxMilliseconds = 30000)
    {
        const auto there = [&] {
            return std::all_of(wanted.begin(), wanted.end(), [](const auto& w) {
                return w.first->isShowing() && nativeBounds(*w.first) == w.second;
            });
        };
        return pumpUntilSteady(there, 300, maxMilliseconds);
    }
    // Puts the windows where a test starts from: a window manager may place a newly mapped window by its
    // own policy, so each one away from its bounds is asked again until all of them hold.
    bool place(const std::vector<std::pair<juce::Component*, juce::Rectangle<int>>>& wanted)
    {
        for (int attempt = 0; attempt < 8; ++attempt) {
            if (settle(wanted, 5000))
                return true;
            for (const auto& [window, bounds] : wanted)
                if (window->getPeer() != nullptr && window->getPeer()->getBounds() != bounds)
                    window->getPeer()->setBounds(bounds, false);
        }
        return false;
    }

    juce::Component mainComponent;
    std::unique_ptr<juce::DocumentWindow> mainWindow;
    std::vector<std::unique_ptr<juce::Component>> contents;
    std::vector<std::unique_ptr<QDDocumentWindow>> windows;
};

TEST_F(VelmoraWindowArrangerTest, StackingPlacesWindowsTwentyPixelsApartKeepingTheirSizes)
{
    auto& first = addWindow("Population 1", {500, 300, 400, 250});
    auto& second = addWindow("Population 2", {700, 100, 300, 200});
    auto& third = addWindow("Population 3", {100, 600, 350, 220});
    ASSERT_TRUE(
        place({{&first, {500, 300, 400, 250}}, {&second, {700, 100, 300, 200}}, {&third, {100, 600, 350, 220}}}));
    // A hidden window stays where it is.
    // Placed and settled while shown, then hidden: the window manager's own news about it has arrived
    // before the stacking, so only the stacking could move it.
    auto& hidden = addWindow("Hidden", {900, 700, 200, 100});
    ASSERT_TRUE(place({{&hidden, {900, 700, 200, 100}}}));
    hidden.setVisible(false);
    pumpMessages(150);
    const juce::Rectangle<int> hiddenBounds = hidden.getBounds();

    // The desktop's order from its last component to its first, as the window manager left it.
    const auto& desktop = juce::Desktop::getInstance();
    std::vector<juce::Component*> order;
    for (int index = desktop.getNumComponents() - 1; index >= 0; --index)
        if (auto* c = desktop.getComponent(index); c == &first || c == &second || c == &third)
            order.push_back(c);
    ASSERT_EQ(order.size(), 3u);

    VelmoraWindowArranger::stackAllWindows();
    // Each window is brought to the front as it is placed, so the last placed is in front of the others
    // (the desktop's last component; focus news from the window manager may reorder them later).
    EXPECT_EQ(desktop.getComponent(desktop.getNumComponents() - 1), order[2]);
    const auto sized = [](juce::Component* c, int at) {
        return juce::Rectangle<int>(at, at, c->getWidth(), c->getHeight());
    };
    const bool placed =
        settle({{order[0], sized(order[0], 0)}, {order[1], sized(order[1], 20)}, {order[2], sized(order[2], 40)}});
    EXPECT_TRUE(placed) << nativeBounds(*order[0]).toString() << " / " << nativeBounds(*order[1]).toString() << " / "
                        << nativeBounds(*order[2]).toString();
    // Sizes are kept.
    EXPECT_EQ(first.getBounds().getWidth(), 400);
    EXPECT_EQ(second.getBounds().getHeight(), 200);
    EXPECT_EQ(third.getBounds().getWidth(), 350);
    EXPECT_EQ(hidden.getBounds(), hiddenBounds);
}

TEST_F(VelmoraWindowArrangerTest, TilingGivesTheMainWindowTheTopTwoThirds)
{
    const juce::Rectangle<int> area = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
    ASSERT_EQ(area, juce::Rectangle<int>(0, 0, 1600, 1000)) << "the tests' display is 1600 x 1000";
    auto& main = addMainWindow({200, 200, 900, 500});
    auto& a = addWindow("Population 1", {50, 50, 300, 200});
    auto& b = addWindow("Population 2", {400, 50, 300, 200});
    auto& c = addWindow("Population 3", {750, 50, 300, 200});
    ASSERT_TRUE(place({{&main, {200, 200, 900, 500}},
                       {&a, {50, 50, 300, 200}},
                       {&b, {400, 50, 300, 200}},
                       {&c, {750, 50, 300, 200}}}));

    // The other windows in the desktop's order from its first component to its last.
    const auto& desktop = juce::Desktop::getInstance();
    std::vector<juce::Component*> order;
    for (int index = 0; index < desktop.getNumComponents(); ++index)
        if (auto* w = desktop.getComponent(index); w == &a || w == &b || w == &c)
            order.push_back(w);
    ASSERT_EQ(order.size(), 3u);

    VelmoraWindowArranger::tileAllWindows(mainComponent);
    // 1000 x 0.666 = 666 for the main window; 1000 x 0.333 = 333 high and 1600 / 3 = 533 wide for the others,
    // from the left in the desktop's order. What the arranger asked for, then where the windows settle.
    const std::vector<std::pair<juce::Component*, juce::Rectangle<int>>> wanted{{&main, {0, 0, 1600, 666}},
                                                                                {order[0], {0, 666, 533, 333}},
                                                                                {order[1], {533, 666, 533, 333}},
                                                                                {order[2], {1066, 666, 533, 333}}};
    for (const auto& [w, bounds] : wanted)
        EXPECT_EQ(nativeBounds(*w), bounds) << "asked for " << w->getName();
    const bool tiled = settle(wanted);
    EXPECT_TRUE(tiled) << nativeBounds(main).toString() << " / " << nativeBounds(*order[0]).toString() << " / "
                       << nativeBounds(*order[1]).toString() << " / " << nativeBounds(*order[2]).toString();
    auto shot = juce::Image(juce::Image::RGB, 1600, 1000, true);
    {
        juce::Graphics g(shot);
        for (auto* w : std::vector<juce::Component*>{&main, &a, &b, &c}) {
            g.setColour(juce::Colours::white);
            g.drawRect(nativeBounds(*w), 3);
            g.drawText(w->getName(), nativeBounds(*w), juce::Justification::centred);
        }
    }
    writeScreenshot(shot, "tiled_windows");
}

TEST_F(VelmoraWindowArrangerTest, TilingWithoutTheMainWindowMovesNothingAndOneWindowFillsTheScreen)
{
    auto& a = addWindow("Population 1", {50, 50, 300, 200});
    auto& b = addWindow("Population 2", {400, 50, 300, 200});
    ASSERT_TRUE(place({{&a, {50, 50, 300, 200}}, {&b, {400, 50, 300, 200}}}));
    VelmoraWindowArranger::tileAllWindows(mainComponent);
    pumpMessages(100);
    EXPECT_EQ(nativeBounds(a), juce::Rectangle<int>(50, 50, 300, 200));
    EXPECT_EQ(nativeBounds(b), juce::Rectangle<int>(400, 50, 300, 200));

    b.setVisible(false);
    VelmoraWindowArranger::tileAllWindows(mainComponent);
    const juce::Rectangle<int> area = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
    EXPECT_TRUE(pumpUntil([&] { return nativeBounds(a) == area; })) << nativeBounds(a).toString();
    EXPECT_TRUE(a.getPeer()->isFullScreen());
}

} // namespace quendra::test
