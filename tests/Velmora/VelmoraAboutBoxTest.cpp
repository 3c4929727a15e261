/*
 * Checks the about box in two ways: built directly onto a parent, where its place, texts and
 * rendered logo can be read, and shown through the blocking call that ends with a click. The
 * second way needs its click queued before showAbout is called, because that call returns only
 * once the box has been dismissed.
 */
#include "VelmoraAboutBox.h"

#include "QDInterfaceTest.h"
#include "VelmoraArtwork.h"

namespace quendra::test {

using VelmoraAboutBoxTest = QDInterfaceTest;

TEST_F(VelmoraAboutBoxTest, BoxIsCentredWithTitleVersionAndLogo)
{
    EXPECT_EQ(VelmoraAboutBox::createVersionText(), "Version 1.4.00");
    EXPECT_TRUE(VelmoraAboutBox::createCreditsText().startsWith("Velmora\nVersion 1.4.00\n"));
    const std::unique_ptr<juce::Drawable> logo = VelmoraArtwork::createLogoDrawable();
    ASSERT_NE(logo, nullptr);
    EXPECT_NE(dynamic_cast<juce::DrawableComposite*>(logo.get()), nullptr);

    juce::Component main;
    main.setSize(1000, 700);
    const std::unique_ptr<QDAboutComponent> about = VelmoraAboutBox::create(main);
    EXPECT_EQ(about->getParentComponent(), &main);
    EXPECT_TRUE(about->isVisible());
    // The box is 700 by 300 and centred in 1000 by 700: (1000 - 700) / 2 = 150 and (700 - 300) / 2
    // = 200.
    EXPECT_EQ(about->getBounds(), juce::Rectangle<int>(150, 200, 700, 300));
    EXPECT_EQ(about->getCreditsEditor().getText(), VelmoraAboutBox::createCreditsText());
    // The logo rendered as the picture: some pixels carry its colour, the rest are clear.
    const juce::Image& picture = about->getPicture();
    ASSERT_TRUE(picture.isValid());
    // Every second pixel in both directions is sampled, and one counts as drawn when it is more
    // than half opaque. A blank picture fails the lower bound of 5 percent, a solid rectangle the
    // upper bound of 75 percent.
    int drawn = 0;
    for (int y = 0; y < picture.getHeight(); y += 2)
        for (int x = 0; x < picture.getWidth(); x += 2)
            drawn += picture.getPixelAt(x, y).getAlpha() > 128 ? 1 : 0;
    const int total = (picture.getWidth() / 2) * (picture.getHeight() / 2);
    EXPECT_GT(drawn, total / 20);
    EXPECT_LT(drawn, total * 3 / 4);
    writeScreenshot(snapshot(*about), "velmora_about_box");
    main.removeChildComponent(about.get());
}

TEST_F(VelmoraAboutBoxTest, ShowRunsModallyUntilAClickThenRemovesTheBox)
{
    juce::DocumentWindow window("Velmora", juce::Colours::black, 0);
    juce::Component main;
    main.setSize(900, 500);
    window.setContentNonOwned(&main, true);
    window.setVisible(true);
    bool wasModal = false;
    // Runs from the modal loop inside showAbout. Capturing wasModal by reference works because
    // this function is still blocked in that call.
    juce::MessageManager::callAsync([&] {
        auto* modal = dynamic_cast<QDAboutComponent*>(juce::Component::getCurrentlyModalComponent());
        if (modal == nullptr) {
            // Some other modal component would keep showAbout waiting, so it is dismissed and
            // wasModal stays false, which fails the test instead of hanging it.
            if (auto* other = juce::Component::getCurrentlyModalComponent())
                other->exitModalState(0);
            return;
        }
        wasModal = modal->getParentComponent() == &main;
        modal->mouseDown(juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), {10.0f, 10.0f},
                                          juce::ModifierKeys::leftButtonModifier, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, modal,
                                          modal, juce::Time::getCurrentTime(), {10.0f, 10.0f},
                                          juce::Time::getCurrentTime(), 1, false));
    });
    VelmoraAboutBox::showAbout(main);
    EXPECT_TRUE(wasModal);
    EXPECT_EQ(main.getNumChildComponents(), 0);
    // The window does not own main, and main is destroyed first as the later local, so the window
    // has to let go of it here.
    window.clearContentComponent();
}

} // namespace quendra::test
