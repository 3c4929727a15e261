// The plug-in's packing of one block's MIDI for the engine, over any messages a host may deliver: it
// never writes past its 256 bytes, and it hands over exactly the whole messages of the block, in order,
// up to the first one that does not fit.
#include "VelmoraAudioProcessor.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using quendra::VelmoraAudioProcessor;
    // Each message: a length byte (its low 7 bits, at least 1), then that many raw bytes, which the
    // buffer reads as one MIDI message (it keeps only as many bytes as the message's kind has).
    juce::MidiBuffer midi;
    size_t at = 0;
    int position = 0;
    while (at < size) {
        const size_t length = std::max<size_t>(1, data[at++] & 0x7f);
        const size_t available = std::min(length, size - at);
        if (available == 0)
            break;
        midi.addEvent(data + at, static_cast<int>(available), position);
        at += available;
        position = (position + 1) % 512;
    }
    std::vector<uint8_t> model;
    for (const juce::MidiMessageMetadata event : midi) {
        if (event.numBytes <= 0)
            continue;
        if (model.size() + static_cast<size_t>(event.numBytes) > VelmoraAudioProcessor::kMaxMidiBytesPerBlock)
            break;
        model.insert(model.end(), event.data, event.data + event.numBytes);
    }
    uint8_t bytes[VelmoraAudioProcessor::kMaxMidiBytesPerBlock + 1];
    std::memset(bytes, 0xEE, sizeof(bytes));
    const int count = VelmoraAudioProcessor::packMidi(
        midi, reinterpret_cast<uint8_t(&)[VelmoraAudioProcessor::kMaxMidiBytesPerBlock]>(bytes));
    if (count < 0 || count > VelmoraAudioProcessor::kMaxMidiBytesPerBlock
        || bytes[VelmoraAudioProcessor::kMaxMidiBytesPerBlock] != 0xEE)
        std::abort();
    if (static_cast<size_t>(count) != model.size() || std::memcmp(bytes, model.data(), model.size()) != 0)
        std::abort();
    return 0;
}
