#include "Velmora_appApplication.h"

#include "QDAppPersistentProps.h"
#include "VelmoraMainComponent.h"
#include "VelmoraStandaloneDevices.h"

namespace quendra {

void Velmora_appApplication::initialise(const juce::String&)
{
    const juce::File settingsFolder =
        QDAppPersistentProps(VelmoraMainComponent::kSettingsName, VelmoraMainComponent::kSettingsName)
            .getSettingsFile()
            .getParentDirectory();
    instanceLock_ = std::make_unique<VelmoraInstanceLock>(settingsFolder.getFullPathName().toStdString());
    if (!instanceLock_->mayRun()) {
        // Another instance of this user runs: this launch ends at once and leaves it alone.
        quit();
        return;
    }
    // Installed before the window exists: a signal during start-up waits in the pipe until the loop runs.
    quitSignals_ = std::make_unique<VelmoraQuitSignals>([this] { systemRequestedQuit(); });
    mainWindow_ = std::make_unique<VelmoraMainWindow>(VelmoraStandaloneDevices::factory());
    mainWindow_->setVisible(true);
}

void Velmora_appApplication::shutdown()
{
    mainWindow_.reset();
    quitSignals_.reset();
    instanceLock_.reset();
}

void Velmora_appApplication::systemRequestedQuit()
{
    if (mainWindow_ != nullptr)
        mainWindow_->runSaveHook();
    quit();
}

} // namespace quendra
