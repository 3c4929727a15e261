// The standalone program's devices as the main component uses them: the output callback renders the
// engine panel's engine into the device buffer (silence when nothing renders) and hands every block to
// the capture; capture is started through the file chooser and its state drives isCapturing; a
// settings change re-prepares the engine; resetEngine closes the streams, resets the engine and opens
// them again (on ALSA "null" devices from the test's HOME). The test thread stands in for the device's
// output thread where no device is needed.
#include "QDAppMediaDeviceManager.h"
#include "QDAppPersistentProps.h"
#include "QDBankFileManager.h"
#include "QDFakePlatformServices.h"
#include "QDInterfaceTest.h"
#include "QDRenderEngine.h"
#include "QDRenderEngineDisplayComponent.h"
#include "QDSignalTestUtils.h"
#include "QDStandaloneTestEngine.h"
#include "VelmoraStandaloneDevices.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdlib>
#include <memory>
#include <vector>

using namespace quendra;

namespace {

class VelmoraStandaloneDevicesTest : public test::QDInterfaceTest {
protected:
    void SetUp() override
    {
        test::QDInterfaceTest::SetUp();
        ::setenv("JACK_NO_START_SERVER", "1", 1);
        // Every test has the null device: the sound library keeps the first configuration it read in
        // the process (the MIDI inputs read it too), whichever test that was.
        ASSERT_TRUE(home().getChildFile(".asoundrc").replaceWithText("pcm.qd_null {\n    type null\n}\n"));
        settings_ = std::make_unique<QDAppPersistentProps>("Quendra_Velmora_test", "Quendra_Velmora_pro_1");
        panel_ = std::make_unique<QDRenderEngineDisplayComponent>(
            &commandManager_, settings_.get(), QDSmartPtr<QDBankFileManager>(new QDBankFileManager()));
        panel_->setQuietWarnings(true);
    }
    void TearDown() override
    {
        devices_.reset();
        panel_.reset();
        settings_.reset();
        test::QDInterfaceTest::TearDown();
    }

    // Devices on a manager that was never activated: no device is scanned and no stream opens, so the
    // test calls the output callback itself.
    void makeDevicesWithoutStreams()
    {
        devices_ =
            std::make_unique<VelmoraStandaloneDevices>(std::make_unique<QDAppMediaDeviceManager>(settings_.get()));
    }

    // One output block of `frames` frames (filled with garbage first), as the device thread asks for it.
    std::vector<float> renderBlock(int frames, int channels = 2)
    {
        std::vector<float> block(static_cast<size_t>(frames * channels), 0.75f);
        VelmoraStandaloneDevices::audioOutputCallback(devices_.get(), block.data(), channels, frames);
        return block;
    }

    void noteOn(uint8_t key)
    {
        const uint8_t message[] = {0x90, key, 100};
        QDRenderEngineDisplayComponent::midiInputCallback(panel_.get(), message, 1, 3);
    }

    static std::unique_ptr<juce::AudioFormatReader> readerFor(const juce::File& file)
    {
        juce::WavAudioFormat wav;
        return std::unique_ptr<juce::AudioFormatReader>(wav.createReaderFor(file.createInputStream().release(), true));
    }

