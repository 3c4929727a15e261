// The metadata pane: every edit reaches the shared record and its stored bytes and calls the owner
// back once; pictures are scaled to at most 400 pixels a side; the lock goes through the password
// dialogs, and a refused or cancelled lock change stores nothing.
#include "QDAppPersistentProps.h"
#include "QDFakePlatformServices.h"
#include "QDImageRiff.h"
#include "QDInterfaceTest.h"
#include "QDLookAndFeel.h"
#include "QDMetadataComponent.h"

namespace quendra::test {

namespace {

// The record as stored and read back.
QDSmartPtr<QDMetaData> storedCopy(const QDMetaData& meta)
{
    QDSmartPtr<QDMetaData> copy(new QDMetaData());
    // Going through the bytes catches a field that is set in memory but lost in writing or
    // reading.
    copy->readRiff(meta.writeRiff());
    return copy;
}

juce::File writePicture(const juce::File& folder, int width, int height)
{
    juce::Image picture(juce::Image::ARGB, width, height, true);
    // The temporary Graphics ends with this statement, so drawing is finished before the picture
    // is encoded.
    juce::Graphics(picture).fillAll(juce::Colours::orange);
    const juce::File file = folder.getChildFile(juce::String(width) + "x" + juce::String(height) + ".png");
    // JUCE opens an existing file for appending, and the name is made from the size alone, so
    // write each size once per folder. The stream flushes when it goes out of scope, before the
    // caller uses the file.
    juce::FileOutputStream stream(file);
    juce::PNGImageFormat().writeImageToStream(picture, stream);
    return file;
}

// Gives each test a pane showing an empty record that the test holds too, so edits made through
// the pane can be read from the record directly. Change callbacks are counted in one integer.
class QDMetadataComponentTest : public QDInterfaceTest {
protected:
    void SetUp() override
    {
        QDInterfaceTest::SetUp();
        juce::LookAndFeel::setDefaultLookAndFeel(&lookAndFeel);
        settings = std::make_unique<QDAppPersistentProps>("Velmora_test", "Velmora_test");
        pane = std::make_unique<QDMetadataComponent>(settings.get());
        pane->setBounds(0, 0, 360, 240);
        pane->setChangeCallback([](void* user) { ++*static_cast<int*>(user); }, &changes);
        record = QDSmartPtr<QDMetaData>(new QDMetaData());
        // Installing a record is not an edit: the count is still 0 afterwards, and the tests rely
        // on that.
        pane->setMetaData(record);
    }
    void TearDown() override
    {
        // The pane goes first, while the settings and the look and feel it uses still exist. The
        // default look and feel points at a member of this fixture, so it must be cleared before
        // that member is destroyed.
        pane.reset();
        juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
        QDInterfaceTest::TearDown();
    }

