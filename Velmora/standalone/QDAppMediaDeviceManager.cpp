/*
 * Runs the program's audio streams and MIDI inputs and remembers the user's device choice. Stored
 * settings are loaded on construction, setActive(true) starts PortAudio and matches them to the
 * devices present, and reset then opens the streams; without that scan no audio stream opens.
 * Incoming MIDI bytes wait in a queue until a stream callback passes them on, ahead of the block's
 * audio. The settings dialog edits a copy of the choice, and applyDeviceChoice brings that copy
 * back by closing the streams, taking the values over and opening them again.
 */
#include "QDAppMediaDeviceManager.h"

#include "QDAppPersistentProps.h"
#include "QDAudioSettingsBounds.h"
#include "QDMediaSettingsComponent.h"
#include "QDOkCancelComponent.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <optional>
#include <thread>

namespace quendra {

namespace {

constexpr const char* kKeyDeviceIn = "qd_audio_device_in";
constexpr const char* kKeyDeviceOut = "qd_audio_device_out";
constexpr const char* kKeyRateIn = "qd_audioformat_framerate_in";
constexpr const char* kKeyRateOut = "qd_audioformat_framerate_out";
constexpr const char* kKeyBufferSize = "qd_audioformat_buffersize";
constexpr const char* kKeyChannelsIn = "qd_audioformat_channel_count_in";
constexpr const char* kKeyChannelsOut = "qd_audioformat_channel_count_out";
// The names beside the indices: an index changes when devices come and go, a name does not.
constexpr const char* kKeyDeviceNameIn = "qd_audio_device_in_name";
constexpr const char* kKeyDeviceNameOut = "qd_audio_device_out_name";

constexpr double kDefaultRateHz = 44100.0;
constexpr int kDefaultChannels = 2;
// A float widened to double, so the value handed to PortAudio is slightly above a tenth of a
// second (about 0.1000000015).
constexpr double kSuggestedLatencySeconds = static_cast<double>(0.1f);

} // namespace

// Only loads the stored choice. PortAudio is first started by scanDevices, so constructing a
// manager touches no audio device.
QDAppMediaDeviceManager::QDAppMediaDeviceManager(QDAppPersistentProps* settings) : settings_(settings)
{
    readSettings();
}

// The streams must end before the members go, because their callbacks reach this object through a
// raw pointer. PortAudio is shut down after them, and only if this object still holds a successful
// initialisation.
QDAppMediaDeviceManager::~QDAppMediaDeviceManager()
{
    writeSettings();
    closeStreams();
    if (paInitialised_) {
        Pa_Terminate();
        paInitialised_ = false;
    }
}

// The clone gets no settings object, so it neither loads nor stores a choice and starts from the
// members' defaults; nothing of this object's devices or callbacks is carried over.
QDObject* QDAppMediaDeviceManager::clone() const { return new QDAppMediaDeviceManager(nullptr); }

const char* QDAppMediaDeviceManager::getClassName() const { return "QDAppMediaDeviceManager"; }

// Opening uses the device, channel and rate members as they are now, so this is also how a change
// made through setDevices takes effect.
void QDAppMediaDeviceManager::reset()
{
    closeStreams();
    openStreams();
}

// Activating only scans and adopts devices; no stream runs until reset or applyDeviceChoice opens
// it. Deactivating closes the streams and shuts PortAudio down.
void QDAppMediaDeviceManager::setActive(bool active)
{
    QDObject::setActive(active);
    if (active)
        scanDevices();
    else
        releaseDevices();
}

void QDAppMediaDeviceManager::readSettings()
{
    if (settings_ == nullptr)
        return;
    // Every stored number is bounded before it reaches the audio library.
    QDAudioSettingsBounds::Settings stored;
    stored.inputChannels = settings_->getInt(kKeyChannelsIn);
    stored.outputChannels = settings_->getInt(kKeyChannelsOut);
    stored.inputDevice = settings_->getInt(kKeyDeviceIn);
    stored.outputDevice = settings_->getInt(kKeyDeviceOut);
    stored.inputRateHz = settings_->getInt(kKeyRateIn);
    stored.outputRateHz = settings_->getInt(kKeyRateOut);
    stored.bufferFrames = settings_->getInt(kKeyBufferSize);
    const QDAudioSettingsBounds::Settings bounded = QDAudioSettingsBounds::bounded(stored);
    inputChannels_ = bounded.inputChannels;
    outputChannels_ = bounded.outputChannels;
    inputDevice_ = bounded.inputDevice;
    outputDevice_ = bounded.outputDevice;
    inputRate_ = bounded.inputRateHz;
    outputRate_ = bounded.outputRateHz;
    bufferSize_ = bounded.bufferFrames;
    // The names need no bounds, since they are only compared with the names found by a scan and
    // never reach PortAudio.
    inputDeviceName_ = settings_->getString(kKeyDeviceNameIn).toStdString();
    outputDeviceName_ = settings_->getString(kKeyDeviceNameOut).toStdString();
}

void QDAppMediaDeviceManager::writeSettings()
{
    if (settings_ == nullptr)
        return;
    settings_->setInt(kKeyDeviceIn, inputDevice_);
    settings_->setInt(kKeyDeviceOut, outputDevice_);
    // Rates are stored as whole hertz, which fits chooseRate, where the configured rate is
    // truncated before it is compared.
    settings_->setInt(kKeyRateIn, static_cast<int>(inputRate_));
    settings_->setInt(kKeyRateOut, static_cast<int>(outputRate_));
    settings_->setInt(kKeyBufferSize, bufferSize_);
    settings_->setInt(kKeyChannelsIn, inputChannels_);
    settings_->setInt(kKeyChannelsOut, outputChannels_);
    settings_->setString(kKeyDeviceNameIn, juce::String(inputDeviceName_));
    settings_->setString(kKeyDeviceNameOut, juce::String(outputDeviceName_));
}

// Picks the configured rate if the device supports it, else the device's default, else the
// supported rate nearest to the configured one; -1 means the device supports none of the probed
// rates. With 44100 and 48000 supported, 50000 configured and an unsupported default, the
// distances are 5900 and 2000, so the result is 48000.
int QDAppMediaDeviceManager::chooseRate(const std::vector<double>& supportedRates, double configuredRate,
                                        double defaultRate)
{
    // Comparing doubles for equality works here because scanDevices fills the list from
    // whole-number rates.
    const auto has = [&](double rate) {
        return rate > 0.0 && std::find(supportedRates.begin(), supportedRates.end(), rate) != supportedRates.end();
    };
    const double configured = std::trunc(configuredRate);
    if (has(configured))
        return static_cast<int>(configured);
    if (has(defaultRate))
        return static_cast<int>(defaultRate);
    if (supportedRates.empty())
        return -1;
    const double target = configured > 0.0 ? configured : kDefaultRateHz;
    double best = supportedRates.front();
    for (const double rate : supportedRates) {
        // The strict comparison keeps the earlier entry when two rates are equally far away.
        if (std::fabs(rate - target) < std::fabs(best - target))
            best = rate;
    }
    return static_cast<int>(best);
}

const QDAppMediaDeviceManager::QDAudioDeviceDesc*
QDAppMediaDeviceManager::findDevice(const std::vector<QDAudioDeviceDesc>& devices, const std::string& name,
                                    int deviceIndex)
{
    // The whole list is searched by name before the index is considered, so a device that moved
    // from index 3 to 5 is still found, and another device now at index 3 is not taken for it. The
    // first of several equal names wins. The returned pointer goes into the given list and is
    // valid only until that list changes.
    if (!name.empty()) {
        for (const QDAudioDeviceDesc& desc : devices) {
            if (desc.name == name)
                return &desc;
        }
    }
    for (const QDAudioDeviceDesc& desc : devices) {
        if (desc.deviceIndex == deviceIndex)
            return &desc;
    }
    return nullptr;
}

const QDAppMediaDeviceManager::QDAudioDeviceDesc* QDAppMediaDeviceManager::descriptionAt(int direction,
                                                                                         int deviceIndex) const
{
    // Direction 1 is input and anything else is output; callers pass 2 for output.
    const auto& devices = direction == 1 ? inputDevices_ : outputDevices_;
    for (const QDAudioDeviceDesc& desc : devices) {
        if (desc.deviceIndex == deviceIndex)
            return &desc;
    }
    return nullptr;
}

void QDAppMediaDeviceManager::scanDevices()
{
    // Cleared before PortAudio is started, so a failed start leaves empty lists instead of devices
    // from an earlier scan.
    inputDevices_.clear();
    outputDevices_.clear();
    // PortAudio counts successful initialisations and wants one Pa_Terminate for each, so the flag
    // keeps repeated scans at one. PortAudio also fixes its device list at initialisation: a
    // device plugged in later appears only after releaseDevices and a new scan.
    if (!paInitialised_)
        paInitialised_ = Pa_Initialize() == paNoError;
    if (!paInitialised_)
        return;
    defaultInputDevice_ = Pa_GetDefaultInputDevice();
    defaultOutputDevice_ = Pa_GetDefaultOutputDevice();

    // A failure is reported as a negative count, with which the loop does not run at all.
    const int count = Pa_GetDeviceCount();
    for (int d = 0; d < count; ++d) {
        const PaDeviceInfo* info = Pa_GetDeviceInfo(d);
        if (info == nullptr)
            continue;
        // A device that can both record and play gets a description in each list, with the same
        // index but its own channels and rates.
        for (const int direction : {1, 2}) {
            const int maxChannels = direction == 1 ? info->maxInputChannels : info->maxOutputChannels;
            if (maxChannels <= 0)
                continue;
            const int configured = direction == 1 ? inputChannels_ : outputChannels_;
            QDAudioDeviceDesc desc;
            desc.name = info->name != nullptr ? info->name : "";
            desc.deviceIndex = d;
            desc.direction = direction;
            desc.maxChannels = maxChannels;
            // With 2 channels configured, a device with 8 gets 2 and a mono device gets 1. A
            // configured count below 1 counts as kDefaultChannels first.
            desc.channels = std::max(1, std::min(maxChannels, configured < 1 ? kDefaultChannels : configured));
            // Probed with the channels the device will be opened with.
            PaStreamParameters parameters{};
            parameters.device = d;
            parameters.channelCount = desc.channels;
            parameters.sampleFormat = paFloat32;
            parameters.suggestedLatency = kSuggestedLatencySeconds;
            // Asking for support opens no stream. The sample format and latency are those
            // openStream uses, so the answers hold for the real stream.
            for (const int rate : kProbeRates) {
                const PaError answer = direction == 1 ? Pa_IsFormatSupported(&parameters, nullptr, rate)
                                                      : Pa_IsFormatSupported(nullptr, &parameters, rate);
                if (answer == paFormatIsSupported)
                    desc.supportedRates.push_back(rate);
            }
            desc.chosenRate =
                chooseRate(desc.supportedRates, direction == 1 ? inputRate_ : outputRate_, info->defaultSampleRate);
            (direction == 1 ? inputDevices_ : outputDevices_).push_back(desc);
        }
    }
    // Adopted only now, because the search by name has to see the complete lists.
    adoptDevice(1);
    adoptDevice(2);
}

// Finds the remembered device of a direction (by name, then index; else the default device) and takes
// its channel count and rate, so the engine is prepared for the format the stream will run at.
void QDAppMediaDeviceManager::adoptDevice(int direction)
{
    const bool input = direction == 1;
    const auto& devices = input ? inputDevices_ : outputDevices_;
    int& device = input ? inputDevice_ : outputDevice_;
    std::string& name = input ? inputDeviceName_ : outputDeviceName_;
    const int fallback = input ? defaultInputDevice_ : defaultOutputDevice_;
    // A negative index stands for no choice and is replaced by the default device's index, but a
    // remembered name still comes first.
    const QDAudioDeviceDesc* desc = findDevice(devices, name, device < 0 ? fallback : device);
    if (desc == nullptr)
        desc = descriptionAt(direction, fallback);
    // No device is described for this direction. The remembered name is left alone, so a later
    // scan can find the device again once it is back.
    if (desc == nullptr) {
        device = fallback >= 0 ? fallback : -1;
        return;
    }
    device = desc->deviceIndex;
    name = desc->name;
    (input ? inputChannels_ : outputChannels_) = desc->channels;
    // A device without a supported rate has -1 here. The configured rate is kept then, and
    // openStream refuses the device.
    if (desc->chosenRate > 0)
        (input ? inputRate_ : outputRate_) = desc->chosenRate;
}

// The chosen devices, names and formats stay in their members, so the next scan can adopt them
// again; only the handles and the lists are dropped. The streams are closed first because
// Pa_Terminate ends the library they belong to.
void QDAppMediaDeviceManager::releaseDevices()
{
    closeStreams();
    if (paInitialised_) {
        Pa_Terminate();
        paInitialised_ = false;
    }
    inputDevices_.clear();
    outputDevices_.clear();
}

void QDAppMediaDeviceManager::setDevices(int inputDevice, int outputDevice)
{
    inputDevice_ = inputDevice;
    outputDevice_ = outputDevice;
    const QDAudioDeviceDesc* in = descriptionAt(1, inputDevice);
    const QDAudioDeviceDesc* out = descriptionAt(2, outputDevice);
    // An index missing from the scanned lists gets an empty name, so the next scan falls back to
    // the index instead of finding the previous device by its old name.
    inputDeviceName_ = in != nullptr ? in->name : "";
    outputDeviceName_ = out != nullptr ? out->name : "";
}

PaStream* QDAppMediaDeviceManager::openStream(int direction)
{
    const bool input = direction == 1;
    // A reference, because the fallback below writes the device it really uses back into the
    // member, from where writeSettings stores it.
    int& device = input ? inputDevice_ : outputDevice_;
    if (!paInitialised_ || device < 0)
        return nullptr;
    const QDAudioDeviceDesc* desc = descriptionAt(direction, device);
    double rate = 0.0;
    int channels = input ? inputChannels_ : outputChannels_;
    if (desc != nullptr) {
        rate = desc->chosenRate;
        // The upper bound is at least 1, as clamp requires, because scanDevices skips devices
        // without channels in this direction.
        channels = std::clamp(channels, 1, desc->maxChannels);
    } else {
        // The chosen index was not described by the scan, so the default device is tried with its
        // own default rate.
        device = input ? defaultInputDevice_ : defaultOutputDevice_;
        const PaDeviceInfo* info = device >= 0 ? Pa_GetDeviceInfo(device) : nullptr;
        if (info == nullptr)
            return nullptr;
        rate = info->defaultSampleRate;
        channels = std::clamp(channels, 1, std::max(1, input ? info->maxInputChannels : info->maxOutputChannels));
    }
    // Also catches the chosenRate of -1 that chooseRate gives for a device without a usable rate.
    if (rate <= 0.0)
        return nullptr;
    PaStreamParameters parameters{};
    parameters.device = device;
    parameters.channelCount = channels;
    parameters.sampleFormat = paFloat32;
    parameters.suggestedLatency = kSuggestedLatencySeconds;
    PaStream* stream = nullptr;
    // Each direction is a stream of its own: passing null for the other side makes it input-only
    // or output-only. Both callbacks receive this object as their user pointer.
    const PaError opened = input
        ? Pa_OpenStream(&stream, &parameters, nullptr, rate, static_cast<unsigned long>(bufferSize_), paClipOff,
                        &QDAppMediaDeviceManager::inputStreamCallback, this)
        : Pa_OpenStream(&stream, nullptr, &parameters, rate, static_cast<unsigned long>(bufferSize_), paClipOff,
                        &QDAppMediaDeviceManager::outputStreamCallback, this);
    // The channel count is recorded only for a stream that did open, and before the caller starts
    // it, because the callbacks size their blocks with it.
    if (opened != paNoError || stream == nullptr)
        return nullptr;
    (input ? streamInputChannels_ : streamOutputChannels_) = channels;
    return stream;
}

void QDAppMediaDeviceManager::openStreams()
{
    if (running_.load())
        closeStreams();
    midiInputs_.clear();
    for (const juce::MidiDeviceInfo& info : juce::MidiInput::getAvailableDevices()) {
        std::unique_ptr<juce::MidiInput> midi = juce::MidiInput::openDevice(info.identifier, this);
        if (midi == nullptr)
            continue;
        // An opened MIDI input delivers nothing until it is started.
        midi->start();
        midiInputs_.push_back(std::move(midi));
    }
    // Set before the streams start, since the output callback gives only silence while it is
    // false. It stays true even when no stream opens, so that closeStreams still stops the MIDI
    // inputs.
    running_.store(true);
    inputStream_ = openStream(1);
    if (inputStream_ != nullptr && Pa_StartStream(inputStream_) != paNoError) {
        Pa_CloseStream(inputStream_);
        inputStream_ = nullptr;
    }
    // One stream alone empties the MIDI queue: the input stream if it runs, otherwise the output
    // stream. This has to be settled before the output stream starts, or two callbacks could use
    // the queue and the staging buffer at once.
    outputDeliversMidi_.store(inputStream_ == nullptr);
    outputStream_ = openStream(2);
    if (outputStream_ != nullptr && Pa_StartStream(outputStream_) != paNoError) {
        Pa_CloseStream(outputStream_);
        outputStream_ = nullptr;
    }
}

void QDAppMediaDeviceManager::stopAndClose(PaStream* stream)
{
    if (stream == nullptr)
        return;
    // Closing never waits for queued samples to drain: a device that stops consuming them would keep
    // the caller waiting for ever.
    if (Pa_AbortStream(stream) != paNoError) {
        // The stream could not be aborted, so its end is awaited by polling. 1 means still active;
        // 0 and the negative error codes both end the wait.
        for (;;) {
            const PaError active = Pa_IsStreamActive(stream);
            if (active != 1)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    Pa_CloseStream(stream);
}

void QDAppMediaDeviceManager::closeStreams()
{
    if (!running_.load())
        return;
    // Cleared first, so output blocks requested while the streams are being shut down are silent
    // and no longer call the owner. A second call returns above without touching anything.
    running_.store(false);
    stopAndClose(outputStream_);
    outputStream_ = nullptr;
    stopAndClose(inputStream_);
    inputStream_ = nullptr;
    for (auto& midi : midiInputs_)
        midi->stop();
    midiInputs_.clear();
    // Reset only after both streams are closed, because the running callbacks still read these
    // counts.
    streamInputChannels_ = 0;
    streamOutputChannels_ = 0;
}

QDAppMediaDeviceManager::AudioFormat QDAppMediaDeviceManager::getAudioFormat() const
{
    // These are the configured values, not those of an open stream. After a scan they are the
    // adopted device's format; before one, the stored settings.
    AudioFormat format;
    format.inputRate = inputRate_;
    format.outputRate = outputRate_;
    format.bufferSize = bufferSize_;
    format.inputChannels = inputChannels_;
    format.outputChannels = outputChannels_;
    return format;
}

// The callback and its user pointer are two plain members that the stream callbacks read without a
// lock, so the pair belongs set while no stream runs. The same holds for the audio targets below.
void QDAppMediaDeviceManager::setMidiInputTarget(MidiCallback callback, void* user)
{
    midiCallback_ = callback;
    midiUser_ = user;
}

void QDAppMediaDeviceManager::setAudioInputTarget(AudioInputCallback callback, void* user)
{
    inputCallback_ = callback;
    inputUser_ = user;
}

void QDAppMediaDeviceManager::setAudioOutputTarget(AudioOutputCallback callback, void* user)
{
    outputCallback_ = callback;
    outputUser_ = user;
}

void QDAppMediaDeviceManager::setSettingsChangedTarget(SettingsChangedCallback callback, void* user)
{
    settingsCallback_ = callback;
    settingsUser_ = user;
}

void QDAppMediaDeviceManager::handleIncomingMidiMessage(juce::MidiInput*, const juce::MidiMessage& message)
{
    // Only the raw bytes are queued, not the source, so the messages of all opened inputs merge
    // into one sequence. The owner's callback is not called from here but from a stream callback.
    midiQueue_.pushMessage(message.getRawData(), message.getRawDataSize());
}

void QDAppMediaDeviceManager::deliverQueuedMidi()
{
    // Taken from the queue even when no callback is set, so old messages do not pile up and arrive
    // late once one is.
    const int count = midiQueue_.take(midiStaging_, QDMidiByteQueue::kCapacityBytes);
    if (count > 0 && midiCallback_ != nullptr)
        midiCallback_(midiUser_, midiStaging_, 1, count);
}

int QDAppMediaDeviceManager::inputStreamCallback(const void* input, void*, unsigned long frameCount,
                                                 const PaStreamCallbackTimeInfo*, PaStreamCallbackFlags, void* user)
{
    auto* self = static_cast<QDAppMediaDeviceManager*>(user);
    // MIDI goes first, so the owner knows the events before it handles the block that follows
    // them.
    self->deliverQueuedMidi();
    if (self->inputCallback_ != nullptr && input != nullptr)
        self->inputCallback_(self->inputUser_, static_cast<const float*>(input), self->streamInputChannels_,
                             static_cast<int>(frameCount));
    return paContinue;
}

int QDAppMediaDeviceManager::outputStreamCallback(const void*, void* output, unsigned long frameCount,
                                                  const PaStreamCallbackTimeInfo*, PaStreamCallbackFlags, void* user)
{
    auto* self = static_cast<QDAppMediaDeviceManager*>(user);
    auto* out = static_cast<float*>(output);
    const int channels = self->streamOutputChannels_;
    if (out == nullptr)
        return paContinue;
    // Whatever is not rendered below must be silence, never the last block's samples.
    std::memset(out, 0, sizeof(float) * static_cast<size_t>(frameCount) * static_cast<size_t>(channels));
    if (!self->running_.load())
        return paContinue;
    // True only when no input stream runs, which would otherwise have delivered the messages.
    if (self->outputDeliversMidi_.load())
        self->deliverQueuedMidi();
    if (self->outputCallback_ != nullptr)
        self->outputCallback_(self->outputUser_, out, channels, static_cast<int>(frameCount));
    return paContinue;
}

QDAppMediaDeviceManager::DeviceChoice QDAppMediaDeviceManager::getDeviceChoice() const
{
    // The device lists are copied, so the dialog can change channels and rates freely; nothing
    // here changes until applyDeviceChoice is called.
    DeviceChoice choice;
    choice.inputDevice = inputDevice_;
    choice.outputDevice = outputDevice_;
    choice.inputChannels = inputChannels_;
    choice.outputChannels = outputChannels_;
    choice.inputRate = inputRate_;
    choice.outputRate = outputRate_;
    choice.inputDevices = inputDevices_;
    choice.outputDevices = outputDevices_;
    return choice;
}

void QDAppMediaDeviceManager::applyDeviceChoice(const DeviceChoice& choice)
{
    // The streams are closed before the values change, as their callbacks and the owner still work
    // with the old format.
    closeStreams();
    // The descriptions keep the channels and rate chosen for each device.
    for (const QDAudioDeviceDesc& chosen : choice.inputDevices) {
        for (QDAudioDeviceDesc& desc : inputDevices_) {
            // Index and name must both match, so a choice made before a rescan cannot put its
            // format on a different device that has since taken the index.
            if (desc.deviceIndex == chosen.deviceIndex && desc.name == chosen.name) {
                desc.channels = chosen.channels;
                desc.chosenRate = chosen.chosenRate;
            }
        }
    }
    for (const QDAudioDeviceDesc& chosen : choice.outputDevices) {
        for (QDAudioDeviceDesc& desc : outputDevices_) {
            if (desc.deviceIndex == chosen.deviceIndex && desc.name == chosen.name) {
                desc.channels = chosen.channels;
                desc.chosenRate = chosen.chosenRate;
            }
        }
    }
    // Looks the names up in this object's own lists, so the stored name always belongs to a device
    // known here.
    setDevices(choice.inputDevice, choice.outputDevice);
    inputChannels_ = std::max(1, choice.inputChannels);
    outputChannels_ = std::max(1, choice.outputChannels);
    // A rate of zero or less means none was chosen, and the current one stays.
    if (choice.inputRate > 0.0)
        inputRate_ = choice.inputRate;
    if (choice.outputRate > 0.0)
        outputRate_ = choice.outputRate;
    // Called when the new format is in place but no stream runs yet, so the owner can prepare for
    // it before the first callback arrives.
    if (settingsCallback_ != nullptr)
        settingsCallback_(settingsUser_);
    openStreams();
    // Stored last, because openStreams may have replaced a missing device by the default one.
    writeSettings();
}

bool QDAppMediaDeviceManager::showSettingsDialog()
{
    // Declared before the frame that shows it, so the frame is destroyed first and never holds a
    // panel that is gone. The window made in each round ends before both.
    QDMediaSettingsComponent panel(*this);
    QDOkCancelComponent frame("Cancel", "Apply", "OK");
    frame.setContentComponent(&panel);
    frame.setBounds(200, 200, 410, 200);
    panel.refresh();
    bool applied = false;
    // After Apply the dialog shows again where the user had it, not back in the middle of the screen.
    std::optional<juce::Point<int>> lastPosition;
    for (;;) {
        juce::DialogWindow::LaunchOptions options;
        // The window does not own the frame, so the same frame and panel, with the user's
        // selections, serve every round.
        options.content.setNonOwned(&frame);
        options.dialogTitle = "MediaSettings";
        options.dialogBackgroundColour = juce::Colour(0xffd3d3d3);
        options.escapeKeyTriggersCloseButton = true;
        options.useNativeTitleBar = true;
        options.resizable = true;
        options.useBottomRightCornerResizer = false;
        const std::unique_ptr<juce::DialogWindow> window(options.create());
        // Moved once it is on screen: the window manager places a window when it maps it.
        window->enterModalState(true);
        if (lastPosition.has_value())
            window->setTopLeftPosition(*lastPosition);
        const int result = window->runModalLoop();
        lastPosition = window->getPosition();
        // 1 applies and shows the dialog again, 2 applies and ends it; every other result, such as
        // closing the window, ends it without applying.
        if (result != 1 && result != 2)
            break;
        applied = true;
        DeviceChoice choice = panel.getChoice();
        // The device is read from the boxes because updateSettingsControls records only channels
        // and rates in the choice, not a newly selected device.
        const int inputId = panel.getBox(QDMediaSettingsComponent::kInputDeviceBox).getSelectedId();
        const int outputId = panel.getBox(QDMediaSettingsComponent::kOutputDeviceBox).getSelectedId();
        choice.inputDevice = inputId - 1; // no selection (id 0): no device
        choice.outputDevice = outputId - 1;
        applyDeviceChoice(choice);
        if (result == 2)
            break;
    }
    // Stays true when Apply is followed by Cancel, since the applied settings are not taken back.
    return applied;
}

namespace {

void fillDeviceBox(juce::ComboBox& box, const std::vector<QDAppMediaDeviceManager::QDAudioDeviceDesc>& devices)
{
    // A combo box uses id 0 for no selection, so device 0 gets id 1 and so on.
    for (const auto& desc : devices)
        box.addItem(juce::String(desc.name), desc.deviceIndex + 1);
}

void fillFormatBoxes(juce::ComboBox& channelBox, juce::ComboBox& rateBox,
                     const QDAppMediaDeviceManager::QDAudioDeviceDesc& desc)
{
    // The rate doubles as the item id, so 48000 is selected and read back as id 48000 without a
    // table. Items are only added, so callers clear both boxes first.
    for (const double rate : desc.supportedRates)
        rateBox.addItem(juce::String(static_cast<int>(rate)), static_cast<int>(rate));
    channelBox.addItem("1 (Mono)", 1);
    if (desc.maxChannels >= 2)
        channelBox.addItem("2 (Stereo)", 2);
}

QDAppMediaDeviceManager::QDAudioDeviceDesc*
selectedDesc(std::vector<QDAppMediaDeviceManager::QDAudioDeviceDesc>& devices, const juce::ComboBox& box)
{
    // With nothing selected the id is 0, which matches no device. The result points into the given
    // list, so changes made through it stay in the panel's choice.
    for (auto& desc : devices) {
        if (desc.deviceIndex + 1 == box.getSelectedId())
            return &desc;
    }
    return nullptr;
}

} // namespace

void QDAppMediaDeviceManager::updateSettingsControls(QDMediaSettingsComponent& panel, juce::ComboBox* changed)
{
    using Panel = QDMediaSettingsComponent;
    // A reference to the panel's own choice: edits collect there and reach the streams only when
    // the dialog applies them.
    DeviceChoice& choice = panel.getChoice();
    juce::ComboBox& inDevice = panel.getBox(Panel::kInputDeviceBox);
    juce::ComboBox& inChannels = panel.getBox(Panel::kInputChannelBox);
    juce::ComboBox& inRate = panel.getBox(Panel::kInputRateBox);
    juce::ComboBox& outDevice = panel.getBox(Panel::kOutputDeviceBox);
    juce::ComboBox& outChannels = panel.getBox(Panel::kOutputChannelBox);
    juce::ComboBox& outRate = panel.getBox(Panel::kOutputRateBox);

    // No changed box means a complete refill. The items have to be added before the selections are
    // made, as an id can only select an item that exists. Notifications stay off so the refill
    // does not count as a user's change.
    if (changed == nullptr) {
        for (int i = 0; i < Panel::kBoxCount; ++i)
            panel.getBox(i).clear(juce::dontSendNotification);
        fillDeviceBox(inDevice, choice.inputDevices);
        fillDeviceBox(outDevice, choice.outputDevices);
        for (const auto& desc : choice.inputDevices) {
            if (desc.deviceIndex == choice.inputDevice)
                fillFormatBoxes(inChannels, inRate, desc);
        }
        for (const auto& desc : choice.outputDevices) {
            if (desc.deviceIndex == choice.outputDevice)
                fillFormatBoxes(outChannels, outRate, desc);
        }
        // A direction without devices has nothing to choose, so its three boxes are hidden.
        const bool haveInput = !choice.inputDevices.empty();
        const bool haveOutput = !choice.outputDevices.empty();
        inDevice.setVisible(haveInput);
        inChannels.setVisible(haveInput);
        inRate.setVisible(haveInput);
        outDevice.setVisible(haveOutput);
        outChannels.setVisible(haveOutput);
        outRate.setVisible(haveOutput);
        inDevice.setSelectedId(choice.inputDevice + 1, juce::dontSendNotification);
        outDevice.setSelectedId(choice.outputDevice + 1, juce::dontSendNotification);
        inChannels.setSelectedId(choice.inputChannels, juce::dontSendNotification);
        outChannels.setSelectedId(choice.outputChannels, juce::dontSendNotification);
        inRate.setSelectedId(static_cast<int>(choice.inputRate), juce::dontSendNotification);
        outRate.setSelectedId(static_cast<int>(choice.outputRate), juce::dontSendNotification);
        return;
    }

    QDAudioDeviceDesc* inDesc = selectedDesc(choice.inputDevices, inDevice);
    QDAudioDeviceDesc* outDesc = selectedDesc(choice.outputDevices, outDevice);
    const auto followDevice = [](QDAudioDeviceDesc* desc, juce::ComboBox& channelBox, juce::ComboBox& rateBox,
                                 int& channels, double& rate) {
        channelBox.clear(juce::dontSendNotification);
        rateBox.clear(juce::dontSendNotification);
        // Without a selected device both boxes stay empty and the choice keeps its previous
        // channels and rate.
        if (desc == nullptr)
            return;
        fillFormatBoxes(channelBox, rateBox, *desc);
        // Each device's description remembers its own format, so going to another device and back
        // restores what was picked for the first one.
        rateBox.setSelectedId(desc->chosenRate, juce::dontSendNotification);
        channelBox.setSelectedId(desc->channels, juce::dontSendNotification);
        channels = desc->channels;
        if (desc->chosenRate > 0)
            rate = desc->chosenRate;
    };
    if (changed == &inDevice) {
        followDevice(inDesc, inChannels, inRate, choice.inputChannels, choice.inputRate);
    } else if (changed == &outDevice) {
        followDevice(outDesc, outChannels, outRate, choice.outputChannels, choice.outputRate);
    } else if (changed == &inChannels && inDesc != nullptr && inChannels.getSelectedId() > 0) {
        // Written to both places: the description keeps it for this device, the choice carries it
        // as the current value. A cleared box reports id 0 and is ignored by the condition.
        inDesc->channels = choice.inputChannels = inChannels.getSelectedId();
    } else if (changed == &outChannels && outDesc != nullptr && outChannels.getSelectedId() > 0) {
        outDesc->channels = choice.outputChannels = outChannels.getSelectedId();
    } else if (changed == &inRate && inDesc != nullptr && inRate.getSelectedId() > 0) {
        inDesc->chosenRate = inRate.getSelectedId();
        choice.inputRate = inDesc->chosenRate;
    } else if (changed == &outRate && outDesc != nullptr && outRate.getSelectedId() > 0) {
        outDesc->chosenRate = outRate.getSelectedId();
        choice.outputRate = outDesc->chosenRate;
    }
}

} // namespace quendra
