/*
 * Steps through a row of timed stages, putting out a short pulse at the start of each one and the
 * current stage number throughout. setAttributes turns the stored interval codes into fractions
 * for callers and sample counts for timing. render counts samplesToNextStage_ down across blocks
 * and calls startNextStage when it reaches 0. The countdown covers the pulse too, so it must never
 * be smaller than pulseSamplesLeft_.
 */
#include "QDOpTimeSequencer.h"

#include "QDOperatorRenderStep.h"
#include "QDMath.h"
#include "QDNodeExecDesc.h"
#include "QDOperatorClassFactory.h"
#include "QDOperatorClassIds.h"
#include "QDRenderEngineAttributes.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace quendra {

namespace {

constexpr int32_t kRateInput = 0;
constexpr int32_t kStartInput = 1;
constexpr int32_t kEndInput = 2;
constexpr int32_t kInputCount = 3;
constexpr int32_t kOutputCount = 2;

// The rate divides a stage's interval, so the minimum makes it about 100 times as long and the
// maximum cuts it to a fiftieth.
constexpr double kMinimumRate = qdSingle(0.01f);
constexpr double kMaximumRate = 50.0;
constexpr double kStartFactor = 15.0;
constexpr double kEndFactor = qdSingle(15.999f);

bool isRouted(const QDNodeExecDesc* execDesc, int32_t input)
{
    // Without an execution descriptor no input counts as routed, and render falls back to rate 1,
    // start 0 and end 1.
    return execDesc != nullptr && execDesc->getInputBuffer(input) >= 0;
}

// The first sample's magnitude, times the control value mapped onto the input when there is one.
double magnitudeOfFirstSample(const double* block, const QDControlValue* control)
{
    // The magnitude is taken before the control value is applied, so the result can still be
    // negative: a sample of -0.5 with control 2 gives 1, with control -1 it gives -0.5.
    double value = std::fabs(block[0]);
    if (control != nullptr)
        value *= control->getCurrentValue();
    return value;
}

} // namespace

QDOpTimeSequencer::QDOpTimeSequencer(QDRenderEngineAttributes* owner) : QDOperator(owner)
{
    // With all intervals 0, each stage lasts just the samples that startNextStage adds.
    const int16_t defaults[kStageCount] = {};
    setAttributes(defaults);
    setOperatorPortCounts(kOutputCount, kInputCount);
    arm();
}

QDOpTimeSequencer::QDOpTimeSequencer(QDRenderEngineAttributes* owner, const QDSmartPtr<QDRiffPacker>& chunk)
    : QDOperator(owner, chunk)
{
    int16_t defaults[kStageCount] = {};
    applyAttributeChunk(chunk, defaults, sizeof defaults);
    setOperatorPortCounts(kOutputCount, kInputCount);
    arm();
}

QDOpTimeSequencer::~QDOpTimeSequencer() { waitAndDisarm(); }

QDOpTimeSequencer* QDOpTimeSequencer::clone() const { return new QDOpTimeSequencer(*this); }

const char* QDOpTimeSequencer::getClassName() const { return "QDOpTimeSequencer"; }

// With both counters at 0, the next block that render processes begins a new stage, and its pulse,
// at the first sample.
void QDOpTimeSequencer::reset()
{
    stage_ = 0;
    samplesToNextStage_ = 0;
    pulseSamplesLeft_ = 0;
}

uint32_t QDOpTimeSequencer::getClassId() const { return QDOperatorClassIds::kTimeSequencer; }

// Turning the operator on or off rewinds the sequence either way; the argument makes no
// difference.
void QDOpTimeSequencer::setActive(bool) { reset(); }

void* QDOpTimeSequencer::getAttributeBlock() { return intervalCodes_; }

int32_t QDOpTimeSequencer::getAttributeBlockSize() const { return sizeof intervalCodes_; }

