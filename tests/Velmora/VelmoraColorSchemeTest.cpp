/*
 * Exercises the colour scheme along the paths by which a colour can change: the dialog rows, a
 * file, the stored settings, random colours and the brand colours. Each path ends in the same look
 * and feel, which the tests read back row by row through the kRows table or as a whole through
 * createColorMapText. Components that count look-and-feel changes show whether a change was
 * announced, and a fake of the platform services supplies file choices and answers and records the
 * titles, questions and warnings. The fixture's scheme works on the fixture's look and feel, main
 * component and settings, so these must outlive it.
 */
#include "VelmoraColorScheme.h"

#include "QDAppPersistentProps.h"
#include "QDFakePlatformServices.h"
#include "QDInterfaceTest.h"
#include "QDLookAndFeel.h"
#include "QDOkCancelComponent.h"

#include <cstring>
#include <memory>

namespace quendra::test {

namespace {

// Counts the look-and-feel changes it is told of.
class LookAndFeelCounter : public juce::Component {
public:
    // JUCE calls this on a component and then on its children when a look-and-feel change is sent,
    // so a count on the child shows that the change travelled down.
    void lookAndFeelChanged() override { ++changes; }
    int changes = 0;
};

// A colour of the row's id that no brand colour has.
juce::Colour distinctColour(int row)
{
    // Red alone tells the rows apart: row 0 gives 10 and row 11 gives 230, still within a byte.
    // The alpha of 200 is not opaque, so a path that loses alpha fails the comparison.
    return juce::Colour(static_cast<uint8_t>(10 + row * 20), uint8_t{33}, uint8_t{77}, uint8_t{200});
}

} // namespace

class VelmoraColorSchemeTest : public QDInterfaceTest {
protected:
    // The child is attached before the scheme exists, so it hears of every change the scheme
    // announces to main.
    void SetUp() override
    {
        QDInterfaceTest::SetUp();
        settings = std::make_unique<QDAppPersistentProps>("Velmora_test", "Velmora_test");
        main.addAndMakeVisible(child);
        main.setSize(800, 600);
        scheme = std::make_unique<VelmoraColorScheme>(lookAndFeel, main, *settings);
    }
    // The scheme goes first because it was built on the other members. The default look and feel
    // is then set back to JUCE's own while the fixture's object is still alive, so the default
    // does not carry over into the next test.
    void TearDown() override
    {
        scheme.reset();
        juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
        settings.reset();
        QDInterfaceTest::TearDown();
    }

    juce::Colour rowColour(const QDLookAndFeel& laf, int row) const
    {
        return laf.findColour(VelmoraColorScheme::kRows[row].colorId);
    }
    juce::String contentsOf(const juce::File& file) const { return file.loadFileAsString(); }

