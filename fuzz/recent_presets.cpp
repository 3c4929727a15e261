// The preset panel's stored recent list and selection as found in the settings store: any text reads
// without a crash; a list that reads writes back (entries without a path left out) into a text that reads
// as the same paths and writes again identically; any selection text reads as -1 or a position in range.
#include "QDRecentPresetList.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

using namespace quendra;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto length = static_cast<int32_t>(std::min<size_t>(size, INT32_MAX));

    const int32_t selection = QDRecentPresetList::readSelection(text.c_str());
    if (selection < -1 || selection > QDRecentPresetList::kMaxSelection)
        std::abort();

    std::vector<std::string> paths;
    if (!QDRecentPresetList::read(text.data(), length, paths))
        return 0;
    std::vector<std::string> kept;
    for (const std::string& path : paths)
        if (!path.empty())
            kept.push_back(path);
    const std::string written = QDRecentPresetList::write(paths);
    std::vector<std::string> again;
    if (!QDRecentPresetList::read(written.data(), static_cast<int32_t>(written.size()), again) || again != kept)
        std::abort();
    if (QDRecentPresetList::write(again) != written)
        std::abort();
    // The stored selection names the same entry among the written ones.
    for (int32_t position = -1; position <= static_cast<int32_t>(paths.size()); ++position) {
        const int32_t stored =
            QDRecentPresetList::readSelection(QDRecentPresetList::writeSelection(paths, position).c_str());
        const bool named = position >= 0 && position < static_cast<int32_t>(paths.size())
            && !paths[static_cast<size_t>(position)].empty();
        if (!named ? stored != -1
                   : (stored < 0 || again[static_cast<size_t>(stored)] != paths[static_cast<size_t>(position)]))
            std::abort();
    }
    return 0;
}
