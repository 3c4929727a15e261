#include "QDTestPatchLoader.h"

#include "QDMath.h"
#include "QDOperatorChunkIds.h"
#include "QDPolyPatch.h"

#include <cstring>

namespace quendra {

namespace {
constexpr uint32_t kRouteId = QDRiffPacker::fourCC("rout");
constexpr int32_t kRouteBytes = 24;
} // namespace

QDTestPatchLoad qdLoadTestPatch(QDTestVoice& voice, QDRenderEngineAttributes&, const QDSmartPtr<QDRiffPacker>& patch)
{
    QDTestPatchLoad load;
    QDPolyPatch& layers = voice.getVoice();
    load.status = layers.readLayerRiff(patch, 0);
    if (load.status != QD_OK)
        return load;
    load.operatorCount = layers.getNodeCount(0);
    load.outputSlot = layers.getOutputOperatorIndex(0);
    voice.setRoot(load.outputSlot >= 0 ? load.outputSlot : load.operatorCount - 1);

    // Every stored route the reader turned into a route, a later one into the same input included.
    const int32_t n = load.operatorCount;
    for (int32_t g = 0; g < n; ++g) {
        const QDSmartPtr<QDRiffPacker> chunk = patch->findChild(QDOperatorChunkIds::kOperator, g);
        const QDNetNode* to = layers.getNode(0, g);
        for (int32_t r = 0; r < chunk->countChildren(kRouteId); ++r) {
            const QDSmartPtr<QDRiffPacker> route = chunk->findChild(kRouteId, r);
            if (route->getDataLength() < kRouteBytes)
                continue;
            int32_t offset = 0;
            std::memcpy(&offset, route->getConstData() + 8, sizeof offset);
            const int32_t source = wrapIntToRange(static_cast<int32_t>(static_cast<int64_t>(g) + offset), 0, n - 1);
            const QDNetNode* from = layers.getNode(0, source);
            if (to->getPortCount(QD_PORT_INPUT) > 0 && from->getPortCount(QD_PORT_OUTPUT) > 0)
                ++load.routeCount;
        }
    }
    return load;
}

} // namespace quendra
