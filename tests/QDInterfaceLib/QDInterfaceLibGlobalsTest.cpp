/*
 * Exercises the interface globals (shared images, help pages, named links) and the desktop
 * services that hand addresses to the system's opener. The globals tests start from a fresh
 * singleton, while a fake platform service records opened addresses, folder choosers and warnings
 * for them to compare. The desktop tests go one level lower: one injects a launcher that records
 * its arguments, others start real programs, and one puts a logging script named xdg-open first on
 * PATH. That last test also drives the globals and a slideshow component through the same script,
 * so a whole route from link to process is covered.
 */
#include "QDAppPersistentProps.h"
#include "QDDesktopServices.h"
#include "QDFakePlatformServices.h"
#include "QDInterfaceArtwork.h"
#include "QDInterfaceLibGlobals.h"
#include "QDInterfaceTest.h"
#include "QDMouseEvents.h"
#include "QDSpamScroller.h"

#include <cstdlib>
#include <map>

namespace quendra::test {

namespace {

// Expected width and height by image index. An index absent here, such as 3, 25 or 52, must answer
// a null image, so a new image needs its entry here too. The map's sorted order also fixes the
// order on the artwork sheet.
const std::map<int, std::pair<int, int>> kImageSizes = {
    {0, {1500, 600}}, {1, {100, 1}},  {2, {270, 109}}, {4, {20, 200}}, {5, {140, 86}}, {6, {140, 145}}, {7, {49, 49}},
    {8, {47, 47}},    {9, {46, 46}},  {10, {41, 25}},  {11, {46, 46}}, {12, {20, 20}}, {13, {51, 49}},  {14, {34, 33}},
    {15, {33, 35}},   {16, {36, 94}}, {17, {29, 29}},  {18, {29, 29}}, {19, {29, 29}}, {20, {29, 29}},  {21, {29, 29}},
    {22, {18, 18}},   {23, {18, 18}}, {24, {29, 29}},  {26, {29, 29}}, {27, {29, 29}}, {28, {18, 18}},  {29, {29, 29}},
    {30, {18, 18}},   {31, {29, 29}}, {32, {18, 18}},  {33, {29, 29}}, {34, {18, 18}}, {35, {35, 27}},  {36, {35, 27}},
    {37, {27, 13}},   {38, {27, 13}}, {39, {25, 25}},  {40, {25, 25}}, {41, {66, 25}}, {42, {25, 60}},  {43, {9, 11}},
    {44, {21, 21}},   {45, {18, 18}}, {46, {18, 18}},  {47, {29, 29}}, {48, {29, 29}}, {49, {29, 29}},  {50, {60, 29}},
    {51, {25, 25}},   {53, {29, 29}}, {54, {47, 47}}};

// Needs QD_SOURCE_DIR to name the source tree. The help page test asserts that index.html exists
// here before relying on it.
juce::File helpFolder()
{
    // getenv answers null for an unset variable, so the pointer is tested before a path is built
    // from it.
    const char* source = std::getenv("QD_SOURCE_DIR");
    return juce::File(source != nullptr ? source : "").getChildFile("QDInterfaceLib/help");
}

} // namespace

class QDInterfaceLibGlobalsTest : public QDInterfaceTest {
protected:
    // The base fixture is set up first, then any instance left by an earlier test is dropped.
    // Links and help pages keep their first entry, so leftovers would win over what the next test
    // sets.
    void SetUp() override
    {
        QDInterfaceTest::SetUp();
        QDInterfaceLibGlobals::releaseInstance();
        globals = QDInterfaceLibGlobals::getInstance();
    }
    // Reverse order of SetUp: the singleton goes before the base fixture does. The globals pointer
    // must not be used after this.
    void TearDown() override
    {
        QDInterfaceLibGlobals::releaseInstance();
        QDInterfaceTest::TearDown();
    }

