#pragma once

// The preset panel across the top of the engine area: the global engine buttons (add a renderer, mute
// input or output, stop or reset all, MIDI learning modes, MIDI activity) and the engine presets (load,
// save, save as, the recent presets and the working preset "default_preset" that keeps the last state).

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace quendra {

class QDAppPersistentProps;
class QDRenderEngineDisplayComponent;

class QDRenderMgrComponent : public juce::Component,
                             public juce::Button::Listener,
                             public juce::ComboBox::Listener,
                             public juce::MidiKeyboardStateListener {
public:
    QDRenderMgrComponent(QDAppPersistentProps* settings, QDRenderEngineDisplayComponent* engineDisplay);
    ~QDRenderMgrComponent() override;

    void loadPreset();
    void savePreset();
    void savePresetAs();
    void setAudioActive(bool active);

    void handleCommandMessage(int commandId) override;
    void buttonClicked(juce::Button* button) override;
    void comboBoxChanged(juce::ComboBox* box) override;
    void handleNoteOn(juce::MidiKeyboardState*, int, int, float) override {}
    void handleNoteOff(juce::MidiKeyboardState*, int, int, float) override {}

private:
    QDAppPersistentProps* settings_;
    QDRenderEngineDisplayComponent* engineDisplay_;
};

} // namespace quendra
