/*
 * Messages are sent through QDLogger::log and compared with the text that QDLogCapture reads back.
 * Whether the log is open is state shared by the whole process, so the closed-log case has to come
 * before anything opens it. The later tests call ensureOpen, drain earlier output with readNew,
 * log, and call readNew again to get their own lines.
 */
#include "QDLogCapture.h"
#include "QDLogger.h"

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>

namespace quendra {
namespace {

// Runs first (tests of a file run in order): nothing is written before the log is opened.
TEST(QDLogger, WritesNothingBeforeItIsOpened)
{
    if (QDLogger::isEnabled())
        GTEST_SKIP() << "the log was opened by an earlier test";
    std::string folder = "/tmp/qd_log_before_XXXXXX";
    ASSERT_NE(mkdtemp(folder.data()), nullptr);
    char previous[4096];
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    // The log name is relative, so moving to an empty folder keeps a log left elsewhere from being
    // mistaken for new output.
    ASSERT_EQ(chdir(folder.c_str()), 0);
    QDLogger::log("ERROR", "quendra::Somewhere::call", "value %d", 3);
    EXPECT_NE(access("qd_log.txt", F_OK), 0);
    ASSERT_EQ(chdir(previous), 0);
}

TEST(QDLogger, LinesHaveCategoryContextAndText)
{
    test::QDLogCapture::ensureOpen();
    ASSERT_TRUE(QDLogger::isEnabled());
    test::QDLogCapture::readNew();

    QDLogger::log("MIDI", "quendra::QDMidiManager::process", "note %d velocity %.1f", 60, 0.5);
    QDLogger::log("ERROR", "", "%d", 42); // no header without a context
    QDLogger::log("ERROR", nullptr, "%s", "bare");
    const char* emptyFormat = "";
    QDLogger::log("LOAD", "quendra::QDPatch::load", "%s", emptyFormat); // header, then an empty line
    // A null format counts as empty text: the header and its trailing space still appear.
    QDLogger::log("LOAD", "quendra::QDPatch::load", nullptr);
    QDLogger::log(nullptr, nullptr, nullptr);
    EXPECT_EQ(test::QDLogCapture::readNew(),
              "[MIDI] quendra::QDMidiManager::process note 60 velocity 0.5\n"
              "42\n"
              "bare\n"
              "[LOAD] quendra::QDPatch::load \n"
              "[LOAD] quendra::QDPatch::load \n"
              "\n");
}

TEST(QDLogger, LongTextIsCutTo2047Characters)
{
    test::QDLogCapture::ensureOpen();
    test::QDLogCapture::readNew();
    const std::string longText(5000, 'x');
    QDLogger::log("ERROR", "", "%s", longText.c_str());
    // The newline comes on top of the 2047 characters.
    std::string expected(2047, 'x');
    expected += '\n';
    EXPECT_EQ(test::QDLogCapture::readNew(), expected);
}

} // namespace
} // namespace quendra