QDSmartPtr<QDString> QDOpTimeSequencer::getPortName(int32_t kind, int32_t index) const
{
    const char* name = nullptr;
    if (kind == QD_PORT_INPUT) {
        if (index == kRateInput)
            name = "Rate Scalar";
        else if (index == kStartInput)
            name = "Stage Start Offset";
        else if (index == kEndInput)
            name = "Stage End Offset";
    } else if (kind == QD_PORT_OUTPUT) {
        if (index == 0)
            name = "Output Pulse";
        else if (index == 1)
            name = "Stage Counter";
    }
    return name != nullptr ? QDSmartPtr<QDString>(new QDString(name)) : QDSmartPtr<QDString>();
}

const char* QDOpTimeSequencer::getDisplayName() const { return "Time Sequence"; }

const char* QDOpTimeSequencer::getDescription() const { return "A multistage triggered time interval sequencer."; }

void QDOpTimeSequencer::setAttributes(const void* block)
{
    if (block != nullptr)
        std::memmove(intervalCodes_, block, sizeof intervalCodes_); // the block may be our own
    // Lengths in samples are worked out here and not in render, so a new engine sample rate takes
    // effect when the attributes are next applied.
    const double sampleRate = getOwner()->getEngineSampleRate();
    const double samplesPerSecond = (sampleRate / 1000.0) * 1000.0;
    for (int32_t i = 0; i < kStageCount; ++i) {
        // The remainder keeps its sign and leaves -32766..32766, so each fraction lies strictly
        // between -1 and 1. Code 32767 becomes 0 and -32768 becomes -1.
        intervalCodes_[i] = static_cast<int16_t>(intervalCodes_[i] % 32767);
        intervalFractions_[i] = intervalCodes_[i] / 32767.0;
        // Squaring gives finer steps to short intervals, with a full scale of just under one
        // second. Code 16384 at 48000 Hz is about 0.5, squared 0.25, so about 12000 samples. The
        // sign does not affect the length but stays in the fraction that callers read.
        intervalSamples_[i] = std::pow(std::fabs(intervalFractions_[i]), 2.0) * samplesPerSecond;
    }
}

void QDOpTimeSequencer::startNextStage(double rate, double start, double end)
{
    pulseSamplesLeft_ = kPulseSamples;
    const int32_t lo = QDSequencerStage::bound(start, kStartFactor);
    const int32_t hi = QDSequencerStage::bound(end, kEndFactor);
    // The stage moves first, so the length below is that of the stage being entered. An interval
    // of 12000 samples at rate 2 gives 6000 + 64 = 6064.
    stage_ = QDSequencerStage::step(stage_, lo, hi);
    // At least the 64 added samples (a stage must outlast its pulse), at most the 32-bit range
    // (NaN, an infinite or a negative sample rate cannot make the countdown run away).
    const double length = intervalSamples_[stage_] / rate + 64.0;
    if (!(length < 2147483647.0))
        samplesToNextStage_ = 2147483647;
    else
        samplesToNextStage_ = std::max(static_cast<int32_t>(length), kMinimumStageSamples);
}

