// Fuzz target for MIDI input: the bytes go to the MIDI manager in buffers of up to 256 bytes, with key
// mappings on every key and controller mappings on every controller in place. Every note event that
// reaches the renderers' category must name a mapped renderer and a key index inside the key table,
// and the held-key counters of a channel must add up to its held-note count.
#include "QDControlManager.h"
#include "QDEventHandler.h"
#include "QDEventManager.h"
#include "QDMidiManager.h"
#include "QDRenderEngineAttributes.h"

#include <cstdint>
#include <cstdlib>

using namespace quendra;

namespace {

constexpr int64_t kFirstRenderer = 7001;
constexpr int64_t kRendererCount = 3;

// Stands where the renderer manager will be: checks every event delivered in category 4.
class EventChecker : public QDEventHandler {
public:
    EventChecker() : QDEventHandler(nullptr) {}
    void reset() override {}
    void handleThreadMessage(int32_t) override {}
    int32_t handleEvent(QDEvent* event) override
    {
        const int32_t type = event->getType();
        const int64_t renderer = event->getIdArg(0);
        const int64_t key = event->getIntArg(0);
        if (type != QDMidiManager::kNoteOnEventType && type != QDMidiManager::kNoteOffEventType
            && type != QDMidiManager::kAllNotesOffEventType)
            return 1; // the control manager's own events
        if (renderer < kFirstRenderer || renderer >= kFirstRenderer + kRendererCount)
            std::abort();
        if (type != QDMidiManager::kAllNotesOffEventType && (key < 1 || key > 128))
            std::abort();
        const double velocity = event->getDoubleArg(0);
        if (velocity < 0.0 || velocity > 1.0)
            std::abort();
        return 1;
    }
};

struct Engine {
    QDRenderEngineAttributes attributes;
    QDEventManager hub;
    QDControlManager controls{&hub, &attributes};
    QDMidiManager midi{&hub, &controls};
    EventChecker checker;

    Engine()
    {
        hub.addCategory(4);
        hub.addHandler(&checker);
        hub.setActive(true);
        controls.setSize(300);
        for (unsigned short id = 1; id <= 300; ++id)
            controls.acquireControlValue(id);
        for (int32_t channel = 0; channel < QDMidiManager::kChannelCount; ++channel) {
            for (int32_t key = 0; key < QDMidiChannel::kKeyCount; ++key)
                midi.addKeyToRenderer(channel, key, kFirstRenderer + (key + channel) % kRendererCount);
            for (int32_t controller = 0; controller < QDMidiChannel::kControllerCount; ++controller)
                midi.addMidiControlToValueId(channel, controller,
                                             static_cast<uint16_t>(1 + (controller + channel) % 300));
        }
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Engine* engine = new Engine();
    engine->midi.reset();
    for (size_t offset = 0; offset < size; offset += 256) {
        const size_t count = size - offset < 256 ? size - offset : 256;
        engine->midi.processMidiDataBuffer(data + offset, static_cast<int32_t>(count));
        engine->hub.processEvents(4, false);
        for (int32_t channel = 0; channel < QDMidiManager::kChannelCount; ++channel) {
            int32_t sum = 0;
            for (int32_t key = 0; key < QDMidiChannel::kKeyCount; ++key)
                sum += engine->midi.getHeldCount(channel, key);
            if (sum != engine->midi.getHeldNoteCount(channel))
                std::abort();
        }
    }
    engine->controls.pollValues();
    if (engine->hub.getFreeEventCount() != QDEventManager::kPoolSize)
        std::abort();
    return 0;
}
