// The plug-in's editor: it shows the processor's main component at 1024 x 650 and gives it back without
// deleting it when the host closes the editor, so the next editor shows the same component unchanged.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace quendra {

class VelmoraAudioProcessor;

class VelmoraAudioProcessorEditor : public juce::AudioProcessorEditor {
public:
    static constexpr int kInitialWidth = 400;
    static constexpr int kInitialHeight = 300;
    static constexpr int kContentWidth = 1024;
    static constexpr int kContentHeight = 650;

    explicit VelmoraAudioProcessorEditor(VelmoraAudioProcessor& processor);
    // Takes the main component off without deleting it.
    ~VelmoraAudioProcessorEditor() override;

    // The processor's main component; null when the processor has none.
    juce::Component* getContent() const { return content_; }

    void paint(juce::Graphics&) override {}
    // Follows the content's size.
    void resized() override;
    // The content asks for a new layout (relayout) when it widened itself.
    void handleCommandMessage(int commandId) override;

private:
    juce::Component* content_ = nullptr;
};

} // namespace quendra
