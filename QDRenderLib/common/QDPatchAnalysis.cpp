/*
 * Judges one patch by loading it into layer 0 of a renderer, playing a note and rendering it block
 * by block outside the mix. analyzePatch first sets its outputs to a rejection, holds the renderer
 * offline, then loads, checks and if need be repairs the patch. Each rendered block goes into a
 * QDPatchVerdict, which ends the run early once it has failed. Errors on the way are thrown as
 * QDException and caught in the same method, so the closing steps that stop the renderer and empty
 * layer 0 run for a failed patch too.
 */
#include "QDPatchAnalysis.h"

#include "QDException.h"
#include "QDPatchRenderer.h"
#include "QDPatchVerdict.h"
#include "QDRendererManager.h"
#include "QDString.h"

#include <algorithm>
#include <cstdio>
#include <thread>

namespace quendra {

namespace {

constexpr int32_t kBlock = QDRenderEngineAttributes::kBlockLength;

// Takes the renderer out of the mix for its lifetime and puts the previous state back.
class OfflineHold {
public:
    // The members are initialised in the order of their declaration, so the old offline state is
    // read before the renderer is set offline. With wasOffline_ declared after held_, it would
    // read back the state just set and the destructor would never restore anything.
    OfflineHold(QDRendererManager& manager, int64_t id)
        : manager_(manager),
          id_(id),
          wasOffline_(manager.isRendererOffline(id)),
          held_(manager.setRendererOffline(id, true) == QD_OK)
    {}
    ~OfflineHold()
    {
        // Nothing is undone when the renderer could not be taken offline, or when it was offline
        // before, so a hold inside another hold leaves the outer one in force.
        if (held_ && !wasOffline_)
            manager_.setRendererOffline(id_, false);
    }
    // A copy would put the renderer back into the mix when it is destroyed, while the first hold
    // still relies on it being offline.
    OfflineHold(const OfflineHold&) = delete;
    OfflineHold& operator=(const OfflineHold&) = delete;
    bool held() const { return held_; }

private:
    QDRendererManager& manager_;
    int64_t id_;
    bool wasOffline_;
    bool held_;
};

void yieldOnce(QDPatchAnalysisTarget& target)
{
    target.yields.fetch_add(1, std::memory_order_relaxed);
    std::this_thread::yield();
}

} // namespace

void QDPatchAnalysis::testCallback(void* user, const QDSmartPtr<QDRiffPacker>& patch, int32_t* score, bool* accept,
                                   uint32_t optionBits, double seconds, QDIRange complexityRange, bool repairAllowed,
                                   int32_t throttle, QDSmartPtr<QDRiffPacker>* replacement)
{
    analyzePatch(static_cast<QDPatchAnalysisTarget*>(user), patch, score, accept, optionBits, seconds, complexityRange,
                 repairAllowed, throttle, replacement);
}

void QDPatchAnalysis::analyzePatch(QDPatchAnalysisTarget* target, const QDSmartPtr<QDRiffPacker>& patch, int32_t* score,
                                   bool* accept, uint32_t, double seconds, QDIRange complexityRange, bool repairAllowed,
                                   int32_t throttle, QDSmartPtr<QDRiffPacker>* replacement)
{
    if (score != nullptr)
        *score = 0;
    if (accept != nullptr)
        *accept = false;
    if (target == nullptr || target->manager == nullptr || !patch)
        return;
    QDRendererManager& manager = *target->manager;
    const int64_t id = target->rendererId;
    const QDRenderEngineAttributes& attributes = *manager.getAttributes();
    // At 44100 Hz, half a second is 22050 samples. Whole blocks are rendered, so the loop runs 87
    // times and stops at 22272. A negative product becomes 0 and no block is rendered.
    const double totalSamples = std::max(0.0, attributes.getEngineSampleRate() * seconds);
    const int32_t yieldEvery = QDPatchVerdict::yieldInterval(throttle);

    OfflineHold hold(manager, id);
    if (!hold.held())
        return; // no such renderer
    bool passed = false;
    int32_t total = 0;
    try {
        if (manager.loadLayerPatch(id, 0, QDSmartPtr<QDObject>(patch), 0) != QD_OK)
            throw QDException(QD_MALFORMED, "Patch Analysis:  Patch does not load.");
        // The counter starts at 2 and is compared after each block. With an interval of 4 the
        // first yield comes after the third block and then after every fourth. An interval of 1
        // would never match a start of 2, hence the separate case, which yields at once and then
        // after each block.
        int32_t blockCounter = 2;
        if (yieldEvery == 1) {
            yieldOnce(*target);
            blockCounter = 1;
        }

        const int64_t operators = manager.getLayerComplexity(id, 0);
        const int64_t start = complexityRange.getStart();
        // The range is half open: start 4 and length 10 accept 4 to 13 operators. The sum is made
        // in 64 bits, so a large start plus length cannot overflow.
        if (operators < start || operators >= start + complexityRange.getLength()) {
            if (!repairAllowed)
                throw QDException(kInvalidComplexityCode, "Patch Analysis:  Invalid patch complexity.");
            const auto wanted = static_cast<int32_t>(std::clamp<int64_t>(start, 0, INT32_MAX));
            if (!manager.connectUnreachableOperators(id, wanted))
                throw QDException(kIrreparableCode, "Patch Analysis:  Patch irreparable.");
            // The repair must come before this edit: QDPatchRenderer::connectUnreachableOperators
            // waits for the guard that an open edit holds. It also changes voice 0 only, and the
            // edit copies voice 0's layer into the scratch layer of every voice.
            manager.beginPatchEdit(id);
            manager.consolidate(id);
            manager.commitPatchEdit(id, 0, false);
        }

        const int32_t mode = manager.getVoiceMode(id);
        // In mono mode QDPatchRenderer::noteOn changes the one running part and does nothing
        // without it, so that part has to be started first.
        if (mode == QDPatchRenderer::kMonoMode)
            manager.startPlaying(id);
        if (mode == QDPatchRenderer::kMonoMode || mode == QDPatchRenderer::kPolyMode
            || mode == QDPatchRenderer::kOneShotMode)
            manager.noteOn(id, kNoteKey, kNoteVelocity, kNoteExtra);

        // Every input channel reads the one decaying impulse; the blocks live on this thread's stack.
        const int32_t inputs = std::clamp(attributes.getInputChannelCount(), 0, QDRendererManager::kMaxInputChannels);
        const int32_t outputs =
            std::clamp(attributes.getOutputChannelCount(), 0, QDRendererManager::kMaxOutputChannels);
        double input[kBlock];
        double outputBlocks[QDRendererManager::kMaxOutputChannels][kBlock];
        const double* inputPointers[QDRendererManager::kMaxInputChannels] = {input, input, input, input};
        double* outputPointers[QDRendererManager::kMaxOutputChannels];
        for (int32_t c = 0; c < QDRendererManager::kMaxOutputChannels; ++c)
            outputPointers[c] = outputBlocks[c];
        constexpr double kDecay = static_cast<double>(0.8f);
        // The amplitude runs on across blocks: 0.5, 0.4, 0.32 and so on. After 256 samples it is
        // below 1e-25, so the later blocks practically test how the patch sounds without input.
        double amplitude = kImpulseStart;

        QDPatchVerdict verdict(outputs);
        double rendered = 0.0;
        bool failed = false;
        while (!failed && rendered < totalSamples) {
            // A stop request counts as a failure: the patch is rejected and no replacement is
            // written, but the score gathered so far is still reported. Only an exception sets it
            // back to 0.
            if (target->keepRunning != nullptr && !target->keepRunning->load(std::memory_order_acquire)) {
                failed = true;
                break;
            }
            for (double& sample : input) {
                sample = amplitude;
                amplitude *= kDecay;
            }
            if (manager.renderOffline(id, inputs, inputPointers, outputs, outputPointers, kBlock, 0) != QD_OK) {
                failed = true; // removed or put back into the mix meanwhile
                break;
            }
            for (int32_t c = 0; c < outputs; ++c)
                verdict.addBlock(c, outputBlocks[c]);
            failed = verdict.failed();
            rendered += kBlock;
            if (blockCounter == yieldEvery) {
                yieldOnce(*target);
                blockCounter = 1;
            } else {
                ++blockCounter;
            }
        }
        total = verdict.getScore();
        if (!failed) {
            // The replacement has to be written before layer 0 is cleared below.
            if (replacement != nullptr)
                *replacement = manager.writeLayerPatch(id, 0);
            passed = true;
        }
    }
    catch (const QDException& error) {
        const QDSmartPtr<QDString> message = error.getMessage();
        std::printf("%s\n", message ? message->getText() : "");
        std::fflush(stdout);
        total = 0;
        passed = false;
    }
    if (score != nullptr)
        *score = total;
    if (accept != nullptr)
        *accept = passed;
    // The renderer is left silent with an empty layer 0 for the next child.
    manager.stopRenderer(id, 0.0);
    // The stop comes before the clearing because QDPatchRenderer::clearLayer refuses a layer that
    // still sounds and switches it off by itself only when no part is left. The offline hold ends
    // after this, on return.
    manager.clearLayer(id, 0);
}

} // namespace quendra
