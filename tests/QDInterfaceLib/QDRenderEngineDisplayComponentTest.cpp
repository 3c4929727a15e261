// The render engine panel on its own engines: a preset of three strips saved, cleared and loaded back
// (renderer ids, patch bytes, names, display modes, learned controllers and the rendered samples),
// damaged presets that change nothing, MIDI learned through the panel while strips come and go, host
// buffers with fewer channels than the format, and a screenshot of three strips.
#include "QDRendererTestPatches.h"
#include "QDCommandIds.h"
#include "QDEngineChunks.h"
#include "QDEnginePresetFile.h"
#include "QDInterfaceTest.h"
#include "QDMouseEvents.h"
#include "QDOperatorClassIds.h"
#include "QDPolyPatch.h"
#include "QDRenderEngine.h"
#include "QDRenderEngineDisplayComponent.h"
#include "QDRendererDisplayComponent.h"
#include "QDRendererStripFile.h"

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

namespace quendra::test {

namespace {

// The panel is driven as a host drives it: audio blocks are pulled through the static output
// callback while messages are pumped, and MIDI bytes come in from threads of their own. The
// fixture owns one panel per test, and its helpers reach the engine through that panel. A new
// strip needs two waits before its sound can be relied on, one until the panel lists it and one
// until its patch is loaded. State is then compared as whole summaries and as rendered samples.
// Blocks are 256 frames, about 5.8 ms at 44100 Hz.
constexpr int kFrames = 256;

// The buffer is sized from the tree's own packed size before packing, because pack is given a bare
// pointer and no length.
std::vector<uint8_t> packed(const QDSmartPtr<QDRiffPacker>& tree)
{
    std::vector<uint8_t> bytes(static_cast<size_t>(tree->getPackedSize()));
    tree->pack(bytes.data(), true);
    return bytes;
}

// A sine of the frequency: a constant to an oscillator to the output, as a strip's patch file.
std::vector<uint8_t> toneFile(QDRenderEngine& engine, double frequencyHz)
{
    // The bare patch is packed first and then wrapped as a strip file, which is the form the tests
    // hand to loadPatchRiff.
    const std::vector<uint8_t> patch = packed(qdTonePatch(engine.getAttributes(), frequencyHz));
    return QDRendererStripFile::writePatch(patch.data(), static_cast<int32_t>(patch.size()), {}, {});
}

// Asks for the size, then fetches the bytes into a buffer of exactly that size. A failed query or
// a size of zero or less gives an empty vector instead of a test failure.
std::vector<uint8_t> patchBytes(QDRenderEngine& engine, int64_t id)
{
    int32_t size = 0;
    if (engine.getPatchDataSize(id, &size) != QD_OK || size <= 0)
        return {};
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    engine.savePatchData(id, bytes.data(), size);
    return bytes;
}

// A strip's state as plain values. The defaulted comparison covers all six fields, so two vectors
// of summaries compare in one step, and the renderer id is part of it: a reloaded strip with a new
// id counts as different.
struct StripSummary {
    int64_t id;
    std::vector<uint8_t> patch;
    juce::String name;
    int displayMode;
    int32_t channel;
    int32_t controller;
    bool operator==(const StripSummary&) const = default;
};

class QDRenderEngineDisplayComponentTest : public QDInterfaceTest {
protected:
    // The base fixture is set up first and the audio format is given before the engine is switched
    // on. With quiet warnings on, the tests read a message through getLastMessage.
    void SetUp() override
    {
        QDInterfaceTest::SetUp();
        panel = std::make_unique<QDRenderEngineDisplayComponent>(nullptr, nullptr, QDSmartPtr<QDBankFileManager>());
        panel->setQuietWarnings(true);
        panel->prepareAudio(44100.0, 44100.0, kFrames, 2, 2);
        panel->setAudioActive(true);
        panel->setBounds(0, 0, 550, 400);
    }
    // Reverse order of SetUp: the panel is destroyed while what the base fixture set up still
    // exists.
    void TearDown() override
    {
        panel.reset();
        QDInterfaceTest::TearDown();
    }