    QDLookAndFeel lookAndFeel;
    // Nothing hands this to the pane; while it exists, a test can queue the answers to dialogs and
    // read back what was asked.
    QDFakePlatformServices services;
    // The pane is given a raw pointer to this, so it is declared before the pane and outlives it.
    std::unique_ptr<QDAppPersistentProps> settings;
    std::unique_ptr<QDMetadataComponent> pane;
    QDSmartPtr<QDMetaData> record;
    int changes = 0;
};

} // namespace

TEST_F(QDMetadataComponentTest, FieldEditsReachTheStoredRecordAndStampTheTime)
{
    struct Case {
        const char* field;
        juce::Label& (QDMetadataComponent::*label)();
        const char* typed;
        std::function<juce::String(const QDMetaData&)> stored;
        const char* expected;
    };
    // In the first tags row "x" is no number and 99999999999 does not fit 32 bits; both are
    // dropped and the rest is kept, giving "3, 17, -4". The second tags row types over a label
    // that has been used before and must store 8 alone.
    const Case cases[] = {
        {"name", &QDMetadataComponent::getNameLabel, "Glass Pad",
         [](const QDMetaData& m) { return juce::String(m.getName().getText()); }, "Glass Pad"},
        {"author", &QDMetadataComponent::getAuthorLabel, "Ilse Varga",
         [](const QDMetaData& m) { return juce::String(m.getAuthor().getText()); }, "Ilse Varga"},
        {"tags", &QDMetadataComponent::getTagsLabel, "3, 17 x -4 99999999999",
         [](const QDMetaData& m) { return QDMetadataComponent::tagsToText(m); }, "3, 17, -4"},
        {"tags again", &QDMetadataComponent::getTagsLabel, "8",
         [](const QDMetaData& m) { return QDMetadataComponent::tagsToText(m); }, "8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        const int before = changes;
        // An emptied record has no time, so a time found after the edit can come from that edit
        // alone.
        record->clear();
        ASSERT_EQ(record->getTime().length(), 0);
        (pane.get()->*c.label)().setText(c.typed, juce::sendNotificationSync);
        // A synchronous notification runs the label's listeners before setText returns, so the
        // count is final without pumping messages.
        EXPECT_EQ(changes, before + 1);
        EXPECT_EQ(c.stored(*storedCopy(*record)), juce::String(c.expected));
        EXPECT_GT(record->getTime().length(), 0) << "the edit stamps the time";
    }
    // The author typed last is the author of the next new pane's record.
    QDMetadataComponent next(settings.get());
    // The settings object is all the second pane is given, so the author must have travelled
    // through it. The name is not carried over.
    EXPECT_STREQ(next.getMetaData()->getAuthor().getText(), "Ilse Varga");
    EXPECT_STREQ(next.getMetaData()->getName().getText(), "(unnamed)");
}

TEST_F(QDMetadataComponentTest, DescriptionIsStoredOnLeavingOrEscapeAndOnlyWhenChanged)
{
    juce::TextEditor& editor = pane->getDescriptionEditor();
    // With false the editor sends no change message, so what is stored below comes from the focus
    // and escape handlers, which are called directly.
    editor.setText("Slow attack, bright tail", false);
    pane->textEditorFocusLost(editor);
    EXPECT_STREQ(storedCopy(*record)->getDescription().getText(), "Slow attack, bright tail");
    EXPECT_EQ(changes, 1);
    editor.setText("Escaped edit", false);
    pane->textEditorEscapeKeyPressed(editor);
    EXPECT_STREQ(storedCopy(*record)->getDescription().getText(), "Escaped edit");
    EXPECT_EQ(changes, 2);
    // Escape has stored this text already, so the focus loss that follows must not count as a
    // second edit.
    pane->textEditorFocusLost(editor);
    EXPECT_EQ(changes, 2) << "leaving an unchanged field stores nothing";
}

TEST_F(QDMetadataComponentTest, PicturesAreScaledStoredAndReported)
{
    struct Case {
        int width, height, storedWidth, storedHeight;
    };
    // The longer side decides the scale: 1200 by 600 shrinks to a third, 400 by 200, and 90 by 800
    // to a half, 45 by 400. A picture within the limit, 300 by 300, is not enlarged.
    for (const Case c : {Case{1200, 600, 400, 200}, Case{300, 300, 300, 300}, Case{90, 800, 45, 400}}) {
        SCOPED_TRACE(c.width);
        const int before = changes;
        ASSERT_TRUE(pane->loadImageFile(writePicture(home(), c.width, c.height)));
        const juce::Image stored = imageFromRiff(storedCopy(*record)->getImageRiff());
        EXPECT_EQ(stored.getWidth(), c.storedWidth);
        EXPECT_EQ(stored.getHeight(), c.storedHeight);
        EXPECT_TRUE(pane->hasOwnImage());
        EXPECT_EQ(changes, before + 1) << "a new picture is stored like any edit";
    }
    const juce::File junk = home().getChildFile("junk.png");
    // The extension promises a picture, so the refusal has to come from the content.
    junk.replaceWithText("not a picture");
    EXPECT_FALSE(pane->loadImageFile(junk));

    // A double-click on the picture asks for the file through the chooser.
    services.chosenFile = writePicture(home(), 50, 20);
    // The event names the pane as its component, so the point is in the pane's coordinates, as the
    // bounds of its child are.
    const juce::Point<int> inImage = pane->getImageComponent().getBounds().getCentre();
    pane->mouseDoubleClick(juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), inImage.toFloat(), {},
                                            1.0f, 0.0f, 0.0f, 0.0f, 0.0f, pane.get(), pane.get(),
                                            juce::Time::getCurrentTime(), inImage.toFloat(),
                                            juce::Time::getCurrentTime(), 2, false));
    // One title in all: loading a file directly, as above, opened no chooser.
    EXPECT_EQ(services.chooserTitles, juce::StringArray{"Choose an image file to load"});
    EXPECT_EQ(imageFromRiff(record->getImageRiff()).getWidth(), 50);
}

