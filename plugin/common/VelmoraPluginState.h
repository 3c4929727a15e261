// The state a plug-in instance hands its host (the host keeps it in its project and gives it back when
// the project is opened): one chunk tree packed with checksum, "vmst" { "ver " (the program version),
// "vmsf" (the state format number, 4 bytes little-endian), "vmpr" (the instance's engine preset in the
// working preset's stored form, with the strip states) }. The reader checks the whole tree, the preset
// included, before anything is replaced, so a refused state changes nothing. Without JUCE, so its
// reader can be fuzzed on its own.
#pragma once

#include "QDRiffPacker.h"

#include <cstdint>
#include <vector>

namespace quendra {

class VelmoraPluginState {
public:
    static constexpr uint32_t kRootChunkId = QDRiffPacker::fourCC("vmst");
    static constexpr uint32_t kFormatChunkId = QDRiffPacker::fourCC("vmsf");
    static constexpr uint32_t kPresetChunkId = QDRiffPacker::fourCC("vmpr");
    // The one state format this program writes and reads.
    static constexpr int32_t kFormat = 1;

    static constexpr int32_t kCorruptCode = 9;
    static constexpr int32_t kVersionCode = 18;
    static constexpr const char* kCorruptMessage = "Invalid or corrupt plug-in state.";
    static constexpr const char* kVersionMessage = "Incompatible plug-in state version.";

    // The packed tree around a preset's bytes (empty when it cannot be packed).
    static std::vector<uint8_t> write(const std::vector<uint8_t>& preset);

    // Checks a whole state and answers its preset's bytes. Throws QDException kCorruptCode with
    // kCorruptMessage for a broken tree or checksum, a root other than "vmst", a "ver " shorter than the
    // three numbers it is read by, a missing or short "vmsf", or a missing "vmpr" or one the preset
    // reader refuses (QDEnginePresetFile); kVersionCode with kVersionMessage for a format other than
    // kFormat or a preset of a version too old.
    static std::vector<uint8_t> read(const uint8_t* bytes, int64_t length);
};

} // namespace quendra
