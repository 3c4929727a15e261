// QDPatchAnalysis: the offspring test of a breeding population. A child's patch is loaded into layer 0 of
// an analysis renderer, its complexity (operators in the execution order) checked and, where allowed,
// repaired; one note is played and half a second is rendered offline in 256-sample blocks while the
// inputs take a decaying impulse; silent, offset or jumping output fails the child (QDPatchVerdict).
//
// Threads. The analysis runs on a population's reproduction thread and calls the renderer manager
// directly. For the length of one analysis the renderer is taken out of the mix and out of the audio
// thread's events (`QDRendererManager::setRendererOffline`), so the child is really rendered, never
// heard, and never rendered by two threads; the previous state is put back on every way out. Each block
// is rendered under the renderer's voice lock, under which the engine also rebuilds the renderer's
// buffers (format change, stop and start, activation, reset): a rebuild waits for the block under way,
// and a block never meets buffers being freed. The engine rate and channel counts are read once at the
// start from the attributes' atomic copy; an engine that was deactivated meanwhile fails the child. The
// thread yields every few blocks by the throttle, and a stop flag, when given, is read between blocks.
#pragma once

#include "QDIRange.h"
#include "QDRiffPacker.h"
#include "QDSmartPtr.h"

#include <atomic>
#include <cstdint>

namespace quendra {

class QDRenderEngine;
class QDRendererManager;

// The test callback's user record: the engine, a spare word and the analysis renderer's id, plus what
// this analysis works on.
struct QDPatchAnalysisTarget {
    QDRenderEngine* engine = nullptr;
    intptr_t spare = 0;
    int64_t rendererId = 0;
    QDRendererManager* manager = nullptr;           // the engine's renderer manager
    const std::atomic<bool>* keepRunning = nullptr; // optional: the analysis ends (rejecting) when it reads false
    std::atomic<int32_t> yields{0};                 // processor yields made, counted for the caller
};

class QDPatchAnalysis {
public:
    static constexpr int32_t kNoteKey = 100; // key index (MIDI note 99)
    static constexpr double kNoteVelocity = 1.0;
    static constexpr double kNoteExtra = 0.5;
    static constexpr double kImpulseStart = 0.5;
    static constexpr int32_t kInvalidComplexityCode = 3;
    static constexpr int32_t kIrreparableCode = 10;

    // Judges the patch: score (sum of block signatures) and accept out; replacement out (the patch as the
    // renderer holds it, repaired where it was) only when accepted. Option bits are not used.
    static void analyzePatch(QDPatchAnalysisTarget* target, const QDSmartPtr<QDRiffPacker>& patch, int32_t* score,
                             bool* accept, uint32_t optionBits, double seconds, QDIRange complexityRange,
                             bool repairAllowed, int32_t throttle, QDSmartPtr<QDRiffPacker>* replacement);

    // The same with the population's test-callback signature (user: a QDPatchAnalysisTarget).
    static void testCallback(void* user, const QDSmartPtr<QDRiffPacker>& patch, int32_t* score, bool* accept,
                             uint32_t optionBits, double seconds, QDIRange complexityRange, bool repairAllowed,
                             int32_t throttle, QDSmartPtr<QDRiffPacker>* replacement);
};

} // namespace quendra
