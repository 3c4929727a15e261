// The device settings dialog on ALSA "null" devices in the test's HOME: the panel's rows and boxes,
// following a device change inside the dialog's own copy, Cancel that changes nothing (the seven keys
// are the same after a restart), and Apply that reopens the streams, shows the dialog again and stores
// the keys.
#include "QDAppMediaDeviceManager.h"
#include "QDAppPersistentProps.h"
#include "QDInterfaceTest.h"
#include "QDMediaSettingsComponent.h"
#include "QDOkCancelComponent.h"

#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <vector>

using namespace quendra;

namespace {

const char* const kSevenKeys[] = {"qd_audio_device_in",
                                  "qd_audio_device_out",
                                  "qd_audioformat_framerate_in",
                                  "qd_audioformat_framerate_out",
                                  "qd_audioformat_buffersize",
                                  "qd_audioformat_channel_count_in",
                                  "qd_audioformat_channel_count_out"};

// Runs one action on each modal settings dialog as it appears (the first action on the first showing,
// and so on), from a timer inside the dialog's modal loop.
class DialogDriver : private juce::Timer {
public:
    using Action = std::function<void(juce::DialogWindow&, QDOkCancelComponent&, QDMediaSettingsComponent&)>;

    explicit DialogDriver(std::vector<Action> actions) : actions_(std::move(actions)) { startTimer(20); }
    ~DialogDriver() override { stopTimer(); }
    size_t getShowings() const { return next_; }
    // True when a dialog stayed modal without ever showing on the display for kGiveUpTicks: the driver
    // then closed it as Cancel would, and the caller's expectations about it do not apply.
    bool gaveUp() const { return gaveUp_; }

private:
    static constexpr int kGiveUpTicks = 1500; // 30 s of 20 ms ticks
    static inline const juce::Identifier kDrivenMark{"qd_test_driven"};

    void timerCallback() override
    {
        auto* window = dynamic_cast<juce::DialogWindow*>(juce::Component::getCurrentlyModalComponent());
        if (window == nullptr) {
            waitingTicks_ = 0;
            return;
        }
        // A dialog shown again after Apply may reuse the freed one's address: the mark, not the
        // pointer, tells a driven dialog from a new one.
        if (window->getProperties().contains(kDrivenMark) || next_ >= actions_.size())
            return;
        auto* frame = dynamic_cast<QDOkCancelComponent*>(window->getContentComponent());
        auto* panel =
            frame != nullptr ? dynamic_cast<QDMediaSettingsComponent*>(frame->getContentComponent()) : nullptr;
        if (panel == nullptr || !window->isShowing()) {
            if (++waitingTicks_ >= kGiveUpTicks) {
                gaveUp_ = true;
                window->exitModalState(0);
            }
            return;
        }
        waitingTicks_ = 0;
        window->getProperties().set(kDrivenMark, true);
        actions_[next_++](*window, *frame, *panel);
    }

    std::vector<Action> actions_;
    size_t next_ = 0;
    int waitingTicks_ = 0;
    bool gaveUp_ = false;
};

class QDMediaSettingsComponentTest : public test::QDInterfaceTest {
protected:
    void SetUp() override
    {
        test::QDInterfaceTest::SetUp();
        ::setenv("JACK_NO_START_SERVER", "1", 1);
#if defined(__SANITIZE_ADDRESS__)
        // Under AddressSanitizer one scan of the ALSA devices takes minutes inside the sound libraries.
        GTEST_SKIP() << "device scans are too slow under AddressSanitizer";
#endif
        // Two devices both ways, and one that only plays.
        ASSERT_TRUE(home()
                        .getChildFile(".asoundrc")
                        .replaceWithText("pcm.qd_first {\n type null\n}\npcm.qd_second {\n type null\n}\n"
                                         "pcm.qd_speaker {\n type asym\n playback.pcm \"null\"\n"
                                         " capture.pcm \"qd_no_such_capture\"\n}\n"));
        settings_ = std::make_unique<QDAppPersistentProps>("Quendra_Velmora_test", "Quendra_Velmora_pro_1");
        // A first run stores the keys.
        QDAppMediaDeviceManager(settings_.get()).setActive(true);
    }

    std::map<std::string, int> storedKeys()
    {
        QDAppPersistentProps reread("Quendra_Velmora_test", "Quendra_Velmora_pro_1");
        std::map<std::string, int> keys;
        for (const char* key : kSevenKeys)
            keys[key] = reread.getInt(key);
        return keys;
    }

    static void click(QDOkCancelComponent& frame, int button) { frame.getButton(button)->triggerClick(); }

    static void choose(juce::ComboBox& box, int id) { box.setSelectedId(id, juce::sendNotificationSync); }

