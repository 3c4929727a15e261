// MIDI input: tokenising a 256-byte buffer of mixed messages alone, and tokenising plus dispatching it
// to mapped renderers (note events) and control values. Items are bytes, so figures read as ns per byte.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "QDControlManager.h"
#include "QDEventManager.h"
#include "QDMidiManager.h"
#include "QDMidiTokenizer.h"
#include "QDRenderEngineAttributes.h"

namespace {

using namespace quendra;

// Notes with and without running status, controllers, program changes, pitch bends and clock bytes,
// repeated until 256 bytes are filled (a cut-off message at the end is part of the load).
std::vector<uint8_t> mixedBuffer()
{
    const std::vector<uint8_t> pattern = {
        0x90, 0x3C, 0x64, 0x40, 0x50, 0x43, 0x48, 0xF8, 0xB0, 0x07, 0x40, 0x0A, 0x20, 0x80, 0x3C, 0x00, 0xC1,
        0x05, 0xE0, 0x00, 0x40, 0x91, 0x30, 0x7F, 0xF8, 0x30, 0x00, 0xB2, 0x01, 0x7F, 0x81, 0x40, 0x00,
    };
    std::vector<uint8_t> bytes;
    while (bytes.size() < 256)
        bytes.push_back(pattern[bytes.size() % pattern.size()]);
    return bytes;
}

void BM_MidiTokenize(benchmark::State& state)
{
    const std::vector<uint8_t> bytes = mixedBuffer();
    QDMidiTokenizer tokenizer;
    int64_t found = 0;
    for (auto _ : state) {
        tokenizer.restart();
        QDMidiTokenizer::Message message;
        int32_t position = 0;
        while (tokenizer.next(bytes.data(), static_cast<int32_t>(bytes.size()), position, message))
            ++found;
    }
    benchmark::DoNotOptimize(found);
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_MidiTokenize);

// Every key of channels 0 to 2 plays two renderers; every controller of channels 0 to 2 sets two
// control values. The posted note events are returned to the hub's pool after each buffer.
void BM_MidiTokenizeAndDispatch(benchmark::State& state)
{
    const std::vector<uint8_t> bytes = mixedBuffer();
    QDRenderEngineAttributes attributes;
    QDEventManager hub;
    hub.addCategory(4);
    hub.setActive(true);
    QDControlManager controls(&hub, &attributes);
    controls.setSize(64);
    for (unsigned short id = 1; id <= 64; ++id)
        controls.acquireControlValue(id);
    QDMidiManager midi(&hub, &controls);
    for (int32_t channel = 0; channel < 3; ++channel) {
        midi.addKeyRangeToRenderer(channel, QDIRange(0, 128), 1001);
        midi.addKeyRangeToRenderer(channel, QDIRange(0, 128), 1002);
        for (int32_t controller = 0; controller < 128; ++controller) {
            midi.addMidiControlToValueId(channel, controller, static_cast<uint16_t>(1 + controller % 64));
            midi.addMidiControlToValueId(channel, controller, static_cast<uint16_t>(1 + (controller + 1) % 64));
        }
    }
    for (auto _ : state) {
        midi.processMidiDataBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
        hub.flushQueues();
    }
    controls.pollValues();
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_MidiTokenizeAndDispatch);

} // namespace
