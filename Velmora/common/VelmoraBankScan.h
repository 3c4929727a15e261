// Finds the bank files that the program's first run loads: every file matching a pattern in a folder
// and in its subfolders, bounded in depth, in the number of files found and in the number of folders
// opened, without following symbolic links (a link to a folder above could make the walk endless, and
// a linked file is not part of the program's folder). Within a folder the files come first, by name,
// then the subfolders, by name, so the order is the same on every run.
#pragma once

#include <juce_core/juce_core.h>

namespace quendra {

class VelmoraBankScan {
public:
    struct Limits {
        // Levels of subfolders below the folder (0: the folder alone).
        int maxDepth = 6;
        int maxFiles = 256;
        int maxFolders = 2048;
    };

    static juce::Array<juce::File> findFiles(const juce::File& folder, const juce::String& pattern,
                                             const Limits& limits);
};

} // namespace quendra
