// A text button that chooses files: a click opens a file chooser titled "Choose a file" for the
// button's wildcard pattern, and files dropped on it are taken too when they match the pattern. The
// chosen file names are kept (the latest choice replaces the earlier one).
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace quendra {

class QDLoadFileButton : public juce::TextButton, public juce::FileDragAndDropTarget {
public:
    QDLoadFileButton(const juce::String& text, const juce::String& wildcardPattern);
    ~QDLoadFileButton() override;

    const juce::StringArray& getFileNames() const { return fileNames_; }
    const juce::String& getWildcardPattern() const { return wildcard_; }

    void clicked() override;
    bool isInterestedInFileDrag(const juce::StringArray& files) override;
    void filesDropped(const juce::StringArray& files, int x, int y) override;

private:
    bool matches(const juce::String& path) const;

    juce::String wildcard_;
    juce::StringArray fileNames_;
};

} // namespace quendra
