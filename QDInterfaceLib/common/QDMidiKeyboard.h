// The on-screen MIDI keyboard: a horizontal JUCE keyboard on a state the owner gives (not owned),
// sending on MIDI channel 1, showing notes 20 to 120 with keys a thirtieth of its width. A keyboard
// narrower than 30 pixels would have keys 0 pixels wide: it shows nothing.
#pragma once

#include <juce_audio_utils/juce_audio_utils.h>

#include <memory>

namespace quendra {

class QDMidiKeyboard : public juce::Component {
public:
    static constexpr int kKeysAcross = 30;
    static constexpr int kLowestNote = 20;
    static constexpr int kHighestNote = 120;

    explicit QDMidiKeyboard(juce::MidiKeyboardState& state);
    ~QDMidiKeyboard() override;

    void paint(juce::Graphics& g) override;
    void resized() override;

    juce::MidiKeyboardComponent& getKeyboard() { return *keyboard_; }

private:
    std::unique_ptr<juce::MidiKeyboardComponent> keyboard_;
    int keysAcross_ = kKeysAcross;
};

} // namespace quendra
