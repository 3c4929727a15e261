// A patch snapshot: a read-only network mirroring one layer of a voice at one moment, with one
// QDOperator_proxy per operator (carrying the live operator's unique id, so ids read here work in
// the edit operations on the live patch) and the layer's patch-parameter texts.
//
// `capture` builds it under the engine lock, which the audio thread holds for a whole processing
// pass, so the copy is one consistent moment of the playing state. Snapshots travel in QDSmartPtr:
// the renderer, and every accessor reading one, share ownership, so a snapshot is never freed while
// somebody still reads it. After construction it never changes and holds nothing of the voice, so it
// is read without any lock.
#pragma once

#include "QDNetwork.h"
#include "QDString.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace quendra {

class QDPolyPatch;
class QDOperator_proxy;

class QDPolyPatch_proxy : public QDNetwork {
public:
    static constexpr int32_t kPatchParameterCount = 16;

    // Mirrors the layer of the voice; the caller holds whatever keeps the voice still. A layer outside
    // the voice's layers makes an empty snapshot.
    QDPolyPatch_proxy(QDPolyPatch& patch, int32_t layer);
    QDPolyPatch_proxy(const QDPolyPatch_proxy&) = delete;
    QDPolyPatch_proxy& operator=(const QDPolyPatch_proxy&) = delete;
    ~QDPolyPatch_proxy() override;

    // Builds a snapshot of the layer while holding the voice's engine lock.
    static QDSmartPtr<QDPolyPatch_proxy> capture(QDPolyPatch& patch, int32_t layer);

    int32_t getMirroredLayer() const { return mirroredLayer_; }
    int32_t getOutputIndex() const { return outputIndex_; }
    bool isPatchParameterUsed(int32_t index) const;
    // Set while an accessor holds the snapshot; a renderer may drop snapshots that are not in use.
    bool isInUse() const { return inUse_.load(); }
    void setInUse(bool inUse) { inUse_.store(inUse); }

    // The copied text and its length; null and 0 for an index outside 0..15 or a missing text.
    const char* getPatchParameterName(int32_t index, int32_t& length) const;
    const char* getPatchParameterDescription(int32_t index, int32_t& length) const;

    // The mirror with the id in the mirrored layer, null when none.
    QDOperator_proxy* findOperator(int64_t id) const;
    // The id of the mirror at the node position, 0 when none.
    int64_t getOperatorId(int32_t position) const;
    // The class id of the node at the position, the unknown class id when it is no mirror.
    uint32_t getNodeClassId(int32_t position) const;
    int32_t getOperatorCount() const { return getNodeCount(mirroredLayer_); }

private:
    int32_t mirroredLayer_ = 0;
    std::vector<unsigned char> parameterUsed_;
    int32_t outputIndex_ = -1;
    std::atomic<bool> inUse_{false};
    std::vector<QDSmartPtr<QDString>> parameterNames_;
    std::vector<QDSmartPtr<QDString>> parameterDescriptions_;
};

} // namespace quendra
