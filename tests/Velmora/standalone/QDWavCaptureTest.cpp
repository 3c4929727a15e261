// WAV capture of the standalone program's output: a played note captured block by block as the output
// thread hands it over, checked with soxi (format and frame count = frames rendered) and by the pitch
// measured in the file; stop then append continues the same file (one RIFF and one data chunk); the
// converter table; mono devices; files that must not be continued are left alone; the output thread
// keeps writing while the message thread starts and stops.
#include "QDStandaloneTestEngine.h"
#include "QDSignalTestUtils.h"
#include "QDWavCapture.h"
#include "QDWavHeader.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

using namespace quendra;

namespace {

class QDWavCaptureTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder_ = juce::File::getSpecialLocation(juce::File::tempDirectory)
                      .getNonexistentChildFile("qd_capture_test", "", false);
        ASSERT_TRUE(folder_.createDirectory());
    }
    void TearDown() override { folder_.deleteRecursively(); }

    // soxi's answer for one option ("-r", "-c", "-b", "-s", "-t", "-e"), trimmed.
    static juce::String soxi(const juce::String& option, const juce::File& file)
    {
        juce::ChildProcess process;
        if (!process.start(juce::StringArray{"soxi", option, file.getFullPathName()}))
            return "soxi did not start";
        const juce::String out = process.readAllProcessOutput().trim();
        process.waitForProcessToFinish(10000);
        return out;
    }

    static std::vector<int16_t> samplesOf(const juce::File& file)
    {
        juce::MemoryBlock bytes;
        file.loadFileAsData(bytes);
        const QDWavHeader header = QDWavHeader::parse(static_cast<const uint8_t*>(bytes.getData()), bytes.getSize(),
                                                      static_cast<int64_t>(bytes.getSize()));
        EXPECT_TRUE(header.valid);
        std::vector<int16_t> samples(header.dataBytes / 2);
        std::memcpy(samples.data(), static_cast<const char*>(bytes.getData()) + header.dataOffset, header.dataBytes);
        return samples;
    }

    // The size field of the RIFF chunk (bytes 4 to 7).
    static int64_t riffSizeOf(const juce::File& file)
    {
        juce::FileInputStream in(file);
        if (in.failedToOpen() || !in.setPosition(4))
            return -1;
        return static_cast<int64_t>(static_cast<uint32_t>(in.readInt()));
    }

    static int countOf(const juce::File& file, const char* id)
    {
        juce::MemoryBlock bytes;
        file.loadFileAsData(bytes);
        const auto* data = static_cast<const char*>(bytes.getData());
        int count = 0;
        for (size_t i = 0; i + 4 <= bytes.getSize(); ++i)
            count += std::memcmp(data + i, id, 4) == 0 ? 1 : 0;
        return count;
    }

    // Renders the engine in device blocks of varying length and hands each to the capture, as the
    // output thread does; answers the frames rendered.
    static int64_t renderInto(test::QDStandaloneTestEngine& rig, QDWavCapture& capture, int64_t frames)
    {
        static constexpr int kBlocks[] = {40, 128, 517, 1, 256, 33};
        std::vector<float> block(static_cast<size_t>(1024 * rig.outputChannels()));
        int64_t done = 0;
        for (size_t k = 0; done < frames; ++k) {
            const int n = static_cast<int>(std::min<int64_t>(kBlocks[k % std::size(kBlocks)], frames - done));
            rig.render(block.data(), n);
            capture.writeBlock(block.data(), rig.outputChannels(), n);
            done += n;
        }
        return done;
    }

    juce::File folder_;
};

TEST_F(QDWavCaptureTest, PlayedNoteIsCapturedWithItsFormatFrameCountAndPitch)
{
    for (const double rate : {44100.0, 48000.0}) {
        SCOPED_TRACE(rate);
        test::QDStandaloneTestEngine rig(rate, 2);
        rig.noteOn(81);
        QDWavCapture capture;
        const juce::File chosen = folder_.getChildFile("take" + juce::String(static_cast<int>(rate)));
        ASSERT_TRUE(capture.start(chosen, rate, 2));
        EXPECT_EQ(capture.getCaptureFile(), chosen.withFileExtension(".wav")) << "the extension is added";
        const int64_t rendered = renderInto(rig, capture, static_cast<int64_t>(rate * 1.5));
        capture.stop();
        EXPECT_FALSE(capture.isCapturing());
        EXPECT_EQ(capture.getDroppedFrames(), 0);

        const juce::File file = capture.getCaptureFile();
        EXPECT_EQ(soxi("-t", file), "wav");
        EXPECT_EQ(soxi("-r", file), juce::String(static_cast<int>(rate)));
        EXPECT_EQ(soxi("-c", file), "2");
        EXPECT_EQ(soxi("-b", file), "16");
        EXPECT_EQ(soxi("-e", file), "Signed Integer PCM");
        EXPECT_EQ(soxi("-s", file), juce::String(rendered));

        const std::vector<int16_t> samples = samplesOf(file);
        ASSERT_EQ(static_cast<int64_t>(samples.size()), rendered * 2);
        std::vector<double> left;
        for (size_t i = static_cast<size_t>(rate * 0.25) * 2; i < samples.size() && left.size() < 8192; i += 2)
            left.push_back(samples[i] / 32768.0);
        EXPECT_GT(test::rms(left), 0.1);
        EXPECT_NEAR(test::peakFrequency(left.data(), left.size(), rate), 880.0, 6.0);
    }
}