    QDRenderEngine& engine() { return panel->getRenderEngine(); }

    // Renders one block into a two-channel host buffer through the panel's output callback.
    std::vector<float> renderBlock()
    {
        std::vector<float> left(kFrames), right(kFrames);
        float* channels[2] = {left.data(), right.data()};
        QDRenderEngineDisplayComponent::audioOutputCallback(panel.get(), channels, 2, kFrames);
        // The result is planar, not interleaved: 256 left samples followed by 256 right ones, 512
        // in all.
        left.insert(left.end(), right.begin(), right.end());
        return left;
    }

    // A block is rendered on each poll, so audio keeps running while messages are pumped, as with
    // a live device. The count must match exactly, which lets the same helper wait for strips to
    // appear and for them to go (count 0).
    bool waitForStrips(int count)
    {
        return pumpUntil([&] {
            renderBlock();
            return panel->getStripCount() == count;
        });
    }

    // Both sides must agree: the strip has no load pending and the engine reports the patch as
    // loaded. The flag counts only if the engine call itself succeeded, so an unknown renderer
    // keeps the wait going until it times out.
    bool waitLoaded(QDRendererDisplayComponent& strip)
    {
        return pumpUntil([&] {
            renderBlock();
            bool loaded = false;
            return !strip.isLoadPending() && engine().isPatchLoaded(strip.getRendererId(), &loaded) == QD_OK && loaded;
        });
    }

    // Three strips playing 440, 660 and 990 Hz, named, each in its own display mode, each volume
    // slider mapped to its own controller by learning through the panel.
    void makeThreeStrips()
    {
        for (int i = 0; i < 3; ++i)
            ASSERT_NE(panel->addRenderer(), 0);
        // The strips are fetched by index below, so all three must be listed by the panel first.
        ASSERT_TRUE(waitForStrips(3));
        const double tones[] = {440.0, 660.0, 990.0};
        const char* names[] = {"alpha", "beta", "gamma"};
        const int modes[] = {QDRendererDisplayComponent::patchThumbnail, QDRendererDisplayComponent::staticLogo,
                             QDRendererDisplayComponent::scrollWaveform};
        for (int i = 0; i < 3; ++i) {
            QDRendererDisplayComponent& strip = *panel->getStrip(i);
            const std::vector<uint8_t> file = toneFile(engine(), tones[i]);
            ASSERT_TRUE(strip.loadPatchRiff(file.data(), static_cast<int64_t>(file.size()), true));
            ASSERT_TRUE(waitLoaded(strip));
            QDRendererStripFile::StripState state;
            // The state is written with the id the strip already has, so restoring it names the
            // strip without pointing it at another renderer.
            state.rendererId = strip.getRendererId();
            state.name = names[i];
            ASSERT_TRUE(strip.restoreStripState(QDRendererStripFile::writeStripState(state)));
            strip.setDisplayMode(modes[i]);

            // Learning takes three steps in this order: mapping mode on, a click that picks the
            // slider, then a controller message. The mode is switched off again at the end of the
            // pass, so the next strip starts from the same point.
            panel->setMidiMappingMode(1);
            // The slider's bounds are relative to its parent, so their centre is used as a point
            // inside the strip, which receives the click itself.
            const juce::Point<int> slider = strip.getVolumeSlider().getBounds().getCentre();
            strip.mouseDown(mouseAt(strip, slider.x, slider.y));
            // Each strip holds off learning for a while after it saw bytes: the controller is sent again
            // until this strip has taken it, from a thread of its own as a MIDI driver would.
            const uint8_t cc[] = {static_cast<uint8_t>(0xB0 + i), static_cast<uint8_t>(20 + i), 64};
            int32_t channel = -1, controller = -1;
            ASSERT_TRUE(pumpUntil(
                [&] {
                    // The thread is joined within the same poll, so the callback has returned
                    // before the mapping is looked up, and the captured references stay valid.
                    std::thread midi([&] { QDRenderEngineDisplayComponent::midiInputCallback(panel.get(), cc, 1, 3); });
                    midi.join();
                    return engine().findMidiMappingOfControlValue(strip.getVolumeId(), &channel, &controller) == QD_OK;
                },
                20000));
            // Channels count from zero. Strip 1 sends 0xB1, 21, 64, a control change, and must be
            // found at channel 1, controller 21.
            EXPECT_EQ(channel, i);
            EXPECT_EQ(controller, 20 + i);
            panel->setMidiMappingMode(0);
        }
    }

