// The standalone device manager on ALSA "null" devices defined in the test's HOME: first-run defaults,
// the device table (a remembered device found by name at a new index, a configured rate the device
// does not support falling back to a valid one, a note heard with no input device), streams that open
// and close, settings written back, and the MIDI queue (whole messages, at most 256 bytes).
#include "QDAppMediaDeviceManager.h"
#include "QDAppPersistentProps.h"
#include "QDInterfaceTest.h"
#include "QDMidiByteQueue.h"
#include "QDSignalTestUtils.h"
#include "QDStandaloneTestEngine.h"

#include <cstdlib>
#include <map>
#include <string>
#include <memory>
#include <vector>

using namespace quendra;

namespace {

constexpr const char* kNullPcm = "pcm.%s {\n    type null\n}\n";
// Plays into the null device, and has nothing to record from: an output-only device.
constexpr const char* kOutputOnlyPcm =
    "pcm.%s {\n    type asym\n    playback.pcm \"null\"\n    capture.pcm \"qd_no_such_capture\"\n}\n";

class QDAppMediaDeviceManagerTest : public test::QDInterfaceTest {
protected:
    void SetUp() override
    {
        test::QDInterfaceTest::SetUp();
        ::setenv("JACK_NO_START_SERVER", "1", 1); // no sound server is started for the device list
#if defined(__SANITIZE_ADDRESS__)
        // Under AddressSanitizer one scan of the ALSA devices takes minutes inside the sound libraries.
        GTEST_SKIP() << "device scans are too slow under AddressSanitizer";
#endif
    }

    // The test's ALSA devices, in order: {name, output only}.
    void writeDevices(const std::vector<std::pair<const char*, bool>>& devices)
    {
        juce::String text;
        for (const auto& [name, outputOnly] : devices)
            text << juce::String::formatted(outputOnly ? kOutputOnlyPcm : kNullPcm, name);
        ASSERT_TRUE(home().getChildFile(".asoundrc").replaceWithText(text));
    }

    std::unique_ptr<QDAppPersistentProps> openSettings()
    {
        return std::make_unique<QDAppPersistentProps>("Quendra_Velmora_test", "Quendra_Velmora_pro_1");
    }

