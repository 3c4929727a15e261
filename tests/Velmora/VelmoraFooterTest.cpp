/*
 * The tests run a real footer against a loopback HTTP server whose answers they set beforehand,
 * one for the version text and one for the slideshow file. The usual path is to fill the settings
 * store and its folder, make a footer, start an update, and pump messages until the download is
 * over. The result is then read from the server's request counts, the stored file, the stored
 * version number and the number of slides. The server address has to be in the settings before a
 * footer is made. Stored and served slideshows differ in colour and slide count, which shows which
 * of them a footer loaded.
 */
#include "VelmoraFooter.h"

#include "QDAppPersistentProps.h"
#include "QDFakePlatformServices.h"
#include "QDInterfaceTest.h"
#include "QDLoopbackHttpServer.h"
#include "QDLookAndFeel.h"
#include "QDSlideshowFile.h"
#include "VelmoraSlideshowDownload.h"

#include <chrono>
#include <memory>
#include <zlib.h>

namespace quendra::test {

namespace {

// Encodes one plain 200 x 110 picture in memory, so no picture files are needed on disk.
std::vector<uint8_t> pngOf(juce::Colour colour)
{
    juce::Image image(juce::Image::ARGB, 200, 110, true);
    image.clear(image.getBounds(), colour);
    juce::MemoryOutputStream out;
    juce::PNGImageFormat().writeImageToStream(image, out);
    const auto* bytes = static_cast<const uint8_t*>(out.getData());
    // The bytes are copied out because the stream and its buffer end with this function.
    return std::vector<uint8_t>(bytes, bytes + out.getDataSize());
}

// A stored slideshow of `count` slides in one colour.
std::string slideshowBytes(juce::Colour colour, int count)
{
    // The slides share one picture and differ in their link, which ends in the slide's index from
    // 0.
    std::vector<QDSlideshowFile::Slide> slides;
    for (int i = 0; i < count; ++i)
        slides.push_back({pngOf(colour), "https://example.org/slide" + std::to_string(i), 300});
    const std::vector<uint8_t> bytes = QDSlideshowFile::write(slides);
    return std::string(bytes.begin(), bytes.end());
}

// A slideshow of one slide whose small PNG declares 16000 x 16000 pixels (its header's checksum right):
// 1 GB once decoded.
std::string hugePictureSlideshowBytes()
{
    // Starts from a real PNG and overwrites just the size in its header; the picture data stays
    // that of the small image.
    std::vector<uint8_t> png = pngOf(juce::Colours::red);
    // A PNG begins with an 8-byte signature, then a 4-byte length and the 4-byte type IHDR, so the
    // width lies at 16 to 19 and the height at 20 to 23. Both are big-endian: 16000 = 62 * 256 +
    // 128 gives the bytes 0, 0, 62, 128.
    for (const size_t at : {size_t{16}, size_t{20}}) {
        png[at] = 0;
        png[at + 1] = 0;
        png[at + 2] = 16000 >> 8;
        png[at + 3] = 16000 & 0xff;
    }
    // A chunk's checksum covers its type and data but not its length: from offset 12, 4 + 13 = 17
    // bytes. Without the new value a reader could turn the file away for its checksum, and the
    // declared size would go untested.
    const uint32_t crc = static_cast<uint32_t>(crc32(crc32(0L, Z_NULL, 0), png.data() + 12, 17));
    // The checksum follows at 29 to 32, highest byte first: the shifts are 24, 16, 8 and 0.
    for (int i = 0; i < 4; ++i)
        png[29 + static_cast<size_t>(i)] = static_cast<uint8_t>(crc >> (24 - 8 * i));
    const std::vector<uint8_t> bytes = QDSlideshowFile::write({{png, "https://example.org/huge", 300}});
    return std::string(bytes.begin(), bytes.end());
}

// Reads the file as raw bytes so that two files can be compared exactly.
std::string contentsOf(const juce::File& file)
{
    juce::MemoryBlock block;
    // A file that can't be read gives a text of its own, so it never equals an empty body and the
    // failure message shows what happened.
    if (!file.loadFileAsData(block))
        return "<missing>";
    // The size is passed along because the data may hold zero bytes, at which a plain C string
    // would end.
    return std::string(static_cast<const char*>(block.getData()), block.getSize());
}

// The server counts requests by path, so these must be exactly the paths the footer asks for.
constexpr const char* kVersionPath = "/footershow_version.txt";
constexpr const char* kFilePath = "/footershow.qd_slides";

} // namespace

class VelmoraFooterTest : public QDInterfaceTest {
protected:
    void SetUp() override
    {
        QDInterfaceTest::SetUp();
        settings = std::make_unique<QDAppPersistentProps>("Quendra_Velmora_test", "Quendra_Velmora_test");
        // The stored slideshow and the temporary downloads are looked for beside the settings, so
        // the folder comes from the store itself.
        folder = juce::File(settings->getSettingsDirectory());
        // Written before any test makes a footer, which gets its server from this setting.
        settings->setString(VelmoraFooter::kServerAddressKey, server.address());
    }
    void TearDown() override
    {
        // The footers are locals of the test bodies and are gone by now, so nothing holds a
        // reference to the store when it is freed.
        settings.reset();
        QDInterfaceTest::TearDown();
    }