TEST_F(QDWavCaptureTest, StopThenAppendContinuesTheSameFileWithOneHeader)
{
    test::QDStandaloneTestEngine rig(44100.0, 2);
    rig.noteOn(69);
    QDWavCapture capture;
    ASSERT_TRUE(capture.start(folder_.getChildFile("takes.wav"), 44100.0, 2));
    const int64_t first = renderInto(rig, capture, 10000);
    capture.stop();
    const std::vector<int16_t> before = samplesOf(capture.getCaptureFile());
    ASSERT_TRUE(capture.append(44100.0, 2));
    const int64_t second = renderInto(rig, capture, 7001);
    capture.stop();

    const juce::File file = capture.getCaptureFile();
    EXPECT_EQ(countOf(file, "RIFF"), 1);
    EXPECT_EQ(countOf(file, "data"), 1);
    EXPECT_EQ(countOf(file, "fmt "), 1);
    EXPECT_EQ(soxi("-s", file), juce::String(first + second));
    EXPECT_EQ(file.getSize(), QDWavHeader::kCanonicalSize + (first + second) * 4);
    EXPECT_EQ(riffSizeOf(file), file.getSize() - 8) << "the RIFF size covers everything after its own field";
    const std::vector<int16_t> after = samplesOf(file);
    ASSERT_EQ(static_cast<int64_t>(after.size()), (first + second) * 2);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), after.begin())) << "the old samples are kept";

    // Another format does not continue the file, and leaves it as it was.
    EXPECT_FALSE(capture.append(48000.0, 2));
    EXPECT_FALSE(capture.append(44100.0, 1));
    EXPECT_FALSE(capture.isCapturing());
    EXPECT_EQ(samplesOf(file), after);
}

// Each sample is stored as x times 2^31, truncated to 32 bits, upper half; beyond full scale clamped,
// NaN as 0.
TEST_F(QDWavCaptureTest, ConverterStoresTheTruncatedUpperHalfOfXTimesTwoToThe31)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float in;
        int16_t stored;
    };
    const Case cases[] = {
        {1.0f, 32767},   {-1.0f, -32768},   {1.5f, 32767}, {nan, 0},       {-1.5f, -32768},
        {inf, 32767},    {-inf, -32768},    {0.5f, 16384}, {0.0f, 0},      {-0.25f, -8192},
        {0.625f, 20480}, {-0.625f, -20480}, {1.0e-6f, 0},  {-1.0e-6f, -1}, {0.99999f, 32767},
        {0.7f, 22937},   {-0.7f, -22938},   {3.0e-5f, 0},  {3.1e-5f, 1},   {-3.0e-5f, -1},
    };
    std::vector<float> frames;
    for (const Case& c : cases) {
        EXPECT_EQ(QDWavCapture::toStoredSample(c.in), c.stored) << c.in;
        frames.push_back(c.in);
        frames.push_back(c.in);
    }
    // Every 16-bit value comes back out of the framework's writer as it went in.
    for (int v = -32768; v <= 32767; v += 1)
        ASSERT_EQ(QDWavCapture::toStoredSample(QDWavCapture::carrierOf(static_cast<int16_t>(v))), v);
    QDWavCapture capture;
    ASSERT_TRUE(capture.start(folder_.getChildFile("table.wav"), 44100.0, 2));
    capture.writeBlock(frames.data(), 2, static_cast<int>(std::size(cases)));
    capture.stop();
    const std::vector<int16_t> samples = samplesOf(capture.getCaptureFile());
    ASSERT_EQ(samples.size(), std::size(cases) * 2);
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].in);
        EXPECT_EQ(samples[2 * i], cases[i].stored);
        EXPECT_EQ(samples[2 * i + 1], cases[i].stored);
    }
}

