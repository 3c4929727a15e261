/*
 * Puts an attack-decay envelope on output 1 and input 0 multiplied by it on output 0. Everything
 * follows from the seven stored doubles: setAttributes wraps them, derives the two segment lengths
 * in samples and builds a new pulse, and both constructors go through it before pulse_ is used.
 * For each block, render measures the trigger input, restarts the pulse if it is loud enough and
 * then runs it. The parameter methods reach the doubles by index, through tables that share one
 * order.
 */
#include "QDOpExponential.h"

#include "QDMath.h"
#include "QDOperatorClassFactory.h"
#include "QDOperatorClassIds.h"
#include "QDPcmAnalyzer.h"
#include "QDRenderEngineAttributes.h"
#include "QDVectorizedFuncs.h"

#include <algorithm>
#include <cstring>

namespace quendra {

namespace {

// The tables below, the list in member() and the one in getRealParameter() all follow the field
// order of Attributes. A new parameter has to take the same place in each of them, or a value
// would be checked against another one's range.
constexpr int32_t kParameterCount = 7;
constexpr int32_t kTriggerInput = 1;

// Single-precision constants widened to double.
const QDFRange kRanges[kParameterCount] = {
    QDFRange(-10.0, 20.0),
    QDFRange(-10.0, 20.0),
    QDFRange(-1.0, 2.0),
    QDFRange(-1.0, 2.0),
    QDFRange(0.009999999776482582, 4.990000000223517),
    QDFRange(0.009999999776482582, 4.990000000223517),
    QDFRange(0.25, 0.7490000128746033),
};

// Upper ends of the ranges, as the wrapping uses them.
const double kMaxima[kParameterCount] = {10.0, 10.0, 1.0, 1.0, 5.0, 5.0, 0.9990000128746033};

const char* const kNames[kParameterCount] = {
    "Attack Velocity", "Decay Velocity", "Full On", "Full Off", "Attack Duration", "Release Duration", "Threshold",
};

const char* const kDescriptions[kParameterCount] = {
    "Attack Velocity, power value of attack curve",
    "Decay Velocity, power value of decay curve",
    "Full On exponential value at end of attack",
    "Full Off exponential value at end of decay",
    "Attack Duration, time for full-on value to be reached",
    "Decay Duration, time for full-off value to be reached after attack",
    "Trigger Threshold, instantaneous trigger input value to start exponential envelope",
};

// Guards the table lookups, which do no bounds check of their own.
bool isParameter(int32_t index) { return index >= 0 && index < kParameterCount; }

} // namespace

QDOpExponential::QDOpExponential(QDRenderEngineAttributes* owner) : QDOperator(owner)
{
    const Attributes defaults = kDefaults;
    setAttributes(&defaults);
    setOperatorPortCounts(2, 2);
}

QDOpExponential::QDOpExponential(QDRenderEngineAttributes* owner, const QDSmartPtr<QDRiffPacker>& chunk)
    : QDOperator(owner, chunk)
{
    Attributes defaults = kDefaults;
    applyAttributeChunk(chunk, &defaults, sizeof defaults);
    // Older writers kept the block as the operator chunk's own data; a chunk without data of its
    // own (every chunk written now) only wraps the same values again.
    const int32_t ownLength = chunk.isEmpty() ? 0 : chunk->getDataLength();
    // Data in the chunk itself is applied last and so wins over the "attr" child. A short block
    // replaces just the leading values: 16 bytes set the two velocities and leave the other five
    // at their defaults. Bytes beyond the block size are ignored.
    if (ownLength > 0) {
        Attributes own = kDefaults;
        std::memcpy(&own, chunk->getConstData(), static_cast<size_t>(std::min<int32_t>(ownLength, sizeof own)));
        setAttributes(&own);
    } else {
        // Null skips the copy but still builds the pulse, so pulse_ exists after construction
        // whatever the chunk held.
        setAttributes(nullptr);
    }
    setOperatorPortCounts(2, 2);
}

QDOpExponential* QDOpExponential::clone() const { return new QDOpExponential(*this); }

const char* QDOpExponential::getClassName() const { return "QDOpExponential"; }

// Needs no test for an empty pulse_: each constructor leaves one in place, and setAttributes
// replaces it without leaving a gap.
void QDOpExponential::reset() { pulse_->reset(); }

uint32_t QDOpExponential::getClassId() const { return QDOperatorClassIds::kExponential; }

void QDOpExponential::setActive(bool active)
{
    QDOperator::setActive(active);
    // The pulse is kept and just told the new state; its segment lengths stay those of the last
    // setAttributes.
    pulse_->setActive(active);
}

void* QDOpExponential::getAttributeBlock() { return &block_; }

int32_t QDOpExponential::getAttributeBlockSize() const { return sizeof block_; }

QDSmartPtr<QDString> QDOpExponential::getPortName(int32_t kind, int32_t index) const
{
    const char* name = nullptr;
    if (kind == QD_PORT_INPUT && index == 0)
        name = "Input Modulated Signal";
    else if (kind == QD_PORT_INPUT && index == 1)
        name = "Input Trigger Signal";
    else if (kind == QD_PORT_OUTPUT && index == 0)
        name = "Output Modulated Signal";
    else if (kind == QD_PORT_OUTPUT && index == 1)
        name = "Output Exponential Envelope";
    return name != nullptr ? QDSmartPtr<QDString>(new QDString(name)) : QDSmartPtr<QDString>();
}

const char* QDOpExponential::getDisplayName() const { return "Exp-Env"; }

const char* QDOpExponential::getDescription() const { return "An exponential envelope generator/filter."; }

// Turns a parameter index into the address of its field. The index must already be valid, which
// setRealParameter checks and the loop in setAttributes ensures.
double* QDOpExponential::member(int32_t index)
{
    double* const members[kParameterCount] = {&block_.attackVelocity, &block_.decayVelocity,  &block_.fullOn,
                                              &block_.fullOff,        &block_.attackDuration, &block_.decayDuration,
                                              &block_.threshold};
    return members[index];
}

void QDOpExponential::setAttributes(const void* newBlock)
{
    if (newBlock != nullptr)
        std::memmove(&block_, newBlock, sizeof block_); // the block may be our own
    for (int32_t i = 0; i < kParameterCount; ++i)
        *member(i) = wrapToRange(*member(i), kRanges[i].minimum, kMaxima[i]);

    const double rate = getOwner()->getEngineSampleRate();
    // Seconds become whole samples by truncation, at the rate the owner has during this call. At
    // 48000 Hz the default attack gives 2400 samples and the default decay 72000. The shortest
    // duration, a hair below 0.01 in single precision, gives 479 rather than 480.
    attackSamples_ = qdTruncToInt32(block_.attackDuration * rate);
    decaySamples_ = qdTruncToInt32(block_.decayDuration * rate);
    // Built in place of the old pulse, so a parameter change does not allocate.
    pulse_.emplace(attackSamples_, decaySamples_, block_.decayVelocity, block_.fullOn, block_.fullOff, block_.threshold,
                   block_.attackVelocity);
    // The new pulse knows nothing of the old one's state, so it is put at rest and told whether
    // the operator is active.
    pulse_->reset();
    pulse_->setActive(isActive());
}

void QDOpExponential::render(int32_t inputCount, const double* const* inputs, int32_t outputCount,
                             double* const* outputs, int32_t sampleCount, const QDNodeExecDesc* execDesc)
{
    if (inputCount >= 2 && outputCount >= 2 && sampleCount > 0) {
        // The factor combines the input scale and, if one is mapped, the control value. With a
        // peak of 0.6, a scale of 2 and a control value of 0.75 the product is about 0.9, which
        // just reaches the default threshold. A negative factor cannot trigger, since the
        // threshold is at least 0.25.
        double k = getInputScale(kTriggerInput);
        if (const QDControlValue* control = controlValueAt(getInputControlIndex(kTriggerInput)))
            k = control->getCurrentValue() * k;
        const double peak = QDPcmAnalyzer::peak(inputs[kTriggerInput], sampleCount);
        // The test runs once per block, so a trigger that stays loud restarts the attack with
        // every block. Triggering comes before process so that the new attack starts in this
        // block.
        if (peak * k >= block_.threshold) // a NaN product never triggers
            pulse_->trigger();
        // The envelope is written first because output 0 is computed from it. Output 1 must
        // therefore not share a buffer with input 0, or the signal would be overwritten before the
        // multiplication.
        pulse_->process(outputs[1], sampleCount);
        QDVectorizedFuncs::multiply(outputs[0], inputs[0], outputs[1], sampleCount);
    }
    QDOperator::render(inputCount, inputs, outputCount, outputs, sampleCount, execDesc);
}

int32_t QDOpExponential::getParameterCount() const { return kParameterCount; }

const char* QDOpExponential::getParameterName(int32_t index) const
{
    return isParameter(index) ? kNames[index] : nullptr;
}

const char* QDOpExponential::getParameterDescription(int32_t index) const
{
    return isParameter(index) ? kDescriptions[index] : nullptr;
}

int32_t QDOpExponential::getParameterType(int32_t index) const
{
    return isParameter(index) ? QD_PARAMETER_REAL : QD_PARAMETER_NONE;
}

QDIRange QDOpExponential::getIntegerParameterRange(int32_t) const { return QDIRange(-1, 0, true); }

QDFRange QDOpExponential::getRealParameterRange(int32_t index) const
{
    return isParameter(index) ? kRanges[index] : QDFRange(0.0, 0.0);
}

int32_t QDOpExponential::getEnumerationOptionCount(int32_t) const { return 0; }

double QDOpExponential::getRealParameter(int32_t index) const
{
    if (getParameterType(index) != QD_PARAMETER_REAL)
        return 0.0;
    // Lists the fields again because member() is not const and cannot be called here.
    const double values[kParameterCount] = {block_.attackVelocity, block_.decayVelocity,  block_.fullOn,
                                            block_.fullOff,        block_.attackDuration, block_.decayDuration,
                                            block_.threshold};
    return values[index];
}

QDResult QDOpExponential::setRealParameter(int32_t index, double value)
{
    if (!isParameter(index))
        return QD_REJECTED;
    const QDFRange& range = kRanges[index];
    // Written so that NaN fails the range test.
    if (!(value >= range.minimum && value < range.minimum + range.span))
        return QD_REJECTED;
    *member(index) = value;
    // Runs the whole block through setAttributes, so changing a single value also recomputes the
    // lengths and replaces the pulse.
    setAttributes(&block_);
    return QD_OK;
}

QD_DEFINE_OPERATOR_FACTORY(QDOpExponential)

} // namespace quendra