    juce::ApplicationCommandManager commandManager_;
    std::unique_ptr<QDAppPersistentProps> settings_;
    std::unique_ptr<QDRenderEngineDisplayComponent> panel_;
    std::unique_ptr<VelmoraStandaloneDevices> devices_;
    test::QDFakePlatformServices services_;
};

TEST_F(VelmoraStandaloneDevicesTest, ConnectPreparesTheEngineInTheDeviceFormatAndSwitchesItsAudioOn)
{
    settings_->setInt("qd_audioformat_framerate_out", 48000);
    settings_->setInt("qd_audioformat_buffersize", 512);
    makeDevicesWithoutStreams();
    EXPECT_FALSE(panel_->isAudioActive());
    devices_->connect(*panel_);
    EXPECT_TRUE(panel_->isAudioActive());
    EXPECT_TRUE(panel_->getRenderEngine().isActive());
    const QDAudioFormat& format = panel_->getAudioFormat();
    EXPECT_EQ(format.engineSampleRate, 48000.0);
    EXPECT_EQ(format.hostSampleRate, 44100.0);
    EXPECT_EQ(format.blockSize, 512);
    EXPECT_EQ(format.outputChannelCount, 2);
    EXPECT_EQ(format.outputLayout, QDAudioFormat::kInterleaved);
    EXPECT_EQ(format.inputLayout, QDAudioFormat::kInterleaved);
    EXPECT_EQ(format.outputSampleType, QDAudioFormat::kFloat32);

    // The settings dialog's commit calls the settings-changed callback: the engine follows the devices.
    QDAppMediaDeviceManager::DeviceChoice choice = devices_->getDeviceManager()->getDeviceChoice();
    choice.outputRate = 96000.0;
    choice.outputChannels = 1;
    devices_->getDeviceManager()->applyDeviceChoice(choice);
    EXPECT_EQ(panel_->getAudioFormat().engineSampleRate, 96000.0);
    EXPECT_EQ(panel_->getAudioFormat().outputChannelCount, 1);
}

TEST_F(VelmoraStandaloneDevicesTest, OutputIsSilenceWheneverNothingRendersIntoIt)
{
    makeDevicesWithoutStreams();
    // Not connected yet: no engine behind the device.
    for (const int frames : {1, 40, 128}) {
        const std::vector<float> block = renderBlock(frames);
        EXPECT_EQ(test::peak(std::vector<double>(block.begin(), block.end())), 0.0) << frames << " frames";
    }
    // Connected, then the engine's audio switched off.
    devices_->connect(*panel_);
    panel_->setAudioActive(false);
    const std::vector<float> block = renderBlock(256);
    EXPECT_EQ(test::peak(std::vector<double>(block.begin(), block.end())), 0.0);
    EXPECT_EQ(devices_->getOutputBlockCount(), 4);
}

TEST_F(VelmoraStandaloneDevicesTest, PlayedNoteIsRenderedAndCapturedIntoTheChosenFile)
{
    makeDevicesWithoutStreams();
    devices_->connect(*panel_);
    test::QDStandaloneTestEngine::playReferenceSynth(panel_->getRenderEngine(), 2);
    noteOn(69);

    // A name without extension gets ".wav".
    services_.chosenFile = home().getChildFile("takes").getChildFile("note");
    devices_->startAudioCapture();
    ASSERT_TRUE(devices_->isCapturing());
    EXPECT_EQ(services_.chooserTitles, juce::StringArray{"Choose a destination audio file"});
    const juce::File file = home().getChildFile("takes").getChildFile("note.wav");
    EXPECT_EQ(devices_->getCapture().getCaptureFile(), file);

    // Device blocks of varying length, 0.75 s in all; the played signal is kept to compare.
    std::vector<double> played;
    int64_t frames = 0;
    static constexpr int kBlocks[] = {128, 40, 517, 1, 256};
    for (size_t k = 0; frames < 33075; ++k) {
        const int n = kBlocks[k % std::size(kBlocks)];
        const std::vector<float> block = renderBlock(n);
        for (int i = 0; i < n; ++i)
            played.push_back(block[static_cast<size_t>(i) * 2]);
        frames += n;
    }
    devices_->stopAudioCapture();
    EXPECT_FALSE(devices_->isCapturing());

    const std::vector<double> tail(played.begin() + 11025, played.begin() + 11025 + 8192);
    EXPECT_GT(test::rms(tail), 0.1);
    EXPECT_NEAR(test::peakFrequency(tail.data(), tail.size(), 44100.0), 440.0, 6.0);

    const auto reader = readerFor(file);
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->numChannels, 2u);
    EXPECT_EQ(reader->sampleRate, 44100.0);
    EXPECT_EQ(reader->bitsPerSample, 16u);
    ASSERT_EQ(reader->lengthInSamples, frames);
    juce::AudioBuffer<float> stored(2, static_cast<int>(frames));
    ASSERT_TRUE(reader->read(&stored, 0, static_cast<int>(frames), 0, true, true));
    std::vector<double> left(stored.getReadPointer(0) + 11025, stored.getReadPointer(0) + 11025 + 8192);
    EXPECT_NEAR(test::peakFrequency(left.data(), left.size(), 44100.0), 440.0, 6.0);
    // The file holds what the device played, frame for frame (16-bit steps apart at most).
    for (int64_t i = 0; i < frames; ++i)
        ASSERT_NEAR(stored.getSample(0, static_cast<int>(i)), played[static_cast<size_t>(i)], 2.0 / 32768.0)
            << "frame " << i;
}

