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
#include "VelmoraPluginState.h"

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
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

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

// The working preset of two instruments apart: a saw at the key's pitch, or a sine at 1500 Hz.
constexpr double kToneHz = 1500.0;

std::vector<uint8_t> sawPreset()
{
    std::vector<int64_t> ids;
    return workingPresetBytes({qdReferenceSynthPatch}, ids);
}

std::vector<uint8_t> tonePreset()
{
    std::vector<int64_t> ids;
    return workingPresetBytes({[](QDRenderEngineAttributes& a) { return qdTonePatch(a, kToneHz); }}, ids);
}

bool playsSaw(const std::vector<double>& played)
{
    return toneAmplitude(played, 440.0, kRate) > 0.05 && toneAmplitude(played, kToneHz, kRate) < 0.01;
}

bool playsTone(const std::vector<double>& played)
{
    return toneAmplitude(played, kToneHz, kRate) > 0.05 && toneAmplitude(played, 440.0, kRate) < 0.01;
}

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
        // Exactly these: no "no sound in stop", which would let a host stop processing an effect whose
        // patch sounds on with the transport stopped.
        EXPECT_EQ(d.flags,
                  effFlagsHasEditor | effFlagsCanReplacing | effFlagsProgramChunks
                      | (plugin.synth ? effFlagsIsSynth : 0));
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

TEST_F(VelmoraPluginHostTest, EachInstanceGetsItsOwnSoundBackFromTheHostsProject)
{
    constexpr int kParameter = 3;
    const auto playsNote69 = [](QDVstEffect& effect, const std::function<bool(const std::vector<double>&)>& heard) {
        EXPECT_TRUE(startNote(effect, 69, heard));
        const std::vector<double> played = playLeft(effect, 40);
        effect.sendMidi({note(0x80, 69, 0)});
        processBlock(effect);
        return heard(played);
    };

    // Two instances of one project, each started from the working preset it found, set up apart.
    std::vector<uint8_t> sawChunk, toneChunk;
    {
        writeWorkingPreset(sawPreset());
        QDVstEffect a(library(instrument()));
        ASSERT_TRUE(startInstrument(a));
        writeWorkingPreset(tonePreset());
        QDVstEffect b(library(instrument()));
        ASSERT_TRUE(startInstrument(b));
        a.setParameter(kParameter, 0.25f);
        b.setParameter(kParameter, 0.625f);
        EXPECT_TRUE(playsNote69(a, playsSaw));
        EXPECT_TRUE(playsNote69(b, playsTone));
        sawChunk = a.getChunk();
        toneChunk = b.getChunk();
        ASSERT_FALSE(sawChunk.empty());
        ASSERT_FALSE(toneChunk.empty());
        EXPECT_NE(sawChunk, toneChunk);
        // Closed in this order, the last one to close leaves its sound in the working preset.
    }

    // The project reopened: each new instance is handed its chunk before it is resumed, as hosts do.
    for (const bool sawFirst : {true, false}) {
        SCOPED_TRACE(sawFirst ? "saw instance made first" : "tone instance made first");
        auto saw = std::make_unique<QDVstEffect>(library(instrument()));
        auto tone = std::make_unique<QDVstEffect>(library(instrument()));
        if (!sawFirst)
            std::swap(saw, tone);
        saw->setChunk(sawChunk);
        tone->setChunk(toneChunk);
        // Until an instance has played, it hands back what it was given, byte for byte.
        EXPECT_EQ(saw->getChunk(), sawChunk);
        EXPECT_EQ(tone->getChunk(), toneChunk);
        ASSERT_TRUE(startInstrument(*saw));
        ASSERT_TRUE(startInstrument(*tone));
        EXPECT_FLOAT_EQ(saw->getParameter(kParameter), 0.25f);
        EXPECT_FLOAT_EQ(tone->getParameter(kParameter), 0.625f);
        EXPECT_TRUE(playsNote69(*saw, playsSaw));
        EXPECT_TRUE(playsNote69(*tone, playsTone));
        // Played and handed on, the engine's preset comes back byte for byte, with the same strips.
        for (auto [effect, given] : {std::pair{saw.get(), &sawChunk}, std::pair{tone.get(), &toneChunk}}) {
            const std::vector<uint8_t> back = effect->getChunk();
            const std::vector<uint8_t> backPreset =
                VelmoraPluginState::read(back.data(), static_cast<int64_t>(back.size()));
            const std::vector<uint8_t> givenPreset =
                VelmoraPluginState::read(given->data(), static_cast<int64_t>(given->size()));
            const QDEnginePresetFile::Contents backContents =
                QDEnginePresetFile::read(backPreset.data(), static_cast<int64_t>(backPreset.size()));
            const QDEnginePresetFile::Contents givenContents =
                QDEnginePresetFile::read(givenPreset.data(), static_cast<int64_t>(givenPreset.size()));
            EXPECT_EQ(backContents.engine, givenContents.engine);
            EXPECT_EQ(backContents.stripRendererIds, givenContents.stripRendererIds);
        }
    }
}