TEST_F(QDMetadataComponentTest, LockNeedsMatchingPasswordsAndRefusedChangesStoreNothing)
{
    record->setName("Keep");
    pane->setMetaData(record);
    struct Step {
        const char* what;
        std::vector<juce::String> typed; // empty: the dialog is cancelled
        bool lockedAfter;
        const char* warning; // expected warning title, or empty
        int storedChanges;
    };
    // The steps form one sequence, each starting from the lock state the step before left behind;
    // "wrong password" and "unlock" need the "abc" set by "lock". Reordering them changes the
    // expected results.
    const Step steps[] = {
        {"cancel locking", {}, false, "", 0},
        {"mismatch", {"abc", "abd"}, false, "Password Mismatch", 0},
        {"lock", {"abc", "abc"}, true, "", 1},
        {"cancel unlocking", {}, true, "", 0},
        {"wrong password", {"xyz"}, true, "Incorrect Password", 0},
        {"unlock", {"abc"}, false, "", 1},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        services.warnings.clear();
        services.passwords.assign(step.typed.begin(), step.typed.end());
        const int before = changes;
        pane->getLockButton().triggerClick();
        // triggerClick is asynchronous, so the click arrives only while messages are pumped. For a
        // cancelled step the queue is empty from the start and this wait proves nothing; the extra
        // pumping below lets the click and the work after the last password run.
        pumpUntil([&] { return services.passwords.empty(); });
        pumpMessages(20);
        EXPECT_EQ(record->isLocked(), step.lockedAfter);
        EXPECT_EQ(storedCopy(*record)->isLocked(), step.lockedAfter);
        EXPECT_EQ(changes - before, step.storedChanges);
        if (*step.warning == '\0') {
            EXPECT_TRUE(services.warnings.empty());
        } else {
            ASSERT_EQ(services.warnings.size(), 1u);
            EXPECT_EQ(services.warnings[0].title, step.warning);
        }
        // While locked nothing can be edited.
        EXPECT_EQ(pane->getNameLabel().isEditableOnSingleClick(), !step.lockedAfter);
        EXPECT_EQ(pane->getDescriptionEditor().isReadOnly(), step.lockedAfter);
        EXPECT_EQ(pane->getLockButton().getTooltip(), step.lockedAfter ? "Unlock Content" : "Lock Content");
    }
    // Titles add up over all steps, unlike the warnings. Index 0 is the cancelled prompt, which
    // asks for no confirmation; 1 and 2 are the two prompts of the mismatch step.
    EXPECT_EQ(services.passwordTitles[0], "Enter password to lock");
    EXPECT_EQ(services.passwordTitles[2], "Confirm password to lock");
    EXPECT_TRUE(services.passwordTitles.contains("Enter password to unlock"));
}

