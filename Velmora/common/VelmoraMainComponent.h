#pragma once

// The one component that owns everything the user sees and, through the engine panel, both engines.
// A plug-in processor keeps one for its whole life (the host plays it through the glue below); the
// standalone program's main window holds one in its standalone form, which owns the devices as well.
//
// Several plug-in instances may live in one process. They share one look and feel (reference-counted:
// the last instance to go takes it off the desktop before it is deleted) and the interface globals:
// each instance registers its settings store there and takes it out again when it is destroyed, handing
// the registration to an instance that still lives. The last instance releases the globals' shared
// images. Everything runs on the message thread except the host glue (host threads).

#include "QDAppPersistentProps.h"
#include "QDBankFileManager.h"
#include "QDSmartPtr.h"
#include "VelmoraAudioDevices.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <memory>

namespace quendra {

class QDBankMgrComponent;
class QDLookAndFeel;
class QDRenderEngineDisplayComponent;
class QDRenderMgrComponent;
class QDStartupKeyChecker;
class QDTitleStripComponent;
class VelmoraColorScheme;
class VelmoraFooter;
class VelmoraShellLayout;

class VelmoraMainComponent : public juce::Component, public juce::MenuBarModel, public juce::ApplicationCommandTarget {
public:
    static constexpr const char* kSettingsName = "Quendra_Velmora_pro_1";
    static constexpr const char* kBankStateFileName = "Velmora_Banks.qd_bankmgr";
    static constexpr const char* kShowHelpButtonsKey = "show_help_buttons";
    static constexpr const char* kBankFilePattern = "*.qd_vmbank";

    // The maker's addresses; each can be replaced by a setting of the same store.
    static constexpr const char* kUserGuideRootKey = "qd_user_guide_root";
    static constexpr const char* kDefaultUserGuideRoot = "https://www.velmora.org/userguide/1.4/";
    static constexpr const char* kWebSiteKey = "qd_web_site_address";
    static constexpr const char* kDefaultWebSite = "https://www.velmora.org/";
    static constexpr const char* kForumKey = "qd_forum_address";
    static constexpr const char* kDefaultForum = "https://www.velmora.org/forum/";
    static constexpr const char* kDownloadsKey = "qd_downloads_address";
    static constexpr const char* kDefaultDownloads = "https://www.velmora.org/downloads/";

    // The first run's bank scan: how deep below the program's folder it looks, how many bank files it
    // loads at most and how many folders it opens at most.
    static constexpr int kBankScanDepth = 6;
    static constexpr int kBankScanMaxFiles = 256;
    static constexpr int kBankScanMaxFolders = 2048;

    // Layout numbers.
    static constexpr int kFooterHeight = 120;
    static constexpr int kTitleStripHeight = 61;
    static constexpr int kMenuBarY = 65;
    static constexpr int kMenuBarHeight = 25;
    static constexpr int kPresetPanelY = 94;
    static constexpr int kPresetPanelHeight = 67;
    static constexpr int kViewportY = 161;

    using MidiCallback = void (*)(void* user, const uint8_t* bytes, int unused, int count);
    using AudioCallback = void (*)(void* user, void* buffer, int channels, int frames);

    // What a test or a special start changes: the folder the first run scans for banks (default: the
    // folder of the program file itself), the start-up reset check (default: the keyboard's), and the
    // server the footer asks for its slideshow (when not empty, stored as the footer's server setting
    // before the footer is made).
    struct Options {
        juce::File bankScanFolder;
        QDStartupKeyChecker* startupKeyChecker = nullptr;
        juce::String slideshowServerAddress;
    };

    // Without a device factory the component takes its plug-in form; with one, its standalone form.
    explicit VelmoraMainComponent(VelmoraAudioDevices::Factory devices = {});
    VelmoraMainComponent(VelmoraAudioDevices::Factory devices, const Options& options);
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
    QDRenderMgrComponent* getPresetPanel() const { return presetPanel_.get(); }
    VelmoraAudioDevices* getAudioDevices() const { return devices_.get(); }