TEST_F(VelmoraStandaloneDevicesTest, BlockOf40FramesIsWrittenWholeAndInOrder)
{
    // 40 frames leave the output thread's 32-frame scratch table as 32 and 8: the file must hold the
    // block's frames in order, the last 8 included, in both channels.
    makeDevicesWithoutStreams();
    devices_->connect(*panel_);
    test::QDStandaloneTestEngine::playReferenceSynth(panel_->getRenderEngine(), 2);
    noteOn(81);
    for (int i = 0; i < 40; ++i)
        renderBlock(128); // past the attack
    services_.chosenFile = home().getChildFile("forty.wav");
    devices_->startAudioCapture();
    ASSERT_TRUE(devices_->isCapturing());
    std::vector<float> played;
    for (int i = 0; i < 3; ++i) {
        const std::vector<float> block = renderBlock(40);
        played.insert(played.end(), block.begin(), block.end());
    }
    devices_->stopAudioCapture();

    const auto reader = readerFor(services_.chosenFile);
    ASSERT_NE(reader, nullptr);
    ASSERT_EQ(reader->lengthInSamples, 120);
    juce::AudioBuffer<float> stored(2, 120);
    ASSERT_TRUE(reader->read(&stored, 0, 120, 0, true, true));
    double level = 0.0;
    for (int i = 0; i < 120; ++i) {
        for (int c = 0; c < 2; ++c)
            ASSERT_NEAR(stored.getSample(c, i), played[static_cast<size_t>(i * 2 + c)], 2.0 / 32768.0)
                << "frame " << i << " channel " << c;
        level = std::max(level, std::abs(static_cast<double>(played[static_cast<size_t>(i * 2)])));
    }
    EXPECT_GT(level, 0.1) << "the block carried the note";
}

TEST_F(VelmoraStandaloneDevicesTest, CaptureStateFollowsStartStopAppendAndTheChooser)
{
    makeDevicesWithoutStreams();
    devices_->connect(*panel_);
    const juce::File take = home().getChildFile("take.wav");
    const juce::File blocked = home().getChildFile("plain_file");
    ASSERT_TRUE(blocked.replaceWithText("not a folder"));

    struct Step {
        const char* what;
        juce::File chosen; // what the chooser answers (none: cancelled)
        void (VelmoraAudioDevices::*command)();
        bool capturing;
        int chooserCalls;
    };
    const Step steps[] = {
        {"append without a file asks for one; cancelled", {}, &VelmoraAudioDevices::appendAudioCapture, false, 1},
        {"start, cancelled", {}, &VelmoraAudioDevices::startAudioCapture, false, 2},
        {"start into a file that cannot be made", blocked.getChildFile("x.wav"),
         &VelmoraAudioDevices::startAudioCapture, false, 3},
        {"start", take, &VelmoraAudioDevices::startAudioCapture, true, 4},
        {"stop", {}, &VelmoraAudioDevices::stopAudioCapture, false, 4},
        {"append continues the file without asking", {}, &VelmoraAudioDevices::appendAudioCapture, true, 4},
        {"start while capturing asks again; cancelled keeps capturing",
         {},
         &VelmoraAudioDevices::startAudioCapture,
         true,
         5},
        {"stop again", {}, &VelmoraAudioDevices::stopAudioCapture, false, 5},
    };
    int64_t frames = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        services_.chosenFile = step.chosen;
        (devices_.get()->*step.command)();
        EXPECT_EQ(devices_->isCapturing(), step.capturing);
        EXPECT_EQ(services_.chooserTitles.size(), step.chooserCalls);
        renderBlock(100);
        frames += step.capturing ? 100 : 0;
    }
    const auto reader = readerFor(take);
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->lengthInSamples, frames) << "both captures, one after the other, in the one file";
}

