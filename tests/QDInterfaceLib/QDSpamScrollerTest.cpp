// The footer's slideshow: the default picture, loading and saving ".qd_slides" files, the timer's
// slide sequence and cross-fade, links opened on a click (web pages only), the hidden words and the
// editing mode with its menu. Desktop services are faked; the timer is driven by hand.
#include "QDFakePlatformServices.h"
#include "QDInterfaceTest.h"
#include "QDSlideshowFile.h"
#include "QDSpamScroller.h"

namespace quendra::test {

namespace {

// Builds one left or right press without a real mouse. Component and original component are the
// same, and so are event time and press time, so the press counts as a single click with no drag.
// The modifiers are the one thing that varies between calls.
juce::MouseEvent pressAt(juce::Component& component, juce::ModifierKeys mods)
{
    const auto now = juce::Time::getCurrentTime();
    const juce::Point<float> position(10.0f, 10.0f);
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), position, mods,
                            juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                            juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                            juce::MouseInputSource::defaultTiltY, &component, &component, now, position, now, 1, false);
}

juce::Image filled(int width, int height, juce::Colour colour)
{
    juce::Image image(juce::Image::ARGB, width, height, true);
    image.clear(image.getBounds(), colour);
    return image;
}

// Feeds the characters straight to keyPressed, each as both key code and text character, so the
// scroller needs no keyboard focus or window for this.
void type(QDSpamScroller& scroller, const juce::String& text)
{
    for (const juce::juce_wchar c : text)
        scroller.keyPressed(juce::KeyPress(static_cast<int>(c), juce::ModifierKeys(), c));
}

} // namespace

class QDSpamScrollerTest : public QDInterfaceTest {
protected:
    void SetUp() override
    {
        QDInterfaceTest::SetUp();
        // The size equals that of the pictures writeShow makes, so a slide covers the whole
        // scroller and its middle pixel has the slide's colour.
        scroller.setSize(400, 100);
        scroller.setMakerWebSite("https://maker.example/");
    }

    // Three slides of distinct colours, times and links, stored in a file of the home folder.
    juce::File writeShow()
    {
        // A second scroller makes the file, so the fixture's own scroller stays without slides
        // until a test loads the show.
        QDSpamScroller source;
        source.setSize(400, 100);
        const juce::File file = home().getChildFile("show.qd_slides");
        const juce::File picture = home().getChildFile("slide.png");
        const juce::Colour colours[] = {juce::Colours::red, juce::Colours::green, juce::Colours::blue};
        const char* links[] = {"https://one.example/", "file:///etc/passwd", "https://three.example/?a=1"};
        const int times[] = {7000, 0, 3000};
        // A new slide goes in before the current one, which stays at index 0. Adding blue, green
        // and then red therefore stores them as red, green, blue, and the link and time set right
        // after each addition belong to the slide just added.
        for (int i = 2; i >= 0; --i) {
            juce::FileOutputStream out(picture);
            // A FileOutputStream starts at the end of an existing file, and all three slides use
            // the same picture file. Without going back to 0 and truncating, the second PNG would
            // be appended to the first.
            out.setPosition(0);
            out.truncate();
            juce::PNGImageFormat().writeImageToStream(filled(400, 100, colours[i]), out);
            // The stream is still open when the menu item reads the picture, so the bytes must
            // have reached the file by now.
            out.flush();
            // The fake file chooser answers with this file, so it must be set before the menu item
            // that asks for one.
            services.chosenFile = picture;
            source.performMenuItem(QDSpamScroller::addSlideItem);
            source.performMenuItem(QDSpamScroller::setLinkItem);
            // The synchronous notification lets the label's change reach the slide before setText
            // returns and the next menu item runs.
            source.getLinkLabel().setText(links[i], juce::sendNotificationSync);
            source.performMenuItem(QDSpamScroller::setTimeItem);
            source.getTimeLabel().setText(juce::String(times[i]), juce::sendNotificationSync);
        }
        // EXPECT and not ASSERT, because GoogleTest's ASSERT macros return without a value and
        // this function returns a file.
        EXPECT_TRUE(source.writeSlideshowFile(file));
        return file;
    }

