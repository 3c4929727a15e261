// The plug-in libraries of this tree, loaded the way a host loads them: dlopen, the exported entry point
// and the VST 2.4 dispatcher, through our own small host. Each test runs with a fresh HOME, where a
// plug-in keeps its settings store; the store is written beforehand so that no plug-in reaches out of
// this machine. The sound tests also write the instrument's working preset there, with the engine and
// the preset file writer, and measure what the instrument plays from it.
#include "QDEnginePresetFile.h"
#include "QDParameterManager.h"
#include "QDPatchRenderer.h"
#include "QDRenderEngine.h"
#include "QDRendererManager.h"
#include "QDRendererTestPatches.h"
#include "QDSignalTestUtils.h"
#include "QDTestXErrors.h"
#include "QDVstEffect.h"
#include "QDVstLibrary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <unistd.h>
#include <vector>

// Last: Xlib defines macros (None, True, False, Bool) that other headers use as names.
#include <X11/Xlib.h>

namespace quendra::test {

namespace {

constexpr int kFrames = 256;
constexpr const char* kSettingsName = "Quendra_Velmora_pro_1";
// The footer asks its slideshow server for news at start-up: here a closed port on this machine.
constexpr const char* kLoopbackServer = "http://127.0.0.1:9/";

struct PluginCase {
    const char* path;
    const char* name;
    int32_t uniqueId;
    bool synth;
};

constexpr int32_t fourCharCode(const char (&code)[5])
{
    return static_cast<int32_t>((static_cast<uint32_t>(static_cast<uint8_t>(code[0])) << 24)
                                | (static_cast<uint32_t>(static_cast<uint8_t>(code[1])) << 16)
                                | (static_cast<uint32_t>(static_cast<uint8_t>(code[2])) << 8)
                                | static_cast<uint32_t>(static_cast<uint8_t>(code[3])));
}

#if defined(__LP64__)
constexpr char kEffectCode[5] = "vpe6";
constexpr char kInstrumentCode[5] = "vpi6";
#else
constexpr char kEffectCode[5] = "vpe3";
constexpr char kInstrumentCode[5] = "vpi3";
#endif

const PluginCase kPlugins[] = {
    {QD_EFFECT_PLUGIN_PATH, QD_EFFECT_PLUGIN_NAME, fourCharCode(kEffectCode), false},
    {QD_INSTRUMENT_PLUGIN_PATH, QD_INSTRUMENT_PLUGIN_NAME, fourCharCode(kInstrumentCode), true},
};

// Each library is opened once per process and stays loaded, as in a host.
const QDVstLibrary& library(const PluginCase& plugin)
{
    static std::vector<std::unique_ptr<QDVstLibrary>> libraries;
    for (size_t i = 0; i < std::size(kPlugins); ++i) {
        if (kPlugins[i].path != plugin.path)
            continue;
        if (libraries.size() < std::size(kPlugins))
            libraries.resize(std::size(kPlugins));
        if (libraries[i] == nullptr)
            libraries[i] = std::make_unique<QDVstLibrary>(plugin.path);
        return *libraries[i];
    }
    std::abort();
}

const PluginCase& instrument() { return kPlugins[1]; }

constexpr float kRate = 48000.0f;
// The host parameter that the test's working presets set: once it reads back, the instance has loaded
// its working preset.
constexpr int kReadyParameter = 5;
constexpr float kReadyValue = 0.75f;
// Silence: no sample of either output above -120 dBFS.
constexpr double kSilence = 1e-6;
// A block that holds a note: some sample of either output above -60 dBFS.
constexpr double kSounding = 1e-3;

// The render engine's answer for queued work and for a packed preset.
constexpr QDResult kEngineDone = 6;

using PatchMaker = std::function<QDSmartPtr<QDRiffPacker>(QDRenderEngineAttributes&)>;

void onPatchLoaded(void* user, int64_t, int64_t, int64_t, int64_t, int32_t result)
{
    static_cast<std::atomic<int32_t>*>(user)->store(result);
}

// The bytes of a working preset as the engine panel saves one (the preset file around the engine's
// preset, here without strip states): one renderer per patch, mapped to every key of MIDI channel 1 and
// polyphonic so that the host's notes start its voices, and host parameter kReadyParameter at kReadyValue. `ids` gets the renderers' ids.
std::vector<uint8_t> workingPresetBytes(const std::vector<PatchMaker>& patches, std::vector<int64_t>& ids)
{
    QDRenderEngine engine;
    engine.setActive(true);
    const QDAudioFormat& format = engine.getAudioFormat();
    std::vector<uint8_t> scratch(static_cast<size_t>(std::max(format.outputChannelCount, 1)) * kFrames * 8);
    for (const PatchMaker& make : patches) {
        int64_t id = 0;
        EXPECT_EQ(engine.addRenderer(true, &id), QD_OK);
        const QDSmartPtr<QDRiffPacker> tree = make(engine.getAttributes());
        std::vector<uint8_t> patch(static_cast<size_t>(tree->getPackedSize()));
        tree->pack(patch.data(), true);
        std::atomic<int32_t> loaded{0};
        EXPECT_EQ(
            engine.loadPatchData(patch.data(), static_cast<int32_t>(patch.size()), id, 0.0, &onPatchLoaded, &loaded),
            kEngineDone);
        // The load runs on the engine's event thread and completes at an audio pass.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (loaded.load() == 0 && std::chrono::steady_clock::now() < deadline) {
            int32_t frames = 0;
            engine.processAudio(scratch.data(), kFrames, &frames);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_EQ(loaded.load(), QD_OK);
        // Every key of MIDI channel 1 plays it, as the strip's channel map menu sets it.
        EXPECT_EQ(engine.mapAllMidiKeys(0, id), QD_OK);
        QDLocker& lock = engine.getAttributes().getLock();
        lock.lock();
        engine.getRendererManager()->setVoiceMode(id, QDPatchRenderer::kPolyMode);
        lock.unlock();
        ids.push_back(id);
    }
    engine.getParameterManager()->setParameter(kReadyParameter, kReadyValue);
    int32_t size = 0;
    EXPECT_EQ(engine.getPresetDataSize(&size), kEngineDone);
    std::vector<uint8_t> preset(static_cast<size_t>(std::max(size, 0)));
    EXPECT_EQ(engine.savePresetData(preset.data(), size), kEngineDone);
    engine.setActive(false);
    return QDEnginePresetFile::write(preset.data(), size, {});
}

class VelmoraPluginHostTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // As a host would: the plug-ins' windows live in this process.
        installTolerantXErrorHandler();
        char pattern[] = "/tmp/qd_plugin_home_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        home_ = pattern;
        ::setenv("HOME", home_.c_str(), 1);
        ::unsetenv("XDG_CONFIG_HOME");
        writeSettings({{"qd_spam_server_address", kLoopbackServer}});
    }

