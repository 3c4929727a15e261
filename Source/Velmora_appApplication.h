// The standalone program as a JUCE application: one instance per user (see VelmoraInstanceLock), one
// main window. Every way of
// quitting (the window's close button, the quit command, the desktop's quit request, SIGINT and
// SIGTERM) comes through `systemRequestedQuit`, which runs the main component's save hook (at most
// once) before the message loop ends.
#pragma once

#include "VelmoraInstanceLock.h"
#include "VelmoraMainWindow.h"
#include "VelmoraQuitSignals.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace quendra {

class Velmora_appApplication : public juce::JUCEApplication {
public:
    static constexpr const char* kName = "Velmora";
    static constexpr const char* kVersion = "1.4.0";

    Velmora_appApplication() = default;

    const juce::String getApplicationName() override { return kName; }
    const juce::String getApplicationVersion() override { return kVersion; }
    // The framework's own rule locks one file for the whole machine, so a second user could not start
    // the program; the rule is kept per user by `instanceLock_` instead.
    bool moreThanOneInstanceAllowed() override { return true; }
    void initialise(const juce::String& commandLine) override;
    void shutdown() override;
    void anotherInstanceStarted(const juce::String&) override {}
    void systemRequestedQuit() override;

private:
    std::unique_ptr<VelmoraInstanceLock> instanceLock_;
    std::unique_ptr<VelmoraMainWindow> mainWindow_;
    std::unique_ptr<VelmoraQuitSignals> quitSignals_;
};

} // namespace quendra
