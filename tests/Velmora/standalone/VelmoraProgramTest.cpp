// The built standalone program, started as its own process with a fresh HOME (ALSA "null" devices, no
// settings) on the test's X display with its window manager: the main window appears; a second launch
// by the same user with the same HOME ends and leaves the first running, while a launch with another HOME
// (another user's settings) starts its own instance; every way of quitting (close button, Ctrl+Q, SIGINT, SIGTERM)
// stores the window's rectangle through the save hook, and the next start restores it. Windows are
// found and driven with xdotool.
#include "QDAppPersistentProps.h"
#include "QDInterfaceTest.h"
#include "VelmoraStoredLayout.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <iostream>
#include <cstdlib>
#include <optional>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

using namespace quendra;

namespace {

constexpr const char* kWindowName = "Velmora 1.4 Pro Edition";
// Start-up scans the devices and builds every panel: generous on a loaded machine.
constexpr int kStartMs = 60000;
constexpr int kQuitMs = 60000;

struct Geometry {
    int x = 0, y = 0, width = 0, height = 0;
};

class VelmoraProgramTest : public test::QDInterfaceTest {
protected:
    void SetUp() override
    {
        test::QDInterfaceTest::SetUp();
#if defined(__SANITIZE_ADDRESS__)
        // The program scans the ALSA devices at start, which takes minutes under AddressSanitizer.
        GTEST_SKIP() << "device scans are too slow under AddressSanitizer";
#endif
        ::setenv("JACK_NO_START_SERVER", "1", 1);
        ASSERT_TRUE(home().getChildFile(".asoundrc").replaceWithText("pcm.qd_null {\n    type null\n}\n"));
        program_ = juce::File::getSpecialLocation(juce::File::currentExecutableFile)
                       .getParentDirectory()
                       .getParentDirectory()
                       .getChildFile("Source")
                       .getChildFile("Velmora");
        ASSERT_TRUE(program_.existsAsFile()) << program_.getFullPathName();
    }

    void TearDown() override
    {
        for (const pid_t pid : started_)
            if (::kill(pid, 0) == 0) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, nullptr, 0);
            }
        test::QDInterfaceTest::TearDown();
    }

    pid_t start()
    {
        const std::string path = program_.getFullPathName().toStdString();
        const std::string log = home().getChildFile("program.log").getFullPathName().toStdString();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
        pid_t pid = -1;
        const int result = ::posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        EXPECT_EQ(result, 0);
        if (result == 0)
            started_.push_back(pid);
        return pid;
    }

    // The exit status once the process ended within the time, else nothing.
    static std::optional<int> waitForExit(pid_t pid, int maxMilliseconds)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(maxMilliseconds);
        for (;;) {
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) == pid)
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            if (std::chrono::steady_clock::now() >= end)
                return std::nullopt;
            pumpMessages(20);
        }
    }

    static bool isRunning(pid_t pid)
    {
        int status = 0;
        return ::waitpid(pid, &status, WNOHANG) == 0;
    }

    static juce::String xdotool(const juce::StringArray& arguments)
    {
        juce::StringArray command{"xdotool"};
        command.addArray(arguments);
        // Standard output only: a window that vanishes while xdotool walks the tree makes it report an
        // X error on its error output.
        // Every call is bounded: a request that a busy window manager overrides or drops would keep
        // xdotool waiting on it for ever.
        juce::ChildProcess process;
        if (!process.start(command, juce::ChildProcess::wantStdOut))
            return {};
        if (!process.waitForProcessToFinish(10000)) {
            process.kill();
            return {};
        }
        return process.readAllProcessOutput().trim();
    }

    // The program's main window, once it is mapped.
    juce::String waitForWindow(pid_t pid, int maxMilliseconds)
    {
        juce::String window;
        pumpUntil(
            [&] {
                window =
                    xdotool({"search", "--all", "--onlyvisible", "--pid", juce::String(pid), "--name", kWindowName})
                        .upToFirstOccurrenceOf("\n", false, false);
                return window.isNotEmpty() || !isRunning(pid);
            },
            maxMilliseconds);
        return window;
    }

    static Geometry geometryOf(const juce::String& window)
    {
        Geometry g;
        const juce::StringArray lines = juce::StringArray::fromLines(xdotool({"getwindowgeometry", "--shell", window}));
        for (const juce::String& line : lines) {
            const juce::String key = line.upToFirstOccurrenceOf("=", false, false);
            const int value = line.fromFirstOccurrenceOf("=", false, false).getIntValue();
            if (key == "X")
                g.x = value;
            else if (key == "Y")
                g.y = value;
            else if (key == "WIDTH")
                g.width = value;
            else if (key == "HEIGHT")
                g.height = value;
        }
        return g;
    }

    VelmoraStoredLayout::Values storedLayout() const
    {
        QDAppPersistentProps settings(VelmoraMainComponentSettingsName, VelmoraMainComponentSettingsName);
        const juce::String text = settings.getString(VelmoraStoredLayout::kSettingsKey);
        return VelmoraStoredLayout::readText(text.toRawUTF8());
    }

    static constexpr const char* VelmoraMainComponentSettingsName = "Quendra_Velmora_pro_1";

    juce::File program_;
    std::vector<pid_t> started_;
};

