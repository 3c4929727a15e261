/*
 * Turns a stored patch into operators and routes inside a test voice, in two passes. The first
 * creates one operator per operator chunk and adds it to the voice, so chunk order fixes the
 * slots. The second reads the route records and connects those slots, then the root is chosen. The
 * status becomes QD_OK at the very end, so an early return reports the patch as malformed while
 * operators already added stay in the voice.
 */
#include "QDTestPatchLoader.h"

#include "QDMath.h"
#include "QDOpPassThrough.h"
#include "QDOperatorChunkIds.h"
#include "QDOperatorClassIds.h"

#include <cstring>
#include <vector>

namespace quendra {

namespace {
constexpr uint32_t kPatchId = QDRiffPacker::fourCC("ptch");
constexpr uint32_t kRouteId = QDRiffPacker::fourCC("rout");
constexpr int32_t kRouteBytes = 24;
} // namespace

QDTestPatchLoad qdLoadTestPatch(QDTestVoice& voice, QDRenderEngineAttributes& attributes,
                                const QDSmartPtr<QDRiffPacker>& patch)
{
    QDTestPatchLoad load;
    if (patch.isEmpty() || patch->getChunkId() != kPatchId)
        return load;
    std::vector<QDSmartPtr<QDRiffPacker>> chunks;
    for (int32_t c = 0; c < patch->getChildCount(); ++c)
        if (patch->childAt(c)->getChunkId() == QDOperatorChunkIds::kOperator)
            chunks.push_back(patch->childAt(c));

    // Slots are counted from here, so chunk g lands in slot base + g even when the voice already
    // holds operators.
    const int32_t base = voice.getNetwork().getNodeCount(0);
    for (size_t g = 0; g < chunks.size(); ++g) {
        if (chunks[g]->countChildren(QDOperatorChunkIds::kClass) == 0)
            return load;
        QDOperator* op = attributes.createOperator(chunks[g]);
        if (op == nullptr)
            return load;
        if (op->getClassId() == QDOperatorClassIds::kOutput) {
            if (load.outputSlot < 0) {
                load.outputSlot = base + static_cast<int32_t>(g);
            } else {
                // The voice has not taken ownership yet, so the surplus operator must be deleted
                // here. Its replacement keeps later slots, and the relative route offsets,
                // unchanged.
                delete op;
                op = new QDOpPassThrough(&attributes);
            }
        }
        voice.add(op);
        ++load.operatorCount;
    }

    // Routes wait until every operator exists because an offset may point forward to a later
    // chunk.
    const int32_t n = static_cast<int32_t>(chunks.size());
    for (int32_t g = 0; g < n; ++g) {
        const QDSmartPtr<QDRiffPacker>& chunk = chunks[static_cast<size_t>(g)];
        for (int32_t c = 0; c < chunk->getChildCount(); ++c) {
            const QDSmartPtr<QDRiffPacker> rout = chunk->childAt(c);
            if (rout->getChunkId() != kRouteId || rout->getDataLength() < kRouteBytes)
                continue;
            int32_t fields[6];
            std::memcpy(fields, rout->getConstData(), sizeof fields);
            // The offset counts from the reading operator: g = 2 with offset -1 reads operator 1.
            // Adding in 64 bits keeps an extreme offset from overflowing the sum.
            const int32_t source = wrapIntToRange(static_cast<int32_t>(static_cast<int64_t>(g) + fields[2]), 0, n - 1);
            QDOperator* from = voice.getOperator(base + source);
            QDOperator* to = voice.getOperator(base + g);
            const int32_t inputs = to->getPortCount(QD_PORT_INPUT);
            if (inputs < 1)
                continue;
            const int32_t sourcePort = wrapIntToRange(fields[3], 0, from->getPortCount(QD_PORT_OUTPUT) - 1);
            const int32_t destinationPort = wrapIntToRange(fields[4], 0, inputs - 1);
            if (voice.getNetwork().addRoute(0, base + source, sourcePort, base + g, destinationPort, true) != nullptr)
                ++load.routeCount;
        }
    }
    voice.setRoot(load.outputSlot >= 0 ? load.outputSlot : base + n - 1);
    load.status = QD_OK;
    return load;
}

} // namespace quendra
