// MIDI mapping overlay on a real render engine: controllers, host parameters and keys learned from
// bytes fed on another thread then drive the engine (control values, rendered level and pitch); the
// hold after each accepted buffer, groups, mode switches with the controls' enablement, removal, the
// note keyboard and the frames painted over the targets.
#include "QDRendererTestPatches.h"
#include "QDCommandIds.h"
#include "QDControlManager.h"
#include "QDFakePlatformServices.h"
#include "QDImageButton.h"
#include "QDInterfaceTest.h"
#include "QDLookAndFeel.h"
#include "QDMidiMappingComponent.h"
#include "QDMouseEvents.h"
#include "QDOperatorClassIds.h"
#include "QDPolyPatch.h"
#include "QDRenderEngine.h"
#include "QDSignalTestUtils.h"
#include "QDSlider.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

namespace quendra::test {

namespace {

// The clock of the overlay's hold, moved by hand.
std::atomic<int64_t> gNowMs{1000000};
int64_t fakeClock() { return gNowMs.load(); }
// A clock on which every call comes a hold period after the one before, so no call is held back.
int64_t leapingClock() { return gNowMs.fetch_add(QDMidiMappingComponent::kHoldMs); }

void onLoaded(void* user, int64_t, int64_t, int64_t, int64_t, int32_t result)
{
    static_cast<std::atomic<int32_t>*>(user)->store(result);
}

// Renders blocks in the engine's default format (2 channels, one float buffer each) and keeps
// channel 0.
class EngineOutput {
public:
    explicit EngineOutput(QDRenderEngine& engine) : engine_(engine), left_(256), right_(256) {}

    std::vector<double> render(int blocks)
    {
        std::vector<double> samples;
        float* channels[2] = {left_.data(), right_.data()};
        for (int b = 0; b < blocks; ++b) {
            int32_t frames = 0;
            engine_.processAudio(channels, 256, &frames);
            samples.insert(samples.end(), left_.begin(), left_.end());
        }
        return samples;
    }
    // Peak of channel 0 over the last `blocks` of `settle + blocks` rendered blocks.
    double levelAfter(int settle, int blocks)
    {
        render(settle);
        return peak(render(blocks));
    }

private:
    QDRenderEngine& engine_;
    std::vector<float> left_;
    std::vector<float> right_;
};

std::vector<uint8_t> packed(const QDSmartPtr<QDRiffPacker>& tree)
{
    std::vector<uint8_t> bytes(static_cast<size_t>(tree->getPackedSize()));
    tree->pack(bytes.data(), true);
    return bytes;
}

// An active engine with one renderer playing the patch.
struct PlayingEngine {
    explicit PlayingEngine(QDSmartPtr<QDRiffPacker> (*makePatch)(QDRenderEngineAttributes&))
    {
        engine.setActive(true);
        EXPECT_EQ(engine.addRenderer(true, &renderer), QD_OK);
        const std::vector<uint8_t> bytes = packed(makePatch(engine.getAttributes()));
        std::atomic<int32_t> loaded{0};
        EXPECT_EQ(
            engine.loadPatchData(bytes.data(), static_cast<int32_t>(bytes.size()), renderer, 0.0, &onLoaded, &loaded),
            6);
        EngineOutput output(engine);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (loaded.load() == 0 && std::chrono::steady_clock::now() < deadline) {
            output.render(1);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        EXPECT_EQ(loaded.load(), QD_OK);
        EXPECT_EQ(engine.startPlaying(renderer), 6);
        output.render(4); // the start is delivered at the next audio pass
        EXPECT_EQ(engine.getRendererVolumeControlId(renderer, &volume), QD_OK);
        bool used = false;
        EXPECT_EQ(engine.getPatchParameterControl(renderer, 0, &parameter0, &used), QD_OK);
        EXPECT_EQ(engine.getPatchParameterControl(renderer, 1, &parameter1, &used), QD_OK);
    }

    QDRenderEngine engine;
    int64_t renderer = 0;
    unsigned short volume = 0;
    unsigned short parameter0 = 0;
    unsigned short parameter1 = 0;
};

// A 1 kHz sine of amplitude 1: a constant frequency to an oscillator to the output.
QDSmartPtr<QDRiffPacker> tone(QDRenderEngineAttributes& attributes) { return qdTonePatch(attributes, 1000.0); }

// The MIDI key's frequency to a sine oscillator to the output.
QDSmartPtr<QDRiffPacker> keyOscillator(QDRenderEngineAttributes& attributes)
{
    QDPolyPatch voice(&attributes);
    const int64_t key = voice.addOperator(0, QDOperatorClassIds::kMidiKeyIn, QDSmartPtr<QDDataBlock>());
    const int64_t osc = voice.addOperator(0, QDOperatorClassIds::kOscillator, QDSmartPtr<QDDataBlock>());
    const int64_t out = voice.addOperator(0, QDOperatorClassIds::kOutput, QDSmartPtr<QDDataBlock>());
    voice.addRouteById(0, key, 0, osc, 0);
    voice.addRouteById(0, osc, 0, out, 0);
    return voice.writeLayerRiff(0);
}

// A small panel as a renderer strip would be: a volume slider, two patch-parameter targets (one a
// rectangle only), an image button on a third, and a key area. The slider follows its control value
// through the engine's listener, which only posts.
class MappingPanel : public QDMidiMappingComponent {
public:
    static constexpr int kVolumeRow = 0, kParameterRow = 1, kButtonRow = 2, kKeyRow = 3;

