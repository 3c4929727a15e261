/*
 * Sends one input signal to one of several outputs, picked by two address inputs, and crossfades
 * when the pick changes. selectPort turns the addresses into a row and a column of a four by four
 * grid. render calls it when no transition is running, then clears the outputs and writes the old
 * and the new one. setAttributes derives the divisors and the longest transition in samples from
 * the stored values, so the setters that change attributes_ finish by calling it. The route and
 * the fade state persist between blocks.
 */
#include "QDOpRouter.h"

#include "QDControlCode.h"

#include "QDMath.h"
#include "QDOperatorClassFactory.h"
#include "QDOperatorClassIds.h"
#include "QDRenderEngineAttributes.h"
#include "QDVectorizedFuncs.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace quendra {

namespace {

constexpr int32_t kTimeParameter = 0;
constexpr int32_t kStrideParameter = 1;
constexpr int32_t kOffsetParameter = 2;
const QDIRange kTimeRange(10, 9990, true); // milliseconds; the setter takes 10..9999
// The step thresholds, as the single-precision 0.01 and 0.99 that the stored form was made with.
const QDFRange kStepRange(qdSingle(0.01f), qdSingle(0.99f));
constexpr int32_t kShortestTime = 10;
constexpr int32_t kLongestTime = 10000;
constexpr double kSecondsPerMillisecond = qdSingle(0.001f);
constexpr double kShortestIntervalScalar = qdSingle(0.01f);

constexpr int32_t kSignalInput = 0;
constexpr int32_t kAddressXInput = 1;
constexpr int32_t kAddressYInput = 2;
constexpr int32_t kIntervalInput = 3;

// 1 / (code + 1), the sum formed in 64 bits so that the largest code cannot overflow.
double divisorOf(int32_t code) { return 1.0 / static_cast<double>(int64_t{code} + 1); }

// The two lowest bits of trunc(value); NaN and values beyond the 64-bit range (all multiples of 4)
// give 0.
int32_t lowTwoBits(double value) { return static_cast<int32_t>(static_cast<uint64_t>(qdTruncToInt64(value)) & 3u); }

} // namespace

QDOpRouter::QDOpRouter(QDRenderEngineAttributes* owner) : QDOperator(owner)
{
    const Attributes defaults = kDefaultAttributes;
    setAttributes(&defaults);
    setOperatorPortCounts(kOutputCount, kInputCount);
}

QDOpRouter::QDOpRouter(QDRenderEngineAttributes* owner, const QDSmartPtr<QDRiffPacker>& chunk)
    : QDOperator(owner, chunk)
{
    Attributes defaults = kDefaultAttributes;
    applyAttributeChunk(chunk, &defaults, sizeof defaults);
    setOperatorPortCounts(kOutputCount, kInputCount);
}

QDOpRouter* QDOpRouter::clone() const { return new QDOpRouter(*this); }

const char* QDOpRouter::getClassName() const { return "QDOpRouter"; }

// The present route and a running transition survive a reset.
void QDOpRouter::reset() {}

uint32_t QDOpRouter::getClassId() const { return QDOperatorClassIds::kRouter; }

void QDOpRouter::setActive(bool active) { QDOperator::setActive(active); }

void* QDOpRouter::getAttributeBlock() { return &attributes_; }

int32_t QDOpRouter::getAttributeBlockSize() const { return sizeof attributes_; }

QDSmartPtr<QDString> QDOpRouter::getPortName(int32_t kind, int32_t index) const
{
    static const char* const kInputNames[kInputCount] = {"Input Signal", "Route Address X", "Route Address Y",
                                                         "Interval Scalar"};
    if (kind == QD_PORT_INPUT) {
        if (index < 0 || index >= kInputCount)
            return QDSmartPtr<QDString>();
        return QDSmartPtr<QDString>(new QDString(kInputNames[index]));
    }
    if (kind == QD_PORT_OUTPUT) {
        if (index < 0 || index >= getPortCount(QD_PORT_OUTPUT))
            return QDSmartPtr<QDString>();
        // Index 6 gives 1.5, cut to row 1, and 6 % 4 gives 2, so the name ends in "#1 - 2". This
        // is the same grid from which selectPort forms 1 * 4 + 2.
        const int32_t row = static_cast<int32_t>(static_cast<float>(index * 0.25));
        char name[64];
        std::snprintf(name, sizeof name, "Routed Output #%d - %d", row, index % 4);
        return QDSmartPtr<QDString>(new QDString(name));
    }
    return QDSmartPtr<QDString>();
}

const char* QDOpRouter::getDisplayName() const { return "Router"; }

const char* QDOpRouter::getDescription() const { return "A multi-output signal router."; }

