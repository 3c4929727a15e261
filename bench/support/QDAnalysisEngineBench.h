// An active render engine with one renderer set aside for the patch analysis (volume 0.5, playing), as
// a population window makes it; `target` names that renderer to the analysis.
#pragma once

#include "QDPatchAnalysis.h"
#include "QDRenderEngine.h"
#include "QDRendererManager.h"

namespace quendra {

struct QDAnalysisEngineBench {
    QDAnalysisEngineBench()
    {
        engine.setActive(true);
        int64_t id = 0;
        engine.addRenderer(false, &id);
        unsigned short volume = 0;
        engine.getRendererVolumeControlId(id, &volume);
        engine.setControlValue(volume, 0.5);
        engine.startPlaying(id);
        target.engine = &engine;
        target.rendererId = id;
        target.manager = engine.getRendererManager();
    }

    QDRenderEngine engine;
    QDPatchAnalysisTarget target;
};

} // namespace quendra