TEST_F(VelmoraPluginHostTest, WithoutAChunkOrWithADamagedOneAnInstanceStartsFromTheWorkingPreset)
{
    std::vector<uint8_t> sawChunk;
    {
        writeWorkingPreset(sawPreset());
        QDVstEffect a(library(instrument()));
        ASSERT_TRUE(startInstrument(a));
        // The instance hands the host its own state once its engine holds the preset and has played.
        ASSERT_TRUE(processUntil(a, [&] {
            sawChunk = a.getChunk();
            return !sawChunk.empty();
        }));
    }
    ASSERT_FALSE(sawChunk.empty());
    writeWorkingPreset(tonePreset());

    std::vector<uint8_t> flipped = sawChunk;
    flipped[flipped.size() / 2] ^= 0x40;
    std::vector<uint8_t> newer = sawChunk;
    const std::vector<uint8_t> preset =
        VelmoraPluginState::read(sawChunk.data(), static_cast<int64_t>(sawChunk.size()));
    {
        // The same preset in a state of a format this program does not know.
        QDSmartPtr<QDRiffPacker> tree(new QDRiffPacker(sawChunk.data(), static_cast<int64_t>(sawChunk.size()), true));
        ASSERT_TRUE(tree->isValid());
        QDSmartPtr<QDRiffPacker> format = tree->findChild(VelmoraPluginState::kFormatChunkId);
        ASSERT_FALSE(format.isEmpty());
        format->getData()[0] = static_cast<uint8_t>(VelmoraPluginState::kFormat + 1);
        newer.assign(static_cast<size_t>(tree->getPackedSize()), 0);
        tree->pack(newer.data(), true);
    }
    struct {
        const char* what;
        std::vector<uint8_t> chunk;
        bool logged;
    } const cases[] = {
        {"no chunk", {}, false},
        {"one byte flipped", flipped, true},
        {"cut short", std::vector<uint8_t>(sawChunk.begin(), sawChunk.begin() + sawChunk.size() / 3), true},
        {"the bare preset", preset, true},
        {"a newer format", newer, true},
        {"text", {'h', 'e', 'l', 'l', 'o', ' ', 'h', 'o', 's', 't'}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QDVstEffect effect(library(instrument()));
        ASSERT_TRUE(effect.isOpen());
        ::testing::internal::CaptureStderr();
        if (!c.chunk.empty())
            effect.setChunk(c.chunk);
        const std::string log = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(log.find("state the host gave was not restored") != std::string::npos, c.logged) << log;
        ASSERT_TRUE(startInstrument(effect));
        ASSERT_TRUE(startNote(effect, 69, playsTone));
        effect.sendMidi({note(0x80, 69, 0)});
        processBlock(effect);
    }
}

// Run in a process of its own by the test below (this executable started again with QD_PLUGIN_CHILD_STATE
// naming a host state file), with the HOME and display that test chose: both plug-ins are created, given
// the state, play note 69 at 440 Hz and are closed. Skipped in an ordinary run.
TEST(VelmoraPluginHostChild, BothPlugInsPlayTheirStateAndClose)
{
    const char* statePath = std::getenv("QD_PLUGIN_CHILD_STATE");
    if (statePath == nullptr)
        GTEST_SKIP() << "run by CreatedWithoutASettingsFolderOrADisplayBothPlugInsPlayAndClose";
    std::ifstream file(statePath, std::ios::binary);
    const std::vector<uint8_t> state{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    ASSERT_FALSE(state.empty());
    for (const PluginCase& plugin : kPlugins) {
        SCOPED_TRACE(plugin.name);
        QDVstEffect effect(library(plugin));
        ASSERT_TRUE(effect.isOpen());
        effect.setChunk(state);
        effect.setFormat(kRate, kFrames);
        effect.resume();
        std::vector<double> played;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        bool heard = false;
        while (!heard && std::chrono::steady_clock::now() < deadline) {
            effect.sendMidi({{{0x90, 69, 100}, 3, 0}});
            played.clear();
            for (int block = 0; block < 40; ++block) {
                std::vector<float> in(static_cast<size_t>(kFrames)), left(static_cast<size_t>(kFrames)),
                    right(static_cast<size_t>(kFrames));
                float* inputs[4] = {in.data(), in.data(), in.data(), in.data()};
                float* outputs[2] = {left.data(), right.data()};
                effect.process(inputs, outputs, kFrames);
                played.insert(played.end(), left.begin(), left.end());
            }
            heard = rms(std::vector<double>(played.begin() + 4800, played.end())) > 0.01;
            effect.sendMidi({{{0x80, 69, 0}, 3, 0}});
            std::vector<float> in(static_cast<size_t>(kFrames)), out(static_cast<size_t>(kFrames));
            float* inputs[4] = {in.data(), in.data(), in.data(), in.data()};
            float* outputs[2] = {out.data(), out.data()};
            for (int block = 0; block < 40; ++block)
                effect.process(inputs, outputs, kFrames);
        }
        ASSERT_TRUE(heard);
        EXPECT_NEAR(spectralPeakHz(std::vector<double>(played.begin() + 4800, played.end()), kRate), 440.0, 1.0);
        effect.close();
    }
}

TEST_F(VelmoraPluginHostTest, CreatedWithoutASettingsFolderOrADisplayBothPlugInsPlayAndClose)
{
    const std::filesystem::path state = std::filesystem::path(home_) / "project_state";
    {
        const std::vector<uint8_t> bytes = VelmoraPluginState::write(sawPreset());
        std::ofstream file(state, std::ios::binary);
        file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    // A HOME that is missing and cannot be made (its parent is a plain file); a HOME in which nothing can
    // be made (a folder of the process file system refuses new entries even to the superuser; for other
    // users a folder without write permission does the same).
    const std::filesystem::path blocker = std::filesystem::path(home_) / "plain_file";
    std::ofstream(blocker) << "not a folder";
    std::filesystem::path readOnly = "/proc/self";
    if (::geteuid() != 0) {
        readOnly = std::filesystem::path(home_) / "read_only";
        std::filesystem::create_directory(readOnly);
        std::filesystem::permissions(readOnly, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    }
    struct {
        const char* what;
        std::string home;
        bool display;
    } const cases[] = {
        {"HOME missing, no display", (blocker / "home").string(), false},
        {"HOME read-only, no display", readOnly.string(), false},
        {"HOME read-only, with the display", readOnly.string(), true},
    };
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const char* display = std::getenv("DISPLAY");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.display && display == nullptr)
            continue;
        std::vector<std::string> environment;
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string entry = *e;
            if (entry.rfind("HOME=", 0) != 0 && entry.rfind("DISPLAY=", 0) != 0 && entry.rfind("GTEST_", 0) != 0)
                environment.push_back(entry);
        }
        environment.push_back("HOME=" + c.home);
        environment.push_back("QD_PLUGIN_CHILD_STATE=" + state.string());
        if (c.display)
            environment.push_back(std::string("DISPLAY=") + display);
        std::vector<char*> envp;
        for (std::string& entry : environment)
            envp.push_back(entry.data());
        envp.push_back(nullptr);
        std::string filter = "--gtest_filter=VelmoraPluginHostChild.*";
        std::string self_ = self;
        char* argv[] = {self_.data(), filter.data(), nullptr};
        const std::string logPath = (std::filesystem::path(home_) / "child.log").string();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        pid_t pid = -1;
        ASSERT_EQ(::posix_spawn(&pid, self.c_str(), &actions, nullptr, argv, envp.data()), 0);
        posix_spawn_file_actions_destroy(&actions);
        // Bounded: a plug-in that waits on a box (or anything else) never ends by itself.
        int status = 0;
        bool ended = false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(300);
        while (!(ended = ::waitpid(pid, &status, WNOHANG) == pid) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (!ended) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
        }
        std::ifstream logFile(logPath);
        const std::string log{std::istreambuf_iterator<char>(logFile), std::istreambuf_iterator<char>()};
        EXPECT_TRUE(ended) << "the plug-ins did not finish; output:\n" << log;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status << "; output:\n" << log;
        EXPECT_NE(log.find("[  PASSED  ] 1 test"), std::string::npos) << log;
        EXPECT_NE(log.find("settings folder"), std::string::npos) << "the failure is logged; output:\n" << log;
    }
}

} // namespace quendra::test