    // Declared before the scroller so that the fake services exist when the scroller is
    // constructed and are destroyed after it.
    QDFakePlatformServices services;
    QDSpamScroller scroller;
};

TEST_F(QDSpamScrollerTest, WithoutSlidesShowsTheDefaultPictureAndClicksOpenTheMakersSite)
{
    EXPECT_TRUE(scroller.getTimer().isTimerRunning());
    EXPECT_EQ(scroller.getTimer().getTimerInterval(), 5000);
    // The picture is smaller than the scroller and is drawn unscaled from the top left corner:
    // (50, 25) falls inside its 100 x 50 pixels, while (200, 75) shows the black background.
    scroller.setDefaultImage(filled(100, 50, juce::Colours::orange));
    const juce::Image shot = snapshot(scroller);
    EXPECT_EQ(pixel(shot, 50, 25), juce::Colour(juce::Colours::orange));
    EXPECT_EQ(pixel(shot, 200, 75), juce::Colour(juce::Colours::black));
    // The label positions do not depend on the scroller's size: this one ends at x = 470 although
    // the scroller is 400 wide.
    EXPECT_EQ(scroller.getLinkLabel().getBounds(), juce::Rectangle<int>(20, 20, 450, 25));
    EXPECT_EQ(scroller.getTimeLabel().getBounds(), juce::Rectangle<int>(20, 55, 150, 25));
    EXPECT_EQ(scroller.getImageComponent(0).getBounds(), scroller.getLocalBounds());
    EXPECT_FALSE(scroller.getLinkLabel().isVisible());

    scroller.mouseDown(pressAt(scroller, juce::ModifierKeys::leftButtonModifier));
    EXPECT_TRUE(scroller.getWantsKeyboardFocus());
    scroller.mouseDown(pressAt(scroller, juce::ModifierKeys::rightButtonModifier));
    scroller.mouseDown(pressAt(
        scroller, juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier)));
    // Three presses but one address: neither the right button nor a left press with shift opens
    // the site.
    EXPECT_EQ(services.opened, juce::StringArray("https://maker.example/"));
}

TEST_F(QDSpamScrollerTest, SavedShowLoadsBackAndSlidesFollowEachOtherForTheirTimes)
{
    const juce::File file = writeShow();
    ASSERT_TRUE(scroller.loadSlideshowFile(file));
    ASSERT_EQ(scroller.getSlideCount(), 3);
    EXPECT_EQ(scroller.getTimer().getTimerInterval(), 1000); // the next slide fades in a second later
    const juce::Colour colours[] = {juce::Colours::red, juce::Colours::green, juce::Colours::blue};
    const int times[] = {7000, 0, 3000};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(scroller.getSlide(i)->time, times[i]);
        EXPECT_EQ(juce::Colour(scroller.getSlide(i)->image.getPixelAt(5, 5)), colours[i]);
    }
    EXPECT_EQ(scroller.getSlide(2)->link.toString(true), "https://three.example/?a=1");

    // Current starts at 0, so slide 1 comes first; a time of 0 stays for the shortest time.
    struct Step {
        int current;
        int interval;
    };
    // The sequence goes round once and on to slide 2, so both the wrap from 2 to 0 and a second
    // visit are covered. Each interval is the time of the slide just shown, but at least 1000 ms:
    // slide 1 has time 0 and gets 1000, slide 2 gets 3000 and slide 0 gets 7000.
    for (const Step step : {Step{1, 1000}, Step{2, 3000}, Step{0, 7000}, Step{1, 1000}, Step{2, 3000}}) {
        // Read before advancing, since the front index changes with each slide and the component
        // being left is checked afterwards.
        const int leaving = scroller.getFrontIndex();
        scroller.advanceSlide();
        EXPECT_EQ(scroller.getCurrentIndex(), step.current);
        EXPECT_EQ(scroller.getTimer().getTimerInterval(), step.interval);
        EXPECT_NE(scroller.getFrontIndex(), leaving);
        auto& front = scroller.getImageComponent(scroller.getFrontIndex());
        EXPECT_TRUE(front.isVisible());
        EXPECT_EQ(juce::Colour(front.getImage().getPixelAt(5, 5)), colours[step.current]);
        EXPECT_FALSE(scroller.getImageComponent(leaving).isVisible()); // its proxy fades out
    }
    // The last slide stays three seconds: time for its one-second fade to finish.
    auto& front = scroller.getImageComponent(scroller.getFrontIndex());
    // Right after the step the fade has barely begun, so the new picture is still mostly
    // transparent.
    EXPECT_LT(front.getAlpha(), 0.5f);
    // The 2000 ms limit lies between the one-second fade and the three-second interval, so waiting
    // cannot run into the next slide, which the index check below confirms.
    ASSERT_TRUE(pumpUntil([&] { return front.getAlpha() == 1.0f; }, 2000));
    EXPECT_EQ(scroller.getCurrentIndex(), 2);
    const juce::Image shot = snapshot(scroller);
    writeScreenshot(shot, "QDSpamScroller");
    EXPECT_EQ(pixel(shot, 200, 50), juce::Colour(juce::Colours::blue));
}

