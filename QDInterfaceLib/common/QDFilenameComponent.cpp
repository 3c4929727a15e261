/*
 * Passes all eight constructor arguments unchanged to juce::FilenameComponent, so editing,
 * browsing and change messages work just as in the base class. No state is added, and the only
 * override is a defaulted destructor.
 */
#include "QDFilenameComponent.h"

namespace quendra {

QDFilenameComponent::QDFilenameComponent(const juce::String& name, const juce::File& currentFile, bool canEditFilename,
                                         bool isDirectory, bool isForSaving, const juce::String& fileBrowserWildcard,
                                         const juce::String& enforcedSuffix,
                                         const juce::String& textWhenNothingSelected)
    : juce::FilenameComponent(name, currentFile, canEditFilename, isDirectory, isForSaving, fileBrowserWildcard,
                              enforcedSuffix, textWhenNothingSelected)
{}

QDFilenameComponent::~QDFilenameComponent() = default;

} // namespace quendra
