// Loads this tree's two plug-in libraries the way a host does (dlopen, the exported entry point, the
// VST 2.4 dispatcher, through our own small host) and checks what a host reads of them and that audio
// blocks run. It needs no test framework, so the 32-bit tree, which builds none, runs it as its test.
//
//     VelmoraPluginSmoke <effect library> <instrument library>
//
// Prints one line per library and every failed check; exits 0 only when every check passed. Runs each
// library with a fresh HOME (a plug-in keeps its settings store there), so each makes a first run, which
// loads the starter bank beside the library when there is one; needs an X display, as any plug-in does.
#include "QDVstEffect.h"
#include "QDVstLibrary.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using quendra::QDVstEffect;
using quendra::QDVstLibrary;

constexpr int kFrames = 256;
constexpr float kSampleRate = 48000.0f;
constexpr int kBlocks = 16;

int32_t fourCharCode(const char* code)
{
    return static_cast<int32_t>((static_cast<uint32_t>(static_cast<uint8_t>(code[0])) << 24)
                                | (static_cast<uint32_t>(static_cast<uint8_t>(code[1])) << 16)
                                | (static_cast<uint32_t>(static_cast<uint8_t>(code[2])) << 8)
                                | static_cast<uint32_t>(static_cast<uint8_t>(code[3])));
}

struct PluginCase {
    std::string path;
    std::string name; // the deliverable's name, which is also its effect and product name
    const char* code;
    bool synth;
};

class Checks {
public:
    void check(bool passed, const std::string& library, const std::string& what)
    {
        if (passed) {
            ++passed_;
        } else {
            ++failed_;
            std::printf("FAILED %s: %s\n", library.c_str(), what.c_str());
        }
    }
    int failed() const { return failed_; }
    void summary() const { std::printf("smoke: %d passed, %d failed\n", passed_, failed_); }

private:
    int passed_ = 0;
    int failed_ = 0;
};

// One block with 4 inputs (a quiet ramp) and 2 outputs filled with NaN, so untouched samples show;
// answers both output channels, one after the other.
std::vector<float> processBlock(QDVstEffect& effect)
{
    std::vector<std::vector<float>> in(4, std::vector<float>(kFrames));
    for (auto& channel : in)
        for (int i = 0; i < kFrames; ++i)
            channel[static_cast<size_t>(i)] = 0.001f * static_cast<float>(i % 16);
    std::vector<std::vector<float>> out(2, std::vector<float>(kFrames, std::nanf("")));
    float* inputs[4] = {in[0].data(), in[1].data(), in[2].data(), in[3].data()};
    float* outputs[2] = {out[0].data(), out[1].data()};
    effect.process(inputs, outputs, kFrames);
    std::vector<float> both = out[0];
    both.insert(both.end(), out[1].begin(), out[1].end());
    return both;
}

bool allFinite(const std::vector<float>& samples)
{
    for (float s : samples)
        if (!std::isfinite(s))
            return false;
    return true;
}

bool allZero(const std::vector<float>& samples)
{
    for (float s : samples)
        if (s != 0.0f)
            return false;
    return true;
}

