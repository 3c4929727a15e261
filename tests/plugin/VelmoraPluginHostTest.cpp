// The plug-in libraries of this tree, loaded the way a host loads them: dlopen, the exported entry point
// and the VST 2.4 dispatcher, through our own small host. Each test runs with a fresh HOME, where a
// plug-in keeps its settings store; the store is written beforehand so that no plug-in reaches out of
// this machine.
#include "QDVstEffect.h"
#include "QDVstLibrary.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <unistd.h>
#include <vector>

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

class VelmoraPluginHostTest : public ::testing::Test {
protected:
    void SetUp() override
    {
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

TEST_F(VelmoraPluginHostTest, TheEditorIsAsLargeAsTheMainComponent)
{
    QDVstEffect effect(library(instrument()));
    ASSERT_TRUE(effect.isOpen());
    int width = 0, height = 0;
    ASSERT_TRUE(effect.getEditorSize(width, height));
    EXPECT_EQ(width, 1024);
    EXPECT_EQ(height, 650);
}

} // namespace quendra::test
