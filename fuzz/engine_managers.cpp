// Fuzz target for the stored forms of the control manager ("cmgr") and the host-parameter manager
// ("pmgr"): the first byte picks how the rest is offered (as parsed, or with its top id made "cmgr" or
// "pmgr"), and the tree goes to both readers. A reader either loads or changes nothing; whatever
// loads must store, read back and store the same bytes again.
#include "QDControlManager.h"
#include "QDParameterManager.h"
#include "QDRenderEngineAttributes.h"
#include "QDRiffPacker.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

using namespace quendra;

namespace {

QDRenderEngineAttributes& attributes()
{
    static QDRenderEngineAttributes* made = new QDRenderEngineAttributes();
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

// A table whose poll runs as soon as a write posts it (no hub above it).
struct Controls {
    QDControlManager manager{nullptr, &attributes()};
    Controls() { manager.setSize(QDControlManager::getTableSizeFor(attributes())); }
    // After a load every id is free; the holders take them back before the table is stored again.
    void holdAll()
    {
        manager.pollValues();
        for (int32_t id = 1; id <= manager.getSize(); ++id)
            manager.acquireControlValue(static_cast<unsigned short>(id));
    }
};

void fuzzControls(const QDSmartPtr<QDRiffPacker>& tree)
{
    Controls controls;
    const unsigned short held = controls.manager.findFreeControlValueId();
    controls.manager.acquireControlValue(held);
    controls.manager.setControlValue(held, 0.75);
    controls.manager.pollValues();
    const std::vector<uint8_t> before = pack(controls.manager.writeRiff());
    const QDResult answer = controls.manager.readRiff(tree);
    if (answer != QD_OK) {
        if (pack(controls.manager.writeRiff()) != before || controls.manager.getReferenceCount(held) != 1)
            std::abort(); // a refused tree changed the table
        return;
    }
    controls.holdAll();
    const std::vector<uint8_t> first = pack(controls.manager.writeRiff());
    Controls again;
    if (again.manager.readRiff(parse(first)) != QD_OK)
        std::abort();
    again.holdAll();
    if (pack(again.manager.writeRiff()) != first)
        std::abort();
}

void fuzzParameters(const QDSmartPtr<QDRiffPacker>& tree)
{
    Controls controls;
    QDParameterManager parameters(nullptr, &controls.manager);
    parameters.setParameter(1, 0.5);
    parameters.addParameterMapping(1, 2);
    const std::vector<uint8_t> before = pack(parameters.writeRiff());
    if (parameters.readRiff(tree) != QD_OK) {
        if (pack(parameters.writeRiff()) != before)
            std::abort();
        return;
    }
    const std::vector<uint8_t> first = pack(parameters.writeRiff());
    QDParameterManager again(nullptr, &controls.manager);
    if (again.readRiff(parse(first)) != QD_OK || pack(again.writeRiff()) != first)
        std::abort();
    for (int32_t i = 0; i < QDParameterManager::kParameterCount; ++i)
        again.setParameter(i, -0.25); // mapped ids, held or not, are written or refused safely
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const std::vector<uint8_t> bytes(data + 1, data + size);
    QDSmartPtr<QDRiffPacker> tree = parse(bytes);
    if (tree->isValid()) {
        if (data[0] % 3 == 1)
            tree->setChunkId(QDRiffPacker::fourCC("cmgr"));
        else if (data[0] % 3 == 2)
            tree->setChunkId(QDRiffPacker::fourCC("pmgr"));
    }
    fuzzControls(tree);
    fuzzParameters(tree);
    return 0;
}
