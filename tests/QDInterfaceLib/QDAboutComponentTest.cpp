/*
 * Checks the about box in three ways: its layout and drawing through snapshot pixels, its credits
 * scrolling through timer callbacks made by hand, and its modal loop through a click and key
 * presses. The drawing checks compare the snapshot with the backdrop image that was handed to the
 * box, so a spot nothing covers must match exactly and a shadowed one must be darker. The modal
 * tests queue their input before calling show(), since show() returns only once the box has been
 * dismissed.
 */
#include "QDAboutComponent.h"
#include "QDInterfaceLibGlobals.h"
#include "QDInterfaceTest.h"

namespace quendra::test {

namespace {

// The line count decides the text height: 40 lines are taller than the 224 pixel viewport and can
// scroll, while 5 do for the tests about closing the box.
juce::String credits(int lines)
{
    juce::String text = "Velmora\n\nSound design and code by the Velmora developers.\n\n";
    for (int i = 1; i <= lines; ++i)
        text << "Contributor " << i << "\n";
    return text;
}

// A circle 100 across and a bar that ends at x = 320, so the whole is 320 x 100. It is filled with
// white, so the yellow found in the snapshot must come from the box and not from the picture.
std::unique_ptr<juce::Drawable> makePicture()
{
    auto path = std::make_unique<juce::DrawablePath>();
    juce::Path p;
    p.addEllipse(0.0f, 0.0f, 100.0f, 100.0f);
    p.addRectangle(120.0f, 30.0f, 200.0f, 40.0f);
    path->setPath(p);
    path->setFill(juce::Colours::white);
    return path;
}

// As large as the box, so snapshot and image share coordinates. The gradient runs from top to
// bottom, which makes the background differ with height.
juce::Image backdrop()
{
    juce::Image image(juce::Image::RGB, 600, 400, true);
    juce::Graphics g(image);
    g.setGradientFill(juce::ColourGradient(juce::Colour(0xff203040), 0, 0, juce::Colour(0xff102010), 0, 400, false));
    g.fillAll();
    return image;
}

// A single left click without a drag: the press and the event have the same position and time.
juce::MouseEvent clickAt(juce::Component& component, juce::Point<float> position)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), position,
                            juce::ModifierKeys::leftButtonModifier, juce::MouseInputSource::defaultPressure,
                            juce::MouseInputSource::defaultOrientation, juce::MouseInputSource::defaultRotation,
                            juce::MouseInputSource::defaultTiltX, juce::MouseInputSource::defaultTiltY, &component,
                            &component, now, position, now, 1, false);
}

} // namespace

using QDAboutComponentTest = QDInterfaceTest;

TEST_F(QDAboutComponentTest, LayoutPlacesLogoCreditsAndPicture)
{
    const juce::Image background = backdrop();
    QDAboutComponent about(background, credits(40), 0.5);
    about.setSize(600, 400);
    EXPECT_EQ(about.getLogoBounds(), juce::Rectangle<int>(295, 0, 300, 120));
    EXPECT_EQ(about.getViewport().getBounds(), juce::Rectangle<int>(30, 160, 570, 224));
    const auto& editor = about.getCreditsEditor();
    EXPECT_EQ(editor.getWidth(), 570);
    // The editor is as tall as its whole text and so has nothing to scroll itself; the viewport
    // around it does the moving.
    EXPECT_EQ(editor.getHeight(), editor.getTextHeight());
    EXPECT_GT(editor.getHeight(), 224);
    EXPECT_TRUE(editor.isReadOnly());
    EXPECT_TRUE(editor.isMultiLine());
    EXPECT_FALSE(editor.isCaretVisible());

    const juce::Image plain = snapshot(about);
    // The background where nothing covers it.
    EXPECT_EQ(pixel(plain, 10, 395), background.getPixelAt(10, 395));
    EXPECT_EQ(pixel(plain, 100, 60), background.getPixelAt(100, 60));
    // The logo's red ring (logo pixels 6 to 10 of row 54), scaled into the logo rectangle.
    bool ringFound = false;
    // One clearly red pixel in columns 300 to 308 is enough, so the soft edges of the scaled ring
    // do not matter.
    for (int x = 295 + 5; x <= 295 + 13; ++x)
        ringFound = ringFound || (pixel(plain, x, 60).getRed() > 200 && pixel(plain, x, 60).getGreen() < 80);
    EXPECT_TRUE(ringFound);
    // Its drop shadow darkens the background just outside the ring.
    EXPECT_LT(pixel(plain, 297, 60).getBrightness(), background.getPixelAt(297, 60).getBrightness());

    const auto picture = makePicture();
    about.setImage(picture.get());
    ASSERT_EQ(about.getPicture().getWidth(), 480);
    ASSERT_EQ(about.getPicture().getHeight(), 132);
    const juce::Image shot = snapshot(about);
    writeScreenshot(shot, "about_box");
    // The picture at (15, 15) in its colour: the circle fitted into 480 x 132 (scale 132/100).
    const float scale = 132.0f / 100.0f;
    // Height limits the scale: 132 / 100 = 1.32 is less than 480 / 320 = 1.5. The picture is then
    // 422.4 wide, which leaves 57.6, half of it on the left; 28.8 is cut to 28, so left is 43. The
    // pixel checked below is the circle's centre, at (109, 81).
    const int left = 15 + static_cast<int>((480 - 320 * scale) / 2);
    EXPECT_EQ(pixel(shot, left + static_cast<int>(50 * scale), 15 + 66), juce::Colour(0xffffd200));
    // The drop shadow darkens the background just outside the picture's circle.
    const juce::Colour shadowed = pixel(shot, left - 4, 15 + 66);
    const juce::Colour unshaded = background.getPixelAt(left - 4, 15 + 66);
    EXPECT_LT(shadowed.getBrightness(), unshaded.getBrightness());
}

