// QDEnginePresetFile: the stored form of the whole sounding state, the ".qd_preset" file and the
// working preset "default_preset". One chunk tree packed with checksums: "RIFF" { "ver " {1, 4, 0, 1},
// "deng" (the render engine's "prst" bytes), "vmlo" (one "rndr" strip state per strip, top to bottom) }.
// The reader checks the whole file before the caller replaces anything, so a refused file changes
// nothing. Without JUCE, so its reader can be fuzzed on its own.
#pragma once

#include "QDRiffPacker.h"
#include "QDSmartPtr.h"

#include <cstdint>
#include <vector>

namespace quendra {

class QDEnginePresetFile {
public:
    static constexpr uint32_t kRootChunkId = QDRiffPacker::fourCC("RIFF");
    static constexpr uint32_t kEngineChunkId = QDRiffPacker::fourCC("deng");
    static constexpr uint32_t kLayoutChunkId = QDRiffPacker::fourCC("vmlo");
    static constexpr uint32_t kStripChunkId = QDRiffPacker::fourCC("rndr");
    static constexpr uint32_t kEnginePresetChunkId = QDRiffPacker::fourCC("prst");
    static constexpr uint32_t kOldestVersion = 101000;
    static constexpr const char* kExtension = ".qd_preset";
    static constexpr const char* kWorkingPresetName = "default_preset";

    static constexpr int32_t kCorruptCode = 9;
    static constexpr int32_t kVersionCode = 18;
    static constexpr const char* kCorruptMessage = "Error:  Invalid or corrupt preset file.";
    static constexpr const char* kVersionMessage = "Error:  Incompatible preset version.";

    struct Contents {
        std::vector<uint8_t> engine;           // the "deng" bytes for the engine's loadPresetData
        QDSmartPtr<QDRiffPacker> layout;       // "vmlo", or empty when the file has none
        std::vector<int64_t> stripRendererIds; // the renderer id of each "rndr", in order
    };

    // The file's bytes: the tree packed with checksums. Strip states that are empty add nothing.
    static std::vector<uint8_t> write(const void* engineBytes, int32_t engineSize,
                                      const std::vector<QDSmartPtr<QDRiffPacker>>& stripStates);

    // Checks and reads a whole file. Throws QDException kVersionCode with kVersionMessage for a
    // "ver " below kOldestVersion, and kCorruptCode with kCorruptMessage for 4 bytes or fewer, a
    // broken tree or checksum, a root other than "RIFF", a "ver " shorter than the three numbers it is
    // read by, a missing or empty "deng", a "deng" that is not a checksummed "prst" tree, or a "vmlo"
    // holding anything but readable strip states. A file without "ver " or without "vmlo" is read.
    static Contents read(const uint8_t* bytes, int64_t length);
};

} // namespace quendra