    // Tests set chosenFile and answerOk before a call and read the recorded titles, questions and
    // warnings after it. The records pile up until a test clears them.
    QDFakePlatformServices services;
    QDLookAndFeel lookAndFeel;
    std::unique_ptr<QDAppPersistentProps> settings;
    LookAndFeelCounter main;
    LookAndFeelCounter child;
    std::unique_ptr<VelmoraColorScheme> scheme;
};

// Covers the sheet without its dialog: first its texts and starting colours, then the effect of
// moving a selector, then calls with a row outside the table.
TEST_F(VelmoraColorSchemeTest, DialogRowsStartFromTheirColoursAndChangeExactlyThem)
{
    const std::unique_ptr<QDGenericPropertiesComponent> sheet = scheme->createColorSheet();
    EXPECT_EQ(sheet->getDescriptionLabel().getText(), "Application Colors");
    ASSERT_EQ(sheet->getRowCount(), VelmoraColorScheme::kRowCount);
    const juce::StringArray labels{"Patch editor forground color",
                                   "Patch editor background color",
                                   "User selection color",
                                   "Window background gradient upper",
                                   "Panel background gradient upper",
                                   "Slider knob",
                                   "Slider foreground",
                                   "Slider track",
                                   "Button color",
                                   "Title bar color",
                                   "Menu color",
                                   "Highlight edge color"};
    // The ids and labels are written out here rather than taken from kRows, so a reordered table
    // fails. Order matters because the callback is given a row number, not a colour id.
    const int ids[] = {QDLookAndFeel::patchEditorForegroundColorId,
                       QDLookAndFeel::patchEditorBackgroundColorId,
                       QDLookAndFeel::userSelectionColorId,
                       QDLookAndFeel::windowBackgroundUpperColorId,
                       QDLookAndFeel::panelBackgroundUpperColorId,
                       QDLookAndFeel::sliderKnobColorId,
                       QDLookAndFeel::sliderForegroundColorId,
                       QDLookAndFeel::sliderTrackColorId,
                       QDLookAndFeel::buttonColorId,
                       QDLookAndFeel::titleBarColorId,
                       QDLookAndFeel::menuColorId,
                       QDLookAndFeel::highlightEdgeColorId};
    for (int row = 0; row < VelmoraColorScheme::kRowCount; ++row) {
        SCOPED_TRACE(row);
        EXPECT_EQ(VelmoraColorScheme::kRows[row].colorId, ids[row]);
        const auto* widget = sheet->getRow(row);
        ASSERT_NE(widget->colourSelector, nullptr);
        EXPECT_EQ(widget->label->getText(), labels[row]);
        EXPECT_EQ(widget->colourSelector->getCurrentColour(), lookAndFeel.findColour(ids[row]));
    }
    // The selectors announce their first colours later; those change nothing.
    pumpMessages(50);
    // A newly built look and feel carries the brand colours and serves as the reference for rows
    // that must not have moved.
    QDLookAndFeel brand;
    for (int row = 0; row < VelmoraColorScheme::kRowCount; ++row)
        EXPECT_EQ(rowColour(lookAndFeel, row), rowColour(brand, row));

    // Moving one row's selector changes that colour alone and tells the main component and its children.
    for (const int row : {10, 11, 0}) {
        SCOPED_TRACE(row);
        const int mainBefore = main.changes;
        const int childBefore = child.changes;
        // The synchronous notification applies the colour before setCurrentColour returns, so the
        // checks below need no message pumping.
        sheet->getRow(row)->colourSelector->setCurrentColour(distinctColour(row), juce::sendNotificationSync);
        EXPECT_EQ(rowColour(lookAndFeel, row), distinctColour(row));
        // The three rows of the outer loop are left out because earlier rounds have already
        // changed some of them: when row 11 is moved, row 10 no longer has its brand colour.
        for (int other = 0; other < VelmoraColorScheme::kRowCount; ++other)
            if (other != row && other != 10 && other != 11 && other != 0) {
                EXPECT_EQ(rowColour(lookAndFeel, other), rowColour(brand, other)) << other;
            }
        EXPECT_GT(main.changes, mainBefore);
        EXPECT_GT(child.changes, childBefore);
        // A change also makes the scheme's look and feel the JUCE default, which is why the
        // fixture resets that default at the end.
        EXPECT_EQ(&juce::LookAndFeel::getDefaultLookAndFeel(), &lookAndFeel);
    }
    EXPECT_EQ(lookAndFeel.findColour(QDLookAndFeel::menuColorId), distinctColour(10));
    EXPECT_EQ(lookAndFeel.findColour(QDLookAndFeel::highlightEdgeColorId), distinctColour(11));

    // Rows outside the table change nothing.
    const juce::String before = VelmoraColorScheme::createColorMapText(lookAndFeel);
    // Row numbers run from 0 to 11, so 12 is the first one past the end and -1 the last one before
    // the start. Comparing the whole map as text also catches a write to the wrong row.
    VelmoraColorScheme::colorDialogCallback(scheme.get(), 1, 12, 0x112233ff, 0);
    VelmoraColorScheme::colorDialogCallback(scheme.get(), 1, -1, 0x112233ff, 0);
    EXPECT_EQ(VelmoraColorScheme::createColorMapText(lookAndFeel), before);
}

TEST_F(VelmoraColorSchemeTest, ColourDialogRunsModallyWithOneOkButton)
{
    juce::String title;
    // The counts start at -1, so a callback that never reached the dialog cannot pass for one that
    // found no buttons or rows.
    int buttons = -1;
    juce::String firstButton;
    int rows = -1;
    // Has to be queued before showColorDialog, which blocks in a modal loop; the loop runs this
    // callback, and the captured locals are checked once the call has returned.
    juce::MessageManager::callAsync([&] {
        auto* modal = juce::Component::getCurrentlyModalComponent();
        auto* dialog = dynamic_cast<juce::DialogWindow*>(modal);
        if (dialog == nullptr)
            return;
        title = dialog->getName();
        // The layers are unwrapped from the outside in: the dialog window holds the button frame,
        // and the frame holds the colour sheet.
        if (auto* frame = dynamic_cast<QDOkCancelComponent*>(dialog->getContentComponent())) {
            buttons = frame->getButtonCount();
            firstButton = frame->getButton(0) != nullptr ? frame->getButton(0)->getButtonText() : juce::String();
            if (auto* sheet = dynamic_cast<QDGenericPropertiesComponent*>(frame->getContentComponent()))
                rows = sheet->getRowCount();
            writeScreenshot(snapshot(*dialog), "color_dialog");
            // triggerClick posts the click instead of running it here, so the dialog is not closed
            // underneath this callback. The fallback below is queued after the click and acts only
            // if something is still modal.
            if (frame->getButton(0) != nullptr)
                frame->getButton(0)->triggerClick();
        }
        // Whatever happened above, the dialog ends.
        juce::MessageManager::callAsync([] {
            if (auto* still = juce::Component::getCurrentlyModalComponent())
                still->exitModalState(0);
        });
    });
    scheme->showColorDialog();
    EXPECT_EQ(title, "Alter user interface colors");
    EXPECT_EQ(buttons, 1);
    EXPECT_EQ(firstButton, "OK");
    EXPECT_EQ(rows, VelmoraColorScheme::kRowCount);
    EXPECT_EQ(juce::Component::getCurrentlyModalComponent(), nullptr);
}

TEST_F(VelmoraColorSchemeTest, SavedSchemeGetsXmlAddedAndReloadsEveryRow)
{
    // Every row gets its own colour, so two rows swapped in the file would be noticed.
    for (int row = 0; row < VelmoraColorScheme::kRowCount; ++row)
        scheme->setRowColor(row, distinctColour(row));
    services.chosenFile = home().getChildFile("maps/scheme");
    scheme->saveColorMap();
    EXPECT_EQ(services.chooserTitles, juce::StringArray{"Choose a color description file to save"});
    const juce::File written = home().getChildFile("maps/scheme.xml");
    ASSERT_TRUE(written.existsAsFile());
    EXPECT_FALSE(home().getChildFile("maps/scheme").exists());
    EXPECT_TRUE(contentsOf(written).startsWith("<customized_color_map>")) << contentsOf(written);
    EXPECT_TRUE(services.warnings.empty());
    // No question is expected because scheme.xml did not exist before the save.
    EXPECT_TRUE(services.questions.isEmpty());

    // Another look and feel, randomised, loads every row back.
    QDLookAndFeel other;
    LookAndFeelCounter otherMain;
    VelmoraColorScheme loader(other, otherMain, *settings);
    // Without this step the rows would start from the brand colours; random ones make a row that
    // the file fails to restore stand out.
    loader.applyRandomColors();
    services.chosenFile = written;
    loader.loadColorMap();
    // Titles are recorded in call order, so index 0 holds the save and index 1 this load.
    EXPECT_EQ(services.chooserTitles[1], "Choose a color description file to load");
    for (int row = 0; row < VelmoraColorScheme::kRowCount; ++row)
        EXPECT_EQ(rowColour(other, row), distinctColour(row)) << row;
    EXPECT_EQ(VelmoraColorScheme::createColorMapText(other), VelmoraColorScheme::createColorMapText(lookAndFeel));
    EXPECT_GT(otherMain.changes, 0);
    // Loading made the local look and feel the JUCE default, and it is about to be destroyed, so
    // the default is reset first.
    juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
}

TEST_F(VelmoraColorSchemeTest, SavingOverAnExistingFileAsksFirst)
{
    const juce::File existing = home().getChildFile("scheme.xml");
    ASSERT_TRUE(existing.replaceWithText("keep me"));
    scheme->setRowColor(3, distinctColour(3));

    // "scheme" becomes the existing "scheme.xml": No keeps it.
    services.chosenFile = home().getChildFile("scheme");
    // The chosen name has no extension and no such file exists, so .xml is added. The chooser saw
    // only the name without it, and the scheme itself has to ask before it replaces the file.
    services.answerOk = false;
    scheme->saveColorMap();
    EXPECT_EQ(services.questions, juce::StringArray{"Save Color Scheme"});
    EXPECT_EQ(contentsOf(existing), "keep me");
    EXPECT_FALSE(home().getChildFile("scheme").exists());

    // Yes replaces it.
    services.answerOk = true;
    scheme->saveColorMap();
    EXPECT_EQ(services.questions.size(), 2);
    EXPECT_TRUE(contentsOf(existing).startsWith("<customized_color_map>"));

    // An existing file without extension is written under its own name (the chooser asked about it).
    const juce::File bare = home().getChildFile("bare");
    ASSERT_TRUE(bare.replaceWithText("old"));
    services.chosenFile = bare;
    scheme->saveColorMap();
    // Still the two questions from before: this save added none.
    EXPECT_EQ(services.questions.size(), 2);
    EXPECT_TRUE(contentsOf(bare).startsWith("<customized_color_map>"));
    EXPECT_FALSE(home().getChildFile("bare.xml").exists());
    EXPECT_TRUE(services.warnings.empty());
}

TEST_F(VelmoraColorSchemeTest, FailedOrRefusedFilesChangeNoColour)
{
    struct Case {
        const char* name;
        const char* content; // null: no file at all
        const char* warning; // null: nothing is shown
    };
    // Three outcomes are told apart. A missing file or undecodable bytes give a warning; content
    // in which no colour map is found is ignored silently; a map with a bad entry gives a warning.
    // In the last case the first entry has channels within 0 to 255 and the second has red 300,
    // and still nothing may change, so one bad entry rejects the whole file.
    const Case cases[] = {
        {"missing file", nullptr, "Load Color Scheme"},
        {"empty file", "", nullptr},
        {"no colour map", "<look_and_feel_settings><other/></look_and_feel_settings>", nullptr},
        {"not xml", "\x01\x02\x03 custom_color", nullptr},
        {"bytes that are not UTF-8", "<customized_color_map><custom_color \xff\xff\xff\xff\xff\xff",
         "Load Color Scheme"},
        {"colour without id",
         "<customized_color_map><custom_color red=\"1\" green=\"2\" blue=\"3\" alpha=\"255\"/>"
         "</customized_color_map>",
         "Load Color Scheme"},
        {"channel out of range",
         "<customized_color_map><custom_color color_id=\"-1091629048\" red=\"1\" green=\"2\" blue=\"3\" "
         "alpha=\"255\"/><custom_color color_id=\"-1091629047\" red=\"300\" green=\"2\" blue=\"3\" "
         "alpha=\"255\"/></customized_color_map>",
         "Load Color Scheme"},
    };
    const juce::String before = VelmoraColorScheme::createColorMapText(lookAndFeel);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        services.warnings.clear();
        const juce::File file = home().getChildFile("map.xml");
        // Each case reuses the same path, so the previous content is removed; otherwise a case
        // without content would load what an earlier one left.
        file.deleteFile();
        if (c.content != nullptr) {
            // Written byte for byte (an empty block would delete the file instead).
            ASSERT_TRUE(file.create());
            // The stream lives only in this block, so it is flushed and closed before the load
            // below opens the file.
            juce::FileOutputStream out(file);
            ASSERT_TRUE(out.write(c.content, std::strlen(c.content)));
        }
        services.chosenFile = file;
        // A refused load must not announce a change either, so the counter is compared as well as
        // the colours.
        const int changes = main.changes;
        scheme->loadColorMap();
        EXPECT_EQ(VelmoraColorScheme::createColorMapText(lookAndFeel), before);
        EXPECT_EQ(main.changes, changes);
        if (c.warning == nullptr) {
            EXPECT_TRUE(services.warnings.empty());
        } else {
            ASSERT_EQ(services.warnings.size(), 1u);
            EXPECT_EQ(services.warnings[0].title, c.warning);
            EXPECT_FALSE(services.warnings[0].message.isEmpty());
        }
    }

