// The interface test set-up itself: a painted component measured in a snapshot, and a real window on
// the display answering the message loop.
#include "QDInterfaceTest.h"
#include "QDTimer.h"

namespace quendra::test {

namespace {

class TwoColourComponent : public juce::Component {
public:
    void paint(juce::Graphics& g) override
    {
        g.fillAll(juce::Colour(0xff202020));
        g.setColour(juce::Colour(0xffff0000));
        // Filled pixels run from x 10 to 29 and y 5 to 19, so 10,5 and 29,19 are the first and
        // last red ones and 30,20 is background again.
        g.fillRect(10, 5, 20, 15);
    }
};

// The counter arrives as an untyped pointer, so the caller must pass an int that lives as long as
// the timer can tick.
int countTick(void* user)
{
    ++*static_cast<int*>(user);
    return 0;
}

} // namespace

using QDInterfaceScaffoldTest = QDInterfaceTest;

TEST_F(QDInterfaceScaffoldTest, SnapshotHoldsThePaintedPixels)
{
    TwoColourComponent component;
    component.setSize(40, 30);
    const juce::Image image = snapshot(component);
    // A wrong size ends the test here, because the pixel reads below would then sample other
    // places.
    ASSERT_EQ(image.getWidth(), 40);
    EXPECT_EQ(pixel(image, 0, 0), juce::Colour(0xff202020));
    EXPECT_EQ(pixel(image, 10, 5), juce::Colour(0xffff0000));
    EXPECT_EQ(pixel(image, 29, 19), juce::Colour(0xffff0000));
    EXPECT_EQ(pixel(image, 30, 20), juce::Colour(0xff202020));
    EXPECT_TRUE(writeScreenshot(image, "scaffold").existsAsFile());
}

TEST_F(QDInterfaceScaffoldTest, WindowAppearsOnTheDisplayAndTimersTick)
{
    juce::DocumentWindow window("scaffold", juce::Colours::grey, juce::DocumentWindow::allButtons);
    window.setSize(200, 100);
    window.setVisible(true);
    EXPECT_TRUE(window.isOnDesktop());
    EXPECT_TRUE(pumpUntil([&] { return window.getPeer() != nullptr && window.isShowing(); }));

    int ticks = 0;
    // Declared after ticks and so destroyed before it, which keeps the callback's pointer valid
    // for the timer's whole life.
    QDTimer timer;
    timer.setCallback(&countTick, &ticks);
    timer.startTimer(10);
    // Waiting for two ticks shows that the timer repeats.
    EXPECT_TRUE(pumpUntil([&] { return ticks >= 2; }));
    timer.stopTimer();
    EXPECT_TRUE(juce::File::getSpecialLocation(juce::File::userHomeDirectory) == home());
}

} // namespace quendra::test