TEST_F(VelmoraProgramTest, MainWindowAppearsAndASecondLaunchEndsWhileTheFirstRuns)
{
    const auto begun = std::chrono::steady_clock::now();
    const pid_t first = start();
    const juce::String window = waitForWindow(first, kStartMs);
    ASSERT_TRUE(window.isNotEmpty()) << "no main window; log:\n"
                                     << home().getChildFile("program.log").loadFileAsString();
    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
    std::cout << "the main window appeared after " << seconds << " s\n";
    const Geometry shown = geometryOf(window);
    EXPECT_GE(shown.width, 550);
    EXPECT_GE(shown.height, 375);

    const pid_t second = start();
    const std::optional<int> status = waitForExit(second, kStartMs);
    ASSERT_TRUE(status.has_value()) << "the second launch kept running";
    EXPECT_EQ(*status, 0);
    EXPECT_TRUE(isRunning(first));
    EXPECT_EQ(waitForWindow(first, 5000), window) << "the first instance's window is unchanged";

    ::kill(first, SIGTERM);
    EXPECT_EQ(waitForExit(first, kQuitMs), std::optional<int>(0));
}

TEST_F(VelmoraProgramTest, ALaunchWithAnotherHomeRunsBesideTheFirst)
{
    const pid_t first = start();
    const juce::String firstWindow = waitForWindow(first, kStartMs);
    ASSERT_TRUE(firstWindow.isNotEmpty());

    const juce::File otherHome = home().getChildFile("other_user");
    ASSERT_TRUE(otherHome.createDirectory());
    ASSERT_TRUE(otherHome.getChildFile(".asoundrc").replaceWithText("pcm.qd_null {\n    type null\n}\n"));
    ::setenv("HOME", otherHome.getFullPathName().toRawUTF8(), 1);
    const pid_t second = start();
    ::setenv("HOME", home().getFullPathName().toRawUTF8(), 1);
    const juce::String secondWindow = waitForWindow(second, kStartMs);
    EXPECT_TRUE(secondWindow.isNotEmpty()) << "the launch with another HOME did not start; log:\n"
                                           << home().getChildFile("program.log").loadFileAsString();
    EXPECT_TRUE(isRunning(first));
    EXPECT_TRUE(isRunning(second));

    for (const pid_t pid : {first, second}) {
        ::kill(pid, SIGTERM);
        EXPECT_EQ(waitForExit(pid, kQuitMs), std::optional<int>(0));
    }
}

TEST_F(VelmoraProgramTest, EveryWayOfQuittingStoresTheWindowRectangleAndTheNextStartRestoresIt)
{
    struct Way {
        const char* name;
        std::function<void(pid_t, const juce::String&, const Geometry&)> quit;
    };
    const Way ways[] = {
        {"close button",
         [](pid_t, const juce::String& window, const Geometry& g) {
             // The close button is the rightmost of the title bar (inside the 4-pixel resizer border).
             xdotool({"mousemove", "--window", window, juce::String(g.width - 14), "17", "click", "1"});
         }},
        {"Ctrl+Q",
         [](pid_t, const juce::String& window, const Geometry&) {
             xdotool({"windowactivate", "--sync", window});
             xdotool({"key", "--clearmodifiers", "ctrl+q"});
         }},
        {"SIGINT", [](pid_t pid, const juce::String&, const Geometry&) { ::kill(pid, SIGINT); }},
        {"SIGTERM", [](pid_t pid, const juce::String&, const Geometry&) { ::kill(pid, SIGTERM); }},
    };
    int row = 0;
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        // A rectangle of its own for every row, so a stale one cannot pass.
        const Geometry wanted{100 + 40 * row, 60 + 30 * row, 960 + 20 * row, 560 + 10 * row};
        ++row;
        const pid_t pid = start();
        const juce::String window = waitForWindow(pid, kStartMs);
        ASSERT_TRUE(window.isNotEmpty());
        // The program may still lay itself out from its start-up steps and put back the size it had;
        // the rectangle is given again until it has held for a second.
        Geometry moved;
        bool held = false;
        for (int attempt = 0; attempt < 10 && !held; ++attempt) {
            // The window system's answer is awaited below, on the geometry itself.
            xdotool({"windowmove", window, juce::String(wanted.x), juce::String(wanted.y)});
            xdotool({"windowsize", window, juce::String(wanted.width), juce::String(wanted.height)});
            const auto isWanted = [&] {
                moved = geometryOf(window);
                return moved.x == wanted.x && moved.y == wanted.y && moved.width == wanted.width
                    && moved.height == wanted.height;
            };
            held = pumpUntil(isWanted, 5000);
            for (int check = 0; held && check < 10; ++check) {
                pumpMessages(100);
                held = isWanted();
            }
        }
        ASSERT_TRUE(held) << "window " << window << " at " << moved.x << "," << moved.y << " " << moved.width << "x"
                          << moved.height;

        way.quit(pid, window, moved);
        const std::optional<int> status = waitForExit(pid, kQuitMs);
        ASSERT_TRUE(status.has_value()) << "the program did not quit";
        EXPECT_EQ(*status, 0);

        const VelmoraStoredLayout::Values stored = storedLayout();
        ASSERT_TRUE(stored.hasWindowRect) << "no window rectangle stored";
        EXPECT_EQ(stored.windowRect.x, wanted.x);
        EXPECT_EQ(stored.windowRect.y, wanted.y);
        EXPECT_EQ(stored.windowRect.width, wanted.width);
        EXPECT_EQ(stored.windowRect.height, wanted.height);

        const pid_t next = start();
        const juce::String restored = waitForWindow(next, kStartMs);
        ASSERT_TRUE(restored.isNotEmpty());
        Geometry again;
        EXPECT_TRUE(pumpUntil(
            [&] {
                again = geometryOf(restored);
                return again.x == wanted.x && again.y == wanted.y && again.width == wanted.width
                    && again.height == wanted.height;
            },
            20000))
            << "restored at " << again.x << "," << again.y << " " << again.width << "x" << again.height;
        ::kill(next, SIGKILL);
        waitForExit(next, kQuitMs);
        // The next row starts from its own stored state.
        home().getChildFile(".config").deleteRecursively();
    }
}

} // namespace