    // A new footer on the same settings stands for a restart of the program: what the last one
    // stored is found again, while its state in memory is not.
    std::unique_ptr<VelmoraFooter> makeFooter()
    {
        auto footer = std::make_unique<VelmoraFooter>(*settings, keyboardState);
        footer->setLookAndFeel(&lookAndFeel);
        // The pixel positions and bounds in the tests below count on this size, 800 x 120.
        footer->setSize(800, VelmoraFooter::kHeight);
        return footer;
    }
    // Updates the footer's slideshow and waits for the server's answer to be applied.
    void updateAndWait(VelmoraFooter& footer)
    {
        footer.updateSlideshow();
        // An ASSERT leaves just this helper, not the test that called it; after a timeout the test
        // goes on and its own checks fail too.
        ASSERT_TRUE(pumpUntil([&] { return !footer.isDownloading(); }));
    }
    juce::File storedFile() const { return folder.getChildFile(VelmoraFooter::kSlideshowFileName); }
    // Whether a download's temporary file is there.
    bool downloadFileExists() const
    {
        return folder.getNumberOfChildFiles(juce::File::findFiles, VelmoraFooter::kDownloadFilePattern) > 0;
    }

    QDLoopbackHttpServer server;
    QDLookAndFeel lookAndFeel;
    juce::MidiKeyboardState keyboardState;
    // Held by pointer so that SetUp can make it after the base fixture is ready and TearDown can
    // free it before the base is taken down.
    std::unique_ptr<QDAppPersistentProps> settings;
    juce::File folder;
};

TEST_F(VelmoraFooterTest, NewerServerVersionIsDownloadedStoredAndShown)
{
    const std::string served = slideshowBytes(juce::Colours::red, 2);
    // Two red slides are served and one green slide is stored, so a count of 2 or 1 tells which
    // slideshow the footer holds.
    server.setResponse(kFilePath, {200, served});
    struct Row {
        const char* name;
        int stored; // -2: nothing stored yet (the first row, on fresh settings)
        const char* versionBody;
        bool downloads;
        int storedAfter;
    };
    // The version is fetched when the served number is above the stored one. A body of " 7\r\n"
    // reads as 7, which is above 4, so 7 is stored; "garbage" reads as 0, which is still above -1;
    // 5 against 5 fetches nothing.
    const Row rows[] = {
        {"nothing stored, server 3", -2, "3", true, 3},
        {"stored above the cap counts as 0", 2000000, "1", true, 1},
        {"a body without a number is version 0", -1, "garbage", true, 0},
        {"blanks and a newline around it", 4, " 7\r\n", true, 7},
        {"the same version", 5, "5", false, 5},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Removes the download of the row before, which would otherwise count as this row's stored
        // slideshow.
        storedFile().deleteFile();
        // The settings live on between rows, so "nothing stored" can be had in the first row
        // alone; later rows overwrite the number.
        if (row.stored != -2)
            settings->setInt(VelmoraFooter::kVersionKey, row.stored);
        // A stored version stands only with a stored slideshow that loads.
        if (row.stored >= 0) {
            const std::string stored = slideshowBytes(juce::Colours::green, 1);
            ASSERT_TRUE(storedFile().replaceWithData(stored.data(), stored.size()));
        }
        server.setResponse(kVersionPath, {200, row.versionBody});
        // The server's count runs on over the rows, so each row looks at the difference.
        const int fetchesBefore = server.requestCount(kFilePath);
        auto footer = makeFooter();
        updateAndWait(*footer);
        EXPECT_EQ(server.requestCount(kFilePath) - fetchesBefore, row.downloads ? 1 : 0);
        EXPECT_EQ(settings->getInt(VelmoraFooter::kVersionKey), row.storedAfter);
        EXPECT_FALSE(downloadFileExists());
        if (row.downloads) {
            EXPECT_TRUE(footer->getLastDownloadFailure().isEmpty()) << footer->getLastDownloadFailure();
            EXPECT_EQ(contentsOf(storedFile()), served);
            EXPECT_EQ(footer->getSlideshow().getSlideCount(), 2);
        } else {
            EXPECT_EQ(footer->getSlideshow().getSlideCount(), 1);
        }
    }

    // The downloaded slides show: the slideshow fades in a red slide.
    server.setResponse(kVersionPath, {200, "9"});
    // The last row left version 5 and a green slideshow, so 9 is newer and red can come from the
    // download alone.
    auto footer = makeFooter();
    footer->updateSlideshow();
    const juce::Point<int> centre(400, 60);
    // Takes a new snapshot at each try, because the slide fades in over time and reaches full red
    // only after the download is applied.
    EXPECT_TRUE(pumpUntil([&] { return near(pixel(snapshot(*footer), centre.x, centre.y), juce::Colours::red, 8); }));
    writeScreenshot(snapshot(*footer), "footer_downloaded_slides");
}

TEST_F(VelmoraFooterTest, FailedDownloadLeavesStoredSlideshowAndVersionAsTheyWere)
{
    const std::string stored = slideshowBytes(juce::Colours::green, 3);
    const std::string served = slideshowBytes(juce::Colours::red, 2);
    // Begins as a good slideshow and is one byte over the limit, so the size is what it is turned
    // away for.
    std::string overCap = served;
    overCap.resize(VelmoraSlideshowDownload::kMaximumFileBytes + 1, 'x');
    // The formula gives the same bytes on each run: 7, then 138, then 269 & 0xff = 13.
    std::string garbage(4096, '\0');
    for (size_t i = 0; i < garbage.size(); ++i)
        garbage[i] = static_cast<char>((i * 131 + 7) & 0xff);
    std::string damaged = served;
    // Flips a single bit in the middle and keeps the length, so a check of the size alone would
    // not notice it.
    damaged[damaged.size() / 2] = static_cast<char>(damaged[damaged.size() / 2] ^ 0x40);
    using Response = QDLoopbackHttpServer::Response;
    struct Row {
        const char* name;
        Response version;
        Response file;
        bool fetchesFile;
    };
    // The error rows carry a body that would be good with status 200, so the status has to decide.
    // The truncated row declares the full length but sends half. In the last two rows the server's
    // version counts as 0, below the stored 1, and the file is not asked for.
    const Row rows[] = {
        {"404 on the version", {404, "3"}, {200, served}, false},
        {"404 on the file", {200, "3"}, {404, served}, true},
        {"500 on the file", {200, "3"}, {500, served}, true},
        {"truncated body", {200, "3"}, {200, served.substr(0, served.size() / 2), int64_t(served.size())}, true},
        {"over the cap", {200, "3"}, {200, overCap}, true},
        {"over the cap without a length", {200, "3"}, {200, overCap, QDLoopbackHttpServer::kNoLength}, true},
        {"garbage", {200, "3"}, {200, garbage}, true},
        {"one flipped bit", {200, "3"}, {200, damaged}, true},
        {"an empty body", {200, "3"}, {200, ""}, true},
        {"a picture declaring 16000 x 16000 pixels", {200, "3"}, {200, hugePictureSlideshowBytes()}, true},
        {"version 2000000 counts as 0", {200, "2000000"}, {200, served}, false},
        {"an older version", {200, "0"}, {200, served}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Puts back the same file and version 1 before each row, so the rows don't depend on each
        // other.
        ASSERT_TRUE(storedFile().replaceWithData(stored.data(), stored.size()));
        settings->setInt(VelmoraFooter::kVersionKey, 1);
        server.setResponse(kVersionPath, row.version);
        server.setResponse(kFilePath, row.file);
        const int fetchesBefore = server.requestCount(kFilePath);
        auto footer = makeFooter();
        updateAndWait(*footer);
        EXPECT_EQ(server.requestCount(kFilePath) - fetchesBefore, row.fetchesFile ? 1 : 0);
        // Compared byte for byte: a failed download must not touch the stored file, not even to
        // write an equal slideshow anew.
        EXPECT_EQ(contentsOf(storedFile()), stored);
        EXPECT_EQ(settings->getInt(VelmoraFooter::kVersionKey), 1);
        EXPECT_EQ(footer->getSlideshow().getSlideCount(), 3);
        EXPECT_FALSE(downloadFileExists());
        // A failure text is required where the file was fetched; the other rows leave it open.
        if (row.fetchesFile) {
            EXPECT_TRUE(footer->getLastDownloadFailure().isNotEmpty());
        }
    }
}

TEST_F(VelmoraFooterTest, DownloadsLeftByAKilledProgramAreRemovedAtTheNextStart)
{
    server.setResponse(kVersionPath, {200, "0"});
    // The three files separate the two conditions for removal, name and age: the first meets both,
    // the second has the name but is new, and the third is old but lacks the leading dot.
    const juce::File leftover = folder.getChildFile(".footershow.1234abcd.download");
    const juce::File running = folder.getChildFile(".footershow.5678ef01.download");
    const juce::File someoneElses = folder.getChildFile("footershow.notes.download");
    for (const juce::File& file : {leftover, running, someoneElses})
        ASSERT_TRUE(file.replaceWithText("partial"));
    // One minute past the limit, so the age is clearly over it whatever the file system rounds
    // off.
    const juce::Time old =
        juce::Time::getCurrentTime() - juce::RelativeTime::minutes(VelmoraFooter::kLeftoverDownloadMinutes + 1.0);
    ASSERT_TRUE(leftover.setLastModificationTime(old));
    ASSERT_TRUE(someoneElses.setLastModificationTime(old));
    auto footer = makeFooter();
    // The files are looked at after the update has ended, so the test holds whether they are
    // removed when the footer is built or when it updates.
    updateAndWait(*footer);
    EXPECT_FALSE(leftover.exists()) << "a download killed with its program";
    EXPECT_TRUE(running.exists()) << "another instance's download in progress";
    EXPECT_TRUE(someoneElses.exists()) << "not one of our names";
}

TEST_F(VelmoraFooterTest, SilentServerNeverHoldsTheMessageThreadAndTheFooterMayGoMidDownload)
{
    using Clock = std::chrono::steady_clock;
    const std::string served = slideshowBytes(juce::Colours::red, 2);
    // The version never answers; then the file stops halfway through its body.
    server.setResponse(kVersionPath, {200, "", -1, true});
    auto footer = makeFooter();
    // A thread that waited for the silent server would be held for the whole connection timeout; half of
    // it tells the two apart however busy the machine is.
    const auto held = std::chrono::milliseconds(VelmoraSlideshowDownload::kVersionTimeoutMs / 2);
    auto started = Clock::now();
    footer->updateSlideshow();
    // The first check is on the call itself, which has to return while the request is still open.
    EXPECT_LT(Clock::now() - started, held);
    bool answered = false;
    started = Clock::now();
    // The second check is on the message loop: a message posted now must be delivered while the
    // server stays silent.
    juce::MessageManager::callAsync([&] { answered = true; });
    EXPECT_TRUE(pumpUntil([&] { return answered; }, static_cast<int>(held.count())));
    EXPECT_LT(Clock::now() - started, held);
    // Waits until the request has reached the server, so that the footer below really goes in the
    // middle of it.
    ASSERT_TRUE(pumpUntil([&] { return server.requestCount(kVersionPath) == 1; }));
    EXPECT_TRUE(footer->isDownloading());
    footer.reset();
    // Gives callbacks still under way a chance to run; one that reached for the deleted footer
    // would show up here.
    pumpMessages(50);

    server.setResponse(kVersionPath, {200, "9"});
    const std::string half = served.substr(0, served.size() / 2);
    // The header declares the full length while half the body is sent, so the client goes on
    // waiting for the rest.
    server.setResponse(kFilePath, {200, half, int64_t(served.size()), false, true});
    footer = makeFooter();
    footer->updateSlideshow();
    // The temporary file must be seen now, or its absence after the footer is gone would prove
    // nothing.
    ASSERT_TRUE(pumpUntil([&] { return server.requestCount(kFilePath) == 1 && downloadFileExists(); }));
    // The first half arrives; the rest never comes.
    pumpMessages(300);
    EXPECT_TRUE(footer->isDownloading());
    footer.reset();
    pumpMessages(50);
    EXPECT_FALSE(downloadFileExists());
    EXPECT_FALSE(storedFile().exists());
    // A number never stored reads as -1. If the version were written before the file was complete,
    // the next start would take the slideshow for current.
    EXPECT_EQ(settings->getInt(VelmoraFooter::kVersionKey), -1);
}

TEST_F(VelmoraFooterTest, ModeMenuSwitchesBetweenSlideshowAndKeyboard)
{
    // Answers the popup menus: each number pushed to menuChoices is the choice made in a menu, and
    // the items shown are kept in menus.
    QDFakePlatformServices services;
    server.setResponse(kVersionPath, {404, ""});
    auto footer = makeFooter();
    EXPECT_TRUE(footer->getSlideshow().isVisible());
    EXPECT_FALSE(footer->getKeyboard().isVisible());
    // Without a stored or downloaded slideshow the built-in picture shows (its dark blue corner).
    updateAndWait(*footer);
    EXPECT_EQ(settings->getInt(VelmoraFooter::kVersionKey), -1);
    const juce::Image builtIn = snapshot(*footer);
    writeScreenshot(builtIn, "footer_builtin_slide");
    EXPECT_TRUE(near(pixel(builtIn, 20, 100), juce::Colour(0xff14203a), 8))
        << pixel(builtIn, 20, 100).toDisplayString(true);
    EXPECT_EQ(footer->getModeButton().getName(), "Mode");
    // The layout of the strip, its mode button in front.
    EXPECT_EQ(footer->getSlideshow().getBounds(), juce::Rectangle<int>(5, 5, 790, 110));
    EXPECT_EQ(footer->getModeButton().getBounds(), juce::Rectangle<int>(2, 2, 10, 10));
    // Ten pixels are left free on each side of the 800 x 120 strip: 800 - 20 = 780 and 120 - 20 =
    // 100.
    EXPECT_EQ(footer->getKeyboard().getBounds(), juce::Rectangle<int>(10, 10, 780, 100));
    // The last child is drawn on top and gets the clicks first; further back, the button would lie
    // under the slideshow, whose bounds overlap its own.
    EXPECT_EQ(footer->getIndexOfChildComponent(&footer->getModeButton()), footer->getNumChildComponents() - 1);

    struct Step {
        int choice;
        bool keyboardShown;
    };
    // A choice of 0 is a menu closed without choosing, and must leave the mode as the step before
    // set it.
    const Step steps[] = {{VelmoraFooter::showKeyboardItem, true},
                          {0, true},
                          {VelmoraFooter::showProductLinksItem, false},
                          {0, false},
                          {VelmoraFooter::showKeyboardItem, true}};
    for (const Step& step : steps) {
        services.menuChoices.push_back(step.choice);
        footer->buttonClicked(&footer->getModeButton());
        EXPECT_EQ(footer->getKeyboard().isVisible(), step.keyboardShown);
        EXPECT_EQ(footer->getSlideshow().isVisible(), !step.keyboardShown);
    }
    // One menu for each of the five steps; it has to hold before the first entry is read below.
    ASSERT_EQ(services.menus.size(), 5u);
    EXPECT_EQ(services.menus[0], (juce::StringArray{"Show Keyboard", "Show Product Links"}));

    // The strip: a black body within an outline of the highlight colour, rounded corners, the mode
    // button's icon drawn once the colours message arrived.
    ASSERT_TRUE(pumpUntil([&] { return footer->getModeButton().getNormalImage().isValid(); }));
    // The keyboard is shown now and starts at 10, so the point at y = 4 lies between outline and
    // keyboard and shows the bare body. The corner pixel lies outside the rounding and stays
    // transparent.
    const juce::Image image = snapshot(*footer);
    writeScreenshot(image, "footer_keyboard");
    const juce::Colour edge = lookAndFeel.findColour(QDLookAndFeel::highlightEdgeColorId);
    EXPECT_TRUE(near(pixel(image, 400, 0), edge, 8)) << pixel(image, 400, 0).toDisplayString(true);
    EXPECT_TRUE(near(pixel(image, 400, 119), edge, 8)) << pixel(image, 400, 119).toDisplayString(true);
    EXPECT_TRUE(near(pixel(image, 0, 60), edge, 8)) << pixel(image, 0, 60).toDisplayString(true);
    EXPECT_TRUE(near(pixel(image, 400, 4), juce::Colours::black, 2)) << pixel(image, 400, 4).toDisplayString(true);
    EXPECT_EQ(pixel(image, 0, 0).getAlpha(), 0);
    // A new footer starts with the slideshow again.
    EXPECT_TRUE(makeFooter()->getSlideshow().isVisible());
}

} // namespace quendra::test
