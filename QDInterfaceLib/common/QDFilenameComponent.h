// The interface's file-name field: JUCE's FilenameComponent (a text box with a browse button and a
// list of recent files) under the interface's own name.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace quendra {

class QDFilenameComponent : public juce::FilenameComponent {
public:
    QDFilenameComponent(const juce::String& name, const juce::File& currentFile, bool canEditFilename, bool isDirectory,
                        bool isForSaving, const juce::String& fileBrowserWildcard, const juce::String& enforcedSuffix,
                        const juce::String& textWhenNothingSelected);
    ~QDFilenameComponent() override;
};

} // namespace quendra