    std::vector<StripSummary> summary()
    {
        std::vector<StripSummary> strips;
        for (int i = 0; i < panel->getStripCount(); ++i) {
            QDRendererDisplayComponent& strip = *panel->getStrip(i);
            StripSummary s{strip.getRendererId(),
                           patchBytes(engine(), strip.getRendererId()),
                           strip.getDisplayName(),
                           strip.getDisplayMode(),
                           -1,
                           -1};
            // Channel and controller start at -1. If the lookup writes nothing they stay so, which
            // differs from the learned channels 0 to 2 and controllers 20 to 22 and makes a lost
            // mapping visible in the comparison.
            engine().findMidiMappingOfControlValue(strip.getVolumeId(), &s.channel, &s.controller);
            strips.push_back(s);
        }
        return strips;
    }

    // Every renderer restarted from the top and played: the panel's output over a few blocks.
    std::vector<float> playedSamples()
    {
        // Stopping and resetting puts the renderers back to a known start. Without it a second
        // recording would begin at another phase and could not match the first sample for sample.
        for (int i = 0; i < panel->getStripCount(); ++i) {
            const int64_t id = panel->getStrip(i)->getRendererId();
            engine().stopPlaying(id);
            engine().resetRenderer(id);
        }
        // Eight blocks, 2048 frames, are rendered and thrown away between stop and start, so the
        // recording does not begin with the end of earlier playing.
        for (int b = 0; b < 8; ++b)
            renderBlock();
        // All strips are started before the next block is rendered, so they begin in the same
        // block. The recording is then 16 blocks of 512 samples, 8192 values.
        for (int i = 0; i < panel->getStripCount(); ++i)
            engine().startPlaying(panel->getStrip(i)->getRendererId());
        std::vector<float> samples;
        for (int b = 0; b < 16; ++b) {
            const std::vector<float> block = renderBlock();
            samples.insert(samples.end(), block.begin(), block.end());
        }
        return samples;
    }

    // Renderers are removed in the engine, not through the panel, and the strips follow while
    // messages are pumped. The loop relies on that delay: if the panel's list shrank inside the
    // call, the index would skip strips.
    void removeAllRenderers()
    {
        for (int i = 0; i < panel->getStripCount(); ++i)
            engine().removeRenderer(panel->getStrip(i)->getRendererId());
        ASSERT_TRUE(waitForStrips(0));
    }

