/*
 * Drives one VST 2.4 effect through its AEffect struct: most requests go through `dispatch` to the
 * effect's dispatcher, while audio and parameter values use the struct's own function pointers.
 * `effect_` marks an open instance: the constructor sets it, `close` clears it, and the effect is
 * not called while it is null. A host sets the format, resumes, then sends a block's MIDI before
 * processing that block. `resumed_` remembers whether `close` must suspend first.
 */
#include "QDVstEffect.h"

#include <cstddef>
#include <cstring>

namespace quendra {

QDVstEffect::QDVstEffect(const QDVstLibrary& library)
{
    effect_ = library.createEffect(&QDVstEffect::hostCallback);
    if (effect_ == nullptr)
        return;
    // Without the magic number the struct's layout is unknown, so the pointer is dropped with no
    // dispatcher call, not even effClose.
    if (effect_->magic != kEffectMagic) {
        effect_ = nullptr;
        return;
    }
    dispatch(effOpen);
}

QDVstEffect::~QDVstEffect() { close(); }

void QDVstEffect::close()
{
    // A second call ends here, so the destructor may follow an explicit `close`.
    if (effect_ == nullptr)
        return;
    if (resumed_)
        suspend();
    dispatch(effClose);
    // effClose ends the instance's life, so the pointer must not be used after it.
    effect_ = nullptr;
}

VstIntPtr QDVstEffect::dispatch(int opcode, int index, VstIntPtr value, void* ptr, float opt)
{
    if (effect_ == nullptr)
        return 0;
    return effect_->dispatcher(effect_, opcode, index, value, ptr, opt);
}

// An effect may call this from inside its entry point, before `effect_` is assigned, so the answer
// depends on the opcode alone.
VstIntPtr QDVstEffect::hostCallback(AEffect*, int opcode, int, VstIntPtr, void*, float)
{
    return opcode == audioMasterVersion ? kVstVersion : 0;
}

std::string QDVstEffect::getString(int opcode, int index)
{
    // Effects write up to 64 characters plus the terminator; some write more than they should.
    char text[256] = {};
    // The buffer starts zeroed: an opcode that the effect ignores gives an empty string.
    dispatch(opcode, index, 0, text);
    text[sizeof(text) - 1] = '\0';
    return text;
}

QDVstEffect::Description QDVstEffect::describe()
{
    Description d;
    if (effect_ == nullptr)
        return d;
    d.magic = effect_->magic;
    d.uniqueId = effect_->uniqueID;
    d.version = effect_->version;
    d.inputs = effect_->numInputs;
    d.outputs = effect_->numOutputs;
    d.parameters = effect_->numParams;
    d.programs = effect_->numPrograms;
    d.flags = effect_->flags;
    d.category = dispatch(effGetPlugCategory);
    d.vstVersion = dispatch(effGetVstVersion);
    d.effectName = getString(effGetEffectName);
    d.vendor = getString(effGetVendorString);
    d.product = getString(effGetProductString);
    return d;
}

void QDVstEffect::setFormat(float sampleRate, int blockSize)
{
    dispatch(effSetSampleRate, 0, 0, nullptr, sampleRate);
    dispatch(effSetBlockSize, 0, blockSize);
}

void QDVstEffect::resume()
{
    dispatch(effMainsChanged, 0, 1);
    resumed_ = true;
}

void QDVstEffect::suspend()
{
    dispatch(effMainsChanged, 0, 0);
    resumed_ = false;
}

void QDVstEffect::sendMidi(const std::vector<MidiMessage>& messages)
{
    // Sized in full before the list below takes addresses into it, since a later growth could move
    // the events.
    midiEvents_.assign(messages.size(), VstMidiEvent{});
    for (size_t i = 0; i < messages.size(); ++i) {
        VstMidiEvent& event = midiEvents_[i];
        event.type = kVstMidiType;
        event.byteSize = sizeof(VstMidiEvent);
        event.deltaFrames = messages[i].frame;
        // All three bytes go over whatever `size` says; those a shorter message leaves unset are 0
        // by default.
        std::memcpy(event.midiData, messages[i].bytes, sizeof(messages[i].bytes));
    }
    // VstEvents ends in an array of event pointers of the list's length.
    eventList_.assign(offsetof(VstEvents, events) + messages.size() * sizeof(VstEvent*), 0);
    // Two messages in a 64-bit process add 16 bytes of pointers. An empty list is still sent, with
    // numEvents 0.
    auto* list = reinterpret_cast<VstEvents*>(eventList_.data());
    list->numEvents = static_cast<int>(messages.size());
    for (size_t i = 0; i < messages.size(); ++i)
        list->events[i] = reinterpret_cast<VstEvent*>(&midiEvents_[i]);
    dispatch(effProcessEvents, 0, 0, list);
}

void QDVstEffect::process(float* const* inputs, float* const* outputs, int frames)
{
    if (effect_ == nullptr || effect_->processReplacing == nullptr)
        return;
    effect_->processReplacing(effect_, const_cast<float**>(inputs), const_cast<float**>(outputs), frames);
}

std::vector<uint8_t> QDVstEffect::getChunk()
{
    void* data = nullptr;
    // The answer comes in two parts: the size as the result, the address through `data`.
    const VstIntPtr size = dispatch(effGetChunk, 0, 0, &data);
    if (data == nullptr || size <= 0)
        return {};
    // The effect owns the memory until its next call: the host copies it at once.
    const auto* bytes = static_cast<const uint8_t*>(data);
    return {bytes, bytes + size};
}

void QDVstEffect::setChunk(const std::vector<uint8_t>& chunk)
{
    dispatch(effSetChunk, 0, static_cast<VstIntPtr>(chunk.size()), const_cast<uint8_t*>(chunk.data()));
}

float QDVstEffect::getParameter(int index) { return effect_ != nullptr ? effect_->getParameter(effect_, index) : 0.0f; }

void QDVstEffect::setParameter(int index, float value)
{
    if (effect_ != nullptr)
        effect_->setParameter(effect_, index, value);
}

bool QDVstEffect::getEditorSize(int& width, int& height)
{
    // Zeroed first, so an effect that gives no rectangle leaves 0 x 0.
    width = height = 0;
    ERect* rect = nullptr;
    dispatch(effEditGetRect, 0, 0, &rect);
    if (rect == nullptr)
        return false;
    width = rect->right - rect->left;
    height = rect->bottom - rect->top;
    return true;
}

bool QDVstEffect::openEditor(void* parentWindow) { return dispatch(effEditOpen, 0, 0, parentWindow) != 0; }

void QDVstEffect::closeEditor() { dispatch(effEditClose); }

} // namespace quendra