    explicit MappingPanel(PlayingEngine& rig) : rig_(rig)
    {
        setLookAndFeel(&lookAndFeel_);
        setSize(320, 300);
        setMappingTextArea(0, 220, 320, 80);
        volume.setRange(0.0, 1.0);
        volume.setSliderStyle(juce::Slider::LinearVertical);
        volume.setTextBoxStyle(juce::Slider::NoTextBox, false, 0, 0);
        volume.setBounds(10, 10, 40, 200);
        addAndMakeVisible(volume);
        button.setBounds(110, 10, 30, 30);
        addAndMakeVisible(button);
        otherButton.setBounds(150, 10, 30, 30);
        otherButton.setEnabled(false);
        addAndMakeVisible(otherButton);
        setRenderEngine(&rig.engine);
        registerChildCCReceiver(rig.volume, &volume, 0, 0, 0, 0);
        registerChildCCReceiver(rig.parameter0, nullptr, 60, 10, 40, 200);
        registerChildCCReceiver(rig.parameter1, &button, 0, 0, 0, 0);
        registerKeyMapReceiver(rig.renderer, 200, 10, 110, 60);
        registerChildCCReceiver(rig.parameter1, nullptr, 0, 0, 0, 10); // empty: not added
        registerKeyMapReceiver(rig.renderer, 0, 0, 10, 0);             // empty: not added
        registerChildCCReceiver(rig.parameter1, &otherButton, 0, 0, 0, 0);
        setVisible(true);
        rig.engine.getControlManager()->setNotificationsEnabled(true);
        EXPECT_EQ(rig.engine.addControlValueListener(rig.volume, &MappingPanel::controlChanged, this), QD_OK);
    }
    ~MappingPanel() override
    {
        rig_.engine.removeControlValueListener(rig_.volume, &MappingPanel::controlChanged, this);
        setLookAndFeel(nullptr);
    }

    void mouseDown(const juce::MouseEvent& event) override
    {
        if (getMidiMappingMode() == mappingOff)
            ++plainPresses;
        else
            QDMidiMappingComponent::mouseDown(event);
    }
    void handleCommandMessage(int commandId) override
    {
        if (commandId == QDCommandIds::controlValuesChanged) {
            double value = 0.0;
            rig_.engine.getControlValue(rig_.volume, &value);
            volume.setValue(value, juce::dontSendNotification);
        }
        QDMidiMappingComponent::handleCommandMessage(commandId);
    }