TEST_F(QDWavCaptureTest, MonoDeviceIsReadByItsOwnChannelCount)
{
    test::QDStandaloneTestEngine rig(44100.0, 1);
    rig.noteOn(69);
    QDWavCapture capture;
    ASSERT_TRUE(capture.start(folder_.getChildFile("mono"), 44100.0, 1));
    const int64_t rendered = renderInto(rig, capture, 22050);
    capture.stop();
    const juce::File file = capture.getCaptureFile();
    EXPECT_EQ(soxi("-c", file), "1");
    EXPECT_EQ(soxi("-s", file), juce::String(rendered));
    const std::vector<int16_t> samples = samplesOf(file);
    std::vector<double> signal(samples.begin() + 5000, samples.begin() + 5000 + 8192);
    for (double& x : signal)
        x /= 32768.0;
    EXPECT_NEAR(test::peakFrequency(signal.data(), signal.size(), 44100.0), 440.0, 6.0)
        << "frames read at the wrong stride";
}

TEST_F(QDWavCaptureTest, StartReplacesAnExistingFileAndAppendLeavesForeignFilesAlone)
{
    const juce::File existing = folder_.getChildFile("old.wav");
    ASSERT_TRUE(existing.replaceWithText("not a capture"));
    QDWavCapture capture;
    EXPECT_FALSE(capture.append(44100.0, 2)) << "no capture file yet";
    ASSERT_TRUE(capture.start(existing, 44100.0, 2));
    std::vector<float> block(64, 0.25f);
    capture.writeBlock(block.data(), 2, 32);
    capture.stop();
    EXPECT_EQ(soxi("-s", existing), "32");

    // An existing file without extension is replaced under its own name: no "NAME.wav" beside it.
    const juce::File bare = folder_.getChildFile("bare");
    ASSERT_TRUE(bare.replaceWithText("an old file"));
    ASSERT_TRUE(capture.start(bare, 44100.0, 2));
    EXPECT_EQ(capture.getCaptureFile(), bare);
    capture.writeBlock(block.data(), 2, 32);
    capture.stop();
    EXPECT_EQ(soxi("-s", bare), "32");
    EXPECT_FALSE(bare.withFileExtension(".wav").exists());

    // A file that is not our capture (text, or a WAV with a chunk after its samples) is not continued.
    const juce::File foreign = folder_.getChildFile("foreign.wav");
    juce::MemoryBlock bytes;
    existing.loadFileAsData(bytes);
    bytes.append("LIST\4\0\0\0abcd", 12);
    ASSERT_TRUE(foreign.replaceWithData(bytes.getData(), bytes.getSize()));
    QDWavCapture other;
    ASSERT_TRUE(other.start(folder_.getChildFile("x.wav"), 44100.0, 2));
    other.stop();
    ASSERT_TRUE(foreign.copyFileTo(folder_.getChildFile("x.wav")));
    EXPECT_FALSE(other.append(44100.0, 2));
    juce::MemoryBlock unchanged;
    folder_.getChildFile("x.wav").loadFileAsData(unchanged);
    EXPECT_EQ(unchanged, bytes);
}

// The output thread writes blocks without pause while the message thread starts, appends and stops:
// every capture ends finalised with whole frames and a correct header.
TEST_F(QDWavCaptureTest, OutputThreadKeepsWritingWhileCaptureStartsAndStops)
{
    QDWavCapture capture;
    std::atomic<bool> stop{false};
    std::thread output([&] {
        std::vector<float> block(2 * 100, 0.5f);
        while (!stop.load()) {
            capture.writeBlock(block.data(), 2, 100);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    ASSERT_TRUE(capture.start(folder_.getChildFile("busy.wav"), 44100.0, 2));
    for (int i = 0; i < 20; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
        capture.stop();
        ASSERT_TRUE(capture.append(44100.0, 2));
    }
    capture.stop();
    stop.store(true);
    output.join();
    const juce::File file = capture.getCaptureFile();
    EXPECT_EQ(countOf(file, "RIFF"), 1);
    EXPECT_EQ(countOf(file, "data"), 1);
    const std::vector<int16_t> samples = samplesOf(file);
    EXPECT_GT(samples.size(), 0u);
    EXPECT_EQ(samples.size() % 200, 0u) << "only whole blocks";
    EXPECT_EQ(soxi("-s", file), juce::String(static_cast<int64_t>(samples.size() / 2)));
}

} // namespace
