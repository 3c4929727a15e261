#include "VelmoraAudioProcessor.h"

#include "VelmoraAudioProcessorEditor.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace quendra {

VelmoraAudioProcessor::VelmoraAudioProcessor()
    : juce::AudioProcessor(BusesProperties()
                               .withInput("Input", juce::AudioChannelSet::discreteChannels(kInputChannels), true)
                               .withOutput("Output", juce::AudioChannelSet::stereo(), true))
{
    // A processor without its interface still answers the host (no parameters, silence).
    try {
        mainComponent_ = std::make_unique<VelmoraMainComponent>();
    }
    catch (const std::exception&) {
        mainComponent_.reset();
    }
}

VelmoraAudioProcessor::~VelmoraAudioProcessor()
{
    clearCallbacks();
    if (mainComponent_ == nullptr)
        return;
    // The interface is message-thread work: a caller on another thread (a host that closes the plug-in
    // from its own thread) takes the message manager lock first, unless it already holds it.
    std::optional<juce::MessageManagerLock> lock;
    if (!juce::MessageManager::getInstance()->currentThreadHasLockedMessageManager())
        lock.emplace();
    mainComponent_->userTriedToCloseWindow();
    mainComponent_.reset();
}

void VelmoraAudioProcessor::prepareToPlay(double sampleRate, int blockSize)
{
    if (mainComponent_ == nullptr)
        return;
    // Some hosts resume before they announce a format.
    const double rate = sampleRate > 0.0 ? sampleRate : kFallbackSampleRate;
    const int frames = blockSize > 0 ? blockSize : kFallbackBlockSize;
    mainComponent_->prepareAudio(rate, rate, frames, getTotalNumInputChannels(), kOutputChannels);
    mainComponent_->activateAudio();
    void* user = nullptr;
    const auto midi = mainComponent_->getMidiInputCallback(user);
    midiCallback_.install(midi, user);
    const auto input = mainComponent_->getAudioInputCallback(user);
    audioInCallback_.install(input, user);
    const auto output = mainComponent_->getAudioOutputCallback(user);
    renderCallback_.install(output, user);
}

void VelmoraAudioProcessor::releaseResources() { clearCallbacks(); }

void VelmoraAudioProcessor::clearCallbacks()
{
    midiCallback_.clear();
    audioInCallback_.clear();
    renderCallback_.clear();
}

void VelmoraAudioProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const int numIn = std::min({getTotalNumInputChannels(), buffer.getNumChannels(), kChannelTableSize});
    const int numOut = std::min({getTotalNumOutputChannels(), buffer.getNumChannels(), kChannelTableSize});
    if (numOut <= 0)
        return;
    // Input channel i and output channel i are the same memory: the input is handed over before the
    // output is rendered into it.
    float* const* channels = buffer.getArrayOfWritePointers();
    void* inputTable[kChannelTableSize] = {};
    void* outputTable[kChannelTableSize] = {};
    for (int i = 0; i < numIn; ++i)
        inputTable[i] = channels[i];
    for (int i = 0; i < numOut; ++i)
        outputTable[i] = channels[i];
    const int frames = buffer.getNumSamples();

    uint8_t bytes[kMaxMidiBytesPerBlock];
    const int byteCount = packMidi(midi, bytes);

    midiCallback_.call(static_cast<const uint8_t*>(bytes), 1, byteCount);
    audioInCallback_.call(static_cast<void*>(inputTable), numIn, frames);
    renderCallback_.call(static_cast<void*>(outputTable), numOut, frames);
}

int VelmoraAudioProcessor::packMidi(const juce::MidiBuffer& midi, uint8_t (&bytes)[kMaxMidiBytesPerBlock])
{
    int byteCount = 0;
    for (const juce::MidiMessageMetadata event : midi) {
        if (event.numBytes <= 0)
            continue;
        if (event.numBytes > kMaxMidiBytesPerBlock - byteCount)
            break;
        std::memcpy(bytes + byteCount, event.data, static_cast<size_t>(event.numBytes));
        byteCount += event.numBytes;
    }
    return byteCount;
}

juce::AudioProcessorEditor* VelmoraAudioProcessor::createEditor() { return new VelmoraAudioProcessorEditor(*this); }

int VelmoraAudioProcessor::getNumParameters()
{
    return mainComponent_ != nullptr ? mainComponent_->getNumParameters() : 0;
}

const juce::String VelmoraAudioProcessor::getParameterName(int index)
{
    return mainComponent_ != nullptr ? mainComponent_->getParameterName(index) : juce::String();
}

float VelmoraAudioProcessor::getParameter(int index)
{
    return mainComponent_ != nullptr ? mainComponent_->getParameter(index) : 0.0f;
}

const juce::String VelmoraAudioProcessor::getParameterText(int index) { return getParameterName(index); }

void VelmoraAudioProcessor::setParameter(int index, float value)
{
    if (mainComponent_ != nullptr)
        mainComponent_->setParameter(index, value);
}

} // namespace quendra