void QDOpRouter::setAttributes(const void* block)
{
    // memmove, because the setters below pass our own block back in. A null block keeps the stored
    // values and derives the rest from them again.
    if (block != nullptr)
        std::memmove(&attributes_, block, sizeof attributes_);
    strideDivisor_ = divisorOf(attributes_.strideCode);
    offsetDivisor_ = divisorOf(attributes_.offsetCode);
    attributes_.maxChangeTime = wrapIntToRange(attributes_.maxChangeTime, kShortestTime, kLongestTime);
    const double rate = getOwner() != nullptr ? getOwner()->getEngineSampleRate() : 44100.0;
    // At 44100 Hz, 10 ms give 441 samples. The single-precision 0.001 lies slightly above the true
    // value, so the product comes out just over 441 and the truncation does not lose a sample.
    maxChangeSamples_ = std::max(0, qdTruncToInt32(attributes_.maxChangeTime * rate * kSecondsPerMillisecond));
    transitionLeft_ = std::min(transitionLeft_, maxChangeSamples_);
}

// Reads just the first sample of either address, so the route is decided at most once per block. A
// mapped control value multiplies the input's scale factor; without one the scale factor stands
// alone.
int32_t QDOpRouter::selectPort(const double* addressX, const double* addressY) const
{
    double gainX = getInputScale(kAddressXInput);
    if (const QDControlValue* control = controlValueAt(getInputControlIndex(kAddressXInput)))
        gainX *= control->getCurrentValue();
    double gainY = getInputScale(kAddressYInput);
    if (const QDControlValue* control = controlValueAt(getInputControlIndex(kAddressYInput)))
        gainY *= control->getCurrentValue();
    // Dividing by 1 / (code + 1) multiplies by code + 1. With strideCode 3 the divisor is 0.25: an
    // address of 0.6 at gain 1 gives 2.4 and so row 2, while 1.3 gives 5.2, cut to 5, whose two
    // low bits are row 1. The gain is outside fabs and may be negative; -1 has low bits 3, so the
    // row still lies in 0 to 3.
    const int32_t row = lowTwoBits(std::fabs(addressX[0]) * gainX / strideDivisor_);
    const int32_t column = lowTwoBits(std::fabs(addressY[0]) * gainY / offsetDivisor_);
    // Row 2 and column 3 give port 11; the result lies in 0 to 15.
    return row * 4 + column;
}

void QDOpRouter::render(int32_t inputCount, const double* const* inputs, int32_t outputCount, double* const* outputs,
                        int32_t sampleCount, const QDNodeExecDesc* execDesc)
{
    const int32_t n = sampleCount;
    const int32_t ports = std::min(outputCount, kOutputCount);
    if (n > 0 && inputCount >= kInputCount) {
        // The addresses are ignored while a transition runs, so one fade is finished before
        // another starts and at most two outputs carry signal.
        if (transitionLeft_ == 0) {
            const int32_t port = selectPort(inputs[kAddressXInput], inputs[kAddressYInput]);
            if (port != currentOutput_) {
                previousOutput_ = currentOutput_;
                currentOutput_ = port;
                const QDControlValue* control = controlValueAt(getInputControlIndex(kIntervalInput));
                const double scalar = control != nullptr ? control->getCurrentValue() : 1.0;
                // The interval input picks a fraction of the longest transition, held between
                // about 0.01 and 1. With maxChangeSamples_ at 441, an amount of 0.5 gives 220.5,
                // cut to 220 samples.
                double amount = std::fabs(inputs[kIntervalInput][0]) * scalar;
                if (!(amount >= kShortestIntervalScalar)) // NaN too
                    amount = kShortestIntervalScalar;
                amount = std::min(amount, 1.0);
                transitionLeft_ = qdTruncToInt32(maxChangeSamples_ * amount);
                fadeGain_ = 1.0;
                // The length can be cut to 0 when the maximum is very short. The step is then 0
                // instead of a division by zero, and the switch takes place at once.
                fadeStep_ = transitionLeft_ > 0 ? 1.0 / transitionLeft_ : 0.0;
            }
        }

        // Cleared first, because the code below writes to two ports at most. The signal must not
        // share a buffer with an output, as it is read after this.
        for (int32_t k = 0; k < ports; ++k)
            std::fill(outputs[k], outputs[k] + n, 0.0);

        const double* signal = inputs[kSignalInput];
        // A port beyond the supplied outputs becomes null: its share of the signal is dropped, but
        // the fade is still counted down.
        double* current = currentOutput_ < ports ? outputs[currentOutput_] : nullptr;
        double* previous = previousOutput_ < ports ? outputs[previousOutput_] : nullptr;
        const int32_t faded = std::clamp(transitionLeft_, 0, n);
        if (faded > 0) {
            // The old and the new output have gains that add up to 1 at both ends. A 100-sample
            // transition in blocks of 64 has a step of 0.01: the first block fades the old output
            // from 1 to 0.36, the second from 0.36 to 0 over 36 samples, and the remaining 28 are
            // copied at full level below.
            const double endGain = fadeGain_ - faded * fadeStep_;
            if (previous != nullptr)
                QDVectorizedFuncs::multiplyRamp(previous, signal, faded, fadeGain_, endGain);
            if (current != nullptr)
                QDVectorizedFuncs::multiplyRamp(current, signal, faded, 1.0 - fadeGain_, 1.0 - endGain);
            fadeGain_ = endGain;
            transitionLeft_ -= faded;
        }
        if (current != nullptr)
            QDVectorizedFuncs::copy(current + faded, signal + faded, n - faded);
    } else if (n > 0) {
        // With too few inputs the outputs are silent, and the route and the fade state wait
        // unchanged.
        for (int32_t k = 0; k < ports; ++k)
            std::fill(outputs[k], outputs[k] + n, 0.0);
    }
    QDOperator::render(inputCount, inputs, outputCount, outputs, sampleCount, execDesc);
}

