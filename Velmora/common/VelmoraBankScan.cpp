/*
 * Walks a folder tree depth first, with one Walk carrying the found files and the folder count
 * through the whole recursion, so both limits apply to the tree as a whole.
 */
#include "VelmoraBankScan.h"

namespace quendra {

namespace {

struct Walk {
    const juce::String& pattern;
    const VelmoraBankScan::Limits& limits;
    juce::Array<juce::File> found;
    int folders = 0;

    void visit(const juce::File& folder, int depth)
    {
        // Once either limit is reached, the visits still pending in the callers' loops return here
        // at once, before they list a folder.
        if (found.size() >= limits.maxFiles || folders >= limits.maxFolders)
            return;
        ++folders;
        juce::Array<juce::File> files = folder.findChildFiles(juce::File::findFiles, false, pattern);
        files.sort();
        for (const juce::File& file : files) {
            if (found.size() >= limits.maxFiles)
                return;
            if (!file.isSymbolicLink())
                found.add(file);
        }
        // The top folder has depth 0, so a maxDepth of 1 opens it and its direct subfolders and
        // stops there.
        if (depth >= limits.maxDepth)
            return;
        juce::Array<juce::File> subfolders = folder.findChildFiles(juce::File::findDirectories, false, "*");
        subfolders.sort();
        for (const juce::File& subfolder : subfolders)
            if (!subfolder.isSymbolicLink())
                visit(subfolder, depth + 1);
    }
};

} // namespace

juce::Array<juce::File> VelmoraBankScan::findFiles(const juce::File& folder, const juce::String& pattern,
                                                   const Limits& limits)
{
    Walk walk{pattern, limits, {}, 0};
    if (folder.isDirectory() && !folder.isSymbolicLink())
        walk.visit(folder, 0);
    return walk.found;
}

} // namespace quendra
