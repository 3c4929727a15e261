/*
 * Plays stored stage values one after another, stepping on trigger edges. Both constructors pass
 * their attribute block through setAttributes, which limits the codes and derives stageValues_ for
 * parameter queries, while render works from the codes themselves. Render copies the running state
 * into locals, goes through the block sample by sample, stores the state back and then hands over
 * to the base render for the signal taps. Constructors arm the operator last, and the destructor
 * disarms it first.
 */
#include "QDOpValueSequencer.h"

#include "QDOperatorRenderStep.h"
#include "QDMath.h"
#include "QDOperatorClassFactory.h"
#include "QDOperatorClassIds.h"

#include <cmath>
#include <cstring>

namespace quendra {

namespace {

// The input numbers are also the indexes into kInputNames, so the two must stay in the same order.
constexpr int32_t kTriggerInput = 0;
constexpr int32_t kQuantizeInput = 1;
constexpr int32_t kSmoothingInput = 2;
constexpr int32_t kStartInput = 3;
constexpr int32_t kEndInput = 4;
constexpr int32_t kInputCount = 5;
constexpr int32_t kOutputCount = 2;

// An end value of 1.0 times 15.999 has the whole part 15, the last stage index, where 16 would be
// one past it.
constexpr double kStartFactor = 16.0;
constexpr double kEndFactor = qdSingle(15.999f);
// Render takes the square root of the limited factor. The lower limit gives 0.1, so the output
// covers 90% of the remaining distance per sample; the upper one stays below 1, so the output
// still creeps towards its target.
constexpr double kMinimumSmoothing = qdSingle(0.01f);
constexpr double kMaximumSmoothing = qdSingle(0.999999f);
constexpr int32_t kTopCode = 32766;

} // namespace

QDOpValueSequencer::QDOpValueSequencer(QDRenderEngineAttributes* owner) : QDOperator(owner)
{
    const Attributes defaults{};
    setAttributes(&defaults);
    setOperatorPortCounts(kOutputCount, kInputCount);
    arm();
}

QDOpValueSequencer::QDOpValueSequencer(QDRenderEngineAttributes* owner, const QDSmartPtr<QDRiffPacker>& chunk)
    : QDOperator(owner, chunk)
{
    // A stored block shorter than 40 bytes leaves zeros in the remaining stages.
    Attributes defaults{};
    applyAttributeChunk(chunk, &defaults, sizeof defaults);
    setOperatorPortCounts(kOutputCount, kInputCount);
    arm();
}

// The wait has to happen here, because the stage data and the render override are gone once the
// base destructor runs.
QDOpValueSequencer::~QDOpValueSequencer() { waitAndDisarm(); }

QDOpValueSequencer* QDOpValueSequencer::clone() const { return new QDOpValueSequencer(*this); }

const char* QDOpValueSequencer::getClassName() const { return "QDOpValueSequencer"; }

// A trigger that is held high across a reset causes no step until it has fallen below 0.5 and
// risen again.
void QDOpValueSequencer::reset() { stage_ = 0; }

uint32_t QDOpValueSequencer::getClassId() const { return QDOperatorClassIds::kValueSequencer; }

void QDOpValueSequencer::setActive(bool) { reset(); }

// Writing through this pointer changes the codes that render uses but not stageValues_, which only
// setAttributes refreshes.
void* QDOpValueSequencer::getAttributeBlock() { return &block_; }

int32_t QDOpValueSequencer::getAttributeBlockSize() const { return sizeof block_; }

QDSmartPtr<QDString> QDOpValueSequencer::getPortName(int32_t kind, int32_t index) const
{
    static const char* const kInputNames[kInputCount] = {"Step Trigger", "Quantization Factor", "Smoothing Factor",
                                                         "Start Stage Offset", "End Stage Offset"};
    static const char* const kOutputNames[kOutputCount] = {"Output Value", "Stage Counter"};
    const char* name = nullptr;
    if (kind == QD_PORT_INPUT && index >= 0 && index < kInputCount)
        name = kInputNames[index];
    else if (kind == QD_PORT_OUTPUT && index >= 0 && index < kOutputCount)
        name = kOutputNames[index];
    return name != nullptr ? QDSmartPtr<QDString>(new QDString(name)) : QDSmartPtr<QDString>();
}

const char* QDOpValueSequencer::getDisplayName() const { return "Value Sequence"; }

const char* QDOpValueSequencer::getDescription() const { return "A multistage triggered value sequencer."; }

// A null block keeps the current codes and only derives the stage values again.
void QDOpValueSequencer::setAttributes(const void* newBlock)
{
    if (newBlock != nullptr)
        std::memmove(&block_, newBlock, sizeof block_); // the block may be our own
    for (int32_t i = 0; i < kStageCount; ++i) {
        int32_t code = block_.valueCodes[i];
        // A stage value of 1.0 (or -1.0) is stored as 32767 (-32767); its remainder would be 0, so
        // full scale is held at the top (bottom) code instead.
        if (code >= 32767)
            code = kTopCode;
        else if (code <= -32767)
            code = -kTopCode;
        // The limited code goes back into the block, so quantising in render and a later save both
        // see it.
        block_.valueCodes[i] = static_cast<int16_t>(code);
        stageValues_[i] = code / 32767.0;
    }
}

void QDOpValueSequencer::render(int32_t inputCount, const double* const* inputs, int32_t outputCount,
                                double* const* outputs, int32_t sampleCount, const QDNodeExecDesc* execDesc)
{
    const QDOperatorRenderStep step(*this);
    if (!step.isEntered())
        return;
    // On this path the trigger, stage and output state stay as they were, and only the base render
    // runs.
    if (QDSequencerStage::silenceShortCall(inputCount, kInputCount, outputCount, kOutputCount, outputs, sampleCount)) {
        QDOperator::render(inputCount, inputs, outputCount, outputs, sampleCount, execDesc);
        return;
    }

    // An input without a control is multiplied by 1.0, which leaves it unchanged.
    const auto controlOf = [this](int32_t input) {
        const QDControlValue* control = controlValueAt(getInputControlIndex(input));
        return control != nullptr ? control->getCurrentValue() : 1.0;
    };
    // Controls are read once and hold for the whole block, while the inputs they scale change per
    // sample.
    const double quantizeControl = controlOf(kQuantizeInput);
    const double smoothingControl = controlOf(kSmoothingInput);
    const double startControl = controlOf(kStartInput);
    const double endControl = controlOf(kEndInput);

    const double* trigger = inputs[kTriggerInput];
    const double* quantize = inputs[kQuantizeInput];
    const double* smoothing = inputs[kSmoothingInput];
    const double* start = inputs[kStartInput];
    const double* end = inputs[kEndInput];
    double* valueOut = outputs[0];
    double* stageOut = outputs[1];

    bool high = triggerHigh_;
    int32_t currentStage = stage_;
    double target = targetValue_;
    double value = outputValue_;
    for (int32_t i = 0; i < sampleCount; ++i) {
        const double t = trigger[i];
        // Trigger samples 0.2, 0.7, 0.9, 0.3, 0.6 step at the second and the fifth sample, because
        // a rise counts only after a fall.
        if (high) {
            if (t < 0.5)
                high = false;
        } else if (t >= 0.5) { // a NaN neither rises nor falls
            high = true;
            const int32_t lo = QDSequencerStage::bound(start[i] * startControl, kStartFactor);
            const int32_t hi = QDSequencerStage::bound(end[i] * endControl, kEndFactor);
            currentStage = QDSequencerStage::step(currentStage, lo, hi);
            const double q = clampToRange(quantize[i] * quantizeControl * 0.25, 0.0, 0.25);
            // A quantise product of 1 gives q = 0.25 and a step of 8191, so code 20000 drops by
            // 3618 to 16382, about 0.49995. A step of 0 means no quantising and must skip the
            // remainder, which would divide by zero.
            const int32_t step = static_cast<int32_t>(q * 32767.0);
            int32_t code = block_.valueCodes[currentStage];
            if (step != 0)
                code -= code % step; // the multiple of the step next to the code, towards 0
            // The target holds until the next rising edge, so newly set attributes do not alter a
            // stage that is already playing.
            target = code / 32767.0;
        }
        const double s = clampToRange(smoothing[i] * smoothingControl, kMinimumSmoothing, kMaximumSmoothing);
        const double k = std::sqrt(s);
        // A smoothing product of 0.25 gives k = 0.5, so from 0 towards a target of 1 the output
        // runs 0.5, 0.75, 0.875.
        value = (1.0 - k) * (target - value) + value;
        valueOut[i] = value;
        stageOut[i] = currentStage;
    }
    triggerHigh_ = high;
    stage_ = currentStage;
    targetValue_ = target;
    outputValue_ = value;
    // The base render comes last because it taps the output blocks filled above.
    QDOperator::render(inputCount, inputs, outputCount, outputs, sampleCount, execDesc);
}

int32_t QDOpValueSequencer::getParameterCount() const { return 1; }

const char* QDOpValueSequencer::getParameterName(int32_t index) const
{
    return QDSequencerStage::parameterText(index, "Stage Values");
}

const char* QDOpValueSequencer::getParameterDescription(int32_t index) const
{
    return QDSequencerStage::parameterText(index, "Sequencer stage values");
}

int32_t QDOpValueSequencer::getParameterType(int32_t index) const { return QDSequencerStage::parameterType(index); }

int32_t QDOpValueSequencer::getEnumerationOptionCount(int32_t) const { return 0; }

int32_t QDOpValueSequencer::getValueArrayParameter(int32_t index, const double** values) const
{
    return QDSequencerStage::getArray(index, stageValues_, values);
}

QDResult QDOpValueSequencer::setValueArrayParameter(int32_t index, int32_t count, const double* values)
{
    const QDResult result = QDSequencerStage::setArrayCodes(index, count, values, block_.valueCodes);
    // The new codes were written straight into the block, so they still need limiting and their
    // stage values recomputing.
    if (result == QD_OK)
        setAttributes(&block_);
    return result;
}

QD_DEFINE_OPERATOR_FACTORY(QDOpValueSequencer)

} // namespace quendra
