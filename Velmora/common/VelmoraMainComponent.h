#pragma once

// The one component that owns everything the user sees and, through the engine panel, both engines.
// A plug-in processor keeps one for its whole life (the host plays it through the glue below); the
// standalone program's main window holds one in its standalone form, which owns the devices as well.

#include "QDAppPersistentProps.h"
#include "QDBankFileManager.h"
#include "QDSmartPtr.h"
#include "VelmoraAudioDevices.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <memory>

namespace quendra {

class QDRenderEngineDisplayComponent;
class QDRenderMgrComponent;

class VelmoraMainComponent : public juce::Component, public juce::MenuBarModel, public juce::ApplicationCommandTarget {
public:
    static constexpr const char* kSettingsName = "Quendra_Velmora_pro_1";
    static constexpr const char* kBankStateFileName = "Velmora_Banks.qd_bankmgr";

    using MidiCallback = void (*)(void* user, const uint8_t* bytes, int unused, int count);
    using AudioCallback = void (*)(void* user, void* buffer, int channels, int frames);

    // Without a device factory the component takes its plug-in form; with one, its standalone form.
    explicit VelmoraMainComponent(VelmoraAudioDevices::Factory devices = {});
    ~VelmoraMainComponent() override;

    // The save hook: stores layout and colours, at most once per component.
    void userTriedToCloseWindow() override;

    // Host glue, called from the host's threads.
    juce::String getParameterName(int index) const;
    juce::String getParameterText(int index) const;
    void setParameter(int index, float value);
    float getParameter(int index) const;
    int getNumParameters() const;
    MidiCallback getMidiInputCallback(void*& user);
    AudioCallback getAudioInputCallback(void*& user);
    AudioCallback getAudioOutputCallback(void*& user);
    bool prepareAudio(double inputRate, double outputRate, int blockSize, int inputChannels, int outputChannels);
    void activateAudio();

    void closeAudioDevices();
    void openAudioDevices();
    void stopAudioCapture();
    void getWindowSizeLimits(int& minWidth, int& minHeight, int& maxWidth, int& maxHeight) const;

    bool isStandalone() const { return devices_ != nullptr; }
    bool isFirstRun() const { return firstRun_; }
    QDAppPersistentProps& getSettings() { return *settings_; }
    QDRenderEngineDisplayComponent* getEngineDisplay() const { return engineDisplay_; }
    QDRenderMgrComponent* getPresetPanel() const { return presetPanel_; }
    VelmoraAudioDevices* getAudioDevices() const { return devices_.get(); }

    void paint(juce::Graphics& g) override;
    void resized() override;
    void handleCommandMessage(int commandId) override;

    juce::StringArray getMenuBarNames() override;
    juce::PopupMenu getMenuForIndex(int index, const juce::String& name) override;
    void menuItemSelected(int, int) override {}

    juce::ApplicationCommandTarget* getNextCommandTarget() override;
    void getAllCommands(juce::Array<juce::CommandID>& commands) override;
    void getCommandInfo(juce::CommandID id, juce::ApplicationCommandInfo& info) override;
    bool perform(const InvocationInfo& info) override;

private:
    std::unique_ptr<QDAppPersistentProps> settings_;
    std::unique_ptr<juce::ApplicationCommandManager> commandManager_;
    QDSmartPtr<QDBankFileManager> bankFileManager_;
    std::unique_ptr<VelmoraAudioDevices> devices_;
    juce::Viewport viewport_;
    QDRenderEngineDisplayComponent* engineDisplay_ = nullptr; // owned by the viewport
    QDRenderMgrComponent* presetPanel_ = nullptr;
    bool firstRun_ = false;
    bool audioActivated_ = false;
    bool saved_ = false;
};

} // namespace quendra
