/*
 * Ties the device manager, the engine panel and the WAV capture together. Connecting prepares the
 * engine for the manager's format, registers the callback targets and then opens the streams. From
 * there each valid output block is cleared, rendered by the panel if one is set, and passed to the
 * capture, so the file holds what the device gets. Capture takes its rate and channel count from
 * the manager's output format when it starts or continues.
 */
#include "VelmoraStandaloneDevices.h"

#include "QDPlatformServices.h"
#include "QDRenderEngine.h"
#include "QDRenderEngineDisplayComponent.h"

#include <cstring>

namespace quendra {

VelmoraAudioDevices::Factory VelmoraStandaloneDevices::factory()
{
    return [](QDAppPersistentProps& settings) -> std::unique_ptr<VelmoraAudioDevices> {
        auto manager = std::make_unique<QDAppMediaDeviceManager>(&settings);
        // Activated before it is wrapped, because an inactive manager is exempt from the
        // missing-output warning.
        manager->setActive(true);
        return std::make_unique<VelmoraStandaloneDevices>(std::move(manager));
    };
}

VelmoraStandaloneDevices::VelmoraStandaloneDevices(std::unique_ptr<QDAppMediaDeviceManager> manager)
    : manager_(std::move(manager))
{}

// The manager is reset by hand because members are destroyed only after this body, which would be
// too late for the capture stop below.
VelmoraStandaloneDevices::~VelmoraStandaloneDevices()
{
    // The streams stop (and the settings are written) before the capture file is finalised.
    manager_.reset();
    renderTarget_.store(nullptr);
    capture_.stop();
}

// Runs on connecting and again after a settings change, so the engine follows the current rates,
// buffer size and channel counts. A settings change before a panel is connected does nothing here.
void VelmoraStandaloneDevices::prepareEngine()
{
    if (engineDisplay_ == nullptr || manager_ == nullptr)
        return;
    const QDAppMediaDeviceManager::AudioFormat format = manager_->getAudioFormat();
    engineDisplay_->prepareAudio(format.inputRate, format.outputRate, format.bufferSize, format.inputChannels,
                                 format.outputChannels);
}

void VelmoraStandaloneDevices::connect(QDRenderEngineDisplayComponent& engineDisplay)
{
    engineDisplay_ = &engineDisplay;
    engineDisplay.setInterleavedAudio(true);
    prepareEngine();
    engineDisplay.setAudioActive(true);
    // Published once the engine is prepared and active; until then the output callback finds null
    // and leaves its block silent.
    renderTarget_.store(&engineDisplay);
    if (manager_ == nullptr)
        return;
    // The engine panel's input callback takes a plain buffer pointer, the device manager hands a const one.
    manager_->setMidiInputTarget(&QDRenderEngineDisplayComponent::midiInputCallback, &engineDisplay);
    manager_->setAudioInputTarget(
        [](void* user, const float* input, int channels, int frames) {
            QDRenderEngineDisplayComponent::audioInputCallback(user, const_cast<float*>(input), channels, frames);
        },
        &engineDisplay);
    // Output goes through this object rather than straight to the panel, so the rendered block can
    // also reach the capture.
    manager_->setAudioOutputTarget(&VelmoraStandaloneDevices::audioOutputCallback, this);
    manager_->setSettingsChangedTarget(&VelmoraStandaloneDevices::audioSettingsChangedCallback, this);
    // Opened after all targets are set, so the first blocks already find them. The output check
    // that follows depends on this call having run.
    manager_->openStreams();
    reportMissingOutput();
}

void VelmoraStandaloneDevices::reportMissingOutput()
{
    // A manager that was never activated scanned nothing and is not expected to open a stream.
    if (missingOutputReported_ || manager_ == nullptr || !manager_->isActive() || manager_->isOutputStreamOpen())
        return;
    // Set before the warning is shown, so connecting again doesn't repeat it.
    missingOutputReported_ = true;
    QDPlatformServices::get().showWarningAsync(kNoOutputTitle, kNoOutputMessage);
}

void VelmoraStandaloneDevices::audioOutputCallback(void* user, float* interleaved, int channelCount, int frameCount)
{
    auto* self = static_cast<VelmoraStandaloneDevices*>(user);
    if (self == nullptr || interleaved == nullptr || channelCount < 1 || frameCount < 1)
        return;
    // Whatever the engine does not render into stays silent (an inactive engine renders nothing).
    std::memset(interleaved, 0, sizeof(float) * static_cast<size_t>(channelCount) * static_cast<size_t>(frameCount));
    // Loaded once, so the null test and the call use the same pointer.
    if (QDRenderEngineDisplayComponent* panel = self->renderTarget_.load())
        QDRenderEngineDisplayComponent::audioOutputCallback(panel, interleaved, channelCount, frameCount);
    // Must follow the rendering, which fills the buffer in place. Silent blocks are passed on too,
    // so the recording keeps its timing.
    self->capture_.writeBlock(interleaved, channelCount, frameCount);
    self->outputBlocks_.fetch_add(1);
}

void VelmoraStandaloneDevices::audioSettingsChangedCallback(void* user)
{
    if (auto* self = static_cast<VelmoraStandaloneDevices*>(user))
        self->prepareEngine();
}

void VelmoraStandaloneDevices::closeAudioDevices()
{
    if (manager_ != nullptr)
        manager_->closeStreams();
}

void VelmoraStandaloneDevices::openAudioDevices()
{
    if (manager_ != nullptr)
        manager_->openStreams();
}

// The engine is reset between closing and reopening the streams. The reopening is unconditional,
// so a reset also asks for streams that were closed beforehand. Without a manager the engine isn't
// reset either.
void VelmoraStandaloneDevices::resetEngine()
{
    if (manager_ == nullptr)
        return;
    manager_->closeStreams();
    if (engineDisplay_ != nullptr)
        engineDisplay_->resetEngine();
    manager_->openStreams();
}

void VelmoraStandaloneDevices::showAudioSettingsDialog()
{
    if (manager_ != nullptr)
        manager_->showSettingsDialog();
}

void VelmoraStandaloneDevices::startAudioCapture()
{
    if (manager_ == nullptr)
        return;
    // The chooser is given the last capture file, or an empty one if there is none. An empty
    // answer returns before the capture is touched, so one already running carries on.
    const juce::File chosen =
        QDPlatformServices::get().chooseFileToSave(kCaptureChooserTitle, capture_.getCaptureFile(), kCapturePattern);
    if (chosen == juce::File())
        return;
    const QDAppMediaDeviceManager::AudioFormat format = manager_->getAudioFormat();
    capture_.start(chosen, format.outputRate, format.outputChannels);
}

void VelmoraStandaloneDevices::appendAudioCapture()
{
    if (manager_ == nullptr)
        return;
    // The remembered file outlives a stop, which is what lets a later append continue it. If the
    // device went from 44100 to 48000 Hz in between, the writer refuses the file and capture stays
    // off.
    if (capture_.getCaptureFile() == juce::File()) {
        startAudioCapture();
        return;
    }
    const QDAppMediaDeviceManager::AudioFormat format = manager_->getAudioFormat();
    capture_.append(format.outputRate, format.outputChannels);
}

void VelmoraStandaloneDevices::stopAudioCapture() { capture_.stop(); }

} // namespace quendra
