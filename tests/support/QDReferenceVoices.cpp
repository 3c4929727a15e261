/*
 * Loads one patch into several voices and plays them through a fixed schedule. The constructor
 * prepares each voice in turn and stops at the first failure, which leaves ready_ false.
 * renderBlock() first delivers the block's notes to every voice and then renders them in groups
 * into the same two channels; callers pass rising block numbers so that each note-on and note-off
 * is met.
 */
#include "QDReferenceVoices.h"

#include "QDOperatorRegistry.h"

#include <algorithm>

namespace quendra {

namespace {
constexpr int32_t kLayer = 0;
}

QDReferenceVoices::QDReferenceVoices(QDReferenceCutoff cutoff, int32_t voiceCount)
{
    QDOperatorRegistry::registerAll(attributes_);
    const QDSmartPtr<QDRiffPacker> patch = qdReferenceVoicePatch(attributes_, cutoff);
    ready_ = !patch.isEmpty();
    for (int32_t v = 0; v < voiceCount && ready_; ++v) {
        auto voice = std::make_unique<QDPolyPatch>(&attributes_);
        const int32_t root =
            voice->readLayerRiff(patch, kLayer) == QD_OK ? voice->findOutputOperator(kLayer, false) : -1;
        // A failed read gives root -1, which skips the planning; a voice that fails here is
        // dropped, not stored.
        ready_ = root >= 0 && !voice->buildNetworkInfo(kLayer, root).isEmpty();
        if (!ready_)
            break;
        voice->connectLayerControls(kLayer);
        voice->setActive(true);
        voice->refreshLayer(kLayer);
        voice->setLayerOn(kLayer, 0, true);
        voice->setPlaying(true);
        ready_ = voice->isLayerBound(kLayer);
        voices_.push_back(std::move(voice));
    }
}

// voices_ is declared after attributes_, so the voices are destroyed first, while the attributes
// they were built with still exist.
QDReferenceVoices::~QDReferenceVoices() = default;

void QDReferenceVoices::renderBlock(int32_t block, double* left, double* right)
{
    constexpr int32_t n = QDReferenceSchedule::kBlockLength;
    std::fill(left, left + n, 0.0);
    std::fill(right, right + n, 0.0);
    double* channels[2] = {left, right};
    for (int32_t v = 0; v < getVoiceCount(); ++v) {
        QDPolyPatch& voice = *voices_[static_cast<size_t>(v)];
        int32_t key = 0;
        // Voice 1, for example, gets key 55 at block 21 and its note-off at block 279.
        const int32_t event = QDReferenceSchedule::eventAt(v, block, &key);
        if (event > 0)
            voice.noteOn(key, QDReferenceSchedule::kVelocity);
        else if (event < 0)
            voice.noteOn(key, 0.0);
    }
    // Voices in groups, as a renderer renders its sounding parts.
    for (int32_t v = 0; v < getVoiceCount(); v += QDPolyPatch::kMaxVoiceGroup) {
        QDPolyPatch* group[QDPolyPatch::kMaxVoiceGroup] = {};
        // The last group may be smaller; its remaining slots stay null.
        const int32_t count = std::min(QDPolyPatch::kMaxVoiceGroup, getVoiceCount() - v);
        for (int32_t g = 0; g < count; ++g)
            group[g] = voices_[static_cast<size_t>(v + g)].get();
        QDPolyPatch::renderVoices(group, count, 0, nullptr, 2, channels, n, 0);
    }
}

} // namespace quendra
