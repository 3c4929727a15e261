/*
 * Shapes a signal with a four-stage envelope started by the level of a second signal: output 1
 * carries the envelope, output 0 carries input 0 multiplied by it. `setAttributes` turns the
 * stored seconds and ratios into sample counts and per-sample steps, which the audio path then
 * uses. `render` decides once per block whether to start an attack or a release, and
 * `fillEnvelope` writes the curve and moves on through the stages that run out by themselves. The
 * stage, the samples spent in it and the level persist between blocks, so a stage may span many of
 * them; `reset` returns them to idle.
 */
#include "QDOpAdsrEnvelope.h"

#include "QDFastPaths.h"
#include "QDMath.h"
#include "QDOperatorClassFactory.h"
#include "QDOperatorClassIds.h"
#include "QDRenderEngineAttributes.h"
#include "QDVectorizedFuncs.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace quendra {

namespace {

// The index order attack, decay, release, sustain ratio, trigger threshold is shared by `kRanges`,
// `kNames`, `kDescriptions` and the local arrays in `getRealParameter` and `setRealParameter`. A
// new or moved parameter has to change in all of them together.
constexpr int32_t kParameterCount = 5;

// Minima and maxima are single-precision values widened to double.
constexpr double kMinSeconds = qdSingle(0.001f);
constexpr double kMaxStageSeconds = 2.0;
constexpr double kMaxReleaseSeconds = 15.0;
constexpr double kMinRatio = qdSingle(0.01f);
constexpr double kMaxRatio = qdSingle(0.999f);

const QDFRange kRanges[kParameterCount] = {
    QDFRange(kMinSeconds, 1.9989999999525025), QDFRange(kMinSeconds, 1.9989999999525025),
    QDFRange(kMinSeconds, 14.998999999952503), QDFRange(kMinRatio, 0.9890000130981207),
    QDFRange(kMinRatio, 0.9890000130981207),
};

const char* const kNames[kParameterCount] = {
    "Attack", "Decay", "Release", "Sustain Ratio", "Trigger Trheshold",
};

const char* const kDescriptions[kParameterCount] = {
    "Time duration of attack, in seconds",
    "Time duration of decay, in seconds",
    "Time duration to release, in seconds",
    "Amplitude of sustain segment, as ratio of attack velocity",
    "Amplitude of trigger signal required to trigger envelope",
};

bool isParameter(int32_t index) { return index >= 0 && index < kParameterCount; }

} // namespace

QDOpAdsrEnvelope::QDOpAdsrEnvelope(QDRenderEngineAttributes* owner) : QDOperator(owner)
{
    const Attributes defaults = kDefaults;
    setAttributes(&defaults);
    // Two inputs (signal, trigger) and two outputs (scaled signal, envelope); `render` produces
    // nothing of its own with fewer.
    setOperatorPortCounts(2, 2);
}

QDOpAdsrEnvelope::QDOpAdsrEnvelope(QDRenderEngineAttributes* owner, const QDSmartPtr<QDRiffPacker>& chunk)
    : QDOperator(owner, chunk)
{
    Attributes defaults = kDefaults;
    applyAttributeChunk(chunk, &defaults, sizeof defaults);
    setOperatorPortCounts(2, 2);
}

QDOpAdsrEnvelope* QDOpAdsrEnvelope::clone() const { return new QDOpAdsrEnvelope(*this); }

const char* QDOpAdsrEnvelope::getClassName() const { return "QDOpAdsrEnvelope"; }

// Clears only the running state. The attributes and the counts and steps derived from them stay
// valid, so no `setAttributes` call is needed afterwards.
void QDOpAdsrEnvelope::reset()
{
    stage_ = kIdle;
    level_ = 0.0;
    stageSampleCount_ = 0;
    heldEnvelope_.clear();
    heldOutput_.clear();
}

uint32_t QDOpAdsrEnvelope::getClassId() const { return QDOperatorClassIds::kAdsrEnvelope; }

// Resets on activation and deactivation alike, so an envelope never resumes halfway through a
// stage.
void QDOpAdsrEnvelope::setActive(bool active)
{
    QDOperator::setActive(active);
    reset();
}

// Hands out the live block. Values written through the pointer reach the sample counts and steps
// only once `setAttributes` runs.
void* QDOpAdsrEnvelope::getAttributeBlock() { return &block_; }

int32_t QDOpAdsrEnvelope::getAttributeBlockSize() const { return sizeof block_; }

QDSmartPtr<QDString> QDOpAdsrEnvelope::getPortName(int32_t kind, int32_t index) const
{
    const char* name = nullptr;
    if (kind == QD_PORT_INPUT && index == 0)
        name = "Input Signal";
    else if (kind == QD_PORT_INPUT && index == 1)
        name = "Trigger Signal";
    else if (kind == QD_PORT_OUTPUT && index == 0)
        name = "Output Scaled";
    else if (kind == QD_PORT_OUTPUT && index == 1)
        name = "Output Envelope";
    return name != nullptr ? QDSmartPtr<QDString>(new QDString(name)) : QDSmartPtr<QDString>();
}

