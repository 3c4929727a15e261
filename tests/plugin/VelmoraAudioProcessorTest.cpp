// The plug-in's audio processor and editor driven as JUCE's VST wrapper drives them: the answers the host
// reads, formats, MIDI bytes per block, the sound of a renderer at 48 kHz, and the editor that shows the
// processor's main component and gives it back.
#include "QDFakePlatformServices.h"
#include "QDInterfaceTest.h"
#include "QDRenderEngine.h"
#include "QDRenderEngineDisplayComponent.h"
#include "QDRendererDisplayComponent.h"
#include "QDRendererStripFile.h"
#include "QDRendererTestPatches.h"
#include "QDSignalTestUtils.h"
#include "VelmoraAudioProcessor.h"
#include "VelmoraAudioProcessorEditor.h"
#include "VelmoraFooter.h"
#include "VelmoraPluginState.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>
#include <vector>

// The host reaches the processor through JUCE's legacy parameter and channel interface.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace quendra::test {

namespace {

constexpr double kRate = 48000.0;
constexpr int kFrames = 256;

std::vector<uint8_t> packed(const QDSmartPtr<QDRiffPacker>& tree)
{
    std::vector<uint8_t> bytes(static_cast<size_t>(tree->getPackedSize()));
    tree->pack(bytes.data(), true);
    return bytes;
}

class VelmoraAudioProcessorTest : public QDInterfaceTest {
protected:
    void SetUp() override
    {
        QDInterfaceTest::SetUp();
        // The footer asks its slideshow server for news at start-up: here a closed port on this machine.
        QDAppPersistentProps(VelmoraMainComponent::kSettingsName, VelmoraMainComponent::kSettingsName)
            .setString(VelmoraFooter::kServerAddressKey, "http://127.0.0.1:9/");
        processor = std::make_unique<VelmoraAudioProcessor>();
        ASSERT_NE(processor->getMainComponent(), nullptr);
        panel().setQuietWarnings(true);
    }
    void TearDown() override
    {
        processor.reset();
        QDInterfaceTest::TearDown();
    }

    QDRenderEngineDisplayComponent& panel() { return *processor->getMainComponent()->getEngineDisplay(); }

    // One block through processBlock: 4 channels, the inputs a quiet ramp; answers the two outputs.
    std::vector<float> processBlock(juce::MidiBuffer midi = {}, int frames = kFrames)
    {
        juce::AudioBuffer<float> buffer(4, frames);
        for (int c = 0; c < 4; ++c)
            for (int i = 0; i < frames; ++i)
                buffer.setSample(c, i, 0.001f * static_cast<float>(i % 16));
        processor->processBlock(buffer, midi);
        std::vector<float> out(buffer.getReadPointer(0), buffer.getReadPointer(0) + frames);
        out.insert(out.end(), buffer.getReadPointer(1), buffer.getReadPointer(1) + frames);
        return out;
    }

    // The left channel of `blocks` blocks.
    std::vector<double> playLeft(int blocks, juce::MidiBuffer first = {})
    {
        std::vector<double> left;
        for (int b = 0; b < blocks; ++b) {
            const std::vector<float> out = processBlock(b == 0 ? first : juce::MidiBuffer());
            left.insert(left.end(), out.begin(), out.begin() + kFrames);
        }
        return left;
    }

    // A renderer with the reference synth voice (saw, low-pass, envelope triggered by the key's
    // velocity) mapped to every key, put in place through the engine panel as a dropped patch file is.
    void addSynthRenderer()
    {
        renderer = panel().addRenderer();
        ASSERT_NE(renderer, 0);
        ASSERT_TRUE(pumpUntil([&] {
            processBlock();
            return synthStrip() != nullptr;
        }));
        QDRendererDisplayComponent& strip = *synthStrip();
        const std::vector<uint8_t> patch = packed(qdReferenceSynthPatch(panel().getRenderEngine().getAttributes()));
        const std::vector<uint8_t> file =
            QDRendererStripFile::writePatch(patch.data(), static_cast<int32_t>(patch.size()), {}, {});
        ASSERT_TRUE(strip.loadPatchRiff(file.data(), static_cast<int64_t>(file.size()), true));
        ASSERT_TRUE(pumpUntil([&] {
            processBlock();
            bool loaded = false;
            return !strip.isLoadPending() && panel().getRenderEngine().isPatchLoaded(renderer, &loaded) == QD_OK
                && loaded;
        }));
    }

