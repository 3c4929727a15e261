// Whole-file saves: what the saved file keeps of the one it replaces (permission bits, a symbolic
// link and its target), the names of temporary files, and the lock that keeps two writers of one
// file, and a start-up cleanup, from meeting.
#include "QDBankFile.h"
#include "QDSafeFileWriter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

using namespace quendra;
namespace fs = std::filesystem;

namespace {

// Binary mode on reading and writing keeps the bytes as they are, so a text compares equal only if
// the file holds exactly those bytes.
std::string readText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeText(const fs::path& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// The && chain stops at the first step that fails and reports false. The writer is local, so its
// destructor has already run when a caller looks for the temporary file afterwards.
bool save(const fs::path& target, const std::string& text,
          QDSafeFileWriter::TempName naming = QDSafeFileWriter::TempName::beside)
{
    QDSafeFileWriter writer(target.string(), ".saving", naming);
    return writer.open() && writer.write(text.data(), text.size()) && writer.commit();
}

// stat follows a symbolic link, so a link answers with its target's mode. The mask drops the
// file-type bits; if stat fails, the zeroed struct gives 0.
mode_t modeOf(const fs::path& path)
{
    struct stat status {};
    ::stat(path.c_str(), &status);
    return status.st_mode & 07777;
}

class SafeFileWriter : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id and the test name keep test processes that run at the same time out of
        // each other's folders.
        folder = fs::temp_directory_path()
            / ("qd_safe_writer_" + std::to_string(::getpid()) + "_"
               + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override
    {
        // The byte limit is static and outlives a test; resetting it here keeps it from reaching
        // the saves of the next one.
        QDSafeFileWriter::setFailAfterBytes(-1);
        fs::remove_all(folder);
    }
    fs::path folder;
};

} // namespace

TEST_F(SafeFileWriter, SavesKeepPermissionBitsAndWriteThroughLinks)
{
    struct Case {
        const char* name;
        mode_t mode;
        bool linked;
        bool relativeLink;
    };
    const std::vector<Case> cases = {
        {"private file", 0600, false, false},
        {"read-only for others", 0640, false, false},
        {"absolute link", 0600, true, false},
        {"relative link into another folder", 0644, true, true},
    };
    for (const Case& c : cases) {
        const fs::path real = folder / "real" / (std::string(c.name) + ".txt");
        fs::create_directories(real.parent_path());
        writeText(real, "old");
        ::chmod(real.c_str(), c.mode);
        fs::path target = real;
        if (c.linked) {
            target = folder / (std::string(c.name) + ".link");
            // A relative link is resolved from the folder that holds the link, so "real" plus the
            // file name leads to the real file.
            fs::create_symlink(c.relativeLink ? fs::path("real") / real.filename() : real, target);
        }
        ASSERT_TRUE(save(target, "new")) << c.name;
        EXPECT_EQ(readText(real), "new") << c.name << ": the file the link points to is updated";
        EXPECT_EQ(modeOf(real), c.mode) << c.name;
        EXPECT_EQ(fs::is_symlink(target), c.linked) << c.name << ": a link stays a link";
        // The name is built from the real path, so for a link this looks in the target's folder,
        // not beside the link.
        EXPECT_FALSE(fs::exists(fs::path(real.string() + ".saving"))) << c.name;
    }
}

TEST_F(SafeFileWriter, BanksKeepTheirModeAndLinkAfterAWrite)
{
    const fs::path real = folder / "store" / "private.qd_vmbank";
    fs::create_directories(real.parent_path());
    {
        // The inner scope destroys the maker before the mode is changed and the file is opened
        // again through the link.
        QDBankFile maker;
        ASSERT_EQ(maker.createBankFile(real.string()), QD_OK);
    }
    ::chmod(real.c_str(), 0600);
    const fs::path link = folder / "linked.qd_vmbank";
    fs::create_symlink(real, link);

    QDBankFile bank;
    ASSERT_EQ(bank.open(link.string(), true), QD_OK);
    ASSERT_TRUE(bank.setSlotData(3, {1, 2, 3}));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(modeOf(real), 0600u);
    // The real path is opened while the first bank is still open, so slot 3 must already be in the
    // file when setSlotData returns.
    QDBankFile throughTarget;
    ASSERT_EQ(throughTarget.open(real.string(), true), QD_OK);
    EXPECT_EQ(throughTarget.getSlotData(3), (std::vector<uint8_t>{1, 2, 3}));
}

TEST_F(SafeFileWriter, TemporaryNamesAndLeftovers)
{
    const fs::path target = folder / "Session.qd_preset";
    EXPECT_EQ(QDSafeFileWriter::tempPathFor(target.string(), ".saving", QDSafeFileWriter::TempName::hidden),
              (folder / ".Session.qd_preset.saving").string());
    EXPECT_EQ(QDSafeFileWriter::tempPathFor(target.string(), "_qd_tmp", QDSafeFileWriter::TempName::beside),
              target.string() + "_qd_tmp");

    // A writer holds its temporary file: a start-up cleanup leaves it, and a second writer of the
    // same target waits for the first instead of writing into the same file.
    QDSafeFileWriter first(target.string(), ".saving", QDSafeFileWriter::TempName::hidden);
    ASSERT_TRUE(first.open());
    ASSERT_TRUE(first.write("first", 5));
    EXPECT_FALSE(QDSafeFileWriter::removeLeftover(first.getTempPath())) << "a file in use is not removed";
    EXPECT_TRUE(fs::exists(first.getTempPath()));
    // flock locks belong to an open file description, so this separate open conflicts with the
    // writer's lock even inside one process. LOCK_NB makes the call fail at once instead of
    // waiting.
    const int probe = ::open(first.getTempPath().c_str(), O_RDONLY);
    ASSERT_GE(probe, 0);
    EXPECT_NE(::flock(probe, LOCK_EX | LOCK_NB), 0) << "the temporary file is locked while it is written";
    ::close(probe);
    ASSERT_TRUE(first.commit());
    EXPECT_EQ(readText(target), "first");

    // A file left by a killed save is removed; a link planted at the name is never followed.
    writeText(first.getTempPath(), "left by a killed save");
    // After the commit no writer holds the name any more, so the call that returned false above
    // now deletes the file.
    EXPECT_TRUE(QDSafeFileWriter::removeLeftover(first.getTempPath()));
    EXPECT_FALSE(fs::exists(first.getTempPath()));
    const fs::path victim = folder / "victim.txt";
    writeText(victim, "keep");
    fs::create_symlink(victim, first.getTempPath());
    EXPECT_FALSE(QDSafeFileWriter::removeLeftover(first.getTempPath()));
    // The link still sits at the temporary name when this save starts. The save has to succeed and
    // its text has to land in the target, with victim.txt unchanged.
    ASSERT_TRUE(save(target, "second", QDSafeFileWriter::TempName::hidden));
    EXPECT_EQ(readText(victim), "keep");
    EXPECT_EQ(readText(target), "second");
}

TEST_F(SafeFileWriter, AFailedSaveLeavesTheTargetAndNoTemporaryFile)
{
    const fs::path target = folder / "map.xml";
    writeText(target, "previous contents");
    ::chmod(target.c_str(), 0600);
    // The replacement is 20 bytes long, so limits of 0, 3 and 10 each stop the save before its
    // end: at the very start, after a few bytes, and half way.
    for (const int64_t limit : {0, 3, 10}) {
        QDSafeFileWriter::setFailAfterBytes(limit);
        EXPECT_FALSE(save(target, "a longer replacement")) << limit;
        QDSafeFileWriter::setFailAfterBytes(-1);
        EXPECT_EQ(readText(target), "previous contents") << limit;
        EXPECT_EQ(modeOf(target), 0600u) << limit;
        EXPECT_FALSE(fs::exists(fs::path(target.string() + ".saving"))) << limit;
    }
}
