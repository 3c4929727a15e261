#pragma once

// The preset panel across the top of the engine area: the global engine buttons (add a renderer, mute
// input or output, stop or reset all, MIDI learning modes, MIDI activity) and the engine presets (load,
// save, save as, the recent presets and the working preset "default_preset" that keeps the last state).
//
// The working preset is list entry 0 and lives in the settings folder. Whenever it is the current preset
// and the user leaves it, and at shutdown, the engine is saved into it first. Two rules keep the user's
// last state safe: start-up loads the working preset whenever it holds anything and no other remembered
// entry was selected and loaded; and once a load of the working preset has failed, it is never saved
// over automatically (only an explicit save or a later good load lifts that), so a start that went wrong
// does not replace it with an empty engine; nor is it saved over before the engine has rendered (a start
// without an output device), since the engine applies what it was given as it renders. A preset file
// the engine panel refuses changes nothing here: the current file, the list and the selection stay as
// they were.
//
// Every question and chooser goes through `QDPlatformServices`, so tests answer them without a modal
// loop. Message thread only.

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace quendra {

class QDAppPersistentProps;
class QDRenderEngineDisplayComponent;
class QDSignalMeterComponent;

class QDRenderMgrComponent : public juce::Component,
                             public juce::Button::Listener,
                             public juce::ComboBox::Listener,
                             public juce::MidiKeyboardStateListener {
public:
    enum ButtonIndex {
        loadPresetButton,
        savePresetButton,
        savePresetAsButton,
        addRendererButton,
        muteInputButton,
        muteOutputButton,
        stopAllButton,
        resetAllButton,
        mapMidiCcButton,
        mapMidiKeysButton,
        stopMidiMapButton,
        clearRecentButton,
        rendererHelpButton,
        presetHelpButton,
        buttonCount
    };

    static constexpr const char* kWorkingPresetName = "default_preset";
    static constexpr const char* kPresetPattern = "*.qd_preset";
    static constexpr const char* kPresetExtension = ".qd_preset";
    static constexpr const char* kInvalidEntryText = "-- invalid --";

    QDRenderMgrComponent(QDAppPersistentProps* settings, QDRenderEngineDisplayComponent* engineDisplay);
    ~QDRenderMgrComponent() override;

    // Preset operations (message thread).
    void loadPreset();
    void savePreset();
    void savePresetAs();
    // True when nothing unsaved would be lost, or the user chose to proceed.
    // Tells the user that a save the user asked for did not happen.
    static void warnPresetNotSaved(const juce::File& file);
    bool confirmDiscardChanges();
    void addRecentPreset(const juce::File& file);
    void clearRecentPresets();
    void saveRecentPresets();
    // Rebuilds the list and the box from the settings store; false when any remembered entry was
    // missing, the working preset was new, or the stored list could not be read.
    bool loadRecentPresets();
    // False: the shutdown step (stores the list, saves the working preset when it is current, then
    // switches the engines off). True: the standalone program's start (engines on, then start-up).
    void setAudioActive(bool active);

    // A plug-in's host state (a preset's bytes, checked by the caller). Restoring hands them to the engine
    // at once when the panel has started up (saving the working preset first when it is current), else
    // keeps them for the start-up, which loads them in place of a remembered preset; either way the
    // working preset becomes the current entry and keeps its meaning (saved at shutdown). False when the
    // engine panel refused the bytes. `getHostPreset` answers what the host should keep: the bytes given
    // until the engine holds them (it has started up, rendered and laid out their strips), then the
    // engine's preset; nothing before the engine holds a preset of its own.
    bool restoreHostPreset(std::vector<uint8_t> preset);
    std::vector<uint8_t> getHostPreset();
    bool hasStartedUp() const { return startedUp_; }

    // State, for the shell and for tests.
    juce::File getWorkingPresetFile() const;
    juce::File getCurrentPresetFile() const { return currentPresetFile_; }
    const std::vector<juce::File>& getRecentPresets() const { return recentPresets_; }
    int getSelectedIndex() const { return selectedIndex_; }
    bool isWorkingPresetProtected() const { return workingPresetProtected_; }
    juce::ImageButton& getButton(int index) const { return *buttons_[static_cast<size_t>(index)]; }
    juce::ComboBox& getRecentPresetBox() const { return *recentPresetBox_; }
    QDSignalMeterComponent& getMidiActivityMeter() const { return *midiActivityMeter_; }

    void lookAndFeelChanged() override;
    void paint(juce::Graphics& g) override;
    void resized() override;
    void handleCommandMessage(int commandId) override;
    void buttonClicked(juce::Button* button) override;
    void comboBoxChanged(juce::ComboBox* box) override;
    void handleNoteOn(juce::MidiKeyboardState*, int, int, float) override {}
    void handleNoteOff(juce::MidiKeyboardState*, int, int, float) override {}

private:
    struct ButtonSpec;
    static const ButtonSpec kButtons[buttonCount];

    static double midiActivityLevel(void* user, int32_t, int32_t, int32_t, int32_t);

    void startUp();
    // Makes the working preset (entry 0) the current and selected entry.
    void selectWorkingPreset();
    void setMappingMode(int mode);
    void showHelpButtons();
    bool isWorkingPreset(const juce::File& file) const;
    bool currentIsWorkingPreset() const;
    // Saves the engine into the working preset when it is current and not protected.
    void saveWorkingPresetIfCurrent();
    // Hands the file to the engine panel; a refused working preset becomes protected, a loaded one not.
    bool loadIntoEngine(const juce::File& file);
    void selectBoxId(int id);
    juce::File chooserFolder() const;
    void rememberChooserFolder(const juce::File& chosen);
    void selectEntry(int index);

    QDRenderEngineDisplayComponent* engineDisplay_;
    std::vector<std::unique_ptr<juce::ImageButton>> buttons_;
    std::unique_ptr<QDSignalMeterComponent> midiActivityMeter_;
    std::unique_ptr<juce::ComboBox> recentPresetBox_;
    QDAppPersistentProps* settings_;
    juce::File currentPresetFile_;
    std::vector<juce::File> recentPresets_;
    int selectedIndex_ = -1;
    bool workingPresetProtected_ = false;
    bool startedUp_ = false;
    std::vector<uint8_t> hostPreset_;
};

} // namespace quendra
