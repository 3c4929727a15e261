// What a component that patches are dragged out of offers the drop target: the dragged patch as a
// snapshot tree ("RIFF" {"ver ", "mpat" {"data", "pcom", "meta"}}). The receiver asks the drag's source
// component for it at the drop, so the drag itself carries only its description.
#pragma once

#include "QDRiffPacker.h"
#include "QDSmartPtr.h"

namespace quendra {

class QDPatchRiffSource {
public:
    virtual ~QDPatchRiffSource() = default;
    // The patch tree; an empty pointer when there is no patch.
    virtual QDSmartPtr<QDRiffPacker> createPatchRiff() = 0;
};

} // namespace quendra