    // The strip of the renderer that addSynthRenderer made (the start-up may add an empty one beside it).
    QDRendererDisplayComponent* synthStrip()
    {
        for (int i = 0; i < panel().getStripCount(); ++i)
            if (panel().getStrip(i)->getRendererId() == renderer)
                return panel().getStrip(i);
        return nullptr;
    }

    static juce::MidiBuffer noteOn(int note)
    {
        juce::MidiBuffer midi;
        midi.addEvent(juce::MidiMessage::noteOn(1, note, static_cast<juce::uint8>(100)), 0);
        return midi;
    }

    static juce::MidiBuffer noteOff(int note)
    {
        juce::MidiBuffer midi;
        midi.addEvent(juce::MidiMessage::noteOff(1, note), 0);
        return midi;
    }

    static bool sounds(const std::vector<float>& block)
    {
        return std::any_of(block.begin(), block.end(), [](float s) { return std::abs(s) > 1e-4f; });
    }

    // Switches the renderer on (a renderer of one voice plays MIDI notes while it is on, as its strip's
    // play button turns it on), sends the note in one block and renders blocks until the note sounds:
    // the engine's event thread applies both, and blocks here run far faster than real time.
    bool startNote(int note)
    {
        const QDResult started = panel().getRenderEngine().startPlaying(renderer);
        if (started == QD_UNKNOWN_ID)
            return false;
        pumpUntil([&] { return sounds(processBlock()); });
        processBlock(noteOn(note));
        return pumpUntil([&] { return sounds(processBlock()); });
    }

    std::unique_ptr<VelmoraAudioProcessor> processor;
    int64_t renderer = 0;
};

} // namespace

TEST_F(VelmoraAudioProcessorTest, AnswersTheHostAsAPlugInWithOneProgram)
{
    EXPECT_EQ(processor->getName(), "Velmora 1.3 Pro Edition");
    EXPECT_EQ(processor->getTotalNumInputChannels(), 4);
    EXPECT_EQ(processor->getTotalNumOutputChannels(), 2);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(processor->getInputChannelName(i), juce::String(i + 1));
        EXPECT_TRUE(processor->isInputChannelStereoPair(i));
    }
    EXPECT_EQ(processor->getOutputChannelName(1), "2");
    EXPECT_TRUE(processor->isOutputChannelStereoPair(0));
    EXPECT_FALSE(processor->silenceInProducesSilenceOut());
    // A patch may sound on for ever: JUCE's wrapper must not tell a host that the effect is silent in stop.
    EXPECT_EQ(processor->getTailLengthSeconds(), std::numeric_limits<double>::infinity());
    EXPECT_TRUE(processor->acceptsMidi());
    EXPECT_FALSE(processor->producesMidi());
    EXPECT_TRUE(processor->hasEditor());
    EXPECT_EQ(processor->getNumPrograms(), 1);
    EXPECT_EQ(processor->getCurrentProgram(), 0);
    EXPECT_EQ(processor->getProgramName(0), "");

    // Before its start-up an instance the host gave nothing has no state of its own yet (it starts from
    // the working preset), and a state that is none is refused with a reason and changes nothing.
    juce::MemoryBlock state;
    processor->getStateInformation(state);
    EXPECT_EQ(state.getSize(), 0u);
    processor->setParameter(5, 0.5f);
    const char junk[] = "not a state at all";
    processor->setStateInformation(junk, static_cast<int>(sizeof(junk)));
    EXPECT_FLOAT_EQ(processor->getParameter(5), 0.5f);
    EXPECT_EQ(processor->getLastStateError(), VelmoraPluginState::kCorruptMessage);
}

TEST_F(VelmoraAudioProcessorTest, ReleaseRunsTheSaveHookOnce)
{
    QDAppPersistentProps settings(VelmoraMainComponent::kSettingsName, VelmoraMainComponent::kSettingsName);
    constexpr const char* kLayoutKey = "qd_custom_app_values";
    processor->prepareToPlay(kRate, kFrames);
    EXPECT_EQ(settings.getString(kLayoutKey), "");
    processor->releaseResources();
    EXPECT_NE(settings.getString(kLayoutKey), "") << "the release stored the layout";
    // Neither a second release nor the destruction stores it again.
    settings.setString(kLayoutKey, "");
    processor->prepareToPlay(kRate, kFrames);
    processor->releaseResources();
    processor.reset();
    EXPECT_EQ(settings.getString(kLayoutKey), "");
}

