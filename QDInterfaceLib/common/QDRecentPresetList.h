// The preset panel's list of recent presets as it is kept in the settings store: the text of the
// children of an "xml_wrapper" element, one "recent_presets" element holding one "preset_file" element
// (attribute "path") per entry, and the selected entry's position as decimal text. Without JUCE, so that
// the reader can be fuzzed on its own.
//
// The stored position counts the written entries only (entries with an empty path are left out), so it
// always names the entry of the stored list that was selected, and a reader finds that entry by its path
// even when other entries have dropped out since.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quendra {

class QDRecentPresetList {
public:
    static constexpr const char* kWrapperTag = "xml_wrapper";
    static constexpr const char* kListTag = "recent_presets";
    static constexpr const char* kFileTag = "preset_file";
    static constexpr const char* kPathAttribute = "path";
    // Selection positions beyond this are not read as positions.
    static constexpr int32_t kMaxSelection = 1 << 20;

    // The stored text of the paths in list order; empty paths are left out.
    static std::string write(const std::vector<std::string>& paths);
    // Reads the stored text. False when the text is empty or holds no "recent_presets" element (at the
    // top or inside "xml_wrapper"); otherwise true with one path per "preset_file" element, in order, an
    // element without a path giving an empty one.
    static bool read(const char* text, int32_t length, std::vector<std::string>& paths);

    // The stored selection text of the entry at the list position: its position among the entries that
    // `write` keeps, or -1 when the position is outside the list or the entry's path is empty.
    static std::string writeSelection(const std::vector<std::string>& paths, int32_t position);
    // The position the stored selection text names: a decimal number from -1 to kMaxSelection, else -1.
    static int32_t readSelection(const char* text);
};

} // namespace quendra