    // The plug-in's settings store as it reads it: an uncompressed property file, "PROP", the number of
    // entries, then each key and value as a terminated UTF-8 string (integers little-endian).
    void writeSettings(const std::vector<std::pair<std::string, std::string>>& entries)
    {
        const std::filesystem::path folder = std::filesystem::path(home_) / ".config" / kSettingsName;
        std::filesystem::create_directories(folder);
        std::ofstream file(folder / (std::string(kSettingsName) + ".props"), std::ios::binary);
        file.write("PROP", 4);
        const auto count = static_cast<uint32_t>(entries.size());
        const char countBytes[4] = {static_cast<char>(count & 0xff), static_cast<char>((count >> 8) & 0xff),
                                    static_cast<char>((count >> 16) & 0xff), static_cast<char>(count >> 24)};
        file.write(countBytes, 4);
        for (const auto& [key, value] : entries) {
            file.write(key.c_str(), static_cast<std::streamsize>(key.size() + 1));
            file.write(value.c_str(), static_cast<std::streamsize>(value.size() + 1));
        }
    }
    void TearDown() override { std::filesystem::remove_all(home_); }

    // The working preset an instance loads at start-up and saves when it is closed.
    std::filesystem::path workingPreset() const
    {
        return std::filesystem::path(home_) / ".config" / kSettingsName / "default_preset";
    }
    void writeWorkingPreset(const std::vector<uint8_t>& bytes)
    {
        std::ofstream file(workingPreset(), std::ios::binary);
        file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    std::vector<uint8_t> readWorkingPreset() const
    {
        std::ifstream file(workingPreset(), std::ios::binary);
        return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    }

    // One block through the effect: 4 input channels (a quiet ramp) and 2 output channels (NaN-filled,
    // so untouched samples show); answers the two output channels one after the other.
    static std::vector<float> processBlock(QDVstEffect& effect, int frames = kFrames)
    {
        std::vector<std::vector<float>> in(4, std::vector<float>(static_cast<size_t>(frames)));
        for (auto& channel : in)
            for (int i = 0; i < frames; ++i)
                channel[static_cast<size_t>(i)] = 0.001f * static_cast<float>(i % 16);
        std::vector<std::vector<float>> out(2, std::vector<float>(static_cast<size_t>(frames), std::nanf("")));
        float* inputs[4] = {in[0].data(), in[1].data(), in[2].data(), in[3].data()};
        float* outputs[2] = {out[0].data(), out[1].data()};
        effect.process(inputs, outputs, frames);
        std::vector<float> both = out[0];
        both.insert(both.end(), out[1].begin(), out[1].end());
        return both;
    }

    static bool allFinite(const std::vector<float>& samples)
    {
        for (float s : samples)
            if (!std::isfinite(s))
                return false;
        return true;
    }

    static double blockPeak(const std::vector<float>& samples)
    {
        double result = 0.0;
        for (float s : samples)
            result = std::max(result, static_cast<double>(std::abs(s)));
        return result;
    }

    // Processes blocks, letting the plug-in idle in between, until `done` holds (at most 60 s: the
    // plug-in's start-up runs on its own message thread, and CI runs this under ASan on two cores).
    template <typename Predicate>
    static bool processUntil(QDVstEffect& effect, Predicate done)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            processBlock(effect);
            effect.idle();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }

