// QDReferenceVoices: 16 voices of the reference patch (qdReferenceVoicePatch) played through a fixed
// note schedule, block by block, into two channels: the work a renderer does for a polyphonic part,
// without the renderer. Benchmarks time it against a plain loop doing the same arithmetic; tests
// compare its output across changes of the operators.
//
// The schedule (QDReferenceSchedule): every voice strikes a note every 344 blocks (about 2 s at
// 44.1 kHz), holds it for 258 blocks (about 1.5 s), then sends the note-off that the renderer sends
// a mono voice (a note of velocity 0); the voices start 21 blocks apart and cycle through keys.
#pragma once

#include "QDPolyPatch.h"
#include "QDRenderEngineAttributes.h"
#include "QDRendererTestPatches.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace quendra {

struct QDReferenceSchedule {
    static constexpr int32_t kVoices = 16;
    static constexpr int32_t kNotePeriodBlocks = 344;
    static constexpr int32_t kHoldBlocks = 258;
    static constexpr int32_t kVoiceOffsetBlocks = 21;
    static constexpr double kVelocity = 0.8;
    static constexpr double kSampleRateHz = 44100.0;
    static constexpr int32_t kBlockLength = QDRenderEngineAttributes::kBlockLength;
    // 60 s of audio in whole blocks.
    static constexpr int32_t kMinuteBlocks =
        static_cast<int32_t>((60.0 * kSampleRateHz + kBlockLength - 1) / kBlockLength);

    // What voice `voice` receives before block `block`: +1 a note-on of *key, -1 a note-off, 0 nothing.
    static int32_t eventAt(int32_t voice, int32_t block, int32_t* key)
    {
        const int32_t t = block - voice * kVoiceOffsetBlocks;
        if (t < 0)
            return 0;
        const int32_t phase = t % kNotePeriodBlocks;
        const int32_t note = t / kNotePeriodBlocks;
        *key = 48 + (voice * 7 + note * 5) % 24;
        if (phase == 0)
            return 1;
        return phase == kHoldBlocks ? -1 : 0;
    }
};

class QDReferenceVoices {
public:
    explicit QDReferenceVoices(QDReferenceCutoff cutoff, int32_t voiceCount = QDReferenceSchedule::kVoices);
    QDReferenceVoices(const QDReferenceVoices&) = delete;
    QDReferenceVoices& operator=(const QDReferenceVoices&) = delete;
    ~QDReferenceVoices();

    // Every voice loaded, planned, activated and switched on.
    bool isReady() const { return ready_; }
    int32_t getVoiceCount() const { return static_cast<int32_t>(voices_.size()); }
    QDPolyPatch& getVoice(int32_t index) { return *voices_[static_cast<size_t>(index)]; }

    // Delivers the schedule's notes of block `block`, then renders every voice into the two
    // channels (cleared first).
    void renderBlock(int32_t block, double* left, double* right);

private:
    QDRenderEngineAttributes attributes_;
    std::vector<std::unique_ptr<QDPolyPatch>> voices_;
    bool ready_ = false;
};

} // namespace quendra
