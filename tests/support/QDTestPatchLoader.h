// QDTestPatchLoader: loads a stored patch ("ptch" chunk tree) into a QDTestVoice the way a voice layer
// reads one, so tests and benchmarks can play patches made elsewhere (by the genotype translator, for
// instance). Operators come from the "op  " chunks through the engine's operator registry, in chunk
// order; a second output operator becomes a pass-through at the same position, so a layer keeps one
// output. Then every "rout" child of at least 24 bytes (reserved, reserved, source offset relative to
// its operator, source port, destination port, reserved) becomes a route: the source index and both
// ports are wrapped into range, and an operator without inputs gets none.
#pragma once

#include "QDRenderEngineAttributes.h"
#include "QDResult.h"
#include "QDRiffPacker.h"
#include "QDSmartPtr.h"
#include "QDTestVoice.h"

#include <cstdint>

namespace quendra {

struct QDTestPatchLoad {
    QDResult status = QD_MALFORMED; // QD_OK, or QD_MALFORMED (not "ptch", "op  " without "clas", no operator made)
    int32_t operatorCount = 0;      // operators added to the voice
    int32_t routeCount = 0;         // routes the network accepted
    int32_t outputSlot = -1;        // the output operator, -1 when there is none
};

// Adds the patch's operators and routes to an empty voice and sets its root to the output operator (the
// last operator when there is none). The voice is not prepared.
QDTestPatchLoad qdLoadTestPatch(QDTestVoice& voice, QDRenderEngineAttributes& attributes,
                                const QDSmartPtr<QDRiffPacker>& patch);

} // namespace quendra