    // Resumes the instrument at 48 kHz and waits until it has loaded its working preset.
    static bool startInstrument(QDVstEffect& effect)
    {
        effect.setFormat(kRate, kFrames);
        effect.resume();
        return processUntil(effect, [&] { return effect.getParameter(kReadyParameter) == kReadyValue; });
    }

    static QDVstEffect::MidiMessage note(uint8_t status, int key, int velocity)
    {
        return {{status, static_cast<uint8_t>(key), static_cast<uint8_t>(velocity)}, 3, 0};
    }

    // Plays the key until the blocks after its note-on satisfy `heard` (given their left output). The
    // preset's renderers come up a little after the preset is read, each with one voice: a note that
    // arrives before a renderer has its patch either finds no renderer or takes the voice without a
    // sound until its note-off, and a repeated note-on finds no free voice. So a try that is not heard
    // is released and played out before the next, as a player would try again.
    template <typename Heard>
    static bool startNote(QDVstEffect& effect, int key, Heard heard)
    {
        constexpr int kBlocksPerTry = 24;
        return processUntil(effect, [&] {
            effect.sendMidi({note(0x90, key, 100)});
            if (heard(playLeft(effect, kBlocksPerTry)))
                return true;
            effect.sendMidi({note(0x80, key, 0)});
            playLeft(effect, kBlocksPerTry);
            return false;
        });
    }