    static int indexOf(const std::vector<QDAppMediaDeviceManager::QDAudioDeviceDesc>& devices, const char* name)
    {
        for (const auto& desc : devices) {
            if (desc.name == name)
                return desc.deviceIndex;
        }
        return -2;
    }
};

TEST_F(QDAppMediaDeviceManagerTest, FirstRunUsesDefaultsAndStoresTheSevenKeys)
{
    writeDevices({{"qd_null", false}});
    auto settings = openSettings();
    {
        QDAppMediaDeviceManager manager(settings.get());
        const auto format = manager.getAudioFormat();
        EXPECT_EQ(format.inputRate, 44100.0);
        EXPECT_EQ(format.outputRate, 44100.0);
        EXPECT_EQ(format.bufferSize, 128);
        EXPECT_EQ(format.inputChannels, 2);
        EXPECT_EQ(format.outputChannels, 2);
        EXPECT_FALSE(manager.isRunning());
        EXPECT_FALSE(manager.isOutputStreamOpen()) << "nothing opens before the scan";
        manager.setActive(true);
        ASSERT_EQ(manager.getOutputDevices().size(), 1u);
        EXPECT_EQ(manager.getOutputDevices()[0].name, "qd_null");
        EXPECT_EQ(manager.getOutputDevice(), manager.getOutputDevices()[0].deviceIndex);
        EXPECT_FALSE(manager.getOutputDevices()[0].supportedRates.empty());
        manager.openStreams();
        EXPECT_TRUE(manager.isRunning());
        EXPECT_TRUE(manager.isInputStreamOpen());
        EXPECT_TRUE(manager.isOutputStreamOpen());
        manager.closeStreams();
        EXPECT_FALSE(manager.isOutputStreamOpen());
    }
    EXPECT_EQ(settings->getInt("qd_audio_device_out"), 0);
    EXPECT_EQ(settings->getInt("qd_audio_device_in"), 0);
    EXPECT_EQ(settings->getInt("qd_audioformat_framerate_in"), 44100);
    EXPECT_EQ(settings->getInt("qd_audioformat_framerate_out"), 44100);
    EXPECT_EQ(settings->getInt("qd_audioformat_buffersize"), 128);
    EXPECT_EQ(settings->getInt("qd_audioformat_channel_count_in"), 2);
    EXPECT_EQ(settings->getInt("qd_audioformat_channel_count_out"), 2);
}

// Stored numbers are bounded from above as well as from below before they reach the audio library:
// each out of range takes its default, each in range is kept.
TEST_F(QDAppMediaDeviceManagerTest, StoredSettingsOutOfRangeTakeTheirDefaults)
{
    struct Case {
        const char* key;
        int stored;
        int expected;
    };
    const Case cases[] = {
        {"qd_audioformat_channel_count_in", 0, 2},
        {"qd_audioformat_channel_count_in", 65, 2},
        {"qd_audioformat_channel_count_in", 2147483647, 2},
        {"qd_audioformat_channel_count_in", 64, 64},
        {"qd_audioformat_channel_count_out", -5, 2},
        {"qd_audioformat_channel_count_out", 1000000, 2},
        {"qd_audioformat_channel_count_out", 6, 6},
        {"qd_audioformat_framerate_in", 999, 44100},
        {"qd_audioformat_framerate_in", 768001, 44100},
        {"qd_audioformat_framerate_in", 96000, 96000},
        {"qd_audioformat_framerate_out", -2147483647 - 1, 44100},
        {"qd_audioformat_framerate_out", 2147483647, 44100},
        {"qd_audioformat_framerate_out", 48000, 48000},
        {"qd_audioformat_buffersize", 0, 128},
        {"qd_audioformat_buffersize", 16385, 128},
        {"qd_audioformat_buffersize", 2147483647, 128},
        {"qd_audioformat_buffersize", 16384, 16384},
        {"qd_audio_device_in", -7, -1},
        {"qd_audio_device_out", -2147483647 - 1, -1},
        {"qd_audio_device_out", 3, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(juce::String(c.key) + " " + juce::String(c.stored));
        auto settings = openSettings();
        settings->setInt(c.key, c.stored);
        QDAppMediaDeviceManager manager(settings.get());
        const auto format = manager.getAudioFormat();
        const std::map<std::string, double> read = {
            {"qd_audioformat_channel_count_in", format.inputChannels},
            {"qd_audioformat_channel_count_out", format.outputChannels},
            {"qd_audioformat_framerate_in", format.inputRate},
            {"qd_audioformat_framerate_out", format.outputRate},
            {"qd_audioformat_buffersize", format.bufferSize},
            {"qd_audio_device_in", manager.getInputDevice()},
            {"qd_audio_device_out", manager.getOutputDevice()},
        };
        EXPECT_EQ(read.at(c.key), c.expected);
        settings->setInt(c.key, 0); // the next case starts from a missing value
    }
}

TEST_F(QDAppMediaDeviceManagerTest, RememberedDeviceIsFoundByNameAtANewIndex)
{
    writeDevices({{"qd_null", false}});
    auto settings = openSettings();
    {
        QDAppMediaDeviceManager manager(settings.get());
        manager.setActive(true);
        ASSERT_EQ(indexOf(manager.getOutputDevices(), "qd_null"), 0);
    }
    ASSERT_EQ(settings->getInt("qd_audio_device_out"), 0);

    // Another device now comes first: the stored index names it, the stored name does not.
    writeDevices({{"qd_another", false}, {"qd_null", false}});
    QDAppMediaDeviceManager manager(settings.get());
    manager.setActive(true);
    const int nullIndex = indexOf(manager.getOutputDevices(), "qd_null");
    ASSERT_GE(nullIndex, 0);
    ASSERT_NE(nullIndex, 0) << "the device list did not change";
    EXPECT_EQ(manager.getOutputDevice(), nullIndex);
    EXPECT_EQ(manager.getInputDevice(), indexOf(manager.getInputDevices(), "qd_null"));
}

TEST_F(QDAppMediaDeviceManagerTest, UnsupportedRatesFallBackToAValidRate)
{
    // The rate choice: configured, else the device's default, else the supported rate nearest the
    // configured one; -1 only when nothing is supported.
    struct Case {
        std::vector<double> supported;
        double configured, deviceDefault;
        int expected;
    };
    const Case cases[] = {
        {{44100, 48000}, 44100, 48000, 44100}, {{48000}, 44100, 48000, 48000},     {{44100, 48000}, -1, 48000, 48000},
        {{22050, 32000}, 44100, 44100, 32000}, {{96000, 192000}, 12345, 0, 96000}, {{}, 44100, 44100, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QDAppMediaDeviceManager::chooseRate(c.supported, c.configured, c.deviceDefault), c.expected)
            << c.configured << " configured, " << c.deviceDefault << " default";

    // A stored rate no device supports (and -1) gives the device's own rate, and the stream opens.
    writeDevices({{"qd_null", false}});
    for (const int stored : {12345, -1}) {
        SCOPED_TRACE(stored);
        auto settings = openSettings();
        settings->setInt("qd_audioformat_framerate_out", stored);
        settings->setInt("qd_audioformat_framerate_in", stored);
        QDAppMediaDeviceManager manager(settings.get());
        manager.setActive(true);
        ASSERT_FALSE(manager.getOutputDevices().empty());
        const auto& desc = manager.getOutputDevices()[0];
        EXPECT_GT(desc.chosenRate, 0);
        EXPECT_NE(std::find(desc.supportedRates.begin(), desc.supportedRates.end(), desc.chosenRate),
                  desc.supportedRates.end());
        EXPECT_EQ(manager.getAudioFormat().outputRate, desc.chosenRate);
        EXPECT_GT(manager.getAudioFormat().inputRate, 0.0);
        manager.openStreams();
        EXPECT_TRUE(manager.isOutputStreamOpen());
    }
}

TEST_F(QDAppMediaDeviceManagerTest, NoteIsHeardWithNoInputDevice)
{
    writeDevices({{"qd_speaker", true}});
    auto settings = openSettings();
    QDAppMediaDeviceManager manager(settings.get());
    manager.setActive(true);
    EXPECT_TRUE(manager.getInputDevices().empty());
    ASSERT_EQ(manager.getOutputDevices().size(), 1u);
    const auto format = manager.getAudioFormat();
    test::QDStandaloneTestEngine rig(format.outputRate, format.outputChannels);
    manager.setMidiInputTarget(&test::QDStandaloneTestEngine::midiCallback, &rig);
    manager.setAudioOutputTarget(&test::QDStandaloneTestEngine::outputCallback, &rig);
    manager.openStreams();
    EXPECT_FALSE(manager.isInputStreamOpen());
    ASSERT_TRUE(manager.isOutputStreamOpen());

    ASSERT_TRUE(pumpUntil([&] { return rig.outputBlocks() > 8; }, 20000)) << "the output stream never ran";
    rig.recordNext(8192);
    ASSERT_TRUE(pumpUntil([&] { return rig.isRecordingDone(); }, 20000));
    // The renderer's one voice holds key 0 until a note arrives.
    const std::vector<double> before = rig.recorded();
    EXPECT_LT(test::peakFrequency(before.data(), before.size(), format.outputRate), 100.0);
    manager.handleIncomingMidiMessage(nullptr, juce::MidiMessage::noteOn(1, 69, static_cast<juce::uint8>(100)));
    ASSERT_TRUE(pumpUntil([&] { return rig.midiBytes() == 3; }, 20000)) << "the note-on never reached the engine";
    const int64_t blocks = rig.outputBlocks();
    ASSERT_TRUE(pumpUntil([&] { return rig.outputBlocks() > blocks + 16; }, 20000));
    rig.recordNext(8192);
    ASSERT_TRUE(pumpUntil([&] { return rig.isRecordingDone(); }, 20000));
    manager.closeStreams();
    const std::vector<double> heard = rig.recorded();
    EXPECT_GT(test::rms(heard), 0.1);
    EXPECT_NEAR(test::peakFrequency(heard.data(), heard.size(), format.outputRate), 440.0, 6.0);
}

TEST(QDMidiByteQueue, QueuesWholeMessagesUpTo256BytesAndDropsTheRestWhole)
{
    QDMidiByteQueue queue;
    const uint8_t note[] = {0x90, 60, 100};
    // 100 note-ons are 300 bytes: 85 whole messages (255 bytes) fit, the rest is dropped whole.
    int queued = 0;
    for (int i = 0; i < 100; ++i)
        queued += queue.pushMessage(note, 3) ? 1 : 0;
    EXPECT_EQ(queued, 85);
    EXPECT_EQ(queue.count(), 255);
    const uint8_t single[] = {0xF8};
    EXPECT_TRUE(queue.pushMessage(single, 1)) << "a one-byte message still fits";
    EXPECT_FALSE(queue.pushMessage(single, 1));

    uint8_t out[QDMidiByteQueue::kCapacityBytes + 10] = {};
    EXPECT_EQ(queue.take(out, static_cast<int32_t>(sizeof out)), 256);
    for (int i = 0; i < 255; ++i)
        ASSERT_EQ(out[i], note[i % 3]) << "byte " << i;
    EXPECT_EQ(out[255], 0xF8);
    EXPECT_EQ(queue.take(out, 256), 0);

    std::vector<uint8_t> sysex(300, 0x11);
    EXPECT_FALSE(queue.pushMessage(sysex.data(), 300)) << "longer than the queue";
    EXPECT_FALSE(queue.pushMessage(nullptr, 3));
    EXPECT_FALSE(queue.pushMessage(note, 0));
    EXPECT_EQ(queue.count(), 0);
    EXPECT_TRUE(queue.pushMessage(note, 3));
    EXPECT_EQ(queue.take(out, 2), 2) << "the taker's capacity is respected";
    EXPECT_EQ(queue.take(out, 256), 1);
}

} // namespace