int32_t QDOpRouter::getParameterCount() const { return 3; }

const char* QDOpRouter::getParameterName(int32_t index) const
{
    switch (index) {
    case kTimeParameter:
        return "Max Change Time";
    case kStrideParameter:
        return "Modulo Step Stride";
    case kOffsetParameter:
        return "Modulo Step Offset";
    default:
        return nullptr;
    }
}

const char* QDOpRouter::getParameterDescription(int32_t index) const
{
    switch (index) {
    case kTimeParameter:
        return "Maximum Re-route transition time in milliseconds.";
    case kStrideParameter:
        return "Step threshold at which routing moves between sets of four output ports.";
    case kOffsetParameter:
        return "Step threshold at which routing adds offset of output ports.";
    default:
        return nullptr;
    }
}

int32_t QDOpRouter::getParameterType(int32_t index) const
{
    switch (index) {
    case kTimeParameter:
        return QD_PARAMETER_INTEGER;
    case kStrideParameter:
    case kOffsetParameter:
        return QD_PARAMETER_REAL;
    default:
        return QD_PARAMETER_NONE;
    }
}

QDIRange QDOpRouter::getIntegerParameterRange(int32_t index) const
{
    return index == kTimeParameter ? kTimeRange : QDIRange(-1, 0, true);
}

QDFRange QDOpRouter::getRealParameterRange(int32_t index) const
{
    return index == kStrideParameter || index == kOffsetParameter ? kStepRange : QDFRange(0.0, 0.0);
}

int32_t QDOpRouter::getEnumerationOptionCount(int32_t) const { return 0; }

int32_t QDOpRouter::getIntegerParameter(int32_t index) const
{
    return getParameterType(index) == QD_PARAMETER_INTEGER && index == kTimeParameter ? attributes_.maxChangeTime : 0;
}

double QDOpRouter::getRealParameter(int32_t index) const
{
    // Undoes the fourth power applied in setRealParameter: 0.5 is stored as the code for 0.0625
    // and read back as about 0.5.
    if (index == kStrideParameter)
        return std::pow(qdDecodeControlCode(attributes_.strideCode), 0.25);
    if (index == kOffsetParameter)
        return std::pow(qdDecodeControlCode(attributes_.offsetCode), 0.25);
    return 0.0;
}

QDResult QDOpRouter::setIntegerParameter(int32_t index, int32_t value)
{
    const QDIRange range = getIntegerParameterRange(index);
    // Held in 64 bits so that adding the length below cannot overflow.
    const int64_t start = range.getStart();
    if (index != kTimeParameter || !(value >= start && value < start + range.getLength()))
        return QD_REJECTED;
    attributes_.maxChangeTime = value;
    setAttributes(&attributes_);
    return QD_OK;
}

QDResult QDOpRouter::setRealParameter(int32_t index, double value)
{
    if (index != kStrideParameter && index != kOffsetParameter)
        return QD_REJECTED;
    // Written so that NaN fails the range test.
    if (!kStepRange.contains(value))
        return QD_REJECTED;
    // The range ends just above 1 (single-precision 0.99 + 0.01): the fourth power of a value there
    // would not fit a code, so it is taken as 1.
    const int32_t code = qdEncodeControlCode(std::min(std::pow(value, 4.0), 1.0));
    if (index == kStrideParameter)
        attributes_.strideCode = code;
    else
        attributes_.offsetCode = code;
    // Derives the divisor from the new code; until then selectPort would go on using the old
    // threshold.
    setAttributes(&attributes_);
    return QD_OK;
}

bool QDOpRouter::isInputMappable(int32_t input) const { return input == kAddressXInput || input == kAddressYInput; }

QD_DEFINE_OPERATOR_FACTORY(QDOpRouter)

} // namespace quendra
