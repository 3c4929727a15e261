#pragma once

// What the standalone program adds to the main component: its own audio and MIDI devices, the output
// it renders itself, and WAV capture of that output. The plug-ins have none (the host plays them), so
// the main component holds this only in its standalone form, made by the factory it was given.

#include "QDAppPersistentProps.h"

#include <functional>
#include <memory>

namespace quendra {

class QDRenderEngineDisplayComponent;

class VelmoraAudioDevices {
public:
    // Called by the main component's constructor after the footer exists and before the engine panel:
    // creates the device manager on the settings store and scans the devices.
    using Factory = std::function<std::unique_ptr<VelmoraAudioDevices>(QDAppPersistentProps& settings)>;

    // Closes the streams and MIDI inputs and writes the device settings back; a capture still open is
    // finalised after the streams have stopped.
    virtual ~VelmoraAudioDevices() = default;

    // Once the panels exist: prepares the engine for the devices' format, switches its audio on,
    // installs the device callbacks (MIDI and audio input to the engine panel, output rendered here)
    // and opens the streams.
    virtual void connect(QDRenderEngineDisplayComponent& engineDisplay) = 0;

    virtual void closeAudioDevices() = 0;
    virtual void openAudioDevices() = 0;
    // Closes the streams, resets the render engine and opens the streams again.
    virtual void resetEngine() = 0;
    virtual void showAudioSettingsDialog() = 0;

    virtual void startAudioCapture() = 0;
    virtual void appendAudioCapture() = 0;
    virtual void stopAudioCapture() = 0;
    virtual bool isCapturing() const = 0;
};

} // namespace quendra
