// The stored recent-preset list: paths written and read back in order (odd characters included, empty
// entries left out), damaged or foreign texts refused, and the stored selection naming the same entry
// among the written ones.
#include "QDRecentPresetList.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quendra {

namespace {

// The tests call the list class through its static functions, with no object or file behind them.
// Paths go out through write and come back through read, which takes a pointer and a byte count
// and so gets its text through this helper. A table of texts then pins which inputs count as a
// list and what the output vector holds afterwards. The last test does the same for the selection,
// a decimal string that counts the non-empty entries.
bool readText(const std::string& text, std::vector<std::string>& paths)
{
    return QDRecentPresetList::read(text.data(), static_cast<int32_t>(text.size()), paths);
}

} // namespace

TEST(QDRecentPresetListTest, PathsComeBackInOrderWithoutTheEmptyOnes)
{
    const std::vector<std::string> written = {"/home/u/.config/Q/default_preset", "",
                                              "/tmp/a & b/<pad> \"one\".qd_preset",
                                              "/tmp/tab\there/\xc3\xa9t\xc3\xa9.qd_preset"};
    const std::string text = QDRecentPresetList::write(written);
    EXPECT_NE(text.find("<recent_presets"), std::string::npos);
    EXPECT_EQ(text.find("xml_wrapper"), std::string::npos); // the wrapper's children only
    std::vector<std::string> paths;
    ASSERT_TRUE(readText(text, paths));
    // The empty entry at index 1 is dropped on writing, so three of the four return. Ampersand,
    // angle brackets, quotes, tab and UTF-8 bytes must all survive the XML escaping.
    EXPECT_EQ(paths, (std::vector<std::string>{written[0], written[2], written[3]}));
    // Written again, the text is the same.
    EXPECT_EQ(QDRecentPresetList::write(paths), text);
    // An empty list is still a list.
    ASSERT_TRUE(readText(QDRecentPresetList::write({}), paths));
    // The vector still held three paths from the read above, so this also shows that read replaces
    // its contents.
    EXPECT_TRUE(paths.empty());
}

TEST(QDRecentPresetListTest, TextsWithoutAListAreRefusedAndEntriesWithoutAPathReadEmpty)
{
    const struct {
        const char* text;
        bool read;
        std::vector<std::string> paths;
    } cases[] = {
        {"", false, {}},
        {"garbage", false, {}},
        {"<recent_presets/>", true, {}},
        {"<other><preset_file path=\"/x\"/></other>", false, {}},
        {"<xml_wrapper><recent_presets><preset_file path=\"/x\"/></recent_presets></xml_wrapper>", true, {"/x"}},
        {"<recent_presets><preset_file/><preset_file path=\"\"/><other path=\"/y\"/><preset_file "
         "path=\"/z\"/></recent_presets>",
         true,
         {"", "", "/z"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The stale entry must vanish even when the text is refused: the refused cases expect an
        // empty vector.
        std::vector<std::string> paths = {"stale"};
        EXPECT_EQ(readText(c.text, paths), c.read);
        EXPECT_EQ(paths, c.paths);
    }
    std::vector<std::string> paths;
    EXPECT_FALSE(QDRecentPresetList::read(nullptr, 10, paths));
}

TEST(QDRecentPresetListTest, TheStoredSelectionNamesTheSameEntryAmongTheWrittenOnes)
{
    // Position 2 is "/a" with one non-empty entry before it, so it is stored as "1"; position 4
    // has two before it and gives "2". An empty entry or a position outside the list gives "-1".
    const std::vector<std::string> list = {"/w", "", "/a", "", "/b"};
    const struct {
        int32_t position;
        const char* stored;
    } cases[] = {{0, "0"}, {2, "1"}, {4, "2"}, {1, "-1"}, {-1, "-1"}, {5, "-1"}, {-7, "-1"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.position);
        EXPECT_EQ(QDRecentPresetList::writeSelection(list, c.position), c.stored);
    }
    // Surrounding blanks are accepted, but "1x" and "1 2" are refused as a whole. 1048576 is still
    // taken while 2147483647 is not, so an upper limit lies between them.
    const struct {
        const char* text;
        int32_t position;
    } texts[] = {{"0", 0},  {"3", 3},   {" 12 ", 12}, {"-1", -1},          {"-5", -1},         {"", -1},
                 {"x", -1}, {"1x", -1}, {"1 2", -1},  {"99999999999", -1}, {"2147483647", -1}, {"1048576", 1048576}};
    for (const auto& t : texts) {
        SCOPED_TRACE(t.text);
        EXPECT_EQ(QDRecentPresetList::readSelection(t.text), t.position);
    }
    EXPECT_EQ(QDRecentPresetList::readSelection(nullptr), -1);
}

} // namespace quendra