TEST_F(VelmoraAudioProcessorTest, WithoutASettingsFolderTheWarningWaitsForTheEditor)
{
    QDFakePlatformServices services;
    // A HOME that cannot be made: its parent is a plain file.
    const juce::File blocker = home().getChildFile("plain_file");
    ASSERT_TRUE(blocker.replaceWithText("not a folder"));
    const std::string savedHome = std::getenv("HOME");
    ::setenv("HOME", blocker.getChildFile("home").getFullPathName().toRawUTF8(), 1);
    {
        VelmoraAudioProcessor homeless;
        ASSERT_NE(homeless.getMainComponent(), nullptr);
        homeless.getMainComponent()->getEngineDisplay()->setQuietWarnings(true);
        homeless.prepareToPlay(kRate, kFrames);
        EXPECT_TRUE(pumpUntil([&] { return homeless.getMainComponent()->hasStartedUp(); }));
        EXPECT_TRUE(services.warnings.empty()) << "nothing is shown while the instance is made and started";
        for (int opening = 0; opening < 2; ++opening) {
            std::unique_ptr<juce::AudioProcessorEditor> editor(homeless.createEditor());
            ASSERT_EQ(services.warnings.size(), 1u) << "shown once, when the editor first opens";
            EXPECT_EQ(services.warnings[0].title, QDAppPersistentProps::kFolderWarningTitle);
            EXPECT_EQ(services.warnings[0].message, QDAppPersistentProps::kFolderWarningMessage);
        }
        homeless.releaseResources();
    }
    ::setenv("HOME", savedHome.c_str(), 1);
}

TEST_F(VelmoraAudioProcessorTest, AStateRestoresTheRenderersAndParametersOfAnotherInstance)
{
    processor->prepareToPlay(kRate, kFrames);
    addSynthRenderer();
    processor->setParameter(3, 0.25f);
    juce::MemoryBlock state;
    processor->getStateInformation(state);
    ASSERT_GT(state.getSize(), 0u);

    // A second instance of the same process, given the state before it is prepared, as hosts do.
    VelmoraAudioProcessor other;
    ASSERT_NE(other.getMainComponent(), nullptr);
    other.getMainComponent()->getEngineDisplay()->setQuietWarnings(true);
    other.setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    EXPECT_EQ(other.getLastStateError(), "");
    juce::MemoryBlock before;
    other.getStateInformation(before);
    EXPECT_EQ(before, state) << "until the engine holds it, the instance hands back what it was given";
    other.prepareToPlay(kRate, kFrames);
    QDRenderEngineDisplayComponent& otherPanel = *other.getMainComponent()->getEngineDisplay();
    const auto hasTheRenderer = [&] {
        for (int i = 0; i < otherPanel.getStripCount(); ++i)
            if (otherPanel.getStrip(i)->getRendererId() == renderer)
                return true;
        return false;
    };
    ASSERT_TRUE(pumpUntil([&] {
        juce::AudioBuffer<float> buffer(4, kFrames);
        juce::MidiBuffer midi;
        other.processBlock(buffer, midi);
        return otherPanel.getStripCount() == panel().getStripCount() && !otherPanel.isLoadingPreset()
            && hasTheRenderer();
    }));
    EXPECT_FLOAT_EQ(other.getParameter(3), 0.25f);
    other.releaseResources();
}

TEST_F(VelmoraAudioProcessorTest, ThirtyTwoHostParametersNamedAndReadBack)
{
    ASSERT_EQ(processor->getNumParameters(), 32);
    struct {
        int index;
        const char* name;
    } const names[] = {{0, "VM_PARAM 0"}, {7, "VM_PARAM 7"}, {31, "VM_PARAM 31"}};
    for (const auto& c : names) {
        EXPECT_EQ(processor->getParameterName(c.index), c.name);
        EXPECT_EQ(processor->getParameterText(c.index), c.name);
    }
    struct {
        int index;
        float value;
        float readBack;
    } const values[] = {{3, 0.25f, 0.25f}, {0, 1.0f, 1.0f}, {31, 0.75f, 0.75f}, {32, 0.5f, 0.0f}, {100, 0.5f, 0.0f}};
    for (const auto& c : values) {
        processor->setParameter(c.index, c.value);
        EXPECT_FLOAT_EQ(processor->getParameter(c.index), c.readBack) << "index " << c.index;
    }
}

