// QDPopulationFile: the stored form of a population window, the ".qd_pln" file. One chunk tree "RIFF"
// packed with its checksum: one "GTUI" record (72 bytes: icon x, y, width, height) per occupied icon
// slot, "PREP" (80 bytes of breeding parameters) and "PLND", the population's own "gpop" bytes. All
// numbers are little-endian. Icon records are written for the record but never read back.
// Without JUCE, so its reader can be fuzzed on its own.
#pragma once

#include "QDRiffPacker.h"
#include "QDSmartPtr.h"

#include <cstdint>
#include <vector>

namespace quendra {

class QDPopulationFile {
public:
    static constexpr uint32_t kRootChunkId = QDRiffPacker::fourCC("RIFF");
    static constexpr uint32_t kIconChunkId = QDRiffPacker::fourCC("GTUI");
    static constexpr uint32_t kParametersChunkId = QDRiffPacker::fourCC("PREP");
    static constexpr uint32_t kPopulationChunkId = QDRiffPacker::fourCC("PLND");
    static constexpr int32_t kIconRecordBytes = 72;
    static constexpr int32_t kParametersBytes = 80;
    // The parameters read (gene count, mutation factor, target size, breeding mode) end here; a shorter
    // "PREP" is ignored.
    static constexpr int32_t kParametersBytesRead = 24;

    struct IconBounds {
        int32_t x = 0;
        int32_t y = 0;
        int32_t width = 0;
        int32_t height = 0;
    };

    struct Parameters {
        int32_t geneCount = 10;
        double mutationFactor = 0.0;
        int32_t targetPopulationSize = 50;
        int32_t breedingMode = 1;
    };

    struct Contents {
        std::vector<IconBounds> icons;
        bool hasParameters = false;
        Parameters parameters;
        std::vector<uint8_t> population; // the "gpop" tree with its checksum
    };

    // The tree of the contents (parameters always written).
    static QDSmartPtr<QDRiffPacker> createRiff(const Contents& contents);
    // The file's bytes: the tree packed with its checksum.
    static std::vector<uint8_t> pack(const Contents& contents);
    // False (contents untouched) unless the bytes are a checksummed tree "RIFF" with a non-empty
    // "PLND". A "PREP" shorter than kParametersBytesRead or holding a non-finite mutation factor
    // counts as absent. Icon records are not read.
    static bool read(const uint8_t* bytes, int64_t length, Contents& contents);
};

} // namespace quendra