    // Clicks the centre of a row's target.
    void click(int row, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
    {
        const juce::Point<int> centre = rowBounds(*getRow(row)).getCentre();
        mouseDown(mouseAt(*this, centre.x, centre.y, mods));
    }

    QDSlider volume{"volume"};
    QDImageButton button{"button"};
    QDImageButton otherButton{"other"};
    int plainPresses = 0;

private:
    static void controlChanged(void* user, unsigned short, uint64_t, uint64_t)
    {
        static_cast<MappingPanel*>(user)->postCommandMessage(QDCommandIds::controlValuesChanged);
    }

    PlayingEngine& rig_;
    QDLookAndFeel lookAndFeel_;
};

// Feeds the bytes to the overlay from a thread of its own, as a MIDI input thread would.
void feedFromMidiThread(QDMidiMappingComponent& panel, std::vector<uint8_t> bytes)
{
    std::thread midi(
        [&panel, bytes] { panel.performMappingFromMidiData(bytes.data(), static_cast<int32_t>(bytes.size())); });
    midi.join();
}

void hostParameterFromHostThread(QDMidiMappingComponent& panel, int index)
{
    std::thread host([&panel, index] { panel.learnHostParameter(index); });
    host.join();
}

class QDMidiMappingComponentTest : public QDInterfaceTest {
protected:
    void SetUp() override
    {
        QDInterfaceTest::SetUp();
        gNowMs.store(gNowMs.load() + 10000); // every test starts outside any hold
    }
    static void advance(int64_t ms) { gNowMs.fetch_add(ms); }
};

} // namespace

TEST_F(QDMidiMappingComponentTest, ControllerLearnedFromTheMidiThreadDrivesTheVolumeAndASecondWithin500MsIsIgnored)
{
    PlayingEngine rig(&tone);
    MappingPanel panel(rig);
    panel.setMillisecondClock(&fakeClock);
    EngineOutput output(rig.engine);
    const double fullLevel = output.levelAfter(20, 10);
    EXPECT_GT(fullLevel, 0.5);

    panel.setMidiMappingMode(QDMidiMappingComponent::controllerMapping);
    panel.click(MappingPanel::kVolumeRow);
    ASSERT_TRUE(panel.getRow(MappingPanel::kVolumeRow)->selected.load());
    feedFromMidiThread(panel, {0xB3, 21, 100, 0xB3, 21, 101});
    const auto* row = panel.getRow(MappingPanel::kVolumeRow);
    EXPECT_FALSE(row->selected.load());
    EXPECT_EQ(row->group.load(), -1);
    EXPECT_EQ(row->channel.load(), 3);
    EXPECT_EQ(row->controller.load(), 21);
    int32_t channel = -1, controller = -1;
    ASSERT_EQ(rig.engine.findMidiMappingOfControlValue(rig.volume, &channel, &controller), QD_OK);
    EXPECT_EQ(channel, 3);
    EXPECT_EQ(controller, 21);

    // Within the hold a second controller teaches nothing, even to a newly selected target.
    advance(499);
    panel.click(MappingPanel::kParameterRow);
    feedFromMidiThread(panel, {0xB0, 40, 5});
    EXPECT_TRUE(panel.getRow(MappingPanel::kParameterRow)->selected.load());
    EXPECT_EQ(rig.engine.findMidiMappingOfControlValue(rig.parameter0, &channel, &controller), QD_UNKNOWN_ID);
    // Once the hold has run out the same bytes are learned.
    advance(1);
    feedFromMidiThread(panel, {0xB0, 40, 5});
    EXPECT_EQ(panel.getRow(MappingPanel::kParameterRow)->controller.load(), 40);
    EXPECT_EQ(rig.engine.findMidiMappingOfControlValue(rig.parameter0, &channel, &controller), QD_OK);
    EXPECT_EQ(controller, 40);

    // Mapping over: the learned controller now moves the volume, measured on the control, the slider
    // and the rendered level.
    panel.setMidiMappingMode(QDMidiMappingComponent::mappingOff);
    const struct {
        uint8_t value;
        double control;
        double level;
    } moves[] = {{0, 0.0, 0.0}, {127, 1.0, 1.0}, {64, 64.0 / 127.0, 64.0 / 127.0}};
    for (const auto& move : moves) {
        const uint8_t bytes[] = {0xB3, 21, move.value};
        rig.engine.processMidiData(bytes, 3);
        EXPECT_NEAR(output.levelAfter(20, 10) / fullLevel, move.level, 0.02) << int(move.value);
        double value = -1.0;
        EXPECT_EQ(rig.engine.getControlValue(rig.volume, &value), QD_OK);
        EXPECT_NEAR(value, move.control, 1e-6) << int(move.value);
        EXPECT_TRUE(pumpUntil([&] { return std::abs(panel.volume.getValue() - move.control) < 1e-6; }))
            << int(move.value) << " slider " << panel.volume.getValue();
    }
    // A controller on another channel does not move it.
    const uint8_t other[] = {0xB4, 21, 0};
    rig.engine.processMidiData(other, 3);
    EXPECT_NEAR(output.levelAfter(20, 10) / fullLevel, 64.0 / 127.0, 0.02);
}

TEST_F(QDMidiMappingComponentTest, GroupsTakeConsecutiveControllersOfOneBuffer)
{
    struct Click {
        int row;
        bool shift;
    };
    struct Case {
        const char* name;
        std::vector<Click> clicks;
        std::vector<uint8_t> bytes;
        int expectedControllers[3]; // volume, parameter, button rows; -1 not learned
    };
    const Case cases[] = {
        {"two plain clicks: two groups, two controllers",
         {{0, false}, {1, false}},
         {0xB0, 7, 10, 0xB0, 8, 20},
         {7, 8, -1}},
        {"shift joins the current group", {{0, false}, {1, true}, {2, true}}, {0xB0, 9, 1}, {9, 9, 9}},
        {"one controller message serves one group only", {{0, false}, {2, false}}, {0xB0, 5, 1}, {5, -1, -1}},
        {"fewer than three bytes teach nothing", {{0, false}}, {0xB0, 7}, {-1, -1, -1}},
        {"all-notes-off is no controller to learn", {{0, false}}, {0xB0, 123, 0}, {-1, -1, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlayingEngine rig(&tone);
        MappingPanel panel(rig);
        panel.setMillisecondClock(&fakeClock);
        advance(1000);
        panel.setMidiMappingMode(QDMidiMappingComponent::controllerMapping);
        for (const Click& click : c.clicks)
            panel.click(click.row,
                        click.shift ? leftWith(juce::ModifierKeys::shiftModifier)
                                    : juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier));
        feedFromMidiThread(panel, c.bytes);
        for (int row = 0; row < 3; ++row) {
            EXPECT_EQ(panel.getRow(row)->controller.load(), c.expectedControllers[row]) << "row " << row;
            const bool clicked =
                std::any_of(c.clicks.begin(), c.clicks.end(), [&](const Click& k) { return k.row == row; });
            EXPECT_EQ(panel.getRow(row)->selected.load(), clicked && c.expectedControllers[row] < 0) << "row " << row;
        }
    }
}

TEST_F(QDMidiMappingComponentTest, HostParameterMapsOncePerMoveASecondTakesTheNextGroupAThirdWaitsForTheHold)
{
    PlayingEngine rig(&tone);
    MappingPanel panel(rig);
    panel.setMillisecondClock(&fakeClock);
    panel.setMidiMappingMode(QDMidiMappingComponent::controllerMapping);
    panel.click(MappingPanel::kVolumeRow);
    panel.click(MappingPanel::kParameterRow);
    panel.click(MappingPanel::kButtonRow);
    EXPECT_EQ(panel.getGroupCount(), 3);

    int32_t index = -1;
    for (int move = 0; move < 5; ++move)
        hostParameterFromHostThread(panel, 4);
    EXPECT_EQ(panel.getRow(MappingPanel::kVolumeRow)->hostParameter.load(), 4);
    EXPECT_TRUE(panel.getRow(MappingPanel::kParameterRow)->selected.load()); // moving 4 again mapped nothing more
    hostParameterFromHostThread(panel, 9);
    EXPECT_EQ(panel.getRow(MappingPanel::kParameterRow)->hostParameter.load(), 9);
    hostParameterFromHostThread(panel, 11);
    EXPECT_EQ(panel.getRow(MappingPanel::kButtonRow)->hostParameter.load(), -1);
    EXPECT_TRUE(panel.getRow(MappingPanel::kButtonRow)->selected.load());
    advance(500);
    hostParameterFromHostThread(panel, 11);
    EXPECT_EQ(panel.getRow(MappingPanel::kButtonRow)->hostParameter.load(), 11);

    // The engine holds the mappings: the host parameter moves the volume.
    ASSERT_EQ(rig.engine.findHostParameterOfControlValue(rig.volume, &index), QD_OK);
    EXPECT_EQ(index, 4);
    EngineOutput output(rig.engine);
    EXPECT_EQ(rig.engine.setHostParameter(4, 0.25), QD_OK);
    output.render(2);
    double value = 0.0;
    EXPECT_EQ(rig.engine.getControlValue(rig.volume, &value), QD_OK);
    EXPECT_NEAR(value, 0.25, 1e-6);

    // A row that has a host parameter adds a second one; an index beyond the 32 is refused.
    advance(500);
    panel.click(MappingPanel::kVolumeRow);
    hostParameterFromHostThread(panel, 40);
    EXPECT_TRUE(panel.getRow(MappingPanel::kVolumeRow)->selected.load());
    hostParameterFromHostThread(panel, 6);
    EXPECT_EQ(panel.getRow(MappingPanel::kVolumeRow)->hostParameter.load(), 6);
    EXPECT_EQ(rig.engine.setHostParameter(4, 0.5), QD_OK);
    output.render(2);
    EXPECT_EQ(rig.engine.getControlValue(rig.volume, &value), QD_OK);
    EXPECT_NEAR(value, 0.5, 1e-6);
    EXPECT_EQ(rig.engine.setHostParameter(6, 0.75), QD_OK);
    output.render(2);
    EXPECT_EQ(rig.engine.getControlValue(rig.volume, &value), QD_OK);
    EXPECT_NEAR(value, 0.75, 1e-6);
}

TEST_F(QDMidiMappingComponentTest, KeysLearnedFromHeldNotesPlayTheRendererAndRightClickRemovesThem)
{
    QDFakePlatformServices services;
    PlayingEngine rig(&keyOscillator);
    MappingPanel panel(rig);
    panel.setMillisecondClock(&fakeClock);
    ASSERT_EQ(rig.engine.clearMidiKeyMapping(rig.renderer), QD_OK);
    bool mapped = true;

    panel.setMidiMappingMode(QDMidiMappingComponent::keyMapping);
    // A click on a controller target selects nothing in key mode.
    panel.click(MappingPanel::kVolumeRow);
    EXPECT_FALSE(panel.getRow(MappingPanel::kVolumeRow)->selected.load());
    panel.click(MappingPanel::kKeyRow);
    ASSERT_TRUE(panel.getRow(MappingPanel::kKeyRow)->selected.load());
    feedFromMidiThread(panel, {0x92, 48, 100, 0x92, 72, 100});
    EXPECT_FALSE(panel.getRow(MappingPanel::kKeyRow)->selected.load());
    for (const auto& [key, expected] :
         std::vector<std::pair<int, bool>>{{47, false}, {48, true}, {60, true}, {72, true}, {73, false}}) {
        ASSERT_EQ(rig.engine.isMidiKeyMapped(rig.renderer, 2, key, &mapped), QD_OK);
        EXPECT_EQ(mapped, expected) << key;
    }
    ASSERT_EQ(rig.engine.isMidiKeyMapped(rig.renderer, 0, 60, &mapped), QD_OK);
    EXPECT_FALSE(mapped);

    // The learned keys play it: note 69 on channel 2 sounds at 440 Hz.
    panel.setMidiMappingMode(QDMidiMappingComponent::mappingOff);
    EngineOutput output(rig.engine);
    const uint8_t noteOn[] = {0x92, 69, 100};
    rig.engine.processMidiData(noteOn, 3);
    output.render(10);
    EXPECT_NEAR(zeroCrossingFrequency(output.render(40), 44100.0), 440.0, 2.0);

    // Right button, "remove all mapped to this": the key mapping is gone.
    panel.setMidiMappingMode(QDMidiMappingComponent::keyMapping);
    services.menuChoices.push_back(0); // dismissed: nothing removed
    services.menuChoices.push_back(1);
    panel.click(MappingPanel::kKeyRow, juce::ModifierKeys::rightButtonModifier);
    ASSERT_EQ(rig.engine.isMidiKeyMapped(rig.renderer, 2, 60, &mapped), QD_OK);
    EXPECT_TRUE(mapped);
    panel.click(MappingPanel::kKeyRow, juce::ModifierKeys::rightButtonModifier);
    ASSERT_EQ(services.menus.size(), 2u);
    EXPECT_EQ(services.menus[1], juce::StringArray{"remove all mapped to this"});
    ASSERT_EQ(rig.engine.isMidiKeyMapped(rig.renderer, 2, 60, &mapped), QD_OK);
    EXPECT_FALSE(mapped);
    EXPECT_EQ(panel.getRow(MappingPanel::kKeyRow)->keyChannel, -1);
    EXPECT_FALSE(panel.getRow(MappingPanel::kKeyRow)->selected.load()); // a right click does not select
}

TEST_F(QDMidiMappingComponentTest, LearningThreadsWalkTheRowsWhileTheMessageThreadRegistersAndSelectsMore)
{
    PlayingEngine rig(&tone);
    MappingPanel panel(rig);
    panel.setMillisecondClock(&leapingClock);
    panel.setMidiMappingMode(QDMidiMappingComponent::controllerMapping);
    std::atomic<bool> done{false};
    std::thread midi([&] {
        const uint8_t bytes[] = {0xB5, 70, 1};
        for (int i = 0; !done.load() || i < 50; ++i) {
            panel.performMappingFromMidiData(bytes, 3);
            panel.learnHostParameter(i % 40);
        }
    });
    // Rows added one at a time, each clicked right away: the learning thread sees each new row or not
    // yet, never a half-made one.
    for (int i = 0; i < 300; ++i) {
        const int y = 220 + (i % 70);
        panel.registerChildCCReceiver(rig.parameter0, nullptr, 0, y, 1, 1);
        panel.mouseDown(mouseAt(panel, 0, y));
    }
    done.store(true);
    midi.join();
    int learned = 0;
    for (int i = 0; i < panel.getRowCount(); ++i) {
        const auto* row = panel.getRow(i);
        const int controller = row->controller.load();
        EXPECT_TRUE(controller == -1 || controller == 70) << i;
        EXPECT_TRUE(controller == -1 || row->channel.load() == 5) << i;
        learned += controller == 70 ? 1 : 0;
    }
    EXPECT_GT(learned, 0);
}

TEST_F(QDMidiMappingComponentTest, ModesTakeTheClicksAndGiveButtonsTheirEnablementBack)
{
    PlayingEngine rig(&tone);
    MappingPanel panel(rig);
    EXPECT_EQ(panel.getRowCount(), 5); // the two empty registrations were not added
    EXPECT_EQ(panel.getMidiMappingMode(), QDMidiMappingComponent::mappingOff);

    // Mode 0: presses are the panel's own and select nothing.
    panel.click(MappingPanel::kVolumeRow);
    EXPECT_EQ(panel.plainPresses, 1);
    EXPECT_FALSE(panel.getRow(MappingPanel::kVolumeRow)->selected.load());

    panel.setMidiMappingMode(QDMidiMappingComponent::controllerMapping);
    EXPECT_FALSE(panel.button.isEnabled());
    EXPECT_FALSE(panel.otherButton.isEnabled());
    bool self = true, children = true;
    panel.volume.getInterceptsMouseClicks(self, children);
    EXPECT_FALSE(self);
    EXPECT_FALSE(children);
    // Clicks over a control reach the overlay: the slider's own hit test lets them through.
    EXPECT_EQ(panel.getComponentAt(30, 100), &panel);

    panel.click(MappingPanel::kVolumeRow);
    EXPECT_TRUE(panel.getRow(MappingPanel::kVolumeRow)->selected.load());
    panel.click(MappingPanel::kVolumeRow); // a second click deselects
    EXPECT_FALSE(panel.getRow(MappingPanel::kVolumeRow)->selected.load());
    panel.click(MappingPanel::kParameterRow);

    panel.setMidiMappingMode(QDMidiMappingComponent::keyMapping); // switching clears the selection
    EXPECT_FALSE(panel.getRow(MappingPanel::kParameterRow)->selected.load());
    EXPECT_EQ(panel.getGroupCount(), 0);
    EXPECT_FALSE(panel.button.isEnabled());
    panel.setMidiMappingMode(7); // not a mode
    EXPECT_EQ(panel.getMidiMappingMode(), QDMidiMappingComponent::keyMapping);

    panel.setMidiMappingMode(QDMidiMappingComponent::mappingOff);
    EXPECT_TRUE(panel.button.isEnabled());
    EXPECT_FALSE(panel.otherButton.isEnabled());
    panel.volume.getInterceptsMouseClicks(self, children);
    EXPECT_TRUE(self);
    EXPECT_TRUE(children);
    EXPECT_EQ(panel.getComponentAt(30, 100), &panel.volume);
    // Leaving again changes nothing.
    panel.setMidiMappingMode(QDMidiMappingComponent::mappingOff);
    EXPECT_FALSE(panel.otherButton.isEnabled());
}

TEST_F(QDMidiMappingComponentTest, RemovalTakesControllerAndHostParameterMappingsAndTheMark)
{
    QDFakePlatformServices services;
    PlayingEngine rig(&tone);
    MappingPanel panel(rig);
    panel.setMillisecondClock(&fakeClock);
    panel.setMidiMappingMode(QDMidiMappingComponent::controllerMapping);
    panel.click(MappingPanel::kVolumeRow);
    panel.click(MappingPanel::kParameterRow);
    feedFromMidiThread(panel, {0xB1, 7, 1, 0xB1, 8, 1});
    panel.click(MappingPanel::kVolumeRow);
    hostParameterFromHostThread(panel, 3);
    ASSERT_EQ(panel.getRow(MappingPanel::kVolumeRow)->hostParameter.load(), 3);

    // The bottom centre of the volume slider, where its mark goes.
    const auto markArea = [&] {
        const juce::Rectangle<int> bounds = panel.volume.getBounds();
        return snapshot(panel).getClippedImage(bounds.withTop(bounds.getBottom() - 16)).createCopy();
    };
    const auto samePixels = [](const juce::Image& a, const juce::Image& b) {
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt(x, y) != b.getPixelAt(x, y))
                    return false;
        return true;
    };
    panel.setMidiMappingMode(QDMidiMappingComponent::mappingOff);
    const juce::Image marked = markArea();
    panel.clearAllMappedMidi();
    const juce::Image unmarked = markArea();
    EXPECT_FALSE(samePixels(marked, unmarked));
    // Learn again for the removal by menu.
    advance(500);
    panel.setMidiMappingMode(QDMidiMappingComponent::controllerMapping);
    panel.click(MappingPanel::kVolumeRow);
    panel.click(MappingPanel::kParameterRow);
    feedFromMidiThread(panel, {0xB1, 7, 1, 0xB1, 8, 1});
    panel.click(MappingPanel::kVolumeRow);
    hostParameterFromHostThread(panel, 3);
    ASSERT_EQ(panel.getRow(MappingPanel::kVolumeRow)->hostParameter.load(), 3);
    ASSERT_EQ(panel.getRow(MappingPanel::kVolumeRow)->controller.load(), 7);

    services.menuChoices.push_back(1);
    panel.setMidiMappingMode(QDMidiMappingComponent::controllerMapping);
    panel.click(MappingPanel::kVolumeRow, juce::ModifierKeys::rightButtonModifier);
    int32_t channel = -1, controller = -1, index = -1;
    EXPECT_EQ(rig.engine.findMidiMappingOfControlValue(rig.volume, &channel, &controller), QD_UNKNOWN_ID);
    EXPECT_EQ(rig.engine.findHostParameterOfControlValue(rig.volume, &index), QD_OK);
    EXPECT_EQ(index, -1);
    const auto* volumeRow = panel.getRow(MappingPanel::kVolumeRow);
    EXPECT_EQ(volumeRow->channel.load(), -1);
    EXPECT_EQ(volumeRow->controller.load(), -1);
    EXPECT_EQ(volumeRow->hostParameter.load(), -1);
    panel.setMidiMappingMode(QDMidiMappingComponent::mappingOff);
    EXPECT_TRUE(samePixels(markArea(), unmarked));
    EXPECT_EQ(rig.engine.findMidiMappingOfControlValue(rig.parameter0, &channel, &controller), QD_OK);

    // Clearing everything takes the rest.
    panel.clearAllMappedMidi();
    EXPECT_EQ(rig.engine.findMidiMappingOfControlValue(rig.parameter0, &channel, &controller), QD_UNKNOWN_ID);
    EXPECT_EQ(panel.getRow(MappingPanel::kParameterRow)->controller.load(), -1);
}

TEST_F(QDMidiMappingComponentTest, ComputerKeysPlayNotesFromTheOctave)
{
    PlayingEngine rig(&keyOscillator);
    MappingPanel panel(rig);
    EngineOutput output(rig.engine);
    const auto press = [&](char c) {
        return panel.keyPressed(
            juce::KeyPress(static_cast<int>(c), juce::ModifierKeys(), static_cast<juce::juce_wchar>(c)));
    };
    const struct {
        const char* keys;
        int octave;
        int note;
    } cases[] = {{"a", 4, 48}, {"xk", 5, 72}, {"zzzzzzzzzzw", 0, 1}, {"xxxxxxxxxxxxl", 8, 110}, {"zzzzzh", 3, 45}};
    for (const auto& c : cases) {
        for (const char* k = c.keys; *k != 0; ++k)
            EXPECT_TRUE(press(*k));
        EXPECT_EQ(panel.getOctave(), c.octave) << c.keys;
        output.render(10);
        const double expectedHz = 440.0 * std::pow(2.0, (c.note - 69) / 12.0);
        if (expectedHz > 30.0 && expectedHz < 4000.0) {
            EXPECT_NEAR(zeroCrossingFrequency(output.render(80), 44100.0) / expectedHz, 1.0, 0.01) << c.keys;
        }
    }
    EXPECT_TRUE(press('q')); // not a note key, still handled
}

// Pixels of the caption band (the panel's text area) that show anything.
static int captionPixels(const juce::Image& image)
{
    int count = 0;
    for (int y = 220; y < 300; ++y)
        for (int x = 0; x < 320; ++x)
            if (image.getPixelAt(x, y).getAlpha() > 0)
                ++count;
    return count;
}

TEST_F(QDMidiMappingComponentTest, PaintsFramesCaptionGroupsAndMarks)
{
    PlayingEngine rig(&tone);
    MappingPanel panel(rig);
    panel.setMillisecondClock(&fakeClock);
    panel.setMidiMappingMode(QDMidiMappingComponent::controllerMapping);
    panel.click(MappingPanel::kParameterRow);
    panel.click(MappingPanel::kButtonRow);
    panel.click(MappingPanel::kVolumeRow);
    feedFromMidiThread(panel, {0xB0, 30, 1}); // group 1 (the parameter rectangle) learns
    ASSERT_TRUE(pumpUntil([&] { return panel.isBlinkOn(); }));
    const juce::Image lit = snapshot(panel);
    writeScreenshot(lit, "midi_mapping_controller_mode");

    EXPECT_GT(captionPixels(lit), 200);
    const juce::Colour green(QDMidiMappingComponent::kSelectedFrameArgb);
    const juce::Colour orange(QDMidiMappingComponent::kFrameArgb);
    // The learned row is an orange frame, the still selected ones green; the key area has none.
    EXPECT_TRUE(near(pixel(lit, 61, 100), orange)) << pixel(lit, 61, 100).toDisplayString(true);
    EXPECT_TRUE(near(pixel(lit, 11, 100), green)) << pixel(lit, 11, 100).toDisplayString(true);
    EXPECT_TRUE(near(pixel(lit, 111, 20), green)) << pixel(lit, 111, 20).toDisplayString(true);
    EXPECT_FALSE(near(pixel(lit, 201, 40), orange, 60));
    EXPECT_FALSE(near(pixel(lit, 201, 40), green, 60));

    ASSERT_TRUE(pumpUntil([&] { return !panel.isBlinkOn(); }));
    const juce::Image dark = snapshot(panel);
    EXPECT_TRUE(near(pixel(dark, 11, 100), orange)) << pixel(dark, 11, 100).toDisplayString(true);

    panel.setMidiMappingMode(QDMidiMappingComponent::keyMapping);
    const juce::Image keys = snapshot(panel);
    writeScreenshot(keys, "midi_mapping_key_mode");
    EXPECT_TRUE(near(pixel(keys, 201, 40), orange)) << pixel(keys, 201, 40).toDisplayString(true);
    EXPECT_FALSE(near(pixel(keys, 11, 100), orange, 60));

    // Mode 0: no frames, no caption; the learned row keeps its mark.
    panel.setMidiMappingMode(QDMidiMappingComponent::mappingOff);
    const juce::Image off = snapshot(panel);
    writeScreenshot(off, "midi_mapping_off");
    EXPECT_FALSE(near(pixel(off, 61, 100), orange, 60));
    EXPECT_EQ(captionPixels(off), 0);
}

} // namespace quendra::test