    // A cancelled chooser changes nothing either way.
    services.chosenFile = juce::File();
    scheme->loadColorMap();
    scheme->saveColorMap();
    EXPECT_EQ(VelmoraColorScheme::createColorMapText(lookAndFeel), before);

    // A file that cannot be written: its folder would have to be a file that exists.
    services.warnings.clear();
    const juce::File blocker = home().getChildFile("blocker");
    ASSERT_TRUE(blocker.replaceWithText("a file, not a folder"));
    services.chosenFile = blocker.getChildFile("scheme.xml");
    scheme->saveColorMap();
    ASSERT_EQ(services.warnings.size(), 1u);
    EXPECT_EQ(services.warnings[0].title, "Save Color Scheme");
    EXPECT_EQ(contentsOf(blocker), "a file, not a folder");
}

// Stored colours use the same XML form as a saved file, but sit in the settings under one key.
TEST_F(VelmoraColorSchemeTest, StoredColoursRoundTripAndDamagedOnesKeepTheBrand)
{
    scheme->setRowColor(5, distinctColour(5));
    scheme->storeColors();
    EXPECT_TRUE(settings->getString("qd_custom_look_and_feel").startsWith("<customized_color_map>"));

    // A second look and feel and scheme share only the settings with the first, so the colour of
    // row 5 can reach them by no other way.
    QDLookAndFeel next;
    LookAndFeelCounter nextMain;
    VelmoraColorScheme restored(next, nextMain, *settings);
    restored.applyStoredColors();
    EXPECT_EQ(rowColour(next, 5), distinctColour(5));
    EXPECT_EQ(VelmoraColorScheme::createColorMapText(next), VelmoraColorScheme::createColorMapText(lookAndFeel));

    const QDLookAndFeel brand;
    for (const char* damaged :
         {"", "<customized_color_map><custom_color red=\"7\"/></customized_color_map>", "<nothing/>"}) {
        SCOPED_TRACE(damaged);
        QDLookAndFeel fresh;
        VelmoraColorScheme reader(fresh, nextMain, *settings);
        // Replaces the good colours stored above before they are read. Each round also uses a
        // fresh look and feel, so a colour from an earlier round cannot hide a wrong result.
        settings->setString("qd_custom_look_and_feel", damaged);
        reader.applyStoredColors();
        for (int row = 0; row < VelmoraColorScheme::kRowCount; ++row)
            EXPECT_EQ(rowColour(fresh, row), rowColour(brand, row));
    }
}

TEST_F(VelmoraColorSchemeTest, RandomAndBrandColoursAreAppliedAndAnnounced)
{
    const QDLookAndFeel brand;
    const int before = main.changes;
    scheme->applyRandomColors();
    EXPECT_GT(main.changes, before);
    int changed = 0;
    for (int row = 0; row < VelmoraColorScheme::kRowCount; ++row)
        changed += rowColour(lookAndFeel, row) != rowColour(brand, row) ? 1 : 0;
    // One row may match its brand colour by chance, so 11 changed rows out of 12 are enough.
    EXPECT_GE(changed, VelmoraColorScheme::kRowCount - 1);

    const int afterRandom = main.changes;
    // Starts from the random colours, so finding the brand in every row afterwards proves that
    // each was put back.
    scheme->applyBrandColors();
    EXPECT_GT(main.changes, afterRandom);
    EXPECT_GT(child.changes, 0);
    for (int row = 0; row < VelmoraColorScheme::kRowCount; ++row)
        EXPECT_EQ(rowColour(lookAndFeel, row), rowColour(brand, row)) << row;
    EXPECT_EQ(&juce::LookAndFeel::getDefaultLookAndFeel(), &lookAndFeel);
}

} // namespace quendra::test
