// Writes the engine preset fuzz target's seeds that load renderers: for each seed an engine is given
// renderers playing the test patches (with key, controller and host-parameter mappings), and the preset
// it saves is written to <folder>/seed_<name>.
//     engine_preset_seeds fuzz/corpus/engine_preset
#include "QDOperatorRegistry.h"
#include "QDRenderEngine.h"
#include "QDRendererTestPatches.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using namespace quendra;

namespace {

using PatchMaker = std::function<QDSmartPtr<QDRiffPacker>(QDRenderEngineAttributes&)>;

struct Seed {
    const char* name;
    // Their order is the order in which the renderers are added and, when mapped, numbered by
    // channel.
    std::vector<PatchMaker> patches; // one renderer each
    bool mapped;                     // keys, controllers and host parameters mapped to the renderers
};

// The user pointer must be the atomic flag that renderUntil() polls. Since 0 there means no answer
// yet, a result of 0 would leave the wait running to its deadline.
void onLoaded(void* user, int64_t, int64_t, int64_t, int64_t, int32_t result)
{
    static_cast<std::atomic<int32_t>*>(user)->store(result);
}

// Renders blocks until the flag is set (at most 30 s).
bool renderUntil(QDRenderEngine& engine, const std::atomic<int32_t>& flag)
{
    static float left[256], right[256];
    float* outputs[2] = {left, right};
    // The steady clock is used because a change of the system time cannot shorten or stretch the
    // wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (flag.load() == 0) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        int32_t frames = 0;
        engine.processAudio(outputs, 256, &frames);
        // The pause gives other threads time to run between blocks.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

// Stops at the first step that fails. The file is opened only once the whole preset is in memory,
// so an engine failure leaves an existing seed file untouched.
bool writeSeed(const Seed& seed, QDRenderEngineAttributes& scratch, const std::string& folder)
{
    QDRenderEngine engine;
    engine.setActive(true);
    engine.run(true);
    int32_t channel = 0;
    for (const PatchMaker& make : seed.patches) {
        int64_t id = 0;
        if (engine.addRenderer(true, &id) != QD_OK)
            return false;
        // The patch is built against the scratch attributes, not the engine's own; only its packed
        // bytes reach the engine.
        const QDSmartPtr<QDRiffPacker> patch = make(scratch);
        std::vector<uint8_t> bytes(static_cast<size_t>(patch->getPackedSize()));
        patch->pack(bytes.data(), true);
        std::atomic<int32_t> loaded{0};
        // The order matters: the wait starts only if the call answered 6, and the result is read
        // only after the wait has seen it arrive.
        if (engine.loadPatchData(bytes.data(), static_cast<int32_t>(bytes.size()), id, 0.0, &onLoaded, &loaded) != 6
            || !renderUntil(engine, loaded) || loaded.load() != QD_OK)
            return false;
        engine.startPlaying(id);
        if (seed.mapped) {
            // The ranges overlap: channel 0 gets keys 0 to 60, channel 1 keys 24 to 84 and channel
            // 2 keys 48 to 108.
            engine.mapMidiKeyRange(channel, 24 * channel, 24 * channel + 60, id);
            engine.autoMapMidiControllers(channel, id);
            unsigned short volume = 0;
            // The channel number doubles as the host parameter's index, so the renderers of one
            // seed get different parameters.
            if (engine.getRendererVolumeControlId(id, &volume) == QD_OK)
                engine.addHostParameterMapping(channel, volume);
            ++channel;
        }
    }
    int32_t size = 0;
    // The size is asked for first, as the buffer handed to savePresetData() is made exactly that
    // long.
    if (engine.getPresetDataSize(&size) != 6 || size <= 0)
        return false;
    std::vector<uint8_t> preset(static_cast<size_t>(size));
    if (engine.savePresetData(preset.data(), size) != 6)
        return false;
    engine.run(false);
    const std::string path = folder + "/seed_" + seed.name;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return false;
    const bool written = std::fwrite(preset.data(), 1, preset.size(), file) == preset.size();
    // The file is closed even after a short write. Closing flushes buffered bytes, so its failure
    // counts as a failed write too.
    return std::fclose(file) == 0 && written;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    QDRenderEngineAttributes scratch;
    QDOperatorRegistry::registerAll(scratch);
    // The makers capture nothing and get the attributes when called, so one maker can serve
    // several seeds.
    const PatchMaker constant = [](QDRenderEngineAttributes& a) { return qdConstantPatch(a, 0.25); };
    const PatchMaker tone = [](QDRenderEngineAttributes& a) { return qdTonePatch(a, 440.0); };
    const PatchMaker key = [](QDRenderEngineAttributes& a) { return qdKeyOscillatorPatch(a); };
    const PatchMaker synth = [](QDRenderEngineAttributes& a) { return qdReferenceSynthPatch(a); };
    const PatchMaker swept = [](QDRenderEngineAttributes& a) {
        return qdReferenceVoicePatch(a, QDReferenceCutoff::kEnvelope);
    };
    const Seed seeds[] = {
        {"one_constant", {constant}, false},    {"one_tone_mapped", {tone}, true},
        {"key_oscillator_mapped", {key}, true}, {"reference_synth", {synth}, false},
        {"swept_synth_mapped", {swept}, true},  {"three_renderers_mapped", {constant, key, synth}, true},
    };
    // A failed seed does not stop the later ones; one failure is enough for exit code 1, while 2
    // means wrong arguments.
    int failures = 0;
    for (const Seed& seed : seeds) {
        if (!writeSeed(seed, scratch, argv[1])) {
            std::fprintf(stderr, "seed %s not written\n", seed.name);
            ++failures;
        }
    }
    return failures == 0 ? 0 : 1;
}
