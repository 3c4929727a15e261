// One plug-in instance as a host drives it: opened through its library's entry point, then the VST 2.4
// dispatcher calls a host makes (format, resume and suspend, MIDI events, processing, parameters,
// strings, editor) and finally closed. Plain C++ on the VST 2.4 headers.
//
// The host callback answers the version question (2400) and nothing else. All calls come from the
// thread that owns the object, except `process` and `sendMidi`, which a host may call from its audio
// thread while the effect is resumed.
#pragma once

#include "QDVstHeaders.h"
#include "QDVstLibrary.h"

#include <cstdint>
#include <string>
#include <vector>

namespace quendra {

class QDVstEffect {
public:
    // One MIDI message of at most three bytes, at a frame of the next block.
    struct MidiMessage {
        uint8_t bytes[3] = {};
        int size = 3;
        int frame = 0;
    };
    // What a host reads about an effect before it uses it.
    struct Description {
        int32_t magic = 0;
        int32_t uniqueId = 0;
        int32_t version = 0;
        int32_t inputs = 0;
        int32_t outputs = 0;
        int32_t parameters = 0;
        int32_t programs = 0;
        VstIntPtr flags = 0;
        VstIntPtr category = 0;
        VstIntPtr vstVersion = 0;
        std::string effectName;
        std::string vendor;
        std::string product;
    };

    // Creates the instance and sends it effOpen; `isOpen` tells whether that worked.
    explicit QDVstEffect(const QDVstLibrary& library);
    // Suspends a resumed effect and closes it.
    ~QDVstEffect();
    QDVstEffect(const QDVstEffect&) = delete;
    QDVstEffect& operator=(const QDVstEffect&) = delete;

    bool isOpen() const { return effect_ != nullptr; }
    AEffect* getEffect() const { return effect_; }
    VstIntPtr dispatch(int opcode, int index = 0, VstIntPtr value = 0, void* ptr = nullptr, float opt = 0.0f);

    Description describe();
    // A string answer of effGetEffectName, effGetVendorString, effGetProductString and the like.
    std::string getString(int opcode, int index = 0);

    void setFormat(float sampleRate, int blockSize);
    void resume();
    void suspend();
    bool isResumed() const { return resumed_; }

    // Hands the messages to the effect for its next block (effProcessEvents).
    void sendMidi(const std::vector<MidiMessage>& messages);
    // processReplacing over per-channel buffers: numInputs inputs and numOutputs outputs of `frames`.
    void process(float* const* inputs, float* const* outputs, int frames);

    // The effect's whole state as a host keeps it in a project (effGetChunk, effSetChunk); empty when
    // the effect gives none.
    std::vector<uint8_t> getChunk();
    void setChunk(const std::vector<uint8_t>& chunk);

    float getParameter(int index);
    void setParameter(int index, float value);
    std::string getParameterName(int index) { return getString(effGetParamName, index); }

    // The editor's size as effEditGetRect reports it (0 x 0 when it has none).
    bool getEditorSize(int& width, int& height);
    // Opens the editor inside the host's window (an X11 window id on Linux) and closes it again.
    bool openEditor(void* parentWindow);
    void closeEditor();
    void idle() { dispatch(effEditIdle); }

    // Closes the effect now (effClose); the object is empty afterwards.
    void close();

private:
    static VstIntPtr hostCallback(AEffect* effect, int opcode, int index, VstIntPtr value, void* ptr, float opt);

    AEffect* effect_ = nullptr;
    bool resumed_ = false;
    // The last block's events, kept alive until the next block as VST 2.4 asks.
    std::vector<VstMidiEvent> midiEvents_;
    std::vector<unsigned char> eventList_;
};

} // namespace quendra
