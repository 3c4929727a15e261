/*
 * Gathers file names from a chooser or from a drop and keeps just the latest set. One matching
 * file is enough to accept a drag, so the drop filters the files again. An empty chooser result or
 * a drop without a match leaves the earlier names in place.
 */
#include "QDLoadFileButton.h"

#include "QDPlatformServices.h"

namespace quendra {

QDLoadFileButton::QDLoadFileButton(const juce::String& text, const juce::String& wildcardPattern)
    : juce::TextButton(text), wildcard_(wildcardPattern)
{}

QDLoadFileButton::~QDLoadFileButton() = default;

void QDLoadFileButton::clicked()
{
    const juce::File file = QDPlatformServices::get().chooseFileToOpen("Choose a file", {}, wildcard_);
    if (file == juce::File())
        return;
    fileNames_.clearQuick();
    fileNames_.add(file.getFullPathName());
}

bool QDLoadFileButton::matches(const juce::String& path) const
{
    if (wildcard_.isEmpty())
        return true;
    const juce::String name = juce::File(path).getFileName();
    // "*.wav; *.aif" splits into two patterns, and trim removes the space; the true argument
    // ignores case.
    for (const juce::String& pattern : juce::StringArray::fromTokens(wildcard_, ";,", ""))
        if (name.matchesWildcard(pattern.trim(), true))
            return true;
    return false;
}

bool QDLoadFileButton::isInterestedInFileDrag(const juce::StringArray& files)
{
    for (const juce::String& f : files)
        if (matches(f))
            return true;
    return false;
}

void QDLoadFileButton::filesDropped(const juce::StringArray& files, int, int)
{
    juce::StringArray taken;
    for (const juce::String& f : files)
        if (matches(f))
            taken.add(f);
    if (!taken.isEmpty())
        fileNames_ = taken;
}

} // namespace quendra
