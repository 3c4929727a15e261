#include "QDCommandIds.h"
#include "QDCommandRecorder.h"
#include "QDDocumentWindow.h"
#include "QDInterfaceTest.h"
#include "QDLookAndFeel.h"

#include <algorithm>

namespace quendra::test {

using QDDocumentWindowTest = QDInterfaceTest;

TEST_F(QDDocumentWindowTest, NewWindowIsGreenWithAllButtonsUntilColoursAreApplied)
{
    QDCommandRecorder content;
    content.setSize(300, 200);
    QDDocumentWindow window("Population 1", &content);
    window.setContentNonOwned(&content, true);
    window.setVisible(true);
    EXPECT_TRUE(window.isOnDesktop());
    EXPECT_EQ(window.getName(), "Population 1");
    EXPECT_EQ(window.getBackgroundColour(), juce::Colour(0xff008000));
    EXPECT_NE(window.getCloseButton(), nullptr);
    EXPECT_NE(window.getMinimiseButton(), nullptr);
    EXPECT_NE(window.getMaximiseButton(), nullptr);
    EXPECT_FALSE(window.isCloseRequested());

    QDLookAndFeel laf;
    laf.setCustomColor(QDLookAndFeel::titleBarColorId, juce::Colour(0x80123456));
    window.setLookAndFeel(&laf);
    EXPECT_EQ(window.getBackgroundColour(), juce::Colour(0xff123456));
    // The content area is painted in it.
    window.setContentNonOwned(nullptr, false);
    window.setSize(300, 200);
    const juce::Image image = snapshot(window);
    EXPECT_EQ(pixel(image, 150, 150), juce::Colour(0xff123456));
    window.setLookAndFeel(nullptr);
}

TEST_F(QDDocumentWindowTest, CloseWithContentStaysOpenAndTellsEveryChild)
{
    QDCommandRecorder content;
    QDCommandRecorder other;
    content.setSize(300, 200);
    auto window = std::make_unique<QDDocumentWindow>("Editor", &content);
    window->setContentNonOwned(&content, true);
    window->juce::Component::addAndMakeVisible(other);
    window->setVisible(true);
    juce::Component::SafePointer<QDDocumentWindow> alive(window.get());
    // Title-bar buttons are enabled only in the active window (which a virtual display may never give
    // it), and they are made again while the window settles on the desktop (a click posted to a button
    // that is gone is dropped): enable the present button and click it until the close arrives.
    window->toFront(true);
    ASSERT_TRUE(pumpUntil([&] { return window->isShowing(); }));
    for (int attempt = 0; attempt < 10 && content.count(QDCommandIds::contentWindowClosing) == 0; ++attempt) {
        window->getCloseButton()->setEnabled(true);
        window->getCloseButton()->triggerClick();
        pumpUntil([&] { return content.count(QDCommandIds::contentWindowClosing) > 0; }, 2000);
    }
    pumpMessages(20);
    ASSERT_NE(alive.getComponent(), nullptr);
    EXPECT_TRUE(window->isCloseRequested());
    // Activation news may come in between; the close messages come once each, in this order.
    const auto withoutActivation = [](std::vector<int> ids) {
        ids.erase(std::remove(ids.begin(), ids.end(), int{QDCommandIds::windowActiveChanged}), ids.end());
        return ids;
    };
    EXPECT_EQ(withoutActivation(content.received),
              (std::vector<int>{QDCommandIds::windowClosing, QDCommandIds::contentWindowClosing}));
    EXPECT_EQ(withoutActivation(other.received), std::vector<int>{QDCommandIds::windowClosing});
    window->juce::Component::removeChildComponent(&other);
}

TEST_F(QDDocumentWindowTest, CloseWithoutContentDeletesTheWindow)
{
    auto* window = new QDDocumentWindow("Empty", nullptr);
    window->setSize(200, 100);
    window->setVisible(true);
    juce::Component::SafePointer<QDDocumentWindow> alive(window);
    window->toFront(true);
    ASSERT_TRUE(pumpUntil([&] { return window->isShowing(); }));
    for (int attempt = 0; attempt < 10 && alive.getComponent() != nullptr; ++attempt) {
        alive->getCloseButton()->setEnabled(true);
        alive->getCloseButton()->triggerClick();
        pumpUntil([&] { return alive.getComponent() == nullptr; }, 2000);
    }
    EXPECT_EQ(alive.getComponent(), nullptr);
}

TEST_F(QDDocumentWindowTest, ActiveStateChangeIsPostedToTheContent)
{
    QDCommandRecorder content;
    content.setSize(100, 100);
    QDDocumentWindow window("Active", &content);
    window.setContentNonOwned(&content, true);
    content.received.clear();
    pumpMessages(10);
    content.received.clear();
    window.activeWindowStatusChanged();
    EXPECT_TRUE(pumpUntil([&] { return !content.received.empty(); }));
    EXPECT_EQ(content.received, std::vector<int>{QDCommandIds::windowActiveChanged});

    QDDocumentWindow bare("Bare", nullptr);
    bare.activeWindowStatusChanged(); // nothing to tell
    pumpMessages(10);
}

// A window with an owner tells the owner, not its content, that it is closing or changed its active
// state, and stays open after the close for the owner to remove.
TEST_F(QDDocumentWindowTest, WithAnOwnerCloseAndActiveStateGoToTheOwner)
{
    QDCommandRecorder content;
    QDCommandRecorder owner;
    content.setSize(100, 100);
    auto window = std::make_unique<QDDocumentWindow>("Owned", &content, &owner);
    window->setContentNonOwned(&content, true);
    EXPECT_EQ(window->getOwner(), &owner);
    pumpMessages(10);
    content.received.clear();
    owner.received.clear();
    window->activeWindowStatusChanged();
    window->closeButtonPressed();
    EXPECT_TRUE(pumpUntil([&] { return owner.received.size() >= 2; }));
    pumpMessages(20);
    EXPECT_EQ(owner.received,
              (std::vector<int>{QDCommandIds::windowActiveChanged, QDCommandIds::contentWindowClosing}));
    // The content, a child of the window, still hears that its window closes.
    EXPECT_EQ(content.received, std::vector<int>{QDCommandIds::windowClosing});
    EXPECT_TRUE(window->isCloseRequested());
    window->clearCloseRequest();
    EXPECT_FALSE(window->isCloseRequested());

    // Owned but empty: the window stays for its owner to delete.
    juce::Component::SafePointer<QDDocumentWindow> alive(new QDDocumentWindow("Owned, empty", nullptr, &owner));
    owner.received.clear();
    alive->closeButtonPressed();
    EXPECT_TRUE(pumpUntil([&] { return owner.count(QDCommandIds::contentWindowClosing) == 1; }));
    ASSERT_NE(alive.getComponent(), nullptr);
    delete alive.getComponent();
}

} // namespace quendra::test