TEST_F(QDSpamScrollerTest, ClicksOpenOnlyWebLinks)
{
    ASSERT_TRUE(scroller.loadSlideshowFile(writeShow()));
    for (int slide = 0; slide < 3; ++slide) {
        // Loading leaves the current index at 0, so the first slide is clicked without a step and
        // the others after one step each.
        while (scroller.getCurrentIndex() != slide)
            scroller.advanceSlide();
        // The press on slide 1 adds nothing to the list, so the maker's site is not opened in
        // place of a refused link either.
        scroller.mouseDown(pressAt(scroller, juce::ModifierKeys::leftButtonModifier));
    }
    // Slide 1's "file:" link is not opened.
    EXPECT_EQ(services.opened, juce::StringArray({"https://one.example/", "https://three.example/?a=1"}));
}

TEST_F(QDSpamScrollerTest, UnreadableOrDamagedFilesChangeNothing)
{
    const juce::File good = writeShow();
    ASSERT_TRUE(scroller.loadSlideshowFile(good));
    juce::MemoryBlock bytes;
    ASSERT_TRUE(good.loadFileAsData(bytes));
    const juce::File empty = home().getChildFile("empty.qd_slides");
    empty.create();
    const juce::File damaged = home().getChildFile("damaged.qd_slides");
    // Flipping one bit in the middle keeps the file's length, so the damage has to be noticed from
    // the content.
    static_cast<char*>(bytes.getData())[bytes.getSize() / 2] ^= 0x20;
    damaged.replaceWithData(bytes.getData(), bytes.getSize());
    const juce::File missing = home().getChildFile("missing.qd_slides");
    // The last entry is a folder: it exists but cannot be read as a file. The three slides loaded
    // before must survive each failure.
    for (const juce::File& file : {empty, damaged, missing, home()}) {
        EXPECT_FALSE(scroller.loadSlideshowFile(file)) << file.getFileName();
        EXPECT_EQ(scroller.getSlideCount(), 3) << file.getFileName();
    }
    // A null packer is refused in the same way as a bad file.
    EXPECT_FALSE(scroller.readSlideshow(QDSmartPtr<QDRiffPacker>()));
    EXPECT_EQ(scroller.getSlideCount(), 3);
    // An empty File as the chooser's answer means that nothing was chosen.
    services.chosenFile = juce::File();
    EXPECT_FALSE(scroller.chooseAndLoadSlideshow());
    EXPECT_EQ(services.chooserTitles[services.chooserTitles.size() - 1], "Choose a slideshow file to load");
}