// True once the bank manager's state file in the settings folder names the bank (its path is stored as
// text); waits for the plug-in's start-up, which runs on its own message thread, with a generous bound.
bool stateListsBank(const std::filesystem::path& settings, const std::string& bank)
{
    const std::filesystem::path state = settings / "Velmora_Banks.qd_bankmgr";
    for (int i = 0; i < 600; ++i) {
        std::ifstream file(state, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        if (bytes.find(bank) != std::string::npos)
            return true;
        ::usleep(100000);
    }
    return false;
}

void smoke(const PluginCase& plugin, Checks& checks)
{
    const std::string& n = plugin.name;
    // An instance in a fresh HOME makes a first run: it loads the starter bank beside its library.
    const std::filesystem::path settings =
        std::filesystem::path(std::getenv("HOME")) / ".config" / "Quendra_Velmora_pro_1";
    const std::filesystem::path starterBank =
        std::filesystem::path(plugin.path).parent_path() / "Velmora Starter.qd_vmbank";
    const bool firstRun = !std::filesystem::exists(settings);
    const QDVstLibrary library(plugin.path);
    checks.check(library.isLoaded(), n, "loads: " + library.getError());
    if (!library.isLoaded())
        return;
    checks.check(library.exports("VSTPluginMain"), n, "exports VSTPluginMain");
    checks.check(library.exports("main"), n, "exports main");

    QDVstEffect effect(library);
    checks.check(effect.isOpen(), n, "opens an effect with the VST 2.4 magic");
    if (!effect.isOpen())
        return;
    const QDVstEffect::Description d = effect.describe();
    checks.check(d.magic == kEffectMagic, n, "magic");
    checks.check(d.uniqueId == fourCharCode(plugin.code), n, std::string("unique id ") + plugin.code);
    checks.check(d.version == 140, n, "version 140, got " + std::to_string(d.version));
    checks.check(d.inputs == 4 && d.outputs == 2, n,
                 "4 inputs and 2 outputs, got " + std::to_string(d.inputs) + "/" + std::to_string(d.outputs));
    checks.check(d.parameters == 32, n, "32 parameters, got " + std::to_string(d.parameters));
    checks.check(d.programs == 1, n, "1 program, got " + std::to_string(d.programs));
    checks.check((d.flags & effFlagsHasEditor) != 0, n, "flag: has editor");
    checks.check((d.flags & effFlagsCanReplacing) != 0, n, "flag: can process replacing");
    checks.check((d.flags & effFlagsProgramChunks) != 0, n, "flag: programs are chunks");
    checks.check(((d.flags & effFlagsIsSynth) != 0) == plugin.synth, n,
                 plugin.synth ? "flag: is a synth" : "flag: is no synth");
    // A patch may sound with the transport stopped: a host must not stop processing the effect then.
    checks.check((d.flags & effFlagsNoSoundInStop) == 0, n, "flag: not silent in stop");
    checks.check(d.category == (plugin.synth ? kPlugCategSynth : kPlugCategEffect), n, "category");
    checks.check(d.effectName == n, n, "effect name \"" + d.effectName + "\"");
    checks.check(d.product == n, n, "product \"" + d.product + "\"");
    checks.check(d.vendor == "quendra", n, "vendor \"" + d.vendor + "\"");
    checks.check(effect.getParameterName(31) == "VM_PARAM 31", n, "name of parameter 31");
    effect.setParameter(3, 0.25f);
    checks.check(effect.getParameter(3) == 0.25f, n, "parameter 3 reads back 0.25");

    effect.setFormat(kSampleRate, kFrames);
    checks.check(allFinite(processBlock(effect)), n, "a block before the first resume is finite");
    effect.resume();
    effect.sendMidi({});
    bool finite = true;
    bool silent = true;
    for (int block = 0; block < kBlocks; ++block) {
        const std::vector<float> out = processBlock(effect);
        finite = finite && allFinite(out);
        silent = silent && allZero(out);
    }
    checks.check(finite, n, "blocks after resume are finite");
    if (firstRun && std::filesystem::exists(starterBank))
        checks.check(stateListsBank(settings, starterBank.string()), n, "a first run loads " + starterBank.string());
    if (plugin.synth)
        checks.check(silent, n, "the instrument is silent without notes");
    effect.suspend();
    effect.close();

    std::printf("%-22s %s  %d in / %d out  %d parameters  version %d  flags 0x%x  \"%s\" by \"%s\"\n", n.c_str(),
                plugin.code, d.inputs, d.outputs, d.parameters, d.version, static_cast<unsigned>(d.flags),
                d.effectName.c_str(), d.vendor.c_str());
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <effect library> <instrument library>\n", argv[0]);
        return 2;
    }
    // Names and unique ids end in the bitness of the process, which is the libraries' as well.
    const bool wide = sizeof(void*) == 8;
    const PluginCase plugins[] = {
        {argv[1], wide ? "VelmoraPro_plugin64" : "VelmoraPro_plugin32", wide ? "vpe6" : "vpe3", false},
        {argv[2], wide ? "iVelmoraPro_plugin64" : "iVelmoraPro_plugin32", wide ? "vpi6" : "vpi3", true},
    };

    std::printf("%d-bit plug-ins\n", static_cast<int>(sizeof(void*) * 8));
    Checks checks;
    for (const PluginCase& plugin : plugins) {
        // Each library in a fresh HOME of its own, so each makes a first run.
        char pattern[] = "/tmp/qd_plugin_smoke_XXXXXX";
        if (::mkdtemp(pattern) == nullptr) {
            std::perror("mkdtemp");
            return 2;
        }
        const std::string home = pattern;
        ::setenv("HOME", home.c_str(), 1);
        ::unsetenv("XDG_CONFIG_HOME");
        smoke(plugin, checks);
        std::error_code ignored;
        std::filesystem::remove_all(home, ignored);
    }
    checks.summary();
    return checks.failed() == 0 ? 0 : 1;
}
