#include "VelmoraMainComponent.h"

#include "QDRenderEngine.h"
#include "QDRenderEngineDisplayComponent.h"
#include "QDRenderMgrComponent.h"

namespace quendra {

// A first cut: the settings store, the engine panel in its viewport and the host glue. The rest of the
// interface (menus, commands, bank manager, footer, preset panel, stored layout) is added on top.
VelmoraMainComponent::VelmoraMainComponent(VelmoraAudioDevices::Factory devices)
    : settings_(std::make_unique<QDAppPersistentProps>(kSettingsName, kSettingsName)),
      commandManager_(std::make_unique<juce::ApplicationCommandManager>()),
      bankFileManager_(new QDBankFileManager())
{
    setName("Renderer");
    settings_->getSettingsDirectory(nullptr);
    if (devices)
        devices_ = devices(*settings_);
    engineDisplay_ = new QDRenderEngineDisplayComponent(commandManager_.get(), settings_.get(), bankFileManager_);
    viewport_.setViewedComponent(engineDisplay_, true);
    addAndMakeVisible(viewport_);
    if (devices_)
        devices_->connect(*engineDisplay_);
    setOpaque(true);
}

VelmoraMainComponent::~VelmoraMainComponent()
{
    devices_.reset();
    viewport_.setViewedComponent(nullptr, true);
}

void VelmoraMainComponent::userTriedToCloseWindow()
{
    if (saved_)
        return;
    saved_ = true;
    engineDisplay_->userTriedToCloseWindow();
}

juce::String VelmoraMainComponent::getParameterName(int index) const
{
    return QDRenderEngineDisplayComponent::getParameterName(index);
}

juce::String VelmoraMainComponent::getParameterText(int index) const
{
    return QDRenderEngineDisplayComponent::getParameterText(index);
}

void VelmoraMainComponent::setParameter(int index, float value) { engineDisplay_->setHostParameter(index, value); }

float VelmoraMainComponent::getParameter(int index) const { return engineDisplay_->getHostParameter(index); }

int VelmoraMainComponent::getNumParameters() const { return engineDisplay_->getNumHostParameters(); }

VelmoraMainComponent::MidiCallback VelmoraMainComponent::getMidiInputCallback(void*& user)
{
    user = engineDisplay_;
    return &QDRenderEngineDisplayComponent::midiInputCallback;
}

VelmoraMainComponent::AudioCallback VelmoraMainComponent::getAudioInputCallback(void*& user)
{
    user = engineDisplay_;
    return &QDRenderEngineDisplayComponent::audioInputCallback;
}

VelmoraMainComponent::AudioCallback VelmoraMainComponent::getAudioOutputCallback(void*& user)
{
    user = engineDisplay_;
    return &QDRenderEngineDisplayComponent::audioOutputCallback;
}

bool VelmoraMainComponent::prepareAudio(double inputRate, double outputRate, int blockSize, int inputChannels,
                                        int outputChannels)
{
    return engineDisplay_->prepareAudio(inputRate, outputRate, blockSize, inputChannels, outputChannels);
}

void VelmoraMainComponent::activateAudio()
{
    if (audioActivated_)
        return;
    engineDisplay_->setAudioActive(true);
    audioActivated_ = true;
}

void VelmoraMainComponent::closeAudioDevices()
{
    if (devices_)
        devices_->closeAudioDevices();
}

void VelmoraMainComponent::openAudioDevices()
{
    if (devices_)
        devices_->openAudioDevices();
}

void VelmoraMainComponent::stopAudioCapture()
{
    if (devices_)
        devices_->stopAudioCapture();
}

void VelmoraMainComponent::getWindowSizeLimits(int& minWidth, int& minHeight, int& maxWidth, int& maxHeight) const
{
    minWidth = 900;
    minHeight = 500;
    maxWidth = 4096;
    maxHeight = 4096;
}

void VelmoraMainComponent::paint(juce::Graphics& g) { g.fillAll(juce::Colours::black); }

void VelmoraMainComponent::resized()
{
    viewport_.setBounds(getLocalBounds());
    const auto preferred = engineDisplay_->getPreferredBounds();
    engineDisplay_->setBounds(0, 0, preferred.getWidth(), std::max(preferred.getHeight(), getHeight()));
}

void VelmoraMainComponent::handleCommandMessage(int) {}

juce::StringArray VelmoraMainComponent::getMenuBarNames() { return {}; }

juce::PopupMenu VelmoraMainComponent::getMenuForIndex(int, const juce::String&) { return {}; }

juce::ApplicationCommandTarget* VelmoraMainComponent::getNextCommandTarget()
{
    return findFirstTargetParentComponent();
}

void VelmoraMainComponent::getAllCommands(juce::Array<juce::CommandID>&) {}

void VelmoraMainComponent::getCommandInfo(juce::CommandID, juce::ApplicationCommandInfo&) {}

bool VelmoraMainComponent::perform(const InvocationInfo&) { return false; }

} // namespace quendra