TEST_F(QDSpamScrollerTest, HiddenWordsMatchOnlyFromAnEmptyBuffer)
{
    ASSERT_TRUE(scroller.loadSlideshowFile(writeShow()));
    struct Case {
        const char* typed;
        bool editing;
        const char* left;
    };
    // The cases run in order on one scroller, so mode and buffer carry over. The second case
    // expects editing to be on because the first turned it on and "xpraveluni" fills the ten
    // places without matching.
    const Case cases[] = {
        {"pravelunix", true, ""},        // on
        {"xpravelunix", true, ""},       // the 11th character empties the buffer: no match
        {"ab.pravelunix", false, ""},    // "." empties it: off again
        {"pravelun", false, "pravelun"}, // not yet
    };
    for (const auto& c : cases) {
        type(scroller, c.typed);
        EXPECT_EQ(scroller.isEditing(), c.editing) << c.typed;
        EXPECT_EQ(scroller.getTypedKeys(), c.left) << c.typed;
        // Editing stops the timer and hides the image component, and leaving it brings both back.
        EXPECT_EQ(scroller.getTimer().isTimerRunning(), !c.editing) << c.typed;
        EXPECT_EQ(scroller.getImageComponent(0).isVisible(), !c.editing) << c.typed;
    }
    // Empties the buffer of the "pravelun" left by the last case; otherwise the word typed further
    // down would not match.
    type(scroller, ".");
    // Outside editing mode Left and Right only hide the labels.
    scroller.getLinkLabel().setVisible(true);
    scroller.keyPressed(juce::KeyPress(juce::KeyPress::rightKey));
    EXPECT_EQ(scroller.getCurrentIndex(), 0);
    EXPECT_FALSE(scroller.getLinkLabel().isVisible());
    // In editing mode they step through the slides, wrapping at both ends; paint shows the slide.
    type(scroller, "pravelunix");
    ASSERT_TRUE(scroller.isEditing());
    // From index 0, Left wraps to 2, Right wraps back to 0, and Right again reaches 1, the green
    // slide.
    for (auto [key, expected] : {std::pair{juce::KeyPress::leftKey, 2}, std::pair{juce::KeyPress::rightKey, 0},
                                 std::pair{juce::KeyPress::rightKey, 1}}) {
        scroller.keyPressed(juce::KeyPress(key));
        EXPECT_EQ(scroller.getCurrentIndex(), expected);
    }
    EXPECT_EQ(pixel(snapshot(scroller), 200, 50), juce::Colour(juce::Colours::green));
    // Loading in editing mode leaves the timer stopped.
    EXPECT_TRUE(scroller.loadSlideshowFile(writeShow()));
    EXPECT_FALSE(scroller.getTimer().isTimerRunning());
    // The same word switches editing off again. The timer then restarts with the default 5000 ms,
    // not with the 1000 ms used after loading.
    type(scroller, "pravelunix");
    EXPECT_EQ(scroller.getTimer().getTimerInterval(), 5000);
}

TEST_F(QDSpamScrollerTest, LoggingWordOpensTheLogInTheWorkingFolderOnly)
{
    // The working folder belongs to the whole process, so it is put back straight after typing,
    // before any check can end the test.
    const juce::File previous = juce::File::getCurrentWorkingDirectory();
    const juce::File folder = home().getChildFile("work");
    ASSERT_TRUE(folder.createDirectory());
    folder.setAsCurrentWorkingDirectory();
    type(scroller, "tesbak");
    previous.setAsCurrentWorkingDirectory();
    EXPECT_TRUE(folder.getChildFile("qd_log.txt").existsAsFile());
    // Unlike the editing word, this one stays in the buffer after it has matched.
    EXPECT_EQ(scroller.getTypedKeys(), "tesbak");
    // The log is the one entry in the folder, so typing the word leaves nothing else there.
    EXPECT_EQ(folder.getNumberOfChildFiles(juce::File::findFilesAndDirectories), 1);
}

