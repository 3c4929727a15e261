/*
 * Connects a JUCE host to one main component. prepareToPlay starts that component's audio and
 * copies its MIDI, input and output callbacks, with their user pointers, into three slots;
 * processBlock calls the slots in that order and releaseResources empties them. A block that
 * arrives while the slots are empty therefore calls nothing and leaves the buffer as the host
 * filled it. Host state passes through the preset panel, wrapped and checked by
 * VelmoraPluginState. mainComponent_ stays null for the whole life of an instance whose component
 * threw on creation, so the methods that use it test it first.
 */
#include "VelmoraAudioProcessor.h"

#include "QDException.h"
#include "QDLogger.h"
#include "QDRenderEngineDisplayComponent.h"
#include "QDRenderMgrComponent.h"
#include "VelmoraAudioProcessorEditor.h"
#include "VelmoraPluginState.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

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

namespace {

// The interface is message-thread work: a caller on another thread (a host that calls from its own
// thread) takes the message manager lock first, unless it already holds it.
void lockMessageThread(std::optional<juce::MessageManagerLock>& lock)
{
    // The lock is built inside the caller's optional, so it is held until that variable leaves its
    // scope, not just until this function returns.
    if (!juce::MessageManager::getInstance()->currentThreadHasLockedMessageManager())
        lock.emplace();
}

} // namespace

VelmoraAudioProcessor::~VelmoraAudioProcessor()
{
    // The slots hold raw pointers obtained from the main component, so they are emptied before it
    // is deleted.
    clearCallbacks();
    if (mainComponent_ == nullptr)
        return;
    std::optional<juce::MessageManagerLock> lock;
    lockMessageThread(lock);
    // A host that closes an instance it never released still gets the layout and colours stored.
    mainComponent_->userTriedToCloseWindow();
    // Deleted here and not left to the member's own destruction: `lock` ends with this body,
    // before the members are destroyed, and the component would then go without it.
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
    // One variable serves three getters in turn, so each pair must be installed before the next
    // getter overwrites it. The slots are filled last: on a first start no block reaches the
    // engine before it is prepared and active.
    void* user = nullptr;
    const auto midi = mainComponent_->getMidiInputCallback(user);
    midiCallback_.install(midi, user);
    const auto input = mainComponent_->getAudioInputCallback(user);
    audioInCallback_.install(input, user);
    const auto output = mainComponent_->getAudioOutputCallback(user);
    renderCallback_.install(output, user);
}

void VelmoraAudioProcessor::releaseResources()
{
    if (mainComponent_ != nullptr) {
        std::optional<juce::MessageManagerLock> lock;
        lockMessageThread(lock);
        // Runs under the lock, which ends with this block; the slots are cleared afterwards, with
        // or without a main component.
        mainComponent_->userTriedToCloseWindow();
    }
    clearCallbacks();
}

void VelmoraAudioProcessor::getStateInformation(juce::MemoryBlock& destination)
{
    // Emptied first, so that every early return below hands the host an empty state.
    destination.reset();
    if (mainComponent_ == nullptr || mainComponent_->getPresetPanel() == nullptr)
        return;
    std::vector<uint8_t> preset;
    {
        // The lock covers only fetching the preset; packing works on the local copy without
        // holding up the message thread.
        std::optional<juce::MessageManagerLock> lock;
        lockMessageThread(lock);
        preset = mainComponent_->getPresetPanel()->getHostPreset();
    }
    if (preset.empty())
        return;
    const std::vector<uint8_t> state = VelmoraPluginState::write(preset);
    destination.append(state.data(), state.size());
}

void VelmoraAudioProcessor::setStateInformation(const void* data, int size)
{
    if (mainComponent_ == nullptr || mainComponent_->getPresetPanel() == nullptr)
        return;
    std::vector<uint8_t> preset;
    // The bytes are checked before the lock is taken and before the panel is touched, so a refusal
    // here leaves the playing preset alone.
    try {
        preset = VelmoraPluginState::read(static_cast<const uint8_t*>(data), size);
    }
    catch (const QDException& e) {
        reportStateError(juce::String::fromUTF8(e.getMessage()->getText()));
        return;
    }
    std::optional<juce::MessageManagerLock> lock;
    lockMessageThread(lock);
    if (!mainComponent_->getPresetPanel()->restoreHostPreset(std::move(preset))) {
        // The display's message is read while the lock is still held.
        reportStateError(mainComponent_->getEngineDisplay()->getLastMessage());
        return;
    }
    lastStateError_.clear();
}

void VelmoraAudioProcessor::reportStateError(const juce::String& reason)
{
    // An empty lastStateError_ means the state was taken, so a refusal without a reason gets the
    // general message instead.
    lastStateError_ = reason.isNotEmpty() ? reason : juce::String(VelmoraPluginState::kCorruptMessage);
    const juce::String line = "Velmora: the state the host gave was not restored: " + lastStateError_;
    QDLogger::log("ERROR", "VelmoraAudioProcessor::setStateInformation", "%s", line.toRawUTF8());
    juce::Logger::writeToLog(line);
}

void VelmoraAudioProcessor::clearCallbacks()
{
    midiCallback_.clear();
    audioInCallback_.clear();
    renderCallback_.clear();
}

void VelmoraAudioProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    // The tables bound both counts. With 4 inputs, 2 outputs and a 4-channel buffer, numIn is 4
    // and numOut is 2, so rendering is given channels 0 and 1 only.
    const int numIn = std::min({getTotalNumInputChannels(), buffer.getNumChannels(), kChannelTableSize});
    const int numOut = std::min({getTotalNumOutputChannels(), buffer.getNumChannels(), kChannelTableSize});
    if (numOut <= 0)
        return;
    // Input channel i and output channel i are the same memory: the input is handed over before the
    // output is rendered into it.
    float* const* channels = buffer.getArrayOfWritePointers();
    // Entries past the channel count stay null.
    void* inputTable[kChannelTableSize] = {};
    void* outputTable[kChannelTableSize] = {};
    for (int i = 0; i < numIn; ++i)
        inputTable[i] = channels[i];
    for (int i = 0; i < numOut; ++i)
        outputTable[i] = channels[i];
    const int frames = buffer.getNumSamples();

    uint8_t bytes[kMaxMidiBytesPerBlock];
    const int byteCount = packMidi(midi, bytes);

    // This block's MIDI is delivered before its audio is rendered.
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
        // byteCount never passes the limit, so the difference cannot be negative. With 254 bytes
        // stored, 2 are left: a 3-byte note-on ends the loop, and a later 2-byte message is not
        // taken either, so what is copied has no gap in its order.
        if (event.numBytes > kMaxMidiBytesPerBlock - byteCount)
            break;
        // Messages are joined end to end; their sample positions in the block are not carried
        // over.
        std::memcpy(bytes + byteCount, event.data, static_cast<size_t>(event.numBytes));
        byteCount += event.numBytes;
    }
    return byteCount;
}

// The caller owns the editor, while the component shown in it still belongs to the processor.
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
