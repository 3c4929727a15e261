// The standalone program's audio and MIDI devices: PortAudio (ALSA or JACK) lists the audio devices
// with the frame rates each supports and runs one input and one output stream; JUCE's MIDI input opens
// every MIDI input device (on Linux through the ALSA sequencer, which JUCE already links and which hands
// over whole messages). Received MIDI bytes wait in a bounded queue of whole messages; per input block
// they go to the MIDI callback, then the input audio to the audio input callback; per output block the
// output callback renders. With no input stream running, the output stream delivers the queued MIDI, so
// notes are heard without an input device. The seven audio settings, and the device names, live in the
// settings store between runs; devices are found by name first, then by index.
//
// Threads: the message thread constructs, scans, opens, closes, runs the dialog and destroys; JUCE's
// MIDI input thread calls handleIncomingMidiMessage (queue lock only); PortAudio's input and output
// stream threads call the stream callbacks. Callbacks are installed before openStreams. closeStreams
// stops the output stream, then the input stream, then the MIDI inputs, so no callback runs after it.
#pragma once

#include "QDMidiByteQueue.h"
#include "QDObject.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <portaudio.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace juce {
class ComboBox;
}

namespace quendra {

class QDAppPersistentProps;
class QDMediaSettingsComponent;

class QDAppMediaDeviceManager : public QDObject, public juce::MidiInputCallback {
public:
    struct QDAudioDeviceDesc {
        std::string name;
        int deviceIndex = -1; // PortAudio device index
        int direction = 0;    // 1 input, 2 output
        int maxChannels = 0;
        int channels = 0; // min(maxChannels, the configured count)
        std::vector<double> supportedRates;
        int chosenRate = -1; // -1 only when the device supports none of the probed rates
    };

    // In the order of the engine panel's prepareAudio arguments.
    struct AudioFormat {
        double inputRate = 44100.0;
        double outputRate = 44100.0;
        int bufferSize = 128;
        int inputChannels = 2;
        int outputChannels = 2;
    };

    using MidiCallback = void (*)(void* user, const unsigned char* bytes, int unused, int byteCount);
    using AudioInputCallback = void (*)(void* user, const float* interleaved, int channelCount, int frameCount);
    using AudioOutputCallback = void (*)(void* user, float* interleaved, int channelCount, int frameCount);
    using SettingsChangedCallback = void (*)(void* user);

    static constexpr int kProbeRates[] = {8000,  9600,  11025, 12000, 16000, 22050, 24000,
                                          32000, 44100, 48000, 88200, 96000, 192000};

    // Reads the settings (null: defaults); nothing is opened.
    explicit QDAppMediaDeviceManager(QDAppPersistentProps* settings);
    ~QDAppMediaDeviceManager() override; // writes the settings back, closes, terminates PortAudio

    QDObject* clone() const override; // a new manager without a settings store
    const char* getClassName() const override;
    void reset() override;                // closeStreams, then openStreams
    void setActive(bool active) override; // true: scanDevices; false: releaseDevices

    void scanDevices();
    void releaseDevices();
    void openStreams();
    void closeStreams();

    AudioFormat getAudioFormat() const;
    void setMidiInputTarget(MidiCallback callback, void* user);
    void setAudioInputTarget(AudioInputCallback callback, void* user);
    void setAudioOutputTarget(AudioOutputCallback callback, void* user);
    void setSettingsChangedTarget(SettingsChangedCallback callback, void* user);

    // What the settings dialog edits: a copy of the devices, channel counts and rates, committed to
    // the manager only by "Apply" or "OK".
    struct DeviceChoice {
        int inputDevice = -1;
        int outputDevice = -1;
        int inputChannels = 2;
        int outputChannels = 2;
        double inputRate = 44100.0;
        double outputRate = 44100.0;
        std::vector<QDAudioDeviceDesc> inputDevices;
        std::vector<QDAudioDeviceDesc> outputDevices;
    };
    DeviceChoice getDeviceChoice() const;
    // Closes the streams, takes the choice, calls the settings-changed callback, reopens the streams
    // and stores the settings.
    void applyDeviceChoice(const DeviceChoice& choice);

