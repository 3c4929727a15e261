// The standalone program's devices as the main component sees them: the audio and MIDI device manager,
// the output it renders through the engine panel, and WAV capture of that output.
//
// Threads: the message thread constructs, connects, opens, closes, resets, runs the settings dialog,
// starts and stops capture and destroys. The device's output thread calls `audioOutputCallback`, which
// renders into the device buffer (zeroed first, so a block nothing renders into is silence) and hands
// the block to the capture, whose writer lives off the audio thread. The input and MIDI threads go
// straight to the engine panel's own callbacks. The destructor deletes the device manager first, so no
// callback runs while the capture is finalised.
#pragma once

#include "QDAppMediaDeviceManager.h"
#include "QDWavCapture.h"
#include "VelmoraAudioDevices.h"

#include <atomic>
#include <memory>

namespace quendra {

class VelmoraStandaloneDevices : public VelmoraAudioDevices {
public:
    static constexpr const char* kCaptureChooserTitle = "Choose a destination audio file";
    static constexpr const char* kCapturePattern = "*.wav";
    // Told once, without waiting, when the scanned devices give no output stream at the start.
    static constexpr const char* kNoOutputTitle = "Audio Output";
    static constexpr const char* kNoOutputMessage =
        "No audio output device could be opened, so nothing will be heard. Choose a device with "
        "\"Audio settings...\" in the Audio menu. Your presets and settings are left as they are.";

    // The factory the main window hands to the main component: a device manager on the settings store,
    // activated (the devices are scanned).
    static VelmoraAudioDevices::Factory factory();

    // Takes a device manager as it is (tests pass one that was never activated: no stream opens).
    explicit VelmoraStandaloneDevices(std::unique_ptr<QDAppMediaDeviceManager> manager);
    ~VelmoraStandaloneDevices() override;

    void connect(QDRenderEngineDisplayComponent& engineDisplay) override;
    void closeAudioDevices() override;
    void openAudioDevices() override;
    void resetEngine() override;
    void showAudioSettingsDialog() override;

    // Start asks for a file ("Choose a destination audio file", "*.wav", save mode with an overwrite
    // warning, through the platform services); append continues the capture file, or starts when there
    // is none. A cancelled chooser or a file that cannot be written leaves capture off.
    void startAudioCapture() override;
    void appendAudioCapture() override;
    void stopAudioCapture() override;
    bool isCapturing() const override { return capture_.isCapturing(); }

    QDAppMediaDeviceManager* getDeviceManager() const { return manager_.get(); }
    QDWavCapture& getCapture() { return capture_; }
    // Output blocks rendered and frames handed to the capture since connect (read on any thread).
    int64_t getOutputBlockCount() const { return outputBlocks_.load(); }

    // The device's output thread; user = this object.
    static void audioOutputCallback(void* user, float* interleaved, int channelCount, int frameCount);
    // The message thread, after the settings dialog changed the devices; user = this object.
    static void audioSettingsChangedCallback(void* user);

private:
    void prepareEngine();
    void reportMissingOutput();

    QDWavCapture capture_;
    std::unique_ptr<QDAppMediaDeviceManager> manager_; // after capture_: destroyed before it
    QDRenderEngineDisplayComponent* engineDisplay_ = nullptr;
    std::atomic<QDRenderEngineDisplayComponent*> renderTarget_{nullptr}; // read by the output thread
    std::atomic<int64_t> outputBlocks_{0};
    bool missingOutputReported_ = false;
};

} // namespace quendra
