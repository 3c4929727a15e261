// The MIDI map of a renderer strip as XML: which keys play its renderer, and which controllers and
// host parameters drive its volume, its patch activator and its parameter sliders. The engine's MIDI
// and parameter managers hold the mappings; this writes them out as a "renderer_display_midi_map"
// element (the ".qd_midimap" file wraps it in "xml_wrapper") and reads such an element back into the
// engine. Without JUCE, so that the reader can be fuzzed on its own.
//
// A map is checked whole before anything changes: a wrong target, a missing, negative or too old
// version, or a slider or host-parameter index out of range refuses it and leaves every mapping as it
// was. Only then are the controller and host-parameter mappings of the strip's controls replaced;
// key mappings are added to those the renderer has.
#pragma once

#include "QDResult.h"
#include "QDSmartPtr.h"
#include "QDXmlElement.h"

#include <cstdint>
#include <string>
#include <vector>

namespace quendra {

class QDRenderEngine;

class QDRendererMidiMap {
public:
    static constexpr const char* kMapTag = "renderer_display_midi_map";
    static constexpr const char* kWrapperTag = "xml_wrapper";
    static constexpr const char* kTargetComponent = "QDRendererDisplay";
    static constexpr int32_t kMajorVersion = 1;
    static constexpr int32_t kMinorVersion = 4;
    static constexpr int32_t kMaintVersion = 0;
    // ((major x 100 + minor) x 10 + maint) x 100 of the oldest map that is read: 0.9.2.
    static constexpr int64_t kOldestVersion = 9200;
    static constexpr int32_t kHostParameterCount = 32;

    // The controls of one strip: its renderer, the renderer's volume and activator control values, and
    // the control value of each parameter slider in slider order (0 for a slider without one).
    struct Targets {
        int64_t rendererId = 0;
        unsigned short volumeId = 0;
        unsigned short activatorId = 0;
        std::vector<unsigned short> sliderControlIds;
    };

    // The element as the engine holds the mappings now. Parameter sliders are written up to the
    // smaller of the slider count and the renderer's patch-parameter count.
    static QDSmartPtr<QDXmlElement> write(QDRenderEngine& engine, const Targets& targets);
    // The ".qd_midimap" document: the element inside "xml_wrapper".
    static std::string writeDocument(QDRenderEngine& engine, const Targets& targets);

    // 1 read; 25 wrong target component or version; 14 an index out of range or no map element. Any
    // answer but 1 changed nothing.
    static QDResult read(QDRenderEngine& engine, const Targets& targets, QDXmlElement& map);
    // Reads the first map element of a document: inside "xml_wrapper" (the file) or at the top (the
    // stored default). 14 when there is none.
    static QDResult readDocument(QDRenderEngine& engine, const Targets& targets, const char* text, int32_t length);
};

} // namespace quendra