    std::unique_ptr<QDRenderEngineDisplayComponent> panel;
};

} // namespace

TEST_F(QDRenderEngineDisplayComponentTest, PresetOfThreeStripsComesBackWithIdsPatchesStatesAndSamples)
{
    makeThreeStrips();
    const std::vector<StripSummary> before = summary();
    // A failed assertion in makeThreeStrips returns from that helper only, so the count is checked
    // again before an element is read.
    ASSERT_EQ(before.size(), 3u);
    EXPECT_EQ(before[1].name, "beta");
    const std::vector<float> samples = playedSamples();
    // The sum of squares must exceed 1, otherwise two silent recordings would compare equal and
    // prove nothing.
    double energy = 0.0;
    for (float s : samples)
        energy += s * s;
    ASSERT_GT(energy, 1.0);

    const juce::File file = home().getChildFile("three.qd_preset");
    ASSERT_TRUE(panel->savePresetFile(file));
    EXPECT_TRUE(panel->isPresetClean());
    // After a successful save no file with the added ".saving" suffix may be left beside the
    // preset.
    EXPECT_FALSE(home().getChildFile("three.qd_preset.saving").exists());

    // The panel is emptied first, so whatever the later summary shows has come from the file.
    removeAllRenderers();
    ASSERT_TRUE(panel->loadPresetFile(file));
    // Loading goes on after loadPresetFile has returned: the flag is still set here and must have
    // cleared once the three strips are listed and their patches loaded.
    EXPECT_TRUE(panel->isLoadingPreset());
    ASSERT_TRUE(waitForStrips(3));
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(waitLoaded(*panel->getStrip(i)));
    EXPECT_FALSE(panel->isLoadingPreset());
    EXPECT_EQ(summary(), before);
    // The floats are compared exactly, without a tolerance, which works because both recordings
    // start from reset renderers and use the same block size.
    EXPECT_EQ(playedSamples(), samples);
}

TEST_F(QDRenderEngineDisplayComponentTest, DamagedPresetsShowTheirMessageAndChangeNothing)
{
    ASSERT_NE(panel->addRenderer(), 0);
    ASSERT_TRUE(waitForStrips(1));
    const juce::File good = home().getChildFile("good.qd_preset");
    ASSERT_TRUE(panel->savePresetFile(good));
    juce::MemoryBlock bytes;
    ASSERT_TRUE(good.loadFileAsData(bytes));
    const auto* data = static_cast<const uint8_t*>(bytes.getData());
    std::vector<uint8_t> original(data, data + bytes.getSize());
    // The parts of the good preset are kept so that the version cases can reuse a valid engine
    // chunk and layout; only the version chunk then differs.
    const QDEnginePresetFile::Contents contents =
        QDEnginePresetFile::read(original.data(), static_cast<int64_t>(original.size()));

    const auto withVersion = [&](std::vector<int32_t> numbers) {
        QDSmartPtr<QDRiffPacker> root(new QDRiffPacker(QDRiffPacker::fourCC("RIFF")));
        // Four bytes per number: {1, 0, 9, 0} makes a 16-byte version chunk, {1, 4} one of 8
        // bytes.
        std::vector<uint8_t> v(numbers.size() * 4);
        for (size_t i = 0; i < numbers.size(); ++i)
            QDEngineChunks::writeInt32(v.data() + 4 * i, numbers[i]);
        root->addChild(
            QDEngineChunks::makeChunk(QDRiffPacker::fourCC("ver "), v.data(), static_cast<int32_t>(v.size())));
        root->addChild(QDEngineChunks::makeChunk(QDRiffPacker::fourCC("deng"), contents.engine.data(),
                                                 static_cast<int32_t>(contents.engine.size())));
        root->addChild(contents.layout);
        return packed(root);
    };
    std::vector<uint8_t> corrupt = original;
    // Flips a single bit in the middle and leaves the length alone, so the damage has to be found
    // in the content. The truncated case below covers a wrong length by dropping the last seven
    // bytes.
    corrupt[corrupt.size() / 2] ^= 0x40;
    // A complete version chunk with other numbers gets the version message, while one that is too
    // short counts as corruption.
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* message;
    } cases[] = {
        {"corrupt", corrupt, QDEnginePresetFile::kCorruptMessage},
        {"truncated", std::vector<uint8_t>(original.begin(), original.end() - 7), QDEnginePresetFile::kCorruptMessage},
        {"wrong version", withVersion({1, 0, 9, 0}), QDEnginePresetFile::kVersionMessage},
        {"short version", withVersion({1, 4}), QDEnginePresetFile::kCorruptMessage},
    };
    const int64_t id = panel->getStrip(0)->getRendererId();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const juce::File file = home().getChildFile(juce::String(c.name) + ".qd_preset");
        ASSERT_TRUE(file.replaceWithData(c.bytes.data(), c.bytes.size()));
        EXPECT_FALSE(panel->loadPresetFile(file));
        EXPECT_EQ(panel->getLastMessage(), c.message);
        EXPECT_FALSE(panel->isLoadingPreset());
        // Messages are pumped before the strips are counted, so a change the refused load had
        // merely queued would show up here.
        pumpMessages(50);
        ASSERT_EQ(panel->getStripCount(), 1);
        // The same id shows that the strip was kept, not removed and replaced by a new one.
        EXPECT_EQ(panel->getStrip(0)->getRendererId(), id);
        int32_t count = 0;
        engine().getRendererCount(&count);
        EXPECT_EQ(count, 1);
    }
    // A missing file is no failure to report and changes nothing either.
    EXPECT_FALSE(panel->loadPresetFile(home().getChildFile("missing.qd_preset")));
    EXPECT_EQ(panel->getStripCount(), 1);

    // Drops of bank patches are still taken: the dropped patch gets a renderer at once.
    juce::Component source;
    panel->itemDropped(juce::DragAndDropTarget::SourceDetails(
        juce::var(QDRenderEngineDisplayComponent::kBankDragDescription), &source, {10, 10}));
    // The engine is asked straight after the drop, without pumping, since the panel's own strip
    // count can lag behind. The one renderer from the start plus the dropped one make 2.
    int32_t count = 0;
    engine().getRendererCount(&count);
    EXPECT_EQ(count, 2);
}

