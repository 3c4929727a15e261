// QDRenderEngine's presets: the "prst" tree of the control, renderer, MIDI and host-parameter parts,
// saved on the caller's thread and loaded as one ordered batch of events for the event thread.
#include "QDRenderEngine.h"

#include "QDEngineChunks.h"
#include "QDRendererManager.h"

namespace quendra {

namespace {

// Preset parts are queued in ordered mode: the replace-all mode would return queued patch loads,
// clears and ends of layer switches to the pool without their completion (and, for a layer switch,
// with the renderer's edit still open).
constexpr int32_t kPresetQueueMode = kQDQueueModeOrdered;
constexpr int32_t kPresetEventType = 7;

constexpr uint32_t kPresetId = QDRiffPacker::fourCC("prst");
constexpr uint32_t kControlsId = QDRiffPacker::fourCC("cmgr");
constexpr uint32_t kRenderersId = QDRiffPacker::fourCC("rndm");
constexpr uint32_t kMidiId = QDRiffPacker::fourCC("midm");
constexpr uint32_t kParametersId = QDRiffPacker::fourCC("pmgr");

QDSmartPtr<QDRiffPacker> buildPresetTree(QDControlManager& controls, QDRendererManager& renderers, QDMidiManager& midi,
                                         QDParameterManager& parameters)
{
    auto tree = QDEngineChunks::makeChunk(kPresetId);
    tree->addChild(QDEngineChunks::makeVersionChunk());
    tree->addChild(controls.writeRiff()); // an empty part is ignored
    tree->addChild(renderers.writeRiff());
    tree->addChild(midi.writeRiff());
    tree->addChild(parameters.writeRiff());
    return tree;
}

} // namespace

QDResult QDRenderEngine::getPresetDataSize(int32_t* size)
{
    if (size == nullptr)
        return QD_BAD_ARGUMENT;
    const auto tree = buildPresetTree(*controlManager_, *rendererManager_, *midiManager_, *parameterManager_);
    const uint64_t packed = tree->getPackedSize();
    if (packed > 2147483647u)
        return QD_FAILED;
    *size = static_cast<int32_t>(packed);
    return 6;
}

QDResult QDRenderEngine::savePresetData(void* buffer, int32_t capacity)
{
    if (buffer == nullptr)
        return QD_BAD_ARGUMENT;
    const auto tree = buildPresetTree(*controlManager_, *rendererManager_, *midiManager_, *parameterManager_);
    const uint64_t packed = tree->getPackedSize();
    if (capacity < 0 || packed > static_cast<uint64_t>(capacity))
        return QD_BAD_ARGUMENT;
    if (!tree->pack(buffer, true))
        return QD_FAILED;
    return 6;
}

QDResult QDRenderEngine::loadPresetData(double crossfadeSeconds, const void* bytes, int32_t length)
{
    if (bytes == nullptr || length < 1)
        return QD_BAD_ARGUMENT;
    const QDSmartPtr<QDRiffPacker> tree(new QDRiffPacker(bytes, length, true));
    if (!tree->isValid() || tree->getChunkId() != kPresetId)
        return QD_MALFORMED;

    struct Part {
        uint32_t id;
        QDEventHandler* owner;
    };
    const Part parts[] = {{kControlsId, controlManager_.get()},
                          {kControlsId, controlKeeper_.get()},
                          {kMidiId, midiManager_.get()},
                          {kParametersId, parameterManager_.get()},
                          {kRenderersId, rendererManager_.get()}};
    QDEvent* events[5] = {};
    int32_t count = 0;
    bool short_ = false;
    for (const Part& part : parts) {
        const QDSmartPtr<QDRiffPacker> child = tree->findChild(part.id);
        if (child.isEmpty())
            continue;
        QDEvent* event = eventHub_->obtainEvent();
        if (event == nullptr) {
            short_ = true;
            break;
        }
        event->setType(kPresetEventType);
        event->setQueueMode(kPresetQueueMode);
        event->setCategory(kEventCategory);
        event->setTargetId(part.owner->getUniqueId());
        event->setData(child);
        if (part.id == kRenderersId)
            event->setDoubleArg(0, crossfadeSeconds);
        events[count++] = event;
    }
    if (short_) {
        // A preset is applied whole or not at all.
        for (int32_t i = 0; i < count; ++i)
            eventHub_->releaseEvent(events[i]);
        return QD_CREATE_FAILED;
    }
    if (count == 0)
        return QD_MALFORMED;
    if (!eventHub_->postEvents(kEventCategory, count, events))
        return QD_CREATE_FAILED;
    return QD_OK;
}

int32_t QDRenderEngine::ControlKeeper::handleEvent(QDEvent* event)
{
    if (event == nullptr || event->getType() != kPresetEventType || event->getTargetId() != getUniqueId())
        return QD_OK;
    std::lock_guard<QDLocker> lock(engine_->attributes_.getLock());
    const unsigned short id = engine_->engineControlId_;
    QDControlManager& controls = *engine_->controlManager_;
    if (id != 0 && controls.getReferenceCount(id) <= 0)
        controls.acquireControlValue(id);
    return QD_OK;
}

} // namespace quendra