TEST_F(VelmoraAudioProcessorTest, PrepareHandsTheHostFormatToTheEngineWithFallbacksForMissingValues)
{
    struct {
        double rate;
        int block;
        double expectedRate;
        int expectedBlock;
    } const cases[] = {
        {48000.0, 256, 48000.0, 256}, {96000.0, 64, 96000.0, 64}, {0.0, 0, 44100.0, 512},
        {-1.0, -5, 44100.0, 512},     {22050.0, 0, 22050.0, 512}, {0.0, 128, 44100.0, 128},
    };
    for (const auto& c : cases) {
        processor->prepareToPlay(c.rate, c.block);
        const QDAudioFormat& format = panel().getAudioFormat();
        EXPECT_EQ(format.hostSampleRate, c.expectedRate) << c.rate << " / " << c.block;
        EXPECT_EQ(format.blockSize, c.expectedBlock) << c.rate << " / " << c.block;
        EXPECT_EQ(format.inputChannelCount, 4);
        EXPECT_EQ(format.outputChannelCount, 2);
        EXPECT_EQ(format.outputLayout, QDAudioFormat::kBufferPerChannel);
        EXPECT_TRUE(panel().isAudioActive());
        processor->releaseResources();
    }
}

TEST_F(VelmoraAudioProcessorTest, EachBlockDeliversAtMost256BytesOfWholeMidiMessages)
{
    // Messages of each block and the bytes the engine panel's MIDI callback receives for it.
    const auto notes = [](int count) {
        juce::MidiBuffer midi;
        for (int i = 0; i < count; ++i)
            midi.addEvent(juce::MidiMessage::noteOn(1, 20 + i % 80, static_cast<juce::uint8>(1)), i % kFrames);
        return midi;
    };
    juce::MidiBuffer straddling = notes(85); // 255 bytes
    straddling.addEvent(juce::MidiMessage::programChange(1, 3), kFrames - 1);
    straddling.addEvent(juce::MidiMessage::midiClock(), kFrames - 1);
    juce::MidiBuffer mixed;
    mixed.addEvent(juce::MidiMessage::programChange(1, 3), 0);
    mixed.addEvent(juce::MidiMessage::midiClock(), 1);
    mixed.addEvent(juce::MidiMessage::noteOff(1, 60), 2);
    const uint8_t sysex[] = {0x7d, 1, 2, 3};
    mixed.addEvent(juce::MidiMessage::createSysExMessage(sysex, 4), 3);
    struct {
        const char* what;
        juce::MidiBuffer midi;
        int bytes;
    } const cases[] = {
        {"no events", {}, 0},
        {"three note-ons", notes(3), 9},
        {"100 note-ons, 300 bytes", notes(100), 255},
        {"a message past 255 bytes ends the block's MIDI", straddling, 255},
        {"messages of 2, 1, 3 and 6 bytes", mixed, 12},
    };
    processor->prepareToPlay(kRate, kFrames);
    panel().takeMidiByteCount();
    for (const auto& c : cases) {
        processBlock(c.midi);
        EXPECT_EQ(panel().takeMidiByteCount(), c.bytes) << c.what;
    }
    // The bytes are the messages' own, in their order.
    uint8_t bytes[VelmoraAudioProcessor::kMaxMidiBytesPerBlock] = {};
    ASSERT_EQ(VelmoraAudioProcessor::packMidi(mixed, bytes), 12);
    const std::vector<uint8_t> expected = {0xC0, 3, 0xF8, 0x80, 60, 0, 0xF0, 0x7d, 1, 2, 3, 0xF7};
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 12), expected);

    // Before the first prepare and after a release nothing reaches the engine.
    processor->releaseResources();
    processBlock(notes(3));
    EXPECT_EQ(panel().takeMidiByteCount(), 0);
}

TEST_F(VelmoraAudioProcessorTest, TheInstrumentPlaysNote69At440HzAndIsSilentWithoutNotes)
{
    // Before the first prepare the block is not touched and holds no NaN.
    const std::vector<float> untouched = processBlock();
    for (int i = 0; i < kFrames; ++i)
        ASSERT_EQ(untouched[static_cast<size_t>(i)], 0.001f * static_cast<float>(i % 16));

    processor->prepareToPlay(kRate, kFrames);
    addSynthRenderer();
    const std::vector<double> quiet = playLeft(20);
    EXPECT_EQ(peak(quiet), 0.0);

    ASSERT_TRUE(startNote(69));
    const std::vector<double> note = playLeft(60);
    for (double s : note)
        ASSERT_TRUE(std::isfinite(s));
    const std::vector<double> steady(note.begin() + 4800, note.end());
    EXPECT_GT(rms(steady), 0.01);
    EXPECT_NEAR(spectralPeakHz(steady, kRate), 440.0, 1.0);

    // Released, the note dies away to silence.
    processBlock(noteOff(69));
    EXPECT_TRUE(pumpUntil([&] { return !sounds(processBlock()) && !sounds(processBlock()); }));
}