    // The other panels and shared objects, for the shell's windows and for tests.
    juce::ApplicationCommandManager& getCommandManager() { return *commandManager_; }
    QDBankMgrComponent* getBankManager() const { return bankManager_.get(); }
    VelmoraFooter* getFooter() const { return footer_.get(); }
    QDTitleStripComponent* getTitleStrip() const { return titleStrip_.get(); }
    juce::MenuBarComponent* getMenuBar() const { return menuBar_.get(); }
    juce::Viewport& getViewport() { return viewport_; }
    const QDSmartPtr<QDBankFileManager>& getBankFileManager() const { return bankFileManager_; }
    QDLookAndFeel& getLookAndFeel() const { return *lookAndFeel_; }
    juce::MidiKeyboardState& getKeyboardState() { return keyboardState_; }
    bool isBankManagerShown() const;
    bool isFooterShown() const;
    int getLastBankManagerWidth() const;
    // Whether the start-up step (posted by the constructor, after the stored layout) has run.
    bool hasStartedUp() const { return startedUp_; }
    // The bank files the first run loaded, in the order they were loaded.
    const juce::Array<juce::File>& getScannedBankFiles() const { return scannedBankFiles_; }

    // Help: the help-page table and the maker's links in the interface globals, the user guide, the
    // panels' context-help buttons and the maker's web site.
    void fillHelpPageTable();
    void openUserGuide();
    void toggleContextHelp();
    void openWebSite();

    // Layout and windows.
    void toggleBankManager();
    void toggleKeyboardInfoPanel();
    void showAbout();

    void paint(juce::Graphics& g) override;
    void resized() override;
    void lookAndFeelChanged() override;
    void handleCommandMessage(int commandId) override;

    juce::StringArray getMenuBarNames() override;
    juce::PopupMenu getMenuForIndex(int index, const juce::String& name) override;
    void menuItemSelected(int, int) override {}

    juce::ApplicationCommandTarget* getNextCommandTarget() override;
    void getAllCommands(juce::Array<juce::CommandID>& commands) override;
    void getCommandInfo(juce::CommandID id, juce::ApplicationCommandInfo& info) override;
    bool perform(const InvocationInfo& info) override;

private:
    // The start-up step run by the command message posted at construction.
    void startupInit();
    // Loads every bank file below the folder into the bank file manager (first run only); bad files
    // are reported together in one box.
    void loadBanksBelow(const juce::File& folder);
    void applyStoredAppValues();
    // The maker's address stored under the key, else the built-in one.
    juce::String makerAddress(const char* key, const char* fallback);
    void registerInstance();
    void unregisterInstance();
    static void addRendererFromBankManager(void* user);

    Options options_;
    std::unique_ptr<QDAppPersistentProps> settings_;
    std::unique_ptr<juce::ApplicationCommandManager> commandManager_;
    std::shared_ptr<QDLookAndFeel> lookAndFeel_;
    juce::TooltipWindow tooltipWindow_;
    juce::MidiKeyboardState keyboardState_;
    QDSmartPtr<QDBankFileManager> bankFileManager_;
    std::unique_ptr<VelmoraAudioDevices> devices_;
    std::unique_ptr<juce::MenuBarComponent> menuBar_;
    std::unique_ptr<QDTitleStripComponent> titleStrip_;
    std::unique_ptr<QDBankMgrComponent> bankManager_;
    std::unique_ptr<VelmoraFooter> footer_;
    juce::Viewport viewport_;
    QDRenderEngineDisplayComponent* engineDisplay_ = nullptr; // owned by the viewport
    std::unique_ptr<QDRenderMgrComponent> presetPanel_;
    std::unique_ptr<VelmoraShellLayout> layout_;
    std::unique_ptr<VelmoraColorScheme> colorScheme_;
    juce::Array<juce::File> scannedBankFiles_;
    bool firstRun_ = false;
    bool audioActivated_ = false;
    bool saved_ = false;
    bool startedUp_ = false;
};

} // namespace quendra
