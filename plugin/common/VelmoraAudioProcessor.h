// The audio processor of the VST 2.4 plug-ins: it owns one main component from construction to
// destruction, so both engines keep running while the editor is closed, and hands the host's audio,
// MIDI and parameters to the render engine panel through the main component's host glue.
//
// Threads. `processBlock` runs on the host's audio thread and reads the three callback slots without a
// lock; `prepareToPlay` and `releaseResources` write them on the host's thread between blocks (the host
// never runs them while a block is processed). A slot holds its function and user pointer as two
// atomics: they are filled user first and cleared function first, and a block calls a slot only when it
// read both, so it never calls a function with a missing user pointer. Parameter calls come from any
// host thread and go straight to the engine panel. Construction and destruction run as message-thread
// work (the VST wrapper constructs on the thread it made the message thread, and destroys holding the
// message manager lock); the release and the host state, which a host calls from its own threads, take
// the message manager lock for the interface work they do.
#pragma once

#include "VelmoraMainComponent.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>

namespace quendra {

class VelmoraAudioProcessor : public juce::AudioProcessor {
public:
    static constexpr const char* kName = "Velmora 1.3 Pro Edition";
    static constexpr int kInputChannels = 4;
    static constexpr int kOutputChannels = 2;
    // Raw MIDI bytes handed to the engine per block, whole messages only.
    static constexpr int kMaxMidiBytesPerBlock = 256;
    // Entries of the channel-pointer tables handed to the audio callbacks.
    static constexpr int kChannelTableSize = 8;
    // What `prepareToPlay` uses when the host gives no usable rate or block size.
    static constexpr double kFallbackSampleRate = 44100.0;
    static constexpr int kFallbackBlockSize = 512;

    VelmoraAudioProcessor();
    // Deletes the main component, running its save hook first when no release has run it.
    ~VelmoraAudioProcessor() override;

    const juce::String getName() const override { return kName; }
    void prepareToPlay(double sampleRate, int blockSize) override;
    void releaseResources() override;
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;

    const juce::String getInputChannelName(int index) const override { return juce::String(index + 1); }
    const juce::String getOutputChannelName(int index) const override { return juce::String(index + 1); }
    bool isInputChannelStereoPair(int) const override { return true; }
    bool isOutputChannelStereoPair(int) const override { return true; }
    bool silenceInProducesSilenceOut() const override { return false; }
    // A patch may sound on without input or notes for as long as it likes. A tail of 0 would make JUCE's
    // VST wrapper tell the host of the effect that it makes no sound while the transport is stopped.
    double getTailLengthSeconds() const override { return std::numeric_limits<double>::infinity(); }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }

    // The 32 host parameters of the engine panel; nothing without a main component.
    int getNumParameters() override;
    const juce::String getParameterName(int index) override;
    float getParameter(int index) override;
    const juce::String getParameterText(int index) override;
    void setParameter(int index, float value) override;

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    const juce::String getProgramName(int) override { return {}; }
    void changeProgramName(int, const juce::String&) override {}

    // The instance's own state for the host's project (VelmoraPluginState around the engine preset);
    // empty before the start-up when the host gave none, so that the instance then starts from the
    // working preset again. A state the host gives back is checked whole: a damaged or foreign one is
    // logged and changes nothing (the working preset, or whatever the instance plays, stays).
    void getStateInformation(juce::MemoryBlock& destination) override;
    void setStateInformation(const void* data, int size) override;
    void numChannelsChanged() override {}
    // Why the last state the host gave was refused (empty when it was taken).
    juce::String getLastStateError() const { return lastStateError_; }

    // Copies the raw bytes of the block's whole messages, in order, into `bytes`; the first message that
    // does not fit ends the copy. Answers the number of bytes copied.
    static int packMidi(const juce::MidiBuffer& midi, uint8_t (&bytes)[kMaxMidiBytesPerBlock]);

    // Null when its creation failed.
    VelmoraMainComponent* getMainComponent() const { return mainComponent_.get(); }

private:
    template <typename Function>
    struct CallbackSlot {
        std::atomic<Function> function{nullptr};
        std::atomic<void*> user{nullptr};

        void install(Function f, void* u)
        {
            user.store(u, std::memory_order_release);
            function.store(f, std::memory_order_release);
        }
        void clear()
        {
            function.store(nullptr, std::memory_order_release);
            user.store(nullptr, std::memory_order_release);
        }
        // Calls the function with its user pointer when both are set; an empty slot is skipped.
        template <typename... Args>
        void call(Args... args) const
        {
            void* const u = user.load(std::memory_order_acquire);
            if (const Function f = function.load(std::memory_order_acquire); f != nullptr && u != nullptr)
                f(u, args...);
        }
    };

    void clearCallbacks();
    void reportStateError(const juce::String& reason);

    CallbackSlot<VelmoraMainComponent::MidiCallback> midiCallback_;
    CallbackSlot<VelmoraMainComponent::AudioCallback> audioInCallback_;
    CallbackSlot<VelmoraMainComponent::AudioCallback> renderCallback_;
    std::unique_ptr<VelmoraMainComponent> mainComponent_;
    juce::String lastStateError_;
};

} // namespace quendra
