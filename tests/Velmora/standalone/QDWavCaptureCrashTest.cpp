// A capture killed at a random moment, as a crash ends it: the file opens in soxi and in Python's wave
// module with all but at most the last second of the audio the capture had been given, and appending
// continues it from its last whole frame.
#include "QDWavAppendWriter.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <random>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace quendra;

namespace {

// Runs a command and answers its output, trimmed.
juce::String outputOf(const juce::StringArray& command)
{
    juce::ChildProcess process;
    if (!process.start(command))
        return "did not start";
    const juce::String out = process.readAllProcessOutput().trim();
    process.waitForProcessToFinish(20000);
    return out;
}

int64_t soxiFrames(const juce::File& file)
{
    return outputOf({"soxi", "-s", file.getFullPathName()}).getLargeIntValue();
}

int64_t pythonWaveFrames(const juce::File& file)
{
    const juce::String script = "import sys, wave\n"
                                "w = wave.open(sys.argv[1], 'rb')\n"
                                "n = w.getnframes()\n"
                                "assert len(w.readframes(n)) == n * w.getnchannels() * w.getsampwidth()\n"
                                "print(n)\n";
    // The system's interpreter when there is one: a version manager's shim takes seconds to start.
    const juce::String python = juce::File("/usr/bin/python3").existsAsFile() ? "/usr/bin/python3" : "python3";
    const juce::String out = outputOf({python, "-c", script, file.getFullPathName()});
    return out.containsOnly("0123456789") && out.isNotEmpty() ? out.getLargeIntValue() : -1;
}

} // namespace

TEST(QDWavCaptureCrash, KilledCapturesKeepAllButTheLastSecondAndCanBeContinued)
{
    constexpr double kRate = 44100.0;
    constexpr int kChannels = 2;
    constexpr int kRuns = 20;
    const juce::File folder = juce::File::getSpecialLocation(juce::File::tempDirectory)
                                  .getNonexistentChildFile("qd_capture_crash", "", false);
    ASSERT_TRUE(folder.createDirectory());
    std::mt19937 random(20261218);
    std::uniform_int_distribution<int> killAfterMs(200, 1800);

    for (int run = 0; run < kRuns; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        const juce::File file = folder.getChildFile("take" + juce::String(run) + ".wav");
        std::string command = "exec ";
        command.append(QD_WAV_CAPTURE_RECORDER);
        for (const std::string& argument : {"'" + file.getFullPathName().toStdString() + "'",
                                            std::to_string(static_cast<int>(kRate)), std::to_string(kChannels)})
            command.append(" ").append(argument);
        int pipe[2];
        ASSERT_EQ(::pipe(pipe), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::dup2(pipe[1], STDOUT_FILENO);
            ::close(pipe[0]);
            ::close(pipe[1]);
            ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(pipe[1]);
        std::FILE* progress = ::fdopen(pipe[0], "r");
        ASSERT_NE(progress, nullptr);
        // The recorder reports the frames it has handed over; it is killed a random time after its first.
        long long handed = 0;
        ASSERT_EQ(std::fscanf(progress, "%lld", &handed), 1) << "the recorder started";
        const auto killAt = std::chrono::steady_clock::now() + std::chrono::milliseconds(killAfterMs(random));
        while (std::chrono::steady_clock::now() < killAt && std::fscanf(progress, "%lld", &handed) == 1) {
        }
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        // What it reported before it died and the test had not read yet: a busy machine lets the recorder
        // run ahead of the reader.
        while (std::fscanf(progress, "%lld", &handed) == 1) {
        }
        std::fclose(progress);
        ASSERT_TRUE(WIFSIGNALED(status));

        const int64_t soxi = soxiFrames(file);
        const int64_t python = pythonWaveFrames(file);
        EXPECT_EQ(soxi, python) << "both read the same frames";
        EXPECT_LE(soxi, handed + 256);
        EXPECT_GE(soxi, handed - static_cast<int64_t>(kRate)) << "at most the last second is lost of " << handed;

        // Appending continues the file from its last whole frame.
        const int64_t kept = file.getSize() - 44;
        {
            std::unique_ptr<QDWavAppendWriter> writer = QDWavAppendWriter::open(file, kRate, kChannels);
            ASSERT_NE(writer, nullptr) << "a capture cut short is continued";
            std::vector<int> left(1000, 1 << 20);
            std::vector<int> right(1000, -(1 << 20));
            const int* rows[] = {left.data(), right.data(), nullptr};
            ASSERT_TRUE(writer->write(rows, 1000));
        }
        const int64_t continued = soxiFrames(file);
        EXPECT_EQ(continued, kept / (2 * kChannels) + 1000);
        EXPECT_EQ(pythonWaveFrames(file), continued);
    }
    folder.deleteRecursively();
}
