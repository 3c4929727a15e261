// QDPopulationClipboard: the form in which genotypes travel between population windows, on the
// clipboard and in drags: a chunk tree "COPY" holding, per genotype, "GECP" (the genotype's "gtyp"
// bytes, no checksum) followed by "DPIF" (72 bytes: fitness as a little-endian double at 0, the
// parent flag at 8). The i-th "DPIF" belongs to the i-th "GECP". Without JUCE, so its reader can be
// fuzzed on its own.
#pragma once

#include "QDRiffPacker.h"
#include "QDSmartPtr.h"

#include <cstdint>
#include <vector>

namespace quendra {

class QDPopulationClipboard {
public:
    static constexpr uint32_t kRootChunkId = QDRiffPacker::fourCC("COPY");
    static constexpr uint32_t kGenotypeChunkId = QDRiffPacker::fourCC("GECP");
    static constexpr uint32_t kInfoChunkId = QDRiffPacker::fourCC("DPIF");
    static constexpr int32_t kInfoBytes = 72;
    static constexpr const char* kItemName = "copy genotypes";
    static constexpr const char* kItemDescription = "population genotypes";

    struct Entry {
        std::vector<uint8_t> genotype;
        double fitness = 0.0;
        bool parentFlag = false;
    };

    static QDSmartPtr<QDRiffPacker> createRiff(const std::vector<Entry>& entries);
    // One entry per "GECP" child of a "COPY" tree (none for any other tree). A missing or short "DPIF"
    // gives fitness 0 and no parent flag; a fitness that is not a finite number, or negative, reads 0.
    static std::vector<Entry> read(const QDSmartPtr<QDRiffPacker>& tree);
};

} // namespace quendra
