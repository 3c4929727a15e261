// Fuzz target for the MIDI map reader: any bytes parsed as a chunk tree and read as a "midm" tree. A
// tree that is refused must leave the mappings as they were; one that is read must write back a tree
// that reads and writes to the same bytes.
#include "QDControlManager.h"
#include "QDEventManager.h"
#include "QDMidiManager.h"
#include "QDRenderEngineAttributes.h"
#include "QDRiffPacker.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

using namespace quendra;

namespace {

struct Engine {
    QDRenderEngineAttributes attributes;
    QDEventManager hub;
    QDControlManager controls{&hub, &attributes};
    // Two managers kept between inputs (making one zeroes its large tables); each input starts them
    // from the same mappings.
    QDMidiManager midi{&hub, &controls};
    QDMidiManager again{&hub, &controls};

    Engine()
    {
        controls.setSize(65535);
        for (int32_t id = 1; id <= 65535; ++id)
            controls.acquireControlValue(static_cast<unsigned short>(id));
    }
};

std::vector<uint8_t> packed(QDMidiManager& midi)
{
    const QDSmartPtr<QDRiffPacker> tree = midi.writeRiff();
    std::vector<uint8_t> bytes(tree->getPackedSize());
    tree->pack(bytes.data(), false);
    return bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Engine* engine = new Engine();
    QDSmartPtr<QDRiffPacker> tree(new QDRiffPacker(data, static_cast<int64_t>(size), false));
    QDMidiManager& midi = engine->midi;
    midi.clearAllMappings();
    midi.setKeyToRenderer(3, 61, 42);
    midi.setMidiControlToValueId(2, 7, 9);
    const std::vector<uint8_t> before = packed(midi);
    const QDResult result = midi.readRiff(tree);
    if (result != 1) {
        if ((result != 14 && result != 16) || packed(midi) != before)
            std::abort();
        return 0;
    }
    const std::vector<uint8_t> first = packed(midi);
    QDMidiManager& again = engine->again;
    again.clearAllMappings();
    if (again.readRiff(
            QDSmartPtr<QDRiffPacker>(new QDRiffPacker(first.data(), static_cast<int64_t>(first.size()), false)))
        != 1)
        std::abort();
    if (packed(again) != first)
        std::abort();
    return 0;
}