TEST_F(QDMetadataComponentTest, ALockedRecordRefusesEditsAndHidesEmptyFields)
{
    record->setName("Sealed");
    // Locking the record directly uses no dialog and no callback, so the count stays at 0. The
    // pane is given the record again afterwards to show the new state.
    record->setLock(true, "pw");
    pane->setMetaData(record);
    // Setting text from code works even on a label the user cannot edit, so this tests the pane's
    // own refusal to store.
    pane->getNameLabel().setText("Changed", juce::sendNotificationSync);
    EXPECT_STREQ(record->getName().getText(), "Sealed");
    EXPECT_FALSE(pane->loadImageFile(writePicture(home(), 10, 10)));
    EXPECT_EQ(changes, 0);
    EXPECT_FALSE(pane->getImageComponent().isVisible()) << "no own picture while locked";
    EXPECT_FALSE(pane->getAuthorLabel().isVisible());
    EXPECT_FALSE(pane->getDescriptionEditor().isVisible());

    // Without a record the pane shows its empty text only.
    pane->setMetaData({});
    EXPECT_FALSE(pane->getLockButton().isVisible());
    EXPECT_FALSE(pane->getNameLabel().isVisible());
}

TEST_F(QDMetadataComponentTest, ScreenshotOfAFilledPane)
{
    record->setName("Glass Pad");
    record->setAuthor("Ilse Varga");
    record->setDescription("A slow pad with a bright, glassy tail.\nBred from the evening population.");
    record->addTag(3);
    record->addTag(17);
    record->setTimeNow();
    pane->setMetaData(record);
    ASSERT_TRUE(pane->loadImageFile(writePicture(home(), 160, 100)));
    pane->setColours(juce::Colour(0xff30343c), juce::Colours::white);
    // The bounds have not changed since SetUp, so JUCE would not call this by itself; the layout
    // is redone by hand for the new content.
    pane->resized();
    const juce::Image shot = snapshot(*pane);
    writeScreenshot(shot, "metadata_pane");
    EXPECT_TRUE(near(pixel(shot, 20, 20), juce::Colours::orange, 8)) << "the picture is drawn top left";
}

// A record without a name shows the whole hint "Edit Name here": the box drawn behind a name is not
// drawn over the hint's first letter.
TEST_F(QDMetadataComponentTest, EmptyNameShowsItsWholeHint)
{
    record->setName("");
    pane->setMetaData(record);
    const juce::Colour background(0xff30343c);
    pane->setColours(background, juce::Colours::white);
    pane->resized();
    const juce::Image shot = snapshot(*pane);
    writeScreenshot(shot, "metadata_pane_empty_name");
    const juce::Rectangle<int> name = pane->getNameLabel().getBounds();
    // This repeats how the pane derives the box colour from the background. If that changes there,
    // change it here too, or the box would no longer be recognised.
    const juce::Colour nameBox = background.contrasting(0.1f);
    int boxPixels = 0;
    int letterPixels = 0;
    // Only the leftmost 12 columns are scanned, where the first letter of the hint and the edge of
    // a box would lie.
    for (int y = name.getY(); y < name.getBottom(); ++y)
        for (int x = name.getX(); x < name.getX() + 12; ++x) {
            const juce::Colour c = pixel(shot, x, y);
            boxPixels += near(c, nameBox, 2) ? 1 : 0;
            // The background's brightness is 60/255, about 0.24, so a letter pixel must exceed
            // about 0.39. The box colour, at about 0.31, is not counted as a letter.
            letterPixels += c.getBrightness() > background.getBrightness() + 0.15f ? 1 : 0;
        }
    // A box fills most of the strip (175 of its 250-odd pixels); the hint's soft letter edges match its
    // colour only here and there.
    EXPECT_LT(boxPixels, 40) << "no name box over the hint";
    EXPECT_GT(letterPixels, 5) << "the first letter of the hint is drawn";
}

} // namespace quendra::test