    // The left output of `blocks` blocks.
    static std::vector<double> playLeft(QDVstEffect& effect, int blocks)
    {
        std::vector<double> left;
        for (int b = 0; b < blocks; ++b) {
            const std::vector<float> out = processBlock(effect);
            left.insert(left.end(), out.begin(), out.begin() + kFrames);
        }
        return left;
    }

    std::string home_;
};

} // namespace

TEST_F(VelmoraPluginHostTest, EveryLibraryDescribesItselfAsItsDeliverable)
{
    for (const PluginCase& plugin : kPlugins) {
        SCOPED_TRACE(plugin.name);
        const QDVstLibrary& lib = library(plugin);
        ASSERT_TRUE(lib.isLoaded()) << lib.getError();
        EXPECT_TRUE(lib.exports("VSTPluginMain"));
        EXPECT_TRUE(lib.exports("main"));
        QDVstEffect effect(lib);
        ASSERT_TRUE(effect.isOpen());
        const QDVstEffect::Description d = effect.describe();
        EXPECT_EQ(d.magic, kEffectMagic);
        EXPECT_EQ(d.uniqueId, plugin.uniqueId);
        EXPECT_EQ(d.version, 140);
        EXPECT_EQ(d.inputs, 4);
        EXPECT_EQ(d.outputs, 2);
        EXPECT_EQ(d.parameters, 32);
        EXPECT_EQ(d.programs, 1);
        EXPECT_NE(d.flags & effFlagsHasEditor, 0);
        EXPECT_NE(d.flags & effFlagsCanReplacing, 0);
        EXPECT_NE(d.flags & effFlagsProgramChunks, 0);
        EXPECT_EQ((d.flags & effFlagsIsSynth) != 0, plugin.synth);
        EXPECT_EQ(d.category, plugin.synth ? kPlugCategSynth : kPlugCategEffect);
        EXPECT_EQ(d.vstVersion, 2400);
        EXPECT_EQ(d.effectName, plugin.name);
        EXPECT_EQ(d.product, plugin.name);
        EXPECT_EQ(d.vendor, "quendra");
        // MIDI in, none out.
        EXPECT_EQ(effect.dispatch(effCanDo, 0, 0, const_cast<char*>("receiveVstMidiEvent")), 1);
        EXPECT_NE(effect.dispatch(effCanDo, 0, 0, const_cast<char*>("sendVstMidiEvent")), 1);
    }
}

TEST_F(VelmoraPluginHostTest, ParametersReadBackAndCarryTheirNames)
{
    QDVstEffect effect(library(instrument()));
    ASSERT_TRUE(effect.isOpen());
    struct {
        int index;
        const char* name;
    } const names[] = {{0, "VM_PARAM 0"}, {7, "VM_PARAM 7"}, {31, "VM_PARAM 31"}};
    for (const auto& c : names)
        EXPECT_EQ(effect.getParameterName(c.index), c.name);
    effect.setParameter(3, 0.25f);
    EXPECT_FLOAT_EQ(effect.getParameter(3), 0.25f);
    effect.setParameter(31, 1.0f);
    EXPECT_FLOAT_EQ(effect.getParameter(31), 1.0f);
    EXPECT_FLOAT_EQ(effect.getParameter(4), 0.0f);
}

TEST_F(VelmoraPluginHostTest, BlocksBeforeTheFirstResumeAndWithoutNotesAreSilentAndFinite)
{
    for (const PluginCase& plugin : kPlugins) {
        SCOPED_TRACE(plugin.name);
        QDVstEffect effect(library(plugin));
        ASSERT_TRUE(effect.isOpen());
        effect.setFormat(48000.0f, kFrames);
        // Before the first resume: nothing may crash and nothing may come out as NaN.
        EXPECT_TRUE(allFinite(processBlock(effect)));
        effect.resume();
        effect.sendMidi({});
        for (int block = 0; block < 20; ++block) {
            const std::vector<float> out = processBlock(effect);
            ASSERT_TRUE(allFinite(out));
            if (plugin.synth) {
                for (float s : out)
                    ASSERT_EQ(s, 0.0f) << "block " << block;
            }
        }
        // A block of zero frames is fine as well.
        processBlock(effect, 0);
    }
}