    QDInterfaceLibGlobals* globals = nullptr;
    // Built with the fixture object, so it exists before SetUp creates the globals and outlives
    // their release in TearDown.
    QDFakePlatformServices services;
};

TEST_F(QDInterfaceLibGlobalsTest, EveryImageIndexAnswersAnImageOfItsSize)
{
    // Runs past both ends of the table, from -1 to 60, so that negative and too large indices are
    // covered as well as the gaps.
    for (int index = -1; index <= 60; ++index) {
        // Kept for the last check of the loop. Equality of juce::Image compares the shared pixel
        // object and not the colours, so a second call that drew the same picture again would fail
        // it.
        const juce::Image image = globals->getImage(index);
        const auto it = kImageSizes.find(index);
        if (it == kImageSizes.end()) {
            EXPECT_TRUE(image.isNull()) << index;
            continue;
        }
        // ASSERT and not EXPECT: an invalid image ends the test here, before the sheet below tries
        // to draw it.
        ASSERT_TRUE(image.isValid()) << index;
        EXPECT_EQ(image.getWidth(), it->second.first) << index;
        EXPECT_EQ(image.getHeight(), it->second.second) << index;
        EXPECT_EQ(QDInterfaceArtwork::getImageSize(index), juce::Rectangle<int>(it->second.first, it->second.second));
        // Made once and then shared.
        EXPECT_TRUE(globals->getImage(index) == image) << index;
    }
    EXPECT_EQ(QDInterfaceArtwork::createWindowIcon().getWidth(), 64);

    // One sheet of every icon and picture but the backdrop, drawn at twice their size, to look at.
    juce::Image sheet(juce::Image::ARGB, 900, 1000, true);
    juce::Graphics g(sheet);
    g.fillAll(juce::Colour(0xff303850));
    int x = 10;
    int y = 10;
    int rowHeight = 0;
    for (const auto& [index, size] : kImageSizes) {
        // At twice its 1500 pixels the backdrop would be far wider than the 900 pixel sheet.
        if (index == 0)
            continue;
        const int w = size.first * 2;
        // Tall pictures are squeezed to 230 pixels while their width still doubles: the 20 by 200
        // bar is drawn 40 by 230.
        const int h = std::min(size.second * 2, 230);
        // Starts a new row before drawing what would cross the right edge. Image 1 is 200 wide and
        // moves x from 10 to 220, image 2 (540) moves it to 770 and image 4 (40) to 820. Image 5
        // needs 280 more, so it goes to x 10 and y 250, below a row 230 high.
        if (x + w > sheet.getWidth()) {
            x = 10;
            y += rowHeight + 10;
            rowHeight = 0;
        }
        g.drawImage(globals->getImage(index), x, y, w, h, 0, 0, size.first, size.second);
        x += w + 10;
        rowHeight = std::max(rowHeight, h);
    }
    writeScreenshot(sheet, "artwork");
}

TEST_F(QDInterfaceLibGlobalsTest, ArtworkIsDrawnInGreysAndPureRedsAndNotBlank)
{
    // Greys and reds (and their blends) all have green equal to blue and red at least as large: exactly
    // the pixels the tinting routine maps onto its two colours. The spectrogram palette (1) and the
    // meter bar (4) are pictures in their own colours, never tinted, and so is the globe of the bank
    // manager's web button (47).
    for (const auto& [index, size] : kImageSizes) {
        const juce::Image image = globals->getImage(index);
        int visible = 0;
        // Serves two purposes: false from the start for pictures in their own colours, and set to
        // false at the first wrong pixel so that an image reports one failure instead of
        // thousands.
        bool tintable = index != 1 && index != 4 && index != 47;
        for (int y = 0; y < image.getHeight(); ++y) {
            for (int x = 0; x < image.getWidth(); ++x) {
                const juce::Colour c = image.getPixelAt(x, y);
                // A fully transparent pixel shows no colour, so it neither counts as visible nor
                // has to be tintable.
                if (c.getAlpha() == 0)
                    continue;
                ++visible;
                // A grey such as (128,128,128), pure red (255,0,0) and a blend such as (200,90,90)
                // pass; (90,120,120) fails because red is below green.
                if (tintable && (c.getGreen() != c.getBlue() || c.getRed() < c.getGreen())) {
                    tintable = false;
                    ADD_FAILURE() << "image " << index << " pixel " << x << "," << y << " " << c.toDisplayString(true);
                    // Leaves this row only. The remaining rows are still counted for the blankness
                    // check.
                    break;
                }
            }
        }
        // More than a twentieth of the area must be painted: for a 29 by 29 image, 841 / 20 is 42,
        // so at least 43 pixels.
        EXPECT_GT(visible, image.getWidth() * image.getHeight() / 20) << index;
    }
}

TEST_F(QDInterfaceLibGlobalsTest, HelpPagesAndLinksKeepTheirFirstEntry)
{
    globals->setHelpPage("user_guide", "index.html");
    globals->setHelpPage("user_guide", "other.html");
    globals->setHelpPage("QDPatchDisplayComponent_osc", "osc.html");
    EXPECT_EQ(globals->getHelpPage("user_guide"), "index.html");
    EXPECT_EQ(globals->getHelpPage("QDPatchDisplayComponent_osc"), "osc.html");
    // Keys are case sensitive, and an unknown one answers an empty string.
    EXPECT_EQ(globals->getHelpPage("USER_GUIDE"), "");
    globals->setNamedUrl("app_media_download_url", "https://example.org/download");
    globals->setNamedUrl("app_media_download_url", "https://example.org/elsewhere");
    EXPECT_EQ(globals->getNamedUrl("app_media_download_url"), "https://example.org/download");

    // Lives on the stack, so the globals may only borrow the pointer and must not delete it.
    QDAppPersistentProps props("n", "n");
    EXPECT_EQ(globals->getPersistentProps(), nullptr);
    globals->setPersistentProps(&props);
    EXPECT_EQ(globals->getPersistentProps(), &props);
}

TEST_F(QDInterfaceLibGlobalsTest, HelpPageOpensUnderTheRootOrAsksForTheFolder)
{
    globals->setHelpPage("user_guide", "index.html");
    globals->setUserGuideRoot("https://example.org/guide/");
    globals->showHelpPage("user_guide");
    EXPECT_EQ(services.opened, juce::StringArray{"https://example.org/guide/index.html"});
    EXPECT_TRUE(services.chooserTitles.isEmpty());
    EXPECT_TRUE(services.warnings.empty());

    // A bare page name is no address the browser is given: the folder is asked for; cancelled, the
    // failure is shown once.
    services.opened.clear();
    // No file has been chosen in the fake service yet, which makes its folder chooser behave as
    // cancelled.
    globals->setUserGuideRoot("");
    globals->showHelpPage("user_guide");
    EXPECT_EQ(services.chooserTitles, juce::StringArray{"Select User Guide root directory"});
    ASSERT_EQ(services.warnings.size(), 1u);
    EXPECT_EQ(services.warnings[0].title, "Open URL Failed");
    EXPECT_EQ(services.warnings[0].message,
              "Unable to open your default web browser and/or access Help page.  Please check your network connection "
              "and try again.");

    // The chosen folder (the program's own help pages) becomes the root.
    services.warnings.clear();
    // Cleared so that the positions checked below count from this call.
    services.opened.clear();
    services.chosenFile = helpFolder();
    ASSERT_TRUE(helpFolder().getChildFile("index.html").existsAsFile());
    globals->showHelpPage("user_guide");
    // Two attempts are recorded: the one that led to the folder chooser, then the repeat under the
    // chosen folder, which is why the page is looked up at index 1.
    EXPECT_EQ(services.opened.size(), 2);
    EXPECT_EQ(services.opened[1], helpFolder().getChildFile("index.html").getFullPathName());
    EXPECT_EQ(globals->getUserGuideRoot(), helpFolder().getFullPathName());
    EXPECT_TRUE(services.warnings.empty());
}

TEST_F(QDInterfaceLibGlobalsTest, NamedLinksOpenOrReportTheFailure)
{
    // A name without an address is passed over quietly: nothing is opened and no warning appears.
    globals->openNamedUrl("app_media_share_forum_url");
    EXPECT_TRUE(services.opened.isEmpty());
    EXPECT_TRUE(services.warnings.empty());

    globals->setNamedUrl("app_media_share_forum_url", "https://example.org/forum");
    globals->setNamedUrl("bad", "ftp://example.org/file");
    globals->openNamedUrl("app_media_share_forum_url");
    EXPECT_TRUE(services.warnings.empty());
    // The first warning comes from the refused scheme, the second from a browser that fails on a
    // good address. Both attempts still show up in the opened list.
    globals->openNamedUrl("bad");
    services.browserWorks = false;
    globals->openNamedUrl("app_media_share_forum_url");
    EXPECT_EQ(services.opened,
              (juce::StringArray{"https://example.org/forum", "ftp://example.org/file", "https://example.org/forum"}));
    ASSERT_EQ(services.warnings.size(), 2u);
    EXPECT_EQ(services.warnings[1].title, "Open URL Failed");
    EXPECT_EQ(services.warnings[1].message,
              "Unable to open remote web page.  Please check your network connection and try again.");
}

using QDDesktopServicesTest = QDInterfaceTest;

TEST_F(QDDesktopServicesTest, OpenerGetsTheAddressAsOneArgumentAndRefusesOtherSchemes)
{
    std::vector<juce::StringArray> launched;
    // The injected launcher replaces starting a process and reports success, so a false answer
    // below comes from the address check itself.
    QDDesktopServices desktop([&](const juce::StringArray& arguments) {
        launched.push_back(arguments);
        return true;
    });
    // Spaces, semicolons, quotes and $( ) would be split or expanded by a shell. The address must
    // arrive unchanged as a single list item.
    const juce::String tricky = "https://example.org/a b;rm -rf ~;$(reboot)&x='1'";
    EXPECT_TRUE(desktop.openInBrowser(tricky));
    // The scheme is matched without regard to case, yet the address is passed on as written.
    EXPECT_TRUE(desktop.openInBrowser("HTTP://example.org"));
    const juce::File page = helpFolder().getChildFile("colors.html");
    EXPECT_TRUE(desktop.openInBrowser(page.getFullPathName()));
    ASSERT_EQ(launched.size(), 3u);
    EXPECT_EQ(launched[0], (juce::StringArray{"xdg-open", tricky}));
    EXPECT_EQ(launched[1], (juce::StringArray{"xdg-open", "HTTP://example.org"}));
    // A plain path to an existing help page is turned into a file URL before it is handed over.
    EXPECT_EQ(launched[2], (juce::StringArray{"xdg-open", juce::URL(page).toString(false)}));

    // Covers other schemes, web addresses without a host, a line break, option-like words, and
    // files that are not help pages. The help folder itself and a missing page in it are refused
    // too.
    const juce::String refused[] = {"",
                                    "ftp://example.org/x",
                                    "javascript:alert(1)",
                                    "mailto:a@example.org",
                                    "file:///etc/passwd",
                                    "/etc/passwd",
                                    "index.html",
                                    "-x",
                                    "--help",
                                    "http://",
                                    "https:///path",
                                    "https://example.org/\nsecond",
                                    "smb://host/share",
                                    helpFolder().getFullPathName(),
                                    helpFolder().getChildFile("missing.html").getFullPathName()};
    for (const auto& address : refused) {
        EXPECT_FALSE(desktop.openInBrowser(address)) << address;
        EXPECT_FALSE(QDPlatformServices::isOpenableAddress(address)) << address;
    }
    // Still the three launches from above: a refused address never gets as far as the launcher.
    EXPECT_EQ(launched.size(), 3u);
    EXPECT_TRUE(QDPlatformServices::isOpenableAddress(juce::URL(page).toString(false)));
}

TEST_F(QDDesktopServicesTest, LaunchStartsAProgramWithoutAShell)
{
    // The semicolon belongs to the file name. With the path passed as one argument, touch creates
    // a single file of that whole name.
    const juce::File marker = home().getChildFile("marker; touch injected");
    EXPECT_TRUE(QDDesktopServices::launch({"touch", marker.getFullPathName()}));
    // Waits for the file, so the check does not depend on touch having finished by the time launch
    // returns.
    EXPECT_TRUE(pumpUntil([&] { return marker.existsAsFile(); }));
    EXPECT_FALSE(home().getChildFile("injected").exists());
    // A program that cannot be started and an empty argument list both count as failures.
    EXPECT_FALSE(QDDesktopServices::launch({"/nonexistent/program"}));
    EXPECT_FALSE(QDDesktopServices::launch({}));
    // The exit status counts: a program that ends with a failure is a failed launch.
    EXPECT_FALSE(QDDesktopServices::launch({"false"}));
    EXPECT_TRUE(QDDesktopServices::launch({"true"}));
}

namespace {

// A fake "xdg-open" put first on PATH: it logs each call as "call <argument count>" followed by one
// "[argument]" line per argument and ends with the status written in its status file.
class FakeOpenerOnPath {
public:
    // Once constructed, PATH leads to the script; the destructor puts the old PATH back, so the
    // object must live as long as the links are being opened. The status file is written first
    // because the script takes its exit code from it.
    explicit FakeOpenerOnPath(const juce::File& folder)
        : log_(folder.getChildFile("calls.log")), status_(folder.getChildFile("status"))
    {
        folder.createDirectory();
        setStatus(0);
        const juce::File script = folder.getChildFile("xdg-open");
        const juce::String log = log_.getFullPathName();
        // The paths stand in single quotes within the script, so the folder's path must not
        // contain one. The last argument asks for bare line feeds: JUCE would otherwise write
        // carriage returns, which break the interpreter line.
        script.replaceWithText("#!/bin/sh\nprintf 'call %s\\n' \"$#\" >> '" + log
                                   + "'\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\" >> '" + log
                                   + "'; done\nexit $(cat '" + status_.getFullPathName() + "')\n",
                               false, false, "\n");
        // Without the execute bit the search along PATH would pass over the script.
        script.setExecutePermission(true);
        const char* path = std::getenv("PATH");
        // Copied into a string because setenv may invalidate the pointer getenv gave. The old
        // entries stay behind the new folder, so the script still finds cat.
        oldPath_ = path != nullptr ? path : "";
        ::setenv("PATH", (folder.getFullPathName() + ":" + oldPath_).toRawUTF8(), 1);
    }
    ~FakeOpenerOnPath() { ::setenv("PATH", oldPath_.toRawUTF8(), 1); }

