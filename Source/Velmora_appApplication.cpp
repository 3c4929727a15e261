#include "Velmora_appApplication.h"

#include "VelmoraStandaloneDevices.h"

namespace quendra {

void Velmora_appApplication::initialise(const juce::String&)
{
    // Installed before the window exists: a signal during start-up waits in the pipe until the loop runs.
    quitSignals_ = std::make_unique<VelmoraQuitSignals>([this] { systemRequestedQuit(); });
    mainWindow_ = std::make_unique<VelmoraMainWindow>(VelmoraStandaloneDevices::factory());
    mainWindow_->setVisible(true);
}

void Velmora_appApplication::shutdown()
{
    mainWindow_.reset();
    quitSignals_.reset();
}

void Velmora_appApplication::systemRequestedQuit()
{
    if (mainWindow_ != nullptr)
        mainWindow_->runSaveHook();
    quit();
}

} // namespace quendra