TEST_F(QDRenderEngineDisplayComponentTest, HostBuffersWithFewerChannelsThanTheFormatAreNotOverrun)
{
    ASSERT_NE(panel->addRenderer(), 0);
    ASSERT_TRUE(waitForStrips(1));
    QDRendererDisplayComponent& strip = *panel->getStrip(0);
    const std::vector<uint8_t> file = toneFile(engine(), 1000.0);
    ASSERT_TRUE(strip.loadPatchRiff(file.data(), static_cast<int64_t>(file.size()), true));
    ASSERT_TRUE(waitLoaded(strip));
    engine().startPlaying(strip.getRendererId());
    // Gives the tone eight blocks to start before any level is measured.
    for (int b = 0; b < 8; ++b)
        renderBlock();

    // One buffer per channel: the pointer array has one entry, on the heap so that a read past it shows.
    std::vector<float> mono(kFrames, 7.0f);
    std::vector<float*> channels{mono.data()};
    // The prepared block size, a larger one and a small odd one. At 1000 Hz a period is about 44
    // frames, so even 17 frames span more than a third of it and hold a clear peak at any phase.
    for (int frames : {kFrames, 1000, 17}) {
        // The fill of 7.0 lies far outside the allowed 1.5, so a sample the callback left
        // unwritten fails the check below.
        std::vector<float> buffer(static_cast<size_t>(frames), 7.0f);
        channels[0] = buffer.data();
        QDRenderEngineDisplayComponent::audioOutputCallback(panel.get(), channels.data(), 1, frames);
        float peak = 0.0f;
        for (float s : buffer) {
            EXPECT_LE(std::abs(s), 1.5f);
            peak = std::max(peak, std::abs(s));
        }
        EXPECT_GT(peak, 0.1f) << frames;
    }
    // Four host channels: the two beyond the format's are silent.
    std::vector<std::vector<float>> four(4, std::vector<float>(kFrames, 7.0f));
    float* fourChannels[4] = {four[0].data(), four[1].data(), four[2].data(), four[3].data()};
    QDRenderEngineDisplayComponent::audioOutputCallback(panel.get(), fourChannels, 4, kFrames);
    EXPECT_EQ(four[2], std::vector<float>(kFrames, 0.0f));
    EXPECT_EQ(four[3], std::vector<float>(kFrames, 0.0f));
    // The first channel must have been written; the silence of the extra channels alone would not
    // show that.
    EXPECT_NE(four[0], std::vector<float>(kFrames, 7.0f));

    // Interleaved frames (the standalone form): a one-channel buffer of exactly the frames asked for.
    panel->setInterleavedAudio(true);
    // The format is prepared again after the switch to interleaved audio, before the next
    // callback.
    panel->prepareAudio(44100.0, 44100.0, kFrames, 2, 2);
    // The engine restarts on a new format: the level is read once it has come back.
    std::vector<float> interleaved;
    // The buffer is refilled with 7.0 for each of the 20 blocks and only the last one is measured,
    // so the upper limit also shows that the last block was written to its end.
    for (int b = 0; b < 20; ++b) {
        interleaved.assign(kFrames, 7.0f);
        // In interleaved form the second argument is the sample buffer itself, not an array of
        // channel pointers. The form passed must match setInterleavedAudio, or samples would be
        // taken for addresses.
        QDRenderEngineDisplayComponent::audioOutputCallback(panel.get(), interleaved.data(), 1, kFrames);
    }
    float peak = 0.0f;
    for (float s : interleaved)
        peak = std::max(peak, std::abs(s));
    EXPECT_GT(peak, 0.1f);
    EXPECT_LE(peak, 1.5f);

    // While the engine is off the buffers are left alone.
    panel->setAudioActive(false);
    // The fill value must still be there afterwards: a switched-off engine does not even write
    // silence.
    std::vector<float> untouched(kFrames, 7.0f);
    QDRenderEngineDisplayComponent::audioOutputCallback(panel.get(), untouched.data(), 1, kFrames);
    EXPECT_EQ(untouched, std::vector<float>(kFrames, 7.0f));
}

