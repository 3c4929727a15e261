/*
 * Checks what QDLookAndFeel paints and lays out by comparing single pixels, colours and bounds
 * with values worked out in the tests. Some tests call a drawing method directly on a blank
 * in-memory image; others build a real component and take a snapshot, which reaches the same
 * object because the fixture installs it as the default look and feel. Exact comparison is used
 * where the colour is certain, and a small tolerance where blending or shading may round
 * differently.
 */
#include "QDInterfaceTest.h"
#include "QDLookAndFeel.h"

#include <memory>

namespace quendra::test {

namespace {

// The image starts cleared to transparent, so a pixel with alpha 0 proves that nothing was painted
// there. The software image type keeps the pixels in ordinary memory.
juce::Image canvas(int w, int h) { return juce::Image(juce::Image::ARGB, w, h, true, juce::SoftwareImageType()); }

} // namespace

class QDControlDrawingTest : public QDInterfaceTest {
protected:
    void SetUp() override
    {
        QDInterfaceTest::SetUp();
        // Opaque colours, so painted pixels can be compared exactly.
        laf.setCustomColor(QDLookAndFeel::menuColorId, juce::Colour(0xff204060));
        laf.setCustomColor(QDLookAndFeel::sliderTrackColorId, juce::Colour(0xff303030));
        laf.setCustomColor(QDLookAndFeel::sliderForegroundColorId, juce::Colour(0xff00ff00));
        // JUCE keeps only the pointer. Components without a look and feel of their own, such as
        // the buttons and the combo box below, are painted through laf from here on.
        juce::LookAndFeel::setDefaultLookAndFeel(&laf);
    }
    void TearDown() override
    {
        // Has to happen before laf is destroyed with the fixture, or JUCE would be left with a
        // dangling default. Passing nullptr brings back its built-in one.
        juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
        QDInterfaceTest::TearDown();
    }
    QDLookAndFeel laf;
};

TEST_F(QDControlDrawingTest, SliderThumbRadiusAndTextBox)
{
    juce::Slider slider;
    // The radii fit half the shorter side, rounded down and capped at 7: 10 x 100 gives 5, 100 x
    // 100 would give 50 and is cut to 7, 100 x 6 gives 3, and 1 x 1 gives 0.
    const std::tuple<int, int, int> sizes[] = {{10, 100, 5}, {100, 100, 7}, {100, 6, 3}, {1, 1, 0}};
    for (auto [w, h, radius] : sizes) {
        slider.setSize(w, h);
        EXPECT_EQ(laf.getSliderThumbRadius(slider), radius) << w << "x" << h;
    }
    // The caller owns the returned label, hence the unique_ptr.
    std::unique_ptr<juce::Label> box(laf.createSliderTextBox(slider));
    EXPECT_EQ(box->findColour(juce::Label::textColourId), juce::Colours::black);
    EXPECT_EQ(box->findColour(juce::Label::backgroundColourId), juce::Colours::white);
    EXPECT_EQ(box->findColour(juce::Label::outlineColourId), juce::Colour(0xff043c04));
    // The TextEditor ids are set on the label itself because JUCE hands a label's explicit colours
    // on to the editor it opens while the text is being edited.
    EXPECT_EQ(box->findColour(juce::TextEditor::backgroundColourId), juce::Colours::white);
    EXPECT_EQ(box->findColour(juce::TextEditor::outlineColourId), juce::Colour(0xff043c04));
    EXPECT_EQ(box->getJustificationType(), juce::Justification::centred);
}

TEST_F(QDControlDrawingTest, PopupMenuLinesEveryThirdRowAndFrame)
{
    // The two heights cover both kinds of bottom row: 19 % 3 is 1, a plain row, while 30 % 3 is 0,
    // a line row.
    for (int height : {20, 31}) {
        juce::Image image = canvas(60, height);
        {
            juce::Graphics g(image);
            laf.drawPopupMenuBackground(g, 60, height);
        }
        const juce::Colour menu(0xff204060);
        const juce::Colour line = menu.overlaidWith(juce::Colour(0xffadd8e6).withAlpha(0.17f));
        // The first and last rows are left out because the frame darkens them, and column 30 stays
        // clear of its sides.
        for (int y = 1; y < height - 1; ++y)
            EXPECT_EQ(pixel(image, 30, y), y % 3 == 0 ? line : menu) << "row " << y << " of " << height;
        const auto framed = [](juce::Colour under) { return under.overlaidWith(juce::Colours::black.withAlpha(0.6f)); };
        EXPECT_TRUE(near(pixel(image, 0, 10), framed(menu), 2)) << pixel(image, 0, 10).toDisplayString(true);
        EXPECT_TRUE(near(pixel(image, 30, height - 1), framed((height - 1) % 3 == 0 ? line : menu), 2));
    }
}

TEST_F(QDControlDrawingTest, TextButtonColourReplacedOnlyWhenLeftAtTheDefault)
{
    const juce::Colour own(0xff3060a0);
    const std::pair<bool, juce::Colour> cases[] = {{false, juce::Colour(0xffffca27)}, {true, own}};
    for (auto [setOwn, base] : cases) {
        juce::TextButton button("b");
        button.setSize(80, 30);
        // Without this call the button has no colour of its own, and the look and feel is expected
        // to start from 0xffffca27 instead.
        if (setOwn)
            button.setColour(juce::TextButton::buttonColourId, own);
        const juce::Image image = snapshot(button);
        const juce::Colour expected = QDLookAndFeel::createBaseColor(base, false, false, false);
        EXPECT_TRUE(near(pixel(image, 40, 8), expected, 2)) << pixel(image, 40, 8).toDisplayString(true);
    }
}

TEST_F(QDControlDrawingTest, ComboBoxOutlineShowsKeyboardFocus)
{
    // Declared before the window: the window's holder goes first and the box after it.
    auto ownedBox = std::make_unique<juce::ComboBox>("c");
    juce::ComboBox* box = ownedBox.get();
    box->addItem("one", 1);
    box->setWantsKeyboardFocus(true);
    juce::DocumentWindow window("w", juce::Colours::grey, 0);
    window.setUsingNativeTitleBar(true);
    // The box sits in a holder of its own, so that its size stays whatever size the window manager
    // gives the window.
    auto* holder = new juce::Component();
    holder->setSize(200, 60);
    holder->addAndMakeVisible(box);
    box->setBounds(10, 10, 160, 24);
    // The window takes ownership of the holder, which is why it is created with a plain new, and
    // resizes itself to fit it. The holder does not own the box.
    window.setContentOwned(holder, true);
    // Taken while the window is still hidden, so the box cannot have the focus yet. The grey at
    // alpha 0xb2 over white comes to about 166 in each channel.
    const juce::Image unfocused = snapshot(*box);
    EXPECT_TRUE(near(pixel(unfocused, 40, 0), juce::Colour(0xffffffff).overlaidWith(juce::Colour(0xb2808080)), 3))
        << pixel(unfocused, 40, 0).toDisplayString(true);
    window.setVisible(true);
    window.toFront(true);
    // The result is ignored on purpose: what decides between going on and skipping is whether the
    // box itself gets the focus.
    pumpUntil([&window] { return window.isActiveWindow(); });
    box->grabKeyboardFocus();
    if (!pumpUntil([box] { return box->hasKeyboardFocus(true); }))
        GTEST_SKIP() << "no keyboard focus on this display";
    // Other tests' windows share the display and can take the focus back: the picture counts only when
    // the box held the focus before and after it was painted, and is taken again (for up to 10 s) until
    // it shows the focus outline.
    juce::Image focused;
    // Counts pictures with the focus held at both ends. Zero means the display never allowed a
    // fair check, so the test skips; otherwise a wrong outline is a real failure.
    int focusedPictures = 0;
    pumpUntil([&] {
        if (!box->hasKeyboardFocus(true)) {
            window.toFront(true);
            box->grabKeyboardFocus();
            return false;
        }
        juce::Image picture = snapshot(*box);
        if (!box->hasKeyboardFocus(true))
            return false;
        // Stored before the colour is judged, so that after a timeout the last valid picture is
        // still there for the final check and its message.
        focused = picture;
        ++focusedPictures;
        return near(pixel(focused, 40, 0), juce::Colour(0xffffa800), 3);
    });
    if (focusedPictures == 0)
        GTEST_SKIP() << "the keyboard focus did not stay on this display";
    EXPECT_TRUE(near(pixel(focused, 40, 0), juce::Colour(0xffffa800), 3))
        << pixel(focused, 40, 0).toDisplayString(true) << " in " << focusedPictures << " pictures";
}

TEST_F(QDControlDrawingTest, RotarySliderDrawsTheValueDiscOnlyAboveRadiusTwelve)
{
    juce::Slider slider;
    slider.setSliderStyle(juce::Slider::Rotary);
    // JUCE measures these angles clockwise from twelve o'clock, so the sweep is 1.6 pi and the
    // position 0.5 used below lands at 2.0 pi, straight up.
    const float start = juce::MathConstants<float>::pi * 1.2f;
    const float end = juce::MathConstants<float>::pi * 2.8f;
    // 28 x 28: radius 12, only the track disc; 60 x 60: radius 28, the value disc in the middle.
    const std::pair<int, juce::Colour> cases[] = {{28, juce::Colour(0xff303030)},
                                                  {60, juce::Colour(0xff00ff00).withBrightness(0.5f)}};
    for (auto [size, centre] : cases) {
        slider.setSize(size, size);
        juce::Image image = canvas(size, size);
        {
            juce::Graphics g(image);
            laf.drawRotarySlider(g, 0, 0, size, size, 0.5f, start, end, slider);
        }
        EXPECT_TRUE(near(pixel(image, size / 2, size / 2), centre, 2)) << size;
        // The disc stays inside the square, so the corner keeps the canvas's transparency.
        EXPECT_EQ(pixel(image, 0, 0).getAlpha(), 0);
    }
}

TEST_F(QDControlDrawingTest, LinearSliderTrackSplitsAtTheValueAndTheThumbSitsOnIt)
{
    juce::Slider slider;
    slider.setSize(200, 20);
    juce::Image image = canvas(200, 20);
    {
        juce::Graphics g(image);
        // The three floats are pixel positions, not slider values: the thumb at x = 100 on a track
        // from 0 to 200. Columns 5 and 180 are then sampled well away from it, one on each side.
        laf.drawLinearSlider(g, 0, 0, 200, 20, 100.0f, 0.0f, 200.0f, juce::Slider::LinearHorizontal, slider);
    }
    const juce::Colour thumb = QDLookAndFeel::createBaseColor(juce::Colour(0xffe49b0f), false, false, false);
    EXPECT_TRUE(near(pixel(image, 100, 10), thumb, 2)) << pixel(image, 100, 10).toDisplayString(true);
    // A lower bound is enough to tell the two sides apart: the foreground's green is 255, the
    // track's only 48.
    EXPECT_GT(pixel(image, 5, 10).getGreen(), 200); // the value side starts in the foreground colour
    EXPECT_TRUE(near(pixel(image, 180, 10), juce::Colour(0xff303030), 2))
        << pixel(image, 180, 10).toDisplayString(true);
}

TEST_F(QDControlDrawingTest, DocumentWindowButtonsAndTableHeaderColumns)
{
    juce::DocumentWindow window("w", juce::Colours::grey, 0);
    juce::TextButton minimise;
    juce::TextButton maximise;
    juce::TextButton close;
    // Title bar 400 x 24: buttons 21 wide, the close button first, then leftwards (or rightwards,
    // maximise before minimise swapped, when on the left).
    laf.positionDocumentWindowButtons(window, 0, 0, 400, 24, &minimise, &maximise, &close, false);
    // The numbers fit a width of 24 - 24/8 = 21 and a gap of 21/4 = 5: 400 - 21 - 5 = 374, then
    // 374 - 26 = 348, and 348 - 21 = 327 with no gap between maximise and minimise.
    EXPECT_EQ(close.getBounds(), juce::Rectangle<int>(374, 0, 21, 24));
    EXPECT_EQ(maximise.getBounds(), juce::Rectangle<int>(348, 0, 21, 24));
    EXPECT_EQ(minimise.getBounds(), juce::Rectangle<int>(327, 0, 21, 24));
    laf.positionDocumentWindowButtons(window, 10, 2, 400, 24, &minimise, &maximise, &close, true);
    // From the left the row starts 4 pixels in, 10 + 4 = 14, and continues in steps of 21 without
    // gaps; the bar's y of 2 carries over.
    EXPECT_EQ(close.getBounds(), juce::Rectangle<int>(14, 2, 21, 24));
    EXPECT_EQ(minimise.getBounds(), juce::Rectangle<int>(35, 2, 21, 24));
    EXPECT_EQ(maximise.getBounds(), juce::Rectangle<int>(56, 2, 21, 24));

    juce::TableHeaderComponent header;
    for (auto [over, colour] :
         {std::pair{false, juce::Colour(0xff009000)}, std::pair{true, juce::Colour(0xffff8c00)}}) {
        juce::Image image = canvas(100, 20);
        {
            juce::Graphics g(image);
            laf.drawTableHeaderColumn(g, header, "Name", 1, 100, 20, over, false,
                                      juce::TableHeaderComponent::sortedForwards);
        }
        EXPECT_EQ(pixel(image, 60, 1), colour);
        // The sort arrow: its triangle's left end at (100 - 4) - 0.625 x 20 = 83.5, pointing up.
        EXPECT_EQ(pixel(image, 88, 12), colour.contrasting(1.0f));
        // Same column as the arrow check but above the triangle, so the plain header colour must
        // show. The arrow ends at 96, which puts its tip near x = 89.75.
        EXPECT_EQ(pixel(image, 88, 4), colour);
    }
}

} // namespace quendra::test