class VelmoraStandaloneDevicesOnNullDeviceTest : public VelmoraStandaloneDevicesTest {
protected:
    void SetUp() override
    {
        VelmoraStandaloneDevicesTest::SetUp();
#if defined(__SANITIZE_ADDRESS__)
        GTEST_SKIP() << "device scans are too slow under AddressSanitizer";
#endif
    }
};

TEST_F(VelmoraStandaloneDevicesOnNullDeviceTest, ResetEngineClosesResetsAndReopensTheStreams)
{
    devices_ = std::unique_ptr<VelmoraStandaloneDevices>(
        static_cast<VelmoraStandaloneDevices*>(VelmoraStandaloneDevices::factory()(*settings_).release()));
    QDAppMediaDeviceManager& manager = *devices_->getDeviceManager();
    ASSERT_FALSE(manager.getOutputDevices().empty()) << "the factory scans the devices";
    devices_->connect(*panel_);
    ASSERT_TRUE(manager.isRunning());
    ASSERT_TRUE(manager.isOutputStreamOpen());
    ASSERT_TRUE(pumpUntil([&] { return devices_->getOutputBlockCount() > 8; }, 30000)) << "the device never ran";

    devices_->closeAudioDevices();
    EXPECT_FALSE(manager.isRunning());
    EXPECT_FALSE(manager.isOutputStreamOpen());
    const int64_t closedAt = devices_->getOutputBlockCount();
    // While the streams are closed the test is the only renderer: it loads the synth.
    test::QDStandaloneTestEngine::playReferenceSynth(panel_->getRenderEngine(), 2);
    pumpMessages(100);
    const int64_t loadedAt = devices_->getOutputBlockCount();
    EXPECT_EQ(closedAt, loadedAt) << "no device block while the streams are closed";

    devices_->openAudioDevices();
    ASSERT_TRUE(pumpUntil([&] { return devices_->getOutputBlockCount() > loadedAt + 8; }, 30000));
    // The null device plays much faster than real time: each stretch is captured into a file of its
    // own and measured at its end, so frames the capture had to drop cannot shift the measurement.
    const auto captureStretch = [&](const char* name, int64_t blocks) {
        services_.chosenFile = home().getChildFile(name);
        devices_->startAudioCapture();
        EXPECT_TRUE(devices_->isCapturing());
        const int64_t from = devices_->getOutputBlockCount();
        EXPECT_TRUE(pumpUntil([&] { return devices_->getOutputBlockCount() > from + blocks; }, 30000));
        devices_->stopAudioCapture();
        const auto reader = readerFor(services_.chosenFile);
        std::vector<double> tail;
        if (reader == nullptr || reader->lengthInSamples < 8192)
            return tail;
        const int frames = static_cast<int>(reader->lengthInSamples);
        juce::AudioBuffer<float> stored(2, frames);
        reader->read(&stored, 0, frames, 0, true, true);
        tail.assign(stored.getReadPointer(0) + frames - 8192, stored.getReadPointer(0) + frames);
        return tail;
    };

    manager.handleIncomingMidiMessage(nullptr, juce::MidiMessage::noteOn(1, 69, static_cast<juce::uint8>(100)));
    ASSERT_TRUE(pumpUntil([&] { return panel_->takeMidiByteCount() == 3; }, 30000)) << "the note never arrived";
    const std::vector<double> before = captureStretch("before.wav", 100);
    ASSERT_EQ(before.size(), 8192u);
    EXPECT_GT(test::rms(before), 0.1);
    EXPECT_NEAR(test::peakFrequency(before.data(), before.size(), 44100.0), 440.0, 6.0);

    devices_->resetEngine();
    EXPECT_TRUE(manager.isRunning());
    EXPECT_TRUE(manager.isOutputStreamOpen());
    EXPECT_TRUE(manager.isInputStreamOpen());
    EXPECT_TRUE(panel_->getRenderEngine().isActive());
    const std::vector<double> after = captureStretch("after.wav", 100);
    ASSERT_EQ(after.size(), 8192u) << "the streams did not open again";
    EXPECT_LT(test::peak(after), 1e-3) << "the reset ended the note";
}

} // namespace
