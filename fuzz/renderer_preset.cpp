// Fuzz target for the renderer part of a preset ("rndm"): the first byte picks how the rest is offered
// (as parsed, or with its top id made "rndm"), and the tree is loaded into an empty renderer manager. A
// refused tree must leave no renderer behind; an accepted one is written, and what it writes must load
// again and, once one load has settled the patches' values, write the same bytes.
#include "QDControlManager.h"
#include "QDOperatorRegistry.h"
#include "QDRenderEngineAttributes.h"
#include "QDRendererManager.h"
#include "QDRiffPacker.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

using namespace quendra;

namespace {

QDRenderEngineAttributes& attributes()
{
    static QDRenderEngineAttributes* made = [] {
        auto* engine = new QDRenderEngineAttributes();
        QDOperatorRegistry::registerAll(*engine);
        return engine;
    }();
    return *made;
}

std::vector<uint8_t> pack(const QDSmartPtr<QDRiffPacker>& tree)
{
    std::vector<uint8_t> bytes(tree->getPackedSize());
    if (!tree->pack(bytes.data(), false))
        std::abort();
    return bytes;
}

QDSmartPtr<QDRiffPacker> parse(const std::vector<uint8_t>& bytes)
{
    return QDSmartPtr<QDRiffPacker>(new QDRiffPacker(bytes.data(), static_cast<int64_t>(bytes.size()), false));
}

// An engine's worth of control values and an empty manager (no event hub above them).
struct Engine {
    QDControlManager controls{nullptr, &attributes()};
    QDRendererManager manager{nullptr, &attributes(), &controls};
    Engine()
    {
        controls.setSize(QDControlManager::getTableSizeFor(attributes()));
        manager.setActive(true);
    }
    // Loads the bytes; the written tree when the load succeeded, else empty.
    std::vector<uint8_t> loadAndWrite(const std::vector<uint8_t>& bytes)
    {
        const QDSmartPtr<QDRiffPacker> tree = parse(bytes);
        if (manager.loadFullPresetRiff(tree) != 1)
            std::abort();
        return pack(manager.writeRiff());
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 1 << 16)
        return 0;
    QDSmartPtr<QDRiffPacker> tree(new QDRiffPacker(data + 1, static_cast<int64_t>(size - 1), false));
    if (!tree->isValid())
        return 0;
    if ((data[0] & 1) != 0)
        tree->setChunkId(QDRiffPacker::fourCC("rndm"));

    std::vector<uint8_t> written;
    {
        Engine engine;
        const QDResult answer = engine.manager.loadFullPresetRiff(tree);
        if (answer != 1) {
            if (engine.manager.getRendererCount() != 0)
                std::abort();
            return 0;
        }
        written = pack(engine.manager.writeRiff());
    }
    std::vector<uint8_t> settled;
    {
        Engine engine;
        settled = engine.loadAndWrite(written);
    }
    Engine engine;
    if (engine.loadAndWrite(settled) != settled)
        std::abort();
    return 0;
}
