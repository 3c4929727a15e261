// QDPatchFileReader: takes the engine patch out of a ".qd_patch" file that is imported into a
// population. A renderer strip's file wraps the patch ("RIFF" {"ver ", "mpat" {"data", "pcom",
// "meta"}}): its first "data" chunk is the patch, refused when the file's version is below 1.1.0 or its
// metadata is locked. A bare patch tree ("ptch", what a population exports) is the patch itself, and so
// is a file that is no chunk tree at all (the engine then judges it). Without JUCE, so it can be fuzzed.
#pragma once

#include <cstdint>
#include <vector>

namespace quendra {

class QDPatchFileReader {
public:
    static constexpr int32_t kMinimumFileBytes = 32;
    static constexpr uint32_t kOldestVersion = 101000;

    // The patch bytes of the file. Throws QDException: code 9 "Error:  Invalid or corrupt patch." (too
    // short, too old), code 5 "Patch is locked, thus not loadable.", code 19 "Internal Error.  Could not
    // load." (a wrapped tree without a "data" chunk).
    static std::vector<uint8_t> extractPatch(const uint8_t* bytes, int64_t length);
};

} // namespace quendra