TEST_F(QDAboutComponentTest, CreditsWaitSevenSecondsThenScrollOnePixelPerTick)
{
    QDAboutComponent about(backdrop(), credits(40), 0.5);
    about.setSize(600, 400);
    auto& timer = about.getScrollTimer();
    const auto& viewport = about.getViewport();

    // Ticks are driven by hand (a fake clock) without pumping, so the real timer never fires.
    about.startScrollTimer();
    // The timer really runs, but its callbacks need the message loop, which this test never
    // enters.
    EXPECT_TRUE(timer.isTimerRunning());
    EXPECT_EQ(timer.getTimerInterval(), 7000);
    EXPECT_EQ(about.getScrollState(), QDAboutComponent::kScrollWaiting);
    EXPECT_EQ(viewport.getViewPositionY(), 0);

    // The first callback only ends the wait: it changes the state and shortens the interval, and
    // the text does not move yet.
    timer.timerCallback(); // 7 s have passed
    EXPECT_EQ(about.getScrollState(), QDAboutComponent::kScrollScrolling);
    EXPECT_EQ(timer.getTimerInterval(), 50);
    EXPECT_EQ(viewport.getViewPositionY(), 0);

    for (int tick = 1; tick <= 30; ++tick) {
        timer.timerCallback(); // another 50 ms
        // The view is one step behind the offset: after tick 1 it is at 0 with the offset at 1,
        // after tick 30 at 29 with the offset at 30.
        EXPECT_EQ(viewport.getViewPositionY(), tick - 1);
        EXPECT_EQ(about.getScrollOffset(), tick);
    }
    // The viewport goes no further than the end of the text.
    const int end = about.getCreditsEditor().getHeight() - viewport.getViewHeight();
    // The offset is already 30, so end + 50 more ticks run well past the end, and the view has to
    // stay there.
    for (int tick = 0; tick < end + 50; ++tick)
        timer.timerCallback();
    EXPECT_EQ(viewport.getViewPositionY(), end);
    timer.stopTimer();
}

TEST_F(QDAboutComponentTest, ClickAnywhereEndsTheModalLoop)
{
    juce::DocumentWindow window("About", juce::Colours::black, 0);
    QDAboutComponent about(backdrop(), credits(5), 0.4);
    about.setSize(600, 400);
    window.setContentNonOwned(&about, true);
    window.setVisible(true);
    // Queued before show(), so it runs inside the modal loop that show() starts. Calling it
    // directly would find the box not yet modal.
    juce::MessageManager::callAsync([&] {
        EXPECT_TRUE(about.isCurrentlyModal());
        EXPECT_EQ(about.getScrollTimer().getTimerInterval(), 7000);
        // On the credits text: the click still reaches the box.
        auto* target = about.getComponentAt(60, 300);
        // The point lies inside the viewport's bounds (30, 160, 570, 224), yet the hit is the box
        // itself: its children let the mouse through.
        EXPECT_EQ(target, &about);
        about.mouseDown(clickAt(about, {60.0f, 300.0f}));
    });
    EXPECT_EQ(about.show(), 1);
    EXPECT_FALSE(about.isCurrentlyModal());
    about.getScrollTimer().stopTimer();
}

// Both keys go in during the same callback. The box must still be modal after the letter, and only
// Escape lets show() return.
TEST_F(QDAboutComponentTest, EscapeEndsTheModalLoopOtherKeysDoNot)
{
    juce::DocumentWindow window("About", juce::Colours::black, 0);
    QDAboutComponent about(backdrop(), credits(5), 0.4);
    about.setSize(600, 400);
    window.setContentNonOwned(&about, true);
    window.setVisible(true);
    juce::MessageManager::callAsync([&] {
        // Keys arrive through the window as the window system delivers them.
        window.getPeer()->handleKeyPress(juce::KeyPress('a', {}, 'a'));
        EXPECT_TRUE(about.isCurrentlyModal());
        window.getPeer()->handleKeyPress(juce::KeyPress(juce::KeyPress::escapeKey));
    });
    EXPECT_EQ(about.show(), 1);
    EXPECT_FALSE(about.isCurrentlyModal());
    about.getScrollTimer().stopTimer();
}

} // namespace quendra::test
