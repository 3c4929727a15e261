// The standalone program's main window: a document window whose content is the main component in its
// standalone form (with the devices the factory makes). The window always wraps the main component,
// which decides its own width; its resize limits follow the component's, plus the window's borders.
// Closing it runs the component's save hook, then asks the application to quit.
#pragma once

#include "VelmoraAudioDevices.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace quendra {

class VelmoraMainComponent;

class VelmoraMainWindow : public juce::DocumentWindow {
public:
    static constexpr const char* kTitle = "Velmora";
    static constexpr const char* kWindowName = "Velmora 1.4 Pro Edition";
    static constexpr juce::uint32 kBackgroundArgb = 0xfff0ffff;
    static constexpr int kInitialContentWidth = 800;
    static constexpr int kInitialContentHeight = 360;

    explicit VelmoraMainWindow(VelmoraAudioDevices::Factory devices);
    ~VelmoraMainWindow() override;

    VelmoraMainComponent* getMainComponent() const;
    // Runs the save hook of every main component the window holds (each runs at most once).
    void runSaveHook();

    void resized() override;
    void handleCommandMessage(int commandId) override;
    void closeButtonPressed() override;

private:
    static juce::Image createIcon();
    void applySizeLimits();
};

} // namespace quendra