void QDOpTimeSequencer::render(int32_t inputCount, const double* const* inputs, int32_t outputCount,
                               double* const* outputs, int32_t sampleCount, const QDNodeExecDesc* execDesc)
{
    const QDOperatorRenderStep step(*this);
    if (!step.isEntered())
        return;
    // A call short of inputs or outputs leaves the sequence where it stands: no countdown moves,
    // though the base class still renders.
    if (QDSequencerStage::silenceShortCall(inputCount, kInputCount, outputCount, kOutputCount, outputs, sampleCount)) {
        QDOperator::render(inputCount, inputs, outputCount, outputs, sampleCount, execDesc);
        return;
    }

    // All three controls are read once, from the first sample of the block. They apply to stages
    // that start within this block; a stage already running keeps its length.
    double rate = 1.0;
    if (isRouted(execDesc, kRateInput)) {
        rate = magnitudeOfFirstSample(inputs[kRateInput], controlValueAt(getInputControlIndex(kRateInput)));
        if (!(rate >= kMinimumRate)) // NaN, 0 and values below the minimum
            rate = kMinimumRate;
        else if (rate > kMaximumRate)
            rate = kMaximumRate;
    }
    double start = 0.0;
    if (isRouted(execDesc, kStartInput))
        start = magnitudeOfFirstSample(inputs[kStartInput], controlValueAt(getInputControlIndex(kStartInput)));
    double end = 1.0;
    if (isRouted(execDesc, kEndInput))
        end = magnitudeOfFirstSample(inputs[kEndInput], controlValueAt(getInputControlIndex(kEndInput)));

    double* pulse = outputs[0];
    double* counter = outputs[1];
    // Shortcut for a block that lies wholly between two events. The comparison is strict because a
    // stage ending exactly with the block must go through the loop, which starts the next stage.
    if (pulseSamplesLeft_ == 0 && samplesToNextStage_ > sampleCount) {
        std::fill(pulse, pulse + sampleCount, 0.0);
        std::fill(counter, counter + sampleCount, static_cast<double>(stage_));
        samplesToNextStage_ -= sampleCount;
    } else {
        int32_t written = 0;
        // Each pass writes what is left of the pulse, then the gap, and changes stage if the
        // countdown has run out. With no pulse and 100 samples left in a block of 256, it writes
        // 100 zeros, starts the next stage and begins the new pulse at sample 100. Either part may
        // be empty. The loop ends because a new stage always has samples to write.
        while (written < sampleCount) {
            // Taken before startNextStage can change stage_, so both parts of the pass carry the
            // same number.
            const double stageValue = stage_;
            int32_t k = std::min(pulseSamplesLeft_, sampleCount - written);
            std::fill(pulse + written, pulse + written + k, 1.0);
            std::fill(counter + written, counter + written + k, stageValue);
            pulseSamplesLeft_ -= k;
            // Pulse samples count towards the stage as well, which leaves only the gap in the
            // countdown for the next step.
            samplesToNextStage_ -= k;
            written += k;

            k = std::min(samplesToNextStage_, sampleCount - written);
            std::fill(pulse + written, pulse + written + k, 0.0);
            std::fill(counter + written, counter + written + k, stageValue);
            samplesToNextStage_ -= k;
            written += k;

            if (samplesToNextStage_ == 0)
                startNextStage(rate, start, end);
        }
    }
    QDOperator::render(inputCount, inputs, outputCount, outputs, sampleCount, execDesc);
}

int32_t QDOpTimeSequencer::getParameterCount() const { return 1; }

const char* QDOpTimeSequencer::getParameterName(int32_t index) const
{
    return QDSequencerStage::parameterText(index, "Stage Intervals");
}

const char* QDOpTimeSequencer::getParameterDescription(int32_t index) const
{
    return QDSequencerStage::parameterText(index, "Sequence Intervals");
}

int32_t QDOpTimeSequencer::getParameterType(int32_t index) const { return QDSequencerStage::parameterType(index); }

int32_t QDOpTimeSequencer::getEnumerationOptionCount(int32_t) const { return 0; }

int32_t QDOpTimeSequencer::getValueArrayParameter(int32_t index, const double** values) const
{
    // Callers get the fractions after the remainder, so a value set at full scale does not read
    // back as 1.
    return QDSequencerStage::getArray(index, intervalFractions_, values);
}

QDResult QDOpTimeSequencer::setValueArrayParameter(int32_t index, int32_t count, const double* values)
{
    const QDResult result = QDSequencerStage::setArrayCodes(index, count, values, intervalCodes_);
    // The codes have been written straight into the member array, so the fractions and sample
    // lengths must be derived again. A refused call skips this and passes its result on.
    if (result == QD_OK)
        setAttributes(intervalCodes_);
    return result;
}

QD_DEFINE_OPERATOR_FACTORY(QDOpTimeSequencer)

} // namespace quendra
