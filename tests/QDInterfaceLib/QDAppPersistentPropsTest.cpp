/*
 * Exercises the settings store against real files below the fixture's home folder. A value counts
 * as stored once another store on the same file can read it, so the tests open second stores or
 * damage the file behind the first one's back. The folder is made on demand; when that fails, the
 * warning goes to the platform services, or is kept for the caller if deferFolderWarning() was
 * called before.
 */
#include "QDAppPersistentProps.h"
#include "QDFakePlatformServices.h"
#include "QDInterfaceTest.h"

namespace quendra::test {

namespace {

// Serves as both folder name and file name, which is why it appears twice in the expected path.
const juce::String kName = "Quendra_Velmora_pro_1";

} // namespace

using QDAppPersistentPropsTest = QDInterfaceTest;

TEST_F(QDAppPersistentPropsTest, FileLivesInTheUsersApplicationDataFolder)
{
    QDAppPersistentProps props(kName, kName);
    EXPECT_EQ(props.getSettingsFile(), home().getChildFile(".config/" + kName + "/" + kName + ".props"));
    EXPECT_EQ(props.getOptions().storageFormat, juce::PropertiesFile::storeAsCompressedBinary);
    EXPECT_FALSE(props.getOptions().ignoreCaseOfKeyNames);
}

// A missing key reads as -1, false or empty text, depending on the type asked for. Reading alone
// must not create the file.
TEST_F(QDAppPersistentPropsTest, EmptyStoreAnswersDefaults)
{
    QDAppPersistentProps props(kName, kName);
    EXPECT_EQ(props.getInt("qd_spam_version"), -1);
    EXPECT_FALSE(props.getBool("show_help_buttons"));
    EXPECT_EQ(props.getString("default_patch_file_path"), "");
    EXPECT_FALSE(props.getSettingsFile().exists());
}

TEST_F(QDAppPersistentPropsTest, ValuesSurviveARestartOfTheStore)
{
    {
        // The inner scope destroys this store before the next one opens the file, as a restart
        // would.
        QDAppPersistentProps props(kName, kName);
        EXPECT_TRUE(props.setInt("qd_audioformat_buffersize", 512));
        EXPECT_TRUE(props.setInt("qd_audio_device_in", -1));
        EXPECT_TRUE(props.setBool("show_help_buttons", true));
        EXPECT_TRUE(props.setBool("hide_footer_panel", false));
        EXPECT_TRUE(props.setString("default_patch_file_path", "/tmp/patches/a b.qd_patch"));
        EXPECT_TRUE(
            props.setString("qd_custom_look_and_feel", "<look_and_feel_settings>\n</look_and_feel_settings>\n"));
        // A second store on the same file sees each value as soon as the set returned.
        QDAppPersistentProps other(kName, kName);
        EXPECT_EQ(other.getInt("qd_audioformat_buffersize"), 512);
    }
    QDAppPersistentProps props(kName, kName);
    EXPECT_EQ(props.getInt("qd_audioformat_buffersize"), 512);
    // A stored -1 reads like a missing key, so getInt alone cannot tell the two apart.
    EXPECT_EQ(props.getInt("qd_audio_device_in"), -1);
    EXPECT_TRUE(props.getBool("show_help_buttons"));
    EXPECT_FALSE(props.getBool("hide_footer_panel"));
    EXPECT_EQ(props.getString("default_patch_file_path"), "/tmp/patches/a b.qd_patch");
    EXPECT_EQ(props.getString("qd_custom_look_and_feel"), "<look_and_feel_settings>\n</look_and_feel_settings>\n");
    // Missing keys, and keys differing only in case, keep their defaults.
    EXPECT_EQ(props.getInt("qd_spam_version"), -1);
    EXPECT_EQ(props.getInt("QD_AUDIOFORMAT_BUFFERSIZE"), -1);
    EXPECT_FALSE(props.getBool("Show_Help_Buttons"));
    // Values read as another type: text that is not a number is 0 and false.
    EXPECT_EQ(props.getString("qd_audioformat_buffersize"), "512");
    EXPECT_EQ(props.getInt("default_patch_file_path"), 0);
    EXPECT_FALSE(props.getBool("default_patch_file_path"));
    // The stored text "512" counts as true, while the path above, which is no number, counts as
    // false.
    EXPECT_TRUE(props.getBool("qd_audioformat_buffersize"));
}

TEST_F(QDAppPersistentPropsTest, SaveCreatesTheFileAndFolder)
{
    QDAppPersistentProps props(kName, kName);
    // Starts as true so that the false below must have been written by the call. That first call
    // makes the folder and reports that it was not there; the second one finds it.
    bool existed = true;
    EXPECT_EQ(props.getSettingsDirectory(&existed), props.getSettingsFile().getParentDirectory().getFullPathName());
    EXPECT_FALSE(existed);
    EXPECT_EQ(props.getSettingsDirectory(&existed), props.getSettingsFile().getParentDirectory().getFullPathName());
    EXPECT_TRUE(existed);
    // Nothing has been set, yet saving still writes a file.
    props.save();
    EXPECT_TRUE(props.getSettingsFile().existsAsFile());
    EXPECT_EQ(props.getInt("anything"), -1);
}

TEST_F(QDAppPersistentPropsTest, PlainFileWhereTheFolderBelongsIsReplaced)
{
    QDAppPersistentProps props(kName, kName);
    const juce::File folder = props.getSettingsFile().getParentDirectory();
    // Only the parent folder is made; a plain file then takes the name the settings folder needs.
    ASSERT_TRUE(folder.getParentDirectory().createDirectory());
    ASSERT_TRUE(folder.replaceWithText("in the way"));
    bool existed = true;
    EXPECT_EQ(props.getSettingsDirectory(&existed), folder.getFullPathName());
    // The plain file does not count as an existing folder, although something was there under that
    // name.
    EXPECT_FALSE(existed);
    EXPECT_TRUE(folder.isDirectory());
}

TEST_F(QDAppPersistentPropsTest, UncreatableFolderIsReportedOnceAndSettersStillAnswerTrue)
{
    QDFakePlatformServices services;
    // The application-data folder is a plain file that cannot be turned into a folder's parent.
    ASSERT_TRUE(home().getChildFile(".config").replaceWithText("not a folder"));
    QDAppPersistentProps props(kName, kName);
    bool existed = true;
    // Empty text is the sign of failure, as there is no folder to name.
    EXPECT_EQ(props.getSettingsDirectory(&existed), "");
    EXPECT_FALSE(existed);
    ASSERT_EQ(services.warnings.size(), 1u);
    EXPECT_EQ(services.warnings[0].title, "Application Permissions Failure");
    EXPECT_EQ(services.warnings[0].message,
              "Persistent application settings directory could not be created, resulting in an unknown state.  "
              "Please check your file system permissions and restart.");
    // The answer is true although nothing could be stored, as the -1 on the next line shows. A
    // caller cannot take it as proof that the value was saved.
    EXPECT_TRUE(props.setInt("qd_spam_version", 3));
    EXPECT_EQ(props.getInt("qd_spam_version"), -1);
}

TEST_F(QDAppPersistentPropsTest, APlugInsStoreKeepsTheWarningForLaterInsteadOfShowingABox)
{
    QDFakePlatformServices services;
    ASSERT_TRUE(home().getChildFile(".config").replaceWithText("not a folder"));
    QDAppPersistentProps props(kName, kName);
    // Has to come before the first failure, or the warning would go straight to the platform
    // services.
    props.deferFolderWarning();
    juce::String title, message;
    EXPECT_FALSE(props.takeFolderWarning(title, message)) << "nothing failed yet";
    // Two failures in a row leave a single warning waiting, and none reaches the services.
    EXPECT_EQ(props.getSettingsDirectory(), "");
    EXPECT_EQ(props.getSettingsDirectory(), "");
    EXPECT_TRUE(services.warnings.empty());
    ASSERT_TRUE(props.takeFolderWarning(title, message));
    EXPECT_EQ(title, "Application Permissions Failure");
    EXPECT_EQ(message, QDAppPersistentProps::kFolderWarningMessage);
    // A further failure after the warning was taken does not raise it again.
    EXPECT_EQ(props.getSettingsDirectory(), "");
    EXPECT_FALSE(props.takeFolderWarning(title, message)) << "taken once";
}

// One store is used throughout, so it has to notice that the file changed underneath it instead of
// answering from values it read earlier.
TEST_F(QDAppPersistentPropsTest, DamagedFileReadsEmptyAndIsReplacedByTheNextSet)
{
    QDAppPersistentProps props(kName, kName);
    ASSERT_TRUE(props.setInt("qd_spam_version", 7));
    const juce::File file = props.getSettingsFile();
    juce::MemoryBlock original;
    ASSERT_TRUE(file.loadFileAsData(original));

    // Cases: unknown bytes; the compressed form cut short; the right magic number before garbage.
    juce::MemoryBlock truncated(original.getData(), original.getSize() / 2);
    juce::MemoryBlock garbage;
    // Keeps the first 4 bytes of a real file and adds 64 times 4 bytes of garbage, so the start
    // looks right and the failure comes only when the rest is read.
    garbage.append(original.getData(), 4);
    for (int i = 0; i < 64; ++i)
        garbage.append("\xff\x13\x00\x7f", 4);
    // The text is 26 characters long, so its closing zero is left out.
    const juce::MemoryBlock cases[] = {juce::MemoryBlock("not a settings file at all", 26), truncated, garbage};
    for (const auto& damaged : cases) {
        ASSERT_TRUE(file.replaceWithData(damaged.getData(), damaged.getSize()));
        // Rules out only the old value; what a damaged file answers instead is left open.
        EXPECT_NE(props.getInt("qd_spam_version"), 7);
        EXPECT_EQ(props.getString("missing"), "");
        // The set has to leave a readable file behind, or the read after it would fail. The next
        // case then damages that new file in its turn.
        EXPECT_TRUE(props.setString("default_preset_file_path", "/p"));
        EXPECT_EQ(props.getString("default_preset_file_path"), "/p");
    }
}

} // namespace quendra::test
