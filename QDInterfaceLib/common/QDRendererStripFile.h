// The stored forms of a renderer strip, without JUCE so that the readers can be fuzzed on their own.
//
// Patch trees (".qd_patch" files, bank slots, dropped blobs): the strip takes the first "ver ", "data",
// "pcom" and "meta" found anywhere in the tree and the display mode from "pane" > "thum" under the
// root. A tree with a "ver " whose ((major x 100 + minor) x 10 + maint) x 100 (32-bit, unsigned) is
// below 101000, or whose "ver " is too short to hold three numbers, is refused. A tree without "data"
// is the engine's bare patch tree when its root is "ptch" (the bytes are then handed over whole), and
// is refused otherwise: a file that holds no patch is never read as a successful load.
//
// Strip state "rndr" (one per strip in a preset's layout): "name", "actv", "id  ", "pcom", "pane" >
// "thum", "meta".
#pragma once

#include "QDRiffPacker.h"
#include "QDSmartPtr.h"

#include <cstdint>
#include <string>
#include <vector>

namespace quendra {

class QDRendererStripFile {
public:
    static constexpr int32_t kMinimumPatchBytes = 32;
    static constexpr uint32_t kOldestVersion = 101000;
    static constexpr const char* kPatchExtension = ".qd_patch";
    static constexpr const char* kNoName = "No name available";

    static constexpr const char* kCorruptPatch = "Error:  Invalid or corrupt patch.";
    static constexpr const char* kInvalidPatchData = "Error:  Invalid patch data.";

    // What a patch tree gives the strip.
    struct PatchParts {
        std::vector<uint8_t> patch;      // the bytes for the engine's loadPatchData
        QDSmartPtr<QDRiffPacker> layout; // "pcom", or empty
        QDSmartPtr<QDRiffPacker> meta;   // "meta", or empty
        bool hasDisplayMode = false;
        int32_t displayMode = 0;
    };

    // Reads a patch tree. Throws QDException code 9 with kCorruptPatch (fewer than 32 bytes, a
    // refused version) or kInvalidPatchData (not a chunk tree, or neither "data" nor a bare patch).
    static PatchParts readPatch(const uint8_t* bytes, int64_t length, bool verifyChecksum);

    // The strip's patch file: "RIFF" { "ver " {1, 4, 0, 1}, "mpat" { "data", "pcom", "meta" } } packed with
    // checksum, followed by "pane" { "thum" } with the display mode when one is given (mode >= 0), so
    // that a reloaded patch shows as it was saved. Empty layout or metadata trees are written as empty
    // chunks.
    static std::vector<uint8_t> writePatch(const void* patchBytes, int32_t patchSize,
                                           const QDSmartPtr<QDRiffPacker>& layout, const QDSmartPtr<QDRiffPacker>& meta,
                                           int32_t displayMode = -1);

    // A patch snapshot tree (as the patch editor makes it) with "pane" { "thum" } appended when a
    // display mode is given (mode >= 0), packed with checksum; empty for an empty tree.
    static std::vector<uint8_t> packPatchFile(const QDSmartPtr<QDRiffPacker>& tree, int32_t displayMode);

    struct StripState {
        std::string name; // the display name; written as kNoName when empty
        int64_t rendererId = 0;
        QDSmartPtr<QDRiffPacker> layout;
        QDSmartPtr<QDRiffPacker> meta;
        int32_t displayMode = 1;
        bool hasDisplayMode = false;
    };

    static QDSmartPtr<QDRiffPacker> writeStripState(const StripState& state);
    // False unless the tree is "rndr" with an 8-byte "id  ". The name is kNoName when "name" is missing
    // or empty; the display mode is read only from a 4-byte "thum".
    static bool readStripState(const QDRiffPacker& tree, StripState& state);
};

} // namespace quendra