TEST_F(QDRenderEngineDisplayComponentTest, MidiAndHostParametersInAMappingModeWhileStripsComeAndGo)
{
    // Mapping mode stays on for the whole run, so incoming bytes meet the learning state while
    // strips are being created and destroyed.
    panel->setMidiMappingMode(1);
    std::atomic<bool> stop{false};
    std::thread midi([&] {
        uint8_t value = 0;
        while (!stop.load()) {
            // Two whole messages in one call, both on the second channel: controller 7 with a
            // value running through 0 to 127, then a note on. The mask keeps the value a valid
            // data byte, below 0x80.
            const uint8_t bytes[] = {0xB1, 7, static_cast<uint8_t>(value++ & 0x7f), 0x91, 60, 100};
            QDRenderEngineDisplayComponent::midiInputCallback(panel.get(), bytes, 1, 6);
            std::this_thread::yield();
        }
    });
    std::thread host([&] {
        int index = 0;
        while (!stop.load()) {
            // The index runs through 0 to 39 again and again without regard to how many strips
            // exist at that moment, including none.
            panel->setHostParameter(index++ % 40, 0.5f);
            std::this_thread::yield();
        }
    });
    int added = 0;
    // 250 rounds of four strips. Each round waits for all four to appear and then for all to go,
    // so the lists are filled and emptied again and again under the two threads.
    while (added < 1000) {
        std::vector<int64_t> ids;
        for (int i = 0; i < 4; ++i)
            ids.push_back(panel->addRenderer());
        added += 4;
        ASSERT_TRUE(waitForStrips(4));
        for (int64_t id : ids)
            engine().removeRenderer(id);
        ASSERT_TRUE(waitForStrips(0));
    }
    // Both threads use the panel and the stop flag by reference, so they are joined before the
    // test ends and TearDown destroys the panel.
    stop.store(true);
    midi.join();
    host.join();
    EXPECT_GT(panel->takeMidiByteCount(), 0);
    // Taking the count also resets it. The second call can be expected to give 0 because the MIDI
    // thread has already ended.
    EXPECT_EQ(panel->takeMidiByteCount(), 0);
    panel->setMidiMappingMode(0);
}

TEST_F(QDRenderEngineDisplayComponentTest, ThreeStripsScreenshot)
{
    makeThreeStrips();
    for (int i = 0; i < 3; ++i)
        engine().startPlaying(panel->getStrip(i)->getRendererId());
    // Rendering inside the poll keeps the meters fed. The wait ends when the last strip's first
    // meter passes 0.05, so the picture is taken with sound running.
    EXPECT_TRUE(pumpUntil([&] {
        renderBlock();
        return panel->getStrip(2)->getMeter(0).getCurrentLevel() > 0.05;
    }));
    pumpMessages(200);
    const juce::Image image = snapshot(*panel);
    writeScreenshot(image, "render_engine_panel_three_strips");
    EXPECT_EQ(image.getWidth(), 550);
    // SetUp gave the panel a height of 400; with three strips it has sized itself to 3 * 100.
    EXPECT_EQ(image.getHeight(), 300); // 100 a strip without a parent
    EXPECT_EQ(panel->getPreferredBounds().getHeight(), 300);
    // The strips stack from y = 2, 100 apart.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(panel->getStrip(i)->getY(), 2 + 100 * i);
}

} // namespace quendra::test
