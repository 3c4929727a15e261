/*
 * Checks an 800 x 117 title strip through component bounds and single pixels of a snapshot. A
 * small vector logo built here is handed to the strip, which renders it into an image of one
 * contrasting colour, and that image is checked again after a colour change and after the logo is
 * taken away. The rendering function is also called directly with sizes that make the fit easy to
 * compute. The fixture installs its own look-and-feel as the default before a strip is built, so
 * the tests can change colours through it.
 */
#include "QDDrawableRendering.h"
#include "QDInterfaceLibGlobals.h"
#include "QDInterfaceTest.h"
#include "QDLookAndFeel.h"
#include "QDTitleStripComponent.h"

namespace quendra::test {

namespace {

// A logo drawable: a filled square and a bar, in any colour (the strip renders it in one colour).
std::unique_ptr<juce::Drawable> makeLogo()
{
    auto composite = std::make_unique<juce::DrawableComposite>();
    auto square = std::make_unique<juce::DrawablePath>();
    juce::Path p;
    p.addRectangle(0.0f, 0.0f, 100.0f, 100.0f);
    p.addRectangle(120.0f, 40.0f, 280.0f, 20.0f);
    square->setPath(p);
    square->setFill(juce::Colours::blue);
    // The composite takes over the released path and deletes it with its other children.
    composite->addAndMakeVisible(square.release());
    // Sets the bounding box to the 400 x 100 content, which gives the 4:1 proportions the tests
    // calculate with.
    composite->resetBoundingBoxToContentArea();
    return composite;
}

} // namespace

class QDTitleStripComponentTest : public QDInterfaceTest {
protected:
    void SetUp() override
    {
        QDInterfaceTest::SetUp();
        juce::LookAndFeel::setDefaultLookAndFeel(&laf);
    }
    void TearDown() override
    {
        // Must come before the member laf is destroyed, or the default would point to a dead
        // object.
        juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
        QDInterfaceTest::TearDown();
    }
    QDLookAndFeel laf;
};

TEST_F(QDTitleStripComponentTest, FrameAndLogoImageSitWhereTheLayoutPutsThem)
{
    QDTitleStripComponent strip;
    strip.setSize(800, 117);
    const auto& image = strip.getLogoImageComponent();
    // The image keeps 4 pixels from the right, top and bottom edges: x = 800 - 270 - 4 = 526 and
    // height = 117 - 8 = 109.
    EXPECT_EQ(image.getBounds(), juce::Rectangle<int>(800 - 270 - 4, 4, 270, 109));
    // Comparing juce images compares their shared pixel data, so this demands the very same image,
    // not an equal copy.
    EXPECT_TRUE(image.getImage() == QDInterfaceLibGlobals::getInstance()->getImage(2));
    EXPECT_TRUE(strip.getRenderedLogo().isNull());

    const juce::Image shot = snapshot(strip);
    const juce::Colour panel(0xff043c04);
    const juce::Colour edge(0xffffff00);
    EXPECT_EQ(pixel(shot, 0, 0).getAlpha(), 0); // outside the rounded corner
    EXPECT_TRUE(near(pixel(shot, 400, 0), edge, 8)) << pixel(shot, 400, 0).toDisplayString(true);
    EXPECT_TRUE(near(pixel(shot, 0, 58), edge, 8));
    EXPECT_EQ(pixel(shot, 300, 58), panel);
    EXPECT_EQ(pixel(shot, 100, 58), panel); // no logo drawable: nothing at the left
    // The logo image is drawn at its place: compare a few of its pixels.
    const juce::Image logo = QDInterfaceLibGlobals::getInstance()->getImage(2);
    for (auto [x, y] : {std::pair{11, 54}, std::pair{54, 54}, std::pair{200, 40}}) {
        // An opaque logo pixel must appear unchanged; a partly transparent one is the panel colour
        // mixed towards the pixel's opaque colour by its alpha.
        const juce::Colour expected = juce::Colour(logo.getPixelAt(x, y)).getAlpha() == 255
            ? juce::Colour(logo.getPixelAt(x, y))
            : panel.interpolatedWith(logo.getPixelAt(x, y).withAlpha(1.0f), logo.getPixelAt(x, y).getFloatAlpha());
        EXPECT_TRUE(near(pixel(shot, 526 + x, 4 + y), expected, 3)) << x << "," << y;
    }
}

TEST_F(QDTitleStripComponentTest, LogoDrawableIsRenderedInOneContrastingColour)
{
    QDTitleStripComponent strip;
    const auto logo = makeLogo();
    strip.setSize(800, 117);
    strip.setLogo(logo.get());
    const juce::Image& rendered = strip.getRenderedLogo();
    ASSERT_TRUE(rendered.isValid());
    // 0.66 x 800 gives 528, and the height leaves 6 pixels free above and below.
    EXPECT_EQ(rendered.getWidth(), static_cast<int>(0.66 * 800));
    EXPECT_EQ(rendered.getHeight(), 117 - 12);
    const juce::Colour expected = juce::Colour(0xff043c04).contrasting(juce::Colour(0xffffff00), 0.7f);
    // Fitted keeping proportions (400 x 100 into 528 x 105): the square's middle is solid.
    const juce::Colour inside = rendered.getPixelAt(rendered.getWidth() / 2 - 150, rendered.getHeight() / 2);
    // The scale is the smaller of 528 / 400 and 105 / 100, so 1.05. The logo is 420 wide and
    // starts at x = 54, its square reaches to 159, and the tested x = 264 - 150 = 114 lies well
    // inside.
    EXPECT_EQ(inside, expected);
    // The bar covers rows 42 to 63 in this column, so row 5 must stay transparent.
    EXPECT_EQ(rendered.getPixelAt(rendered.getWidth() / 2, 5).getAlpha(), 0);

    const juce::Image shot = snapshot(strip);
    // The rendered logo is drawn at (6, 6), hence the offset from image to strip coordinates.
    EXPECT_EQ(pixel(shot, 6 + rendered.getWidth() / 2 - 150, 6 + rendered.getHeight() / 2), expected);
    writeScreenshot(shot, "title_strip");

    // New colours recolour the rendered logo, keeping its shape.
    laf.setCustomColor(QDLookAndFeel::highlightEdgeColorId, juce::Colour(0xff00a0ff));
    strip.sendLookAndFeelChange();
    // For this edge colour the expected minimum contrast is 0.3, where the yellow one above needed
    // 0.7.
    const juce::Colour recoloured = juce::Colour(0xff043c04).contrasting(juce::Colour(0xff00a0ff), 0.3f);
    EXPECT_EQ(strip.getRenderedLogo().getPixelAt(rendered.getWidth() / 2 - 150, rendered.getHeight() / 2), recoloured);
    EXPECT_EQ(strip.getRenderedLogo().getPixelAt(rendered.getWidth() / 2, 5).getAlpha(), 0);

    strip.setLogo(nullptr);
    EXPECT_TRUE(strip.getRenderedLogo().isNull());
}

TEST_F(QDTitleStripComponentTest, RenderDrawableInColorMakesASilhouette)
{
    const auto logo = makeLogo();
    const juce::Colour colour(0x80ff2000);
    // 400 x 100 fits 200 x 50 exactly at half size, so the square covers x and y from 0 to 50 and
    // (25, 25) is its middle.
    const juce::Image image = renderDrawableInColor(logo.get(), 200, 50, colour);
    ASSERT_EQ(image.getWidth(), 200);
    const juce::Colour inside = image.getPixelAt(25, 25);
    // The half-transparent alpha must survive rendering, with one step allowed for rounding; the
    // colour is then compared without alpha.
    EXPECT_NEAR(inside.getAlpha(), 0x80, 1);
    EXPECT_EQ(inside.withAlpha(1.0f), colour.withAlpha(1.0f));
    EXPECT_EQ(image.getPixelAt(100, 5).getAlpha(), 0);
    // A null drawable still gives an image, just a transparent one, while a width of zero gives a
    // null image.
    EXPECT_TRUE(renderDrawableInColor(nullptr, 10, 10, colour).getPixelAt(5, 5).isTransparent());
    EXPECT_TRUE(renderDrawableInColor(logo.get(), 0, 10, colour).isNull());
}

} // namespace quendra::test