const char* QDOpAdsrEnvelope::getDisplayName() const { return "ADSR-Env"; }

const char* QDOpAdsrEnvelope::getDescription() const
{
    return "A signal-triggered ADSR envelope generator/filter with attack, decay, sustain, release parts.";
}

// Null keeps the current block and only derives the counts and steps again, at the owner's present
// sample rate.
void QDOpAdsrEnvelope::setAttributes(const void* newBlock)
{
    if (newBlock != nullptr)
        std::memmove(&block_, newBlock, sizeof block_); // the block may be our own
    block_.attackSeconds = wrapToRange(block_.attackSeconds, kMinSeconds, kMaxStageSeconds);
    block_.decaySeconds = wrapToRange(block_.decaySeconds, kMinSeconds, kMaxStageSeconds);
    block_.releaseSeconds = wrapToRange(block_.releaseSeconds, kMinSeconds, kMaxReleaseSeconds);
    block_.sustainRatio = wrapToRange(block_.sustainRatio, kMinRatio, kMaxRatio);

    // A stage of 0 samples (only below 1000 Hz) is skipped whole, so its infinite step is never used.
    const double rate = getOwner()->getEngineSampleRate();
    // Counts are truncated to whole samples and the step is derived from the truncated count, so
    // the steps add up to the full rise. At 48000 Hz an attack of 0.5 s is 24000 samples of
    // 1/24000 each.
    attackSamples_ = qdTruncToInt32(block_.attackSeconds * rate);
    attackStep_ = 1.0 / attackSamples_;
    decaySamples_ = qdTruncToInt32(block_.decaySeconds * rate);
    // Falls from 1 to the sustain ratio: with a ratio of 0.25 and 24000 samples the step is 0.75 /
    // 24000.
    decayStep_ = (1.0 - block_.sustainRatio) / decaySamples_;
    releaseSamples_ = qdTruncToInt32(rate * block_.releaseSeconds);
    // The step for a fall from full level; `render` replaces it with one scaled to the current
    // level when a release begins.
    releaseStep_ = 1.0 / releaseSamples_;
}

void QDOpAdsrEnvelope::render(int32_t inputCount, const double* const* inputs, int32_t outputCount,
                              double* const* outputs, int32_t sampleCount, const QDNodeExecDesc* execDesc)
{
    if (inputCount >= 2 && outputCount >= 2 && sampleCount > 0) {
        // Trigger decision, once per block, on the stage the block starts in.
        double k = 1.0;
        if (const QDControlValue* control = controlValueAt(getInputControlIndex(1)))
            k = control->getCurrentValue();
        // Only the first sample of the trigger block counts, without its sign: -0.5 with a control
        // value of 0.8 gives 0.4.
        const double trigger = std::fabs(inputs[1][0]) * k;
        // Starting and releasing use separate levels. A trigger that meets neither test leaves the
        // stage as it is, and a running attack, decay or sustain is not restarted by a strong
        // trigger.
        if (stage_ == kIdle || stage_ == kRelease) {
            if (trigger > block_.triggerThreshold) {
                stage_ = kAttack;
                stageSampleCount_ = 0;
            }
        } else if (trigger < kReleaseLevel) {
            // Spreads the present level over the whole release, so it lasts the set time from any
            // height: from 0.5 over 4 samples the step is 0.125.
            releaseStep_ = level_ / releaseSamples_;
            stage_ = kRelease;
            stageSampleCount_ = 0;
        }

        // A block of one value scales the input by that value, without reading the block back; a
        // constant non-zero input then gives one value too, written only when the block does not
        // hold it already.
        double held = 0.0;
        // `fillEnvelope` must stay the left operand: it has to write the envelope and advance the
        // stage in every block, also with fast paths off.
        if (fillEnvelope(outputs[1], sampleCount, &held) && QDFastPaths::isEnabled()) {
            if (inputs[0][0] != 0.0 && QDVectorizedFuncs::isConstant(inputs[0], sampleCount)) {
                heldOutput_.fill(outputs[0], sampleCount, inputs[0][0] * held);
            } else {
                // The block is about to receive other values, so the record of a constant held in
                // it must go first, or a later `fill` could skip a write it needs.
                heldOutput_.forget(outputs[0]);
                QDVectorizedFuncs::multiplyRamp(outputs[0], inputs[0], sampleCount, held, held);
            }
        } else {
            heldOutput_.forget(outputs[0]);
            QDVectorizedFuncs::multiply(outputs[0], inputs[0], outputs[1], sampleCount);
        }
    }
    QDOperator::render(inputCount, inputs, outputCount, outputs, sampleCount, execDesc);
}

