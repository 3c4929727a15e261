// Fuzz target for preset loading: the bytes go to an active engine's `loadPresetData`; whatever it
// queues is applied on the event thread while a few blocks are rendered, and the engine must then
// still save a preset that it loads again. Bytes refused as malformed that hold a chunk tree (mutated
// presets seldom keep their checksum) are offered again with the checksum made right, so that the
// parts behind the check are reached too.
#include "QDRenderEngine.h"
#include "QDRiffPacker.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

using namespace quendra;

namespace {

QDRenderEngine& engine()
{
    static QDRenderEngine* made = [] {
        auto* e = new QDRenderEngine();
        e->setActive(true);
        return e;
    }();
    return *made;
}

// Renders blocks until the event thread has applied everything queued (bounded). A load that finds
// renderers sounding fades them and waits for the event thread's next try, 100 ms later; once the
// fade's blocks are rendered, restarting the thread tries it again at once.
void renderUntilIdle(QDRenderEngine& e)
{
    static float left[256], right[256];
    float* outputs[2] = {left, right};
    int32_t frames = 0;
    for (int32_t i = 0; i < 400; ++i) {
        e.processAudio(outputs, 256, &frames);
        const int32_t queued = e.getEventHub()->getQueuedEventCount(QDRenderEngine::kEventCategory);
        if (i >= 3 && queued == 0)
            break;
        if (queued != 0 && i % 4 == 3) {
            e.run(false);
            e.run(true);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
}

// The tree the bytes hold, packed again with its checksum; empty when they hold none.
std::vector<uint8_t> withChecksum(const uint8_t* data, size_t size)
{
    const QDSmartPtr<QDRiffPacker> tree(new QDRiffPacker(data, static_cast<int64_t>(size), false));
    if (!tree->isValid())
        return {};
    std::vector<uint8_t> bytes(static_cast<size_t>(tree->getPackedSize()));
    if (bytes.size() > (1u << 20) || !tree->pack(bytes.data(), true))
        return {};
    return bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    QDRenderEngine& e = engine();
    e.run(true);
    if (e.loadPresetData(0.0, data, static_cast<int32_t>(size)) == QD_MALFORMED) {
        const std::vector<uint8_t> repaired = withChecksum(data, size);
        if (!repaired.empty())
            e.loadPresetData(0.0, repaired.data(), static_cast<int32_t>(repaired.size()));
    }
    renderUntilIdle(e);

    // The tree is built anew by each call, so a renderer still being loaded may grow it between sizing
    // and saving; the save then refuses the short buffer and is tried again.
    int32_t bytes = 0;
    std::vector<uint8_t> saved;
    QDResult answer = QD_BAD_ARGUMENT;
    for (int32_t attempt = 0; attempt < 20 && answer != 6; ++attempt) {
        if (e.getPresetDataSize(&bytes) != 6 || bytes <= 0)
            std::abort();
        saved.assign(static_cast<size_t>(bytes), 0);
        answer = e.savePresetData(saved.data(), bytes);
        if (answer != 6)
            renderUntilIdle(e);
    }
    if (answer != 6)
        std::abort();
    // What the engine saved is a preset it takes (22 only when the hub's events are all in use).
    const QDResult again = e.loadPresetData(0.0, saved.data(), bytes);
    if (again != QD_OK && again != QD_CREATE_FAILED) {
        std::fprintf(stderr, "saved preset refused: %d\n", again);
        std::abort();
    }
    renderUntilIdle(e);
    // The event thread rests between inputs (a handler it is running finishes first): the process may
    // end after any input, and its exit must not pull shared tables from under a running handler.
    e.run(false);
    return 0;
}
