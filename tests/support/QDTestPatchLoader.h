// QDTestPatchLoader: loads a stored patch ("ptch" chunk tree) into layer 0 of a QDTestVoice through the
// voice's own reader (QDPolyPatch::readLayerRiff), so tests and benchmarks can play patches made
// elsewhere (by the genotype translator, for instance) exactly as a renderer would read them.
#pragma once

#include "QDRenderEngineAttributes.h"
#include "QDResult.h"
#include "QDRiffPacker.h"
#include "QDSmartPtr.h"
#include "QDTestVoice.h"

#include <cstdint>

namespace quendra {

struct QDTestPatchLoad {
    QDResult status = QD_MALFORMED; // the reader's answer: QD_OK, QD_MALFORMED, QD_WRONG_KIND or QD_BAD_VERSION
    int32_t operatorCount = 0;      // operators of the loaded layer
    int32_t routeCount = 0;         // stored routes read as routes (one replaced by a later one counts)
    int32_t outputSlot = -1;        // the output operator, -1 when there is none
};

// Replaces the voice's layer with the patch and sets its root to the output operator (the last operator
// when there is none). The voice is not prepared.
QDTestPatchLoad qdLoadTestPatch(QDTestVoice& voice, QDRenderEngineAttributes& attributes,
                                const QDSmartPtr<QDRiffPacker>& patch);

} // namespace quendra