TEST_F(VelmoraAudioProcessorTest, ReleasedProcessorLeavesBlocksAloneAndPlaysAgainAfterPrepare)
{
    processor->prepareToPlay(kRate, kFrames);
    addSynthRenderer();
    ASSERT_TRUE(startNote(69));
    EXPECT_GT(rms(playLeft(20)), 0.01);

    processor->releaseResources();
    const std::vector<float> released = processBlock();
    for (int i = 0; i < kFrames; ++i)
        ASSERT_EQ(released[static_cast<size_t>(i)], 0.001f * static_cast<float>(i % 16));

    // A new format may restart the voices; notes play again.
    processor->prepareToPlay(kRate, kFrames);
    ASSERT_TRUE(startNote(69));
    EXPECT_GT(rms(playLeft(20)), 0.01);
}

TEST_F(VelmoraAudioProcessorTest, TheEditorShowsTheMainComponentAndGivesItBackUnchanged)
{
    VelmoraMainComponent* main = processor->getMainComponent();
    processor->prepareToPlay(kRate, kFrames);
    addSynthRenderer();

    std::unique_ptr<juce::AudioProcessorEditor> editor(processor->createEditor());
    ASSERT_NE(editor, nullptr);
    auto* velmoraEditor = dynamic_cast<VelmoraAudioProcessorEditor*>(editor.get());
    ASSERT_NE(velmoraEditor, nullptr);
    EXPECT_EQ(velmoraEditor->getContent(), main);
    EXPECT_EQ(main->getParentComponent(), editor.get());
    EXPECT_EQ(editor->getWidth(), 1024);
    EXPECT_EQ(editor->getHeight(), 650);
    EXPECT_EQ(main->getBounds(), juce::Rectangle<int>(0, 0, 1024, 650));

    // As a host window would hold it: on the desktop, under the window manager.
    editor->addToDesktop(juce::ComponentPeer::windowHasTitleBar);
    editor->setVisible(true);
    ASSERT_TRUE(pumpUntil([&] { return editor->isShowing() && editor->getPeer() != nullptr; }));
    pumpMessages(200);
    EXPECT_EQ(editor->getWidth(), 1024);
    EXPECT_EQ(editor->getHeight(), 650);
    const juce::Image shown = snapshot(*editor);
    writeScreenshot(shown, "plugin_editor");

    // Closed: the main component survives without a parent, and the engine goes on playing.
    editor.reset();
    EXPECT_EQ(main->getParentComponent(), nullptr);
    EXPECT_EQ(processor->getMainComponent(), main);
    const int strips = panel().getStripCount();
    ASSERT_NE(synthStrip(), nullptr);
    ASSERT_TRUE(startNote(69));
    EXPECT_GT(rms(playLeft(20)), 0.01);

    // Reopened: the same component at the same size, drawn the same.
    editor.reset(processor->createEditor());
    EXPECT_EQ(main->getParentComponent(), editor.get());
    EXPECT_EQ(editor->getWidth(), 1024);
    EXPECT_EQ(editor->getHeight(), 650);
    EXPECT_EQ(main->getBounds(), juce::Rectangle<int>(0, 0, 1024, 650));
    EXPECT_EQ(panel().getStripCount(), strips);
    EXPECT_NE(synthStrip(), nullptr);
    editor.reset();
}

TEST_F(VelmoraAudioProcessorTest, TheEditorFollowsTheMainComponentWhenItAsksForANewLayout)
{
    std::unique_ptr<juce::AudioProcessorEditor> editor(processor->createEditor());
    VelmoraMainComponent* main = processor->getMainComponent();
    main->setBounds(0, 0, 1200, 700);
    EXPECT_EQ(editor->getWidth(), 1024);
    editor->postCommandMessage(0x4017);
    ASSERT_TRUE(pumpUntil([&] { return editor->getWidth() == 1200; }));
    EXPECT_EQ(editor->getHeight(), 700);
    // Other command messages are ignored.
    main->setBounds(0, 0, 1100, 680);
    editor->postCommandMessage(0x4019);
    pumpMessages(50);
    EXPECT_EQ(editor->getWidth(), 1200);
}

} // namespace quendra::test