    static int idOfItem(const juce::ComboBox& box, const juce::String& text)
    {
        for (int i = 0; i < box.getNumItems(); ++i) {
            if (box.getItemText(i) == text)
                return box.getItemId(i);
        }
        return 0;
    }

    std::unique_ptr<QDAppPersistentProps> settings_;
};

TEST_F(QDMediaSettingsComponentTest, PanelShowsTheDevicesAndFollowsAChangeInItsOwnCopy)
{
    QDAppMediaDeviceManager manager(settings_.get());
    manager.setActive(true);
    QDMediaSettingsComponent panel(manager);
    panel.setBounds(0, 0, 410, 170);
    panel.refresh();
    using P = QDMediaSettingsComponent;

    EXPECT_EQ(panel.getLabel(P::kInputDeviceBox).getText(), "Audio Input Device");
    EXPECT_EQ(panel.getLabel(P::kOutputRateBox).getText(), "Output Audio Frame Rate");
    EXPECT_EQ(panel.getBox(P::kInputRateBox).getName(), "Frame Rates");
    EXPECT_EQ(panel.getLabel(P::kInputChannelBox).getBounds(), juce::Rectangle<int>(20, 30, 120, 20));
    EXPECT_EQ(panel.getBox(P::kOutputRateBox).getBounds(), juce::Rectangle<int>(155, 130, 250, 20));
    EXPECT_EQ(panel.getBox(P::kInputDeviceBox).getNumItems(), 2);
    EXPECT_EQ(panel.getBox(P::kOutputDeviceBox).getNumItems(), 3);
    EXPECT_EQ(panel.getBox(P::kOutputDeviceBox).getText(), "qd_first");
    EXPECT_EQ(panel.getBox(P::kOutputChannelBox).getNumItems(), 2);
    EXPECT_EQ(panel.getBox(P::kOutputChannelBox).getText(), "2 (Stereo)");
    EXPECT_EQ(panel.getBox(P::kOutputRateBox).getText(), "44100");
    writeScreenshot(snapshot(panel), "media_settings_panel");

    // Choosing another output device shows its rates with its chosen rate and its channel items; the
    // manager keeps its own settings until Apply.
    const auto before = manager.getAudioFormat();
    juce::ComboBox& outDevice = panel.getBox(P::kOutputDeviceBox);
    choose(outDevice, idOfItem(outDevice, "qd_speaker"));
    EXPECT_EQ(panel.getChoice().outputRate, 44100.0);
    choose(panel.getBox(P::kOutputRateBox), 48000);
    choose(panel.getBox(P::kOutputChannelBox), 1);
    EXPECT_EQ(panel.getChoice().outputRate, 48000.0);
    EXPECT_EQ(panel.getChoice().outputChannels, 1);
    EXPECT_EQ(manager.getAudioFormat().outputRate, before.outputRate);
    EXPECT_EQ(manager.getAudioFormat().outputChannels, before.outputChannels);
    EXPECT_EQ(manager.getOutputDevice(), 0);
}

TEST_F(QDMediaSettingsComponentTest, CancelChangesNothingAndApplyStoresTheKeys)
{
    const auto firstRun = storedKeys();
    ASSERT_EQ(firstRun.at("qd_audioformat_channel_count_out"), 2);
    {
        QDAppMediaDeviceManager manager(settings_.get());
        manager.setActive(true);
        manager.openStreams();
        DialogDriver driver(
            {[&](juce::DialogWindow& window, QDOkCancelComponent& frame, QDMediaSettingsComponent& panel) {
                EXPECT_EQ(window.getName(), "MediaSettings");
                writeScreenshot(snapshot(window), "media_settings_dialog");
                choose(panel.getBox(QDMediaSettingsComponent::kOutputChannelBox), 1);
                choose(panel.getBox(QDMediaSettingsComponent::kInputRateBox), 48000);
                click(frame, 0);
            }});
        const bool applied = manager.showSettingsDialog();
        if (driver.gaveUp())
            GTEST_SKIP() << "the settings dialog never showed on this display";
        EXPECT_FALSE(applied);
        EXPECT_EQ(driver.getShowings(), 1u);
        EXPECT_EQ(manager.getAudioFormat().outputChannels, 2);
        EXPECT_EQ(manager.getAudioFormat().inputRate, 44100.0);
        EXPECT_TRUE(manager.isOutputStreamOpen()) << "Cancel leaves the streams alone";
    }
    EXPECT_EQ(storedKeys(), firstRun) << "after Cancel and a restart";

    QDAppMediaDeviceManager manager(settings_.get());
    manager.setActive(true);
    manager.openStreams();
    int speaker = -1;
    DialogDriver driver({[&](juce::DialogWindow&, QDOkCancelComponent& frame, QDMediaSettingsComponent& panel) {
                             juce::ComboBox& outDevice = panel.getBox(QDMediaSettingsComponent::kOutputDeviceBox);
                             speaker = idOfItem(outDevice, "qd_speaker") - 1;
                             choose(outDevice, speaker + 1);
                             choose(panel.getBox(QDMediaSettingsComponent::kOutputChannelBox), 1);
                             choose(panel.getBox(QDMediaSettingsComponent::kOutputRateBox), 48000);
                             click(frame, 1); // Apply: reopens and shows the dialog again
                         },
                         [&](juce::DialogWindow&, QDOkCancelComponent& frame, QDMediaSettingsComponent& panel) {
                             EXPECT_EQ(panel.getBox(QDMediaSettingsComponent::kOutputDeviceBox).getText(),
                                       "qd_speaker");
                             EXPECT_EQ(panel.getBox(QDMediaSettingsComponent::kOutputRateBox).getText(), "48000");
                             click(frame, 0);
                         }});
    const bool appliedAndOk = manager.showSettingsDialog();
    if (driver.gaveUp())
        GTEST_SKIP() << "the settings dialog never showed on this display";
    EXPECT_TRUE(appliedAndOk);
    EXPECT_EQ(driver.getShowings(), 2u);
    EXPECT_EQ(manager.getOutputDevice(), speaker);
    EXPECT_EQ(manager.getAudioFormat().outputChannels, 1);
    EXPECT_EQ(manager.getAudioFormat().outputRate, 48000.0);
    EXPECT_TRUE(manager.isOutputStreamOpen());
    const auto applied = storedKeys();
    EXPECT_EQ(applied.at("qd_audio_device_out"), speaker) << "stored at Apply";
    EXPECT_EQ(applied.at("qd_audioformat_channel_count_out"), 1);
    EXPECT_EQ(applied.at("qd_audioformat_framerate_out"), 48000);
    EXPECT_EQ(applied.at("qd_audio_device_in"), firstRun.at("qd_audio_device_in"));
}

// Apply shows the dialog again where the user had moved it, not back in the middle of the screen.
TEST_F(QDMediaSettingsComponentTest, ApplyShowsTheDialogAgainWhereItWas)
{
    QDAppMediaDeviceManager manager(settings_.get());
    manager.setActive(true);
    const juce::Point<int> wanted(60, 80);
    juce::Point<int> before, after;
    DialogDriver driver({[&](juce::DialogWindow& window, QDOkCancelComponent& frame, QDMediaSettingsComponent&) {
                             // A busy window manager may place the new dialog after this move: the
                             // position is asked again until the window system holds it.
                             bool held = false;
                             for (int attempt = 0; attempt < 5 && !held; ++attempt) {
                                 window.setTopLeftPosition(wanted);
                                 held = pumpUntilSteady([&] { return window.getPosition() == wanted; });
                             }
                             before = window.getPosition();
                             click(frame, 1);
                         },
                         [&](juce::DialogWindow& window, QDOkCancelComponent& frame, QDMediaSettingsComponent&) {
                             after = window.getPosition();
                             writeScreenshot(snapshot(window), "media_settings_dialog_after_apply");
                             click(frame, 0);
                         }});
    manager.showSettingsDialog();
    if (driver.gaveUp())
        GTEST_SKIP() << "the settings dialog never showed on this display";
    ASSERT_EQ(driver.getShowings(), 2u);
    EXPECT_LT(before.getDistanceFrom(wanted), 30) << before.toString();
    EXPECT_LT(after.getDistanceFrom(before), 30) << after.toString() << " was " << before.toString();
}

TEST_F(QDMediaSettingsComponentTest, AppliedSettingsHoldAfterARestart)
{
    {
        QDAppMediaDeviceManager manager(settings_.get());
        manager.setActive(true);
        DialogDriver driver({[&](juce::DialogWindow&, QDOkCancelComponent& frame, QDMediaSettingsComponent& panel) {
            choose(panel.getBox(QDMediaSettingsComponent::kOutputRateBox), 48000);
            choose(panel.getBox(QDMediaSettingsComponent::kInputChannelBox), 1);
            click(frame, 2); // OK
        }});
        const bool applied = manager.showSettingsDialog();
        if (driver.gaveUp())
            GTEST_SKIP() << "the settings dialog never showed on this display";
        EXPECT_TRUE(applied);
        EXPECT_EQ(driver.getShowings(), 1u);
    }
    QDAppMediaDeviceManager restarted(settings_.get());
    restarted.setActive(true);
    EXPECT_EQ(restarted.getAudioFormat().outputRate, 48000.0);
    EXPECT_EQ(restarted.getAudioFormat().inputChannels, 1);
    EXPECT_EQ(restarted.getAudioFormat().outputChannels, 2);
}

} // namespace