    // Takes effect at the next call, since the script reads the file each time it ends.
    void setStatus(int status) { status_.replaceWithText(juce::String(status)); }
    // Deleting the log makes each result cover just the calls since the previous one. If the
    // opener was not run there is no log, and the list comes back empty.
    juce::StringArray takeCalls()
    {
        juce::StringArray lines;
        lines.addLines(log_.loadFileAsString());
        lines.removeEmptyStrings();
        log_.deleteFile();
        return lines;
    }

private:
    juce::File log_;
    juce::File status_;
    juce::String oldPath_;
};

} // namespace

TEST_F(QDDesktopServicesTest, EveryLinkReachesTheDesktopOpenerAsOneArgumentAndNoCommandRuns)
{
    FakeOpenerOnPath opener(home().getChildFile("bin"));
    // Would appear if any of the touch commands embedded in the addresses were executed; its
    // absence is checked after the links have been through.
    const juce::File marker = home().getChildFile("ran");
    const juce::String touch = "touch " + marker.getFullPathName();
    struct Row {
        juce::String address;
        bool launched;
    };
    const Row rows[] = {
        {"https://example.org/guide/index.html", true},
        {"http://example.org/it's \"quoted\"", true},
        {"https://example.org/$(" + touch + ")", true},
        {"https://example.org/`" + touch + "`;" + touch, true},
        {"file:///etc/passwd", false},
        {"/bin/sh", false},
        {"/usr/bin/touch", false},
        {"$(" + touch + ")", false},
        {"\"; " + touch + "; echo \"", false},
        {"' ; " + touch + " '", false},
    };
    // Built without a launcher, so it starts real processes and finds the script through PATH.
    QDDesktopServices desktop;
    for (const Row& row : rows) {
        EXPECT_EQ(desktop.openInBrowser(row.address), row.launched) << row.address;
        // Read straight away without polling, which relies on openInBrowser returning after the
        // opener has ended.
        const juce::StringArray calls = opener.takeCalls();
        // An accepted address gives two log lines, the argument count and the bracketed address. A
        // count above 1 would mean it had been split.
        const juce::StringArray expected =
            row.launched ? juce::StringArray{"call 1", "[" + row.address + "]"} : juce::StringArray();
        EXPECT_EQ(calls, expected) << row.address;
    }

    // The named links and the slideshow's links take the same way.
    QDInterfaceLibGlobals* globals = QDInterfaceLibGlobals::getInstance();
    globals->setNamedUrl("tricky", "https://example.org/$(" + touch + ")");
    globals->openNamedUrl("tricky");
    EXPECT_EQ(opener.takeCalls(), (juce::StringArray{"call 1", "[https://example.org/$(" + touch + ")]"}));
    QDSpamScroller scroller;
    scroller.setMakerWebSite("https://example.org/'$(" + touch + ")'");
    // A press on the scroller opens the maker's web site.
    scroller.mouseDown(mouseAt(scroller, 1, 1));
    EXPECT_EQ(opener.takeCalls(), (juce::StringArray{"call 1", "[https://example.org/'$(" + touch + ")']"}));
    EXPECT_FALSE(marker.exists());

    // An opener that fails is reported as a failure.
    opener.setStatus(4);
    EXPECT_FALSE(desktop.openInBrowser("https://example.org/"));
    EXPECT_EQ(opener.takeCalls(), (juce::StringArray{"call 1", "[https://example.org/]"}));
}

TEST_F(QDDesktopServicesTest, FileChoosersStartAtTheRememberedPlaceOrElseInHome)
{
    const juce::File folder = home().getChildFile("patches");
    ASSERT_TRUE(folder.createDirectory());
    const juce::File existing = folder.getChildFile("bass.qd_patch");
    ASSERT_TRUE(existing.replaceWithText("x"));
    struct Case {
        juce::File initial;
        juce::File start;
    };
    // In order: no file falls back to home, an existing folder or file is kept, and a new file
    // name is kept because its folder exists. The last path has no existing parent folder, so it
    // falls back to home.
    const Case cases[] = {
        {juce::File(), home()},
        {folder, folder},
        {existing, existing},
        {folder.getChildFile("new.qd_patch"), folder.getChildFile("new.qd_patch")},
        {home().getChildFile("gone/deeper/old.qd_patch"), home()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QDDesktopServices::startLocation(c.initial), c.start) << c.initial.getFullPathName();
}

} // namespace quendra::test
