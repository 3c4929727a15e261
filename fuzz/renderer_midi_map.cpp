// Renderer MIDI map documents as found in ".qd_midimap" files or the stored default map, read into an
// engine with one renderer: a refused map must leave the mappings as they were (the written document
// does not change); a read one must write a document that reads back and writes again identically.
// The document of the mappings as the last input left them is kept, not written again per input.
// Key mappings pile up over the inputs: a renderer whose document has grown large loses them.
#include "QDRenderEngine.h"
#include "QDRendererMidiMap.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <string>

using namespace quendra;

namespace {

constexpr size_t kLargestDocument = 16384;

struct Rig {
    Rig()
    {
        engine.setActive(true);
        if (engine.addRenderer(true, &targets.rendererId) != QD_OK)
            std::abort();
        engine.getRendererVolumeControlId(targets.rendererId, &targets.volumeId);
        engine.getRendererActivatorControlId(targets.rendererId, &targets.activatorId);
        for (int32_t i = 0; i < 6; ++i) {
            unsigned short id = 0;
            bool used = false;
            engine.getPatchParameterControl(targets.rendererId, i, &id, &used);
            targets.sliderControlIds.push_back(id);
        }
    }
    QDRenderEngine engine;
    QDRendererMidiMap::Targets targets;
    std::string document; // the mappings as the last input left them
};

Rig& rig()
{
    static Rig instance;
    return instance;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Rig& r = rig();
    // Maps add key mappings to those the renderer has, so they pile up over the inputs; once the
    // document has grown large the renderer's keys are unmapped, so that writing it stays quick.
    if (r.document.size() > kLargestDocument) {
        r.engine.clearMidiKeyMapping(r.targets.rendererId);
        r.document.clear();
    }
    if (r.document.empty())
        r.document = QDRendererMidiMap::writeDocument(r.engine, r.targets);
    const auto length = static_cast<int32_t>(std::min<size_t>(size, INT32_MAX));
    const QDResult result =
        QDRendererMidiMap::readDocument(r.engine, r.targets, reinterpret_cast<const char*>(data), length);
    const std::string after = QDRendererMidiMap::writeDocument(r.engine, r.targets);
    if (result != QD_OK) {
        if (after != r.document)
            std::abort();
        return 0;
    }
    if (QDRendererMidiMap::readDocument(r.engine, r.targets, after.data(), static_cast<int32_t>(after.size())) != QD_OK)
        std::abort();
    r.document = QDRendererMidiMap::writeDocument(r.engine, r.targets);
    if (r.document != after)
        std::abort();
    return 0;
}