TEST_F(QDSpamScrollerTest, EditingMenuAddsRemovesEditsAndStoresSlides)
{
    type(scroller, "pravelunix");
    ASSERT_TRUE(scroller.isEditing());
    // Add: a picture whose width and height both differ is fitted to the scroller; one that shares a
    // side is kept; an undecodable file gives a slide without a picture. Each goes before the current.
    const juce::File big = home().getChildFile("big.png");
    const juce::File narrow = home().getChildFile("narrow.png");
    const juce::File broken = home().getChildFile("broken.png");
    for (auto [file, image] : {std::pair{big, filled(800, 300, juce::Colours::yellow)},
                               std::pair{narrow, filled(50, 100, juce::Colours::cyan)}}) {
        // The stream closes at the end of each pass, so both pictures are complete before the menu
        // item reads them.
        juce::FileOutputStream out(file);
        juce::PNGImageFormat().writeImageToStream(image, out);
    }
    broken.replaceWithText("not a picture");
    // Each addition lands at index 0 and pushes the earlier ones back, so the final order is
    // broken, narrow, big.
    for (const juce::File& file : {big, narrow, broken}) {
        services.chosenFile = file;
        scroller.performMenuItem(QDSpamScroller::addSlideItem);
    }
    ASSERT_EQ(scroller.getSlideCount(), 3);
    EXPECT_TRUE(scroller.getSlide(0)->image.isNull());
    // 50 x 100 shares its height with the 400 x 100 scroller and keeps its size; 800 x 300 shares
    // neither side and becomes 400 x 100.
    EXPECT_EQ(scroller.getSlide(1)->image.getBounds(), juce::Rectangle<int>(0, 0, 50, 100));
    EXPECT_EQ(scroller.getSlide(2)->image.getBounds(), juce::Rectangle<int>(0, 0, 400, 100));
    // A new slide starts with 5000 ms and the maker's site as its link.
    EXPECT_EQ(scroller.getSlide(2)->time, 5000);
    EXPECT_EQ(scroller.getSlide(2)->link.toString(true), "https://maker.example/");
    EXPECT_TRUE(services.chooserTitles.contains("Choose slide image to load"));

    // Edit the current slide through the labels.
    scroller.performMenuItem(QDSpamScroller::setTimeItem);
    EXPECT_TRUE(scroller.getTimeLabel().isVisible());
    EXPECT_EQ(scroller.getTimeLabel().getText(), "5000");
    // Leading spaces are skipped, a sign is accepted and text after the digits is ignored. Text
    // without digits gives 0, and a negative time is stored as it is.
    for (auto [text, time] : {std::pair{" -42", -42}, std::pair{"abc", 0}, std::pair{"+1500ms", 1500}}) {
        scroller.getTimeLabel().setText(text, juce::sendNotificationSync);
        EXPECT_EQ(scroller.getSlide(0)->time, time) << text;
    }
    scroller.performMenuItem(QDSpamScroller::setLinkItem);
    scroller.getLinkLabel().setText("https://edited.example/", juce::sendNotificationSync);
    EXPECT_EQ(scroller.getSlide(0)->link.toString(true), "https://edited.example/");

    // Save through the chooser, remove a slide, load the saved file back through the chooser.
    services.chosenFile = home().getChildFile("saved.qd_slides");
    scroller.performMenuItem(QDSpamScroller::saveItem);
    EXPECT_TRUE(services.chooserTitles.contains("Choose destination slidshow file"));
    ASSERT_TRUE(services.chosenFile.existsAsFile());
    // Moves from slide 0 to 1, so the narrow picture is removed. The current index drops back to 0
    // and the 400-pixel-wide picture moves up to index 1.
    scroller.keyPressed(juce::KeyPress(juce::KeyPress::rightKey));
    scroller.performMenuItem(QDSpamScroller::removeSlideItem);
    EXPECT_EQ(scroller.getSlideCount(), 2);
    EXPECT_EQ(scroller.getCurrentIndex(), 0);
    EXPECT_EQ(scroller.getSlide(1)->image.getWidth(), 400);
    // The chooser still answers with the saved file, so this restores the three slides as they
    // were before the removal, including the last time typed, 1500.
    scroller.performMenuItem(QDSpamScroller::loadItem);
    ASSERT_EQ(scroller.getSlideCount(), 3);
    EXPECT_EQ(scroller.getSlide(0)->time, 1500);
    EXPECT_EQ(scroller.getSlide(1)->image.getBounds(), juce::Rectangle<int>(0, 0, 50, 100));
    EXPECT_FALSE(scroller.getTimer().isTimerRunning());

    // With no slides the slide items do nothing.
    for (int i = 0; i < 3; ++i)
        scroller.performMenuItem(QDSpamScroller::removeSlideItem);
    EXPECT_EQ(scroller.getSlideCount(), 0);
    scroller.performMenuItem(QDSpamScroller::setLinkItem);
    EXPECT_FALSE(scroller.getLinkLabel().isVisible());
}

} // namespace quendra::test