TEST_F(VelmoraPluginHostTest, TheInstrumentPlaysItsWorkingPresetAt440HzForNote69AndIsSilentWithoutNotes)
{
    std::vector<int64_t> ids;
    writeWorkingPreset(workingPresetBytes({qdReferenceSynthPatch}, ids));
    QDVstEffect effect(library(instrument()));
    ASSERT_TRUE(effect.isOpen());
    effect.setFormat(kRate, kFrames);
    EXPECT_TRUE(allFinite(processBlock(effect)));
    ASSERT_TRUE(startInstrument(effect));

    for (int block = 0; block < 40; ++block) {
        const std::vector<float> out = processBlock(effect);
        ASSERT_TRUE(allFinite(out));
        ASSERT_LE(blockPeak(out), kSilence) << "block " << block;
    }

    ASSERT_TRUE(startNote(effect, 69, [](const std::vector<double>& left) { return peak(left) > kSounding; }));
    const std::vector<double> played = playLeft(effect, 60);
    for (double s : played)
        ASSERT_TRUE(std::isfinite(s));
    const std::vector<double> steady(played.begin() + 4800, played.end());
    EXPECT_GT(rms(steady), 0.01);
    EXPECT_NEAR(spectralPeakHz(steady, kRate), 440.0, 1.0);

    // Released, the voice finishes; without a note the instrument stays silent.
    effect.sendMidi({note(0x80, 69, 0)});
    ASSERT_TRUE(processUntil(effect, [&] { return blockPeak(processBlock(effect)) <= kSilence; }));
    for (int block = 0; block < 40; ++block)
        ASSERT_LE(blockPeak(processBlock(effect)), kSilence) << "block " << block;
}

TEST_F(VelmoraPluginHostTest, ANewInstanceRestoresTheRenderersThePreviousOneSavedWhenItClosed)
{
    // Two renderers that sound apart for note 69: a saw at the key's 440 Hz and a sine at 1500 Hz.
    constexpr double kToneHz = 1500.0;
    std::vector<int64_t> ids;
    writeWorkingPreset(workingPresetBytes(
        {qdReferenceSynthPatch, [&](QDRenderEngineAttributes& a) { return qdTonePatch(a, kToneHz); }}, ids));
    ASSERT_EQ(ids.size(), 2u);
    const auto bothSound = [&](const std::vector<double>& played) {
        return toneAmplitude(played, 440.0, kRate) > 0.05 && toneAmplitude(played, kToneHz, kRate) > 0.05;
    };
    const auto expectBothRenderersPlay = [&](QDVstEffect& effect) {
        ASSERT_TRUE(startInstrument(effect));
        ASSERT_TRUE(startNote(effect, 69, bothSound));
        const std::vector<double> played = playLeft(effect, 40);
        EXPECT_GT(toneAmplitude(played, 440.0, kRate), 0.05);
        EXPECT_GT(toneAmplitude(played, kToneHz, kRate), 0.05);
        EXPECT_LT(toneAmplitude(played, 1000.0, kRate), 0.01);
        effect.sendMidi({note(0x80, 69, 0)});
        processBlock(effect);
    };

    {
        QDVstEffect first(library(instrument()));
        ASSERT_TRUE(first.isOpen());
        SCOPED_TRACE("first instance");
        expectBothRenderersPlay(first);
    }
    // Closed, the first instance saved its renderers, now with their strips, over the preset it loaded.
    const std::vector<uint8_t> saved = readWorkingPreset();
    const QDEnginePresetFile::Contents contents =
        QDEnginePresetFile::read(saved.data(), static_cast<int64_t>(saved.size()));
    EXPECT_EQ(contents.stripRendererIds, ids);

    QDVstEffect second(library(instrument()));
    ASSERT_TRUE(second.isOpen());
    SCOPED_TRACE("second instance");
    expectBothRenderersPlay(second);
}