    // The modal settings dialog: answers whether "Apply" or "OK" was chosen.
    bool showSettingsDialog();
    // Fills the panel's boxes from its choice (changed null) or follows the box the user changed.
    void updateSettingsControls(QDMediaSettingsComponent& panel, juce::ComboBox* changed);

    // JUCE's MIDI input thread (or anyone standing for it): queues the whole message or drops it.
    void handleIncomingMidiMessage(juce::MidiInput* source, const juce::MidiMessage& message) override;

    const std::vector<QDAudioDeviceDesc>& getInputDevices() const { return inputDevices_; }
    const std::vector<QDAudioDeviceDesc>& getOutputDevices() const { return outputDevices_; }
    int getInputDevice() const { return inputDevice_; }
    int getOutputDevice() const { return outputDevice_; }
    bool isRunning() const { return running_.load(); }
    bool isInputStreamOpen() const { return inputStream_ != nullptr; }
    bool isOutputStreamOpen() const { return outputStream_ != nullptr; }
    int getMidiInputCount() const { return static_cast<int>(midiInputs_.size()); }

    // The rate a device runs at: the configured rate when supported, else the device's default rate
    // when supported, else the supported rate nearest the configured one; -1 when none is supported.
    static int chooseRate(const std::vector<double>& supportedRates, double configuredRate, double defaultRate);
    // The description for a remembered device: by name when one has it, else by index; null when none.
    static const QDAudioDeviceDesc* findDevice(const std::vector<QDAudioDeviceDesc>& devices, const std::string& name,
                                               int deviceIndex);

private:
    static int inputStreamCallback(const void* input, void* output, unsigned long frameCount,
                                   const PaStreamCallbackTimeInfo* timeInfo, PaStreamCallbackFlags flags, void* user);
    static int outputStreamCallback(const void* input, void* output, unsigned long frameCount,
                                    const PaStreamCallbackTimeInfo* timeInfo, PaStreamCallbackFlags flags, void* user);
    void deliverQueuedMidi();
    void readSettings();
    void writeSettings();
    void setDevices(int inputDevice, int outputDevice);
    void adoptDevice(int direction);
    PaStream* openStream(int direction);
    static void stopAndClose(PaStream* stream);
    const QDAudioDeviceDesc* descriptionAt(int direction, int deviceIndex) const;

    QDAppPersistentProps* settings_;   // not owned
    std::atomic<bool> running_{false}; // read by the output stream thread
    bool paInitialised_ = false;
    double inputRate_ = 44100.0;
    double outputRate_ = 44100.0;
    int bufferSize_ = 128;
    int inputChannels_ = 2;
    int outputChannels_ = 2;
    int inputDevice_ = -1;
    int outputDevice_ = -1;
    std::string inputDeviceName_;
    std::string outputDeviceName_;
    int defaultInputDevice_ = -1;
    int defaultOutputDevice_ = -1;
    PaStream* inputStream_ = nullptr;
    PaStream* outputStream_ = nullptr;
    int streamInputChannels_ = 0; // the open streams' channel counts
    int streamOutputChannels_ = 0;
    std::atomic<bool> outputDeliversMidi_{false}; // no input stream runs
    QDMidiByteQueue midiQueue_;
    unsigned char midiStaging_[QDMidiByteQueue::kCapacityBytes] = {}; // the stream thread that delivers MIDI
    std::vector<std::unique_ptr<juce::MidiInput>> midiInputs_;
    MidiCallback midiCallback_ = nullptr;
    void* midiUser_ = nullptr;
    AudioInputCallback inputCallback_ = nullptr;
    void* inputUser_ = nullptr;
    AudioOutputCallback outputCallback_ = nullptr;
    void* outputUser_ = nullptr;
    SettingsChangedCallback settingsCallback_ = nullptr;
    void* settingsUser_ = nullptr;
    std::vector<QDAudioDeviceDesc> inputDevices_;
    std::vector<QDAudioDeviceDesc> outputDevices_;
};

} // namespace quendra
