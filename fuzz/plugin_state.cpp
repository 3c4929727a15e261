// Plug-in host states: a read either throws the reader's exception (code 9 or 18) or gives a preset that
// the preset reader takes and that writes a state which reads back to the same preset, byte for byte.
#include "QDEnginePresetFile.h"
#include "QDException.h"
#include "VelmoraPluginState.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

using namespace quendra;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> preset;
    try {
        preset = VelmoraPluginState::read(data, static_cast<int64_t>(size));
    }
    catch (const QDException& e) {
        if (e.getCode() != VelmoraPluginState::kCorruptCode && e.getCode() != VelmoraPluginState::kVersionCode)
            std::abort();
        return 0;
    }
    QDEnginePresetFile::read(preset.data(), static_cast<int64_t>(preset.size()));
    const std::vector<uint8_t> state = VelmoraPluginState::write(preset);
    if (VelmoraPluginState::read(state.data(), static_cast<int64_t>(state.size())) != preset)
        std::abort();
    if (VelmoraPluginState::write(preset) != state)
        std::abort();
    return 0;
}