TEST_F(VelmoraPluginHostTest, TwoInstancesResumeSuspendAndCloseInEitherOrder)
{
    for (bool firstClosesFirst : {true, false}) {
        SCOPED_TRACE(firstClosesFirst ? "first opened closes first" : "last opened closes first");
        auto first = std::make_unique<QDVstEffect>(library(instrument()));
        auto second = std::make_unique<QDVstEffect>(library(kPlugins[0]));
        ASSERT_TRUE(first->isOpen());
        ASSERT_TRUE(second->isOpen());
        for (QDVstEffect* effect : {first.get(), second.get()})
            effect->setFormat(44100.0f, kFrames);
        for (int round = 0; round < 2; ++round) {
            first->resume();
            second->resume();
            for (int block = 0; block < 4; ++block) {
                EXPECT_TRUE(allFinite(processBlock(*first)));
                EXPECT_TRUE(allFinite(processBlock(*second)));
            }
            first->suspend();
            second->suspend();
        }
        first->resume();
        second->resume();
        if (firstClosesFirst) {
            first.reset();
            EXPECT_TRUE(allFinite(processBlock(*second)));
            second.reset();
        } else {
            second.reset();
            EXPECT_TRUE(allFinite(processBlock(*first)));
            first.reset();
        }
    }
}

TEST_F(VelmoraPluginHostTest, TheEditorOpensInAHostWindowAtItsSizeAndReopensWhileAudioGoesOn)
{
    QDVstEffect effect(library(instrument()));
    ASSERT_TRUE(effect.isOpen());
    effect.setFormat(48000.0f, kFrames);
    effect.resume();
    int width = 0, height = 0;
    ASSERT_TRUE(effect.getEditorSize(width, height));
    EXPECT_EQ(width, 1024);
    EXPECT_EQ(height, 650);

    // The host's window, as a host makes one for a plug-in's editor.
    Display* display = ::XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr) << "the editor test needs an X display";
    const Window window = ::XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1024, 650, 0, 0, 0);
    ::XMapWindow(display, window);
    ::XSync(display, False);
    // The size of the editor's window inside the host's, once the plug-in has put one there.
    const auto editorSize = [&]() -> std::pair<int, int> {
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        std::pair<int, int> size{0, 0};
        if (::XQueryTree(display, window, &root, &parent, &children, &count) != 0 && count > 0) {
            XWindowAttributes attributes{};
            if (::XGetWindowAttributes(display, children[0], &attributes) != 0)
                size = {attributes.width, attributes.height};
        }
        if (children != nullptr)
            ::XFree(children);
        return size;
    };
    const auto waitForEditor = [&](std::pair<int, int> expected) {
        for (int i = 0; i < 1000; ++i) {
            effect.idle();
            ::XSync(display, False);
            if (editorSize() == expected)
                return true;
            ::usleep(10000);
        }
        return false;
    };
    for (int opening = 0; opening < 2; ++opening) {
        SCOPED_TRACE(opening == 0 ? "first opening" : "reopened");
        ASSERT_TRUE(effect.openEditor(reinterpret_cast<void*>(window)));
        EXPECT_TRUE(waitForEditor({1024, 650}));
        ASSERT_TRUE(effect.getEditorSize(width, height));
        EXPECT_EQ(width, 1024);
        EXPECT_EQ(height, 650);
        effect.closeEditor();
        EXPECT_TRUE(waitForEditor({0, 0}));
        // Closed, the plug-in keeps processing.
        for (int block = 0; block < 8; ++block)
            ASSERT_TRUE(allFinite(processBlock(effect)));
    }
    ::XDestroyWindow(display, window);
    ::XCloseDisplay(display);
}

} // namespace quendra::test