// Writes `n` envelope values and advances the stage. Answers true, with the value in `held`, only
// when the block starts in sustain or idle; a block that reaches sustain partway answers false and
// leaves `held` alone.
bool QDOpAdsrEnvelope::fillEnvelope(double* envelope, int32_t n, double* held)
{
    // Samples a stage of `length` may still produce in this block from position p.
    const auto stageRun = [&](int32_t p, int32_t length) {
        // The first test also covers a stage that `setAttributes` shortened below the samples
        // already spent, where the subtraction would go negative.
        return stageSampleCount_ >= length ? 0 : std::min(n - p, length - stageSampleCount_);
    };

    // A block that starts sustaining or idle holds one value throughout: written only when the block
    // does not hold it already.
    if (stage_ != kAttack && stage_ != kDecay && stage_ != kRelease) {
        *held = stage_ == kSustain ? level_ : 0.0;
        heldEnvelope_.fill(envelope, n, *held);
        return true;
    }
    heldEnvelope_.forget(envelope);

    double value = level_;
    int32_t p = 0;
    // Each pass either fills the block or finishes a stage and moves to the next, so the loop ends
    // even when a stage has 0 samples.
    while (p < n) {
        switch (stage_) {
        case kAttack: {
            const int32_t m = stageRun(p, attackSamples_);
            stageSampleCount_ += m;
            const double step = attackStep_;
            for (int32_t i = 0; i < m; ++i) {
                // Raised before it is written: from idle with 4 samples the block gets 0.25, 0.5,
                // 0.75, 1.0, and decay carries on from 1.
                value += step;
                envelope[p++] = value;
            }
            if (stageSampleCount_ >= attackSamples_) {
                stage_ = kDecay;
                stageSampleCount_ = 0;
            }
            break;
        }
        case kDecay: {
            const int32_t m = stageRun(p, decaySamples_);
            stageSampleCount_ += m;
            const double step = decayStep_;
            for (int32_t i = 0; i < m; ++i) {
                value -= step;
                envelope[p++] = value;
            }
            if (stageSampleCount_ >= decaySamples_) {
                stage_ = kSustain;
                stageSampleCount_ = 0;
            }
            break;
        }
        case kSustain:
            // Holds the level the decay ended on rather than reading the sustain ratio again.
            std::fill(envelope + p, envelope + n, value);
            p = n;
            break;
        case kRelease: {
            // Reached only when the block starts in release: nothing enters it inside a block.
            const int32_t m = stageRun(p, releaseSamples_);
            stageSampleCount_ += m;
            const double step = releaseStep_;
            for (int32_t i = 0; i < m; ++i) {
                envelope[p++] = value; // written before it is lowered
                value -= step;
                if (value < 0.0)
                    value = 0.0;
            }
            // Leaves nothing to fill unless the release ran out in this block. A release of 4
            // samples from 0.5 writes 0.5, 0.375, 0.25, 0.125, then zeros.
            std::fill(envelope + p, envelope + n, 0.0);
            p = n;
            if (stageSampleCount_ >= releaseSamples_) {
                stage_ = kIdle;
                value = 0.0;
            }
            break;
        }
        default: // idle
            std::fill(envelope + p, envelope + n, 0.0);
            p = n;
            break;
        }
    }
    // Carries the level into the next block. The early return above skips this, as a held level
    // does not change.
    level_ = value;
    return false;
}

int32_t QDOpAdsrEnvelope::getParameterCount() const { return kParameterCount; }

const char* QDOpAdsrEnvelope::getParameterName(int32_t index) const
{
    return isParameter(index) ? kNames[index] : nullptr;
}

const char* QDOpAdsrEnvelope::getParameterDescription(int32_t index) const
{
    return isParameter(index) ? kDescriptions[index] : nullptr;
}

int32_t QDOpAdsrEnvelope::getParameterType(int32_t index) const
{
    return isParameter(index) ? QD_PARAMETER_REAL : QD_PARAMETER_NONE;
}

QDIRange QDOpAdsrEnvelope::getIntegerParameterRange(int32_t) const { return QDIRange(-1, 0, true); }

QDFRange QDOpAdsrEnvelope::getRealParameterRange(int32_t index) const
{
    return isParameter(index) ? kRanges[index] : QDFRange(0.0, 0.0);
}

int32_t QDOpAdsrEnvelope::getEnumerationOptionCount(int32_t) const { return 0; }

double QDOpAdsrEnvelope::getRealParameter(int32_t index) const
{
    // Also guards the array access below, since only valid indices have the real type.
    if (getParameterType(index) != QD_PARAMETER_REAL)
        return 0.0;
    const double values[kParameterCount] = {block_.attackSeconds, block_.decaySeconds, block_.releaseSeconds,
                                            block_.sustainRatio, block_.triggerThreshold};
    return values[index];
}

QDResult QDOpAdsrEnvelope::setRealParameter(int32_t index, double value)
{
    if (!isParameter(index))
        return QD_REJECTED;
    const QDFRange& range = kRanges[index];
    // Written so that NaN fails the range test.
    if (!range.contains(value))
        return QD_REJECTED;
    double* const members[kParameterCount] = {&block_.attackSeconds, &block_.decaySeconds, &block_.releaseSeconds,
                                              &block_.sustainRatio, &block_.triggerThreshold};
    *members[index] = value;
    // The value is already in the block; this call brings the sample counts and steps in line with
    // it.
    setAttributes(&block_);
    return QD_OK;
}

QD_DEFINE_OPERATOR_FACTORY(QDOpAdsrEnvelope)

} // namespace quendra
