/*
 * Delays a signal by a fraction of a configurable maximum time and scales the result. The maximum
 * in seconds is turned into a ring length in samples, and the second input picks a ratio of that
 * length, read once per block. Storage size depends on the sample rate, ring length on rate and
 * maximum, so a change runs in a fixed order: compute the samples, fit the storage, then apply the
 * length. lastDelayRatio_ mirrors what the delay line was last told, so whatever restarts the line
 * must also reset that ratio.
 */
#include "QDOpDelay.h"

#include "QDMath.h"
#include "QDOperatorClassFactory.h"
#include "QDOperatorClassIds.h"
#include "QDRenderEngineAttributes.h"

#include <algorithm>
#include <cstring>

namespace quendra {

namespace {

constexpr int32_t kScaleParameter = 0;
constexpr int32_t kMaxDelayParameter = 1;
constexpr int32_t kRatioInput = 1;

// 0.001 and 0.99 in single precision.
const QDFRange kScaleRange(0.0010000000474974513, 0.9890000094892457);
// The arguments are minimum and span, so the delay runs from 0 to 5 seconds, and the scale range
// above ends at 0.001 + 0.989 = 0.99.
const QDFRange kMaxDelayRange(0.0, 5.0);

bool isParameter(int32_t index) { return index == kScaleParameter || index == kMaxDelayParameter; }

} // namespace

// The delay line is created in the initializer list because setAttributes uses it at once, to
// compare its capacity and set its length.
QDOpDelay::QDOpDelay(QDRenderEngineAttributes* owner)
    : QDOperator(owner), delayLine_(new QDDelayLine(capacityForRate(owner->getEngineSampleRate())))
{
    const Attributes defaults = kDefaults;
    setAttributes(&defaults);
    setOperatorPortCounts(1, 2);
}

QDOpDelay::QDOpDelay(QDRenderEngineAttributes* owner, const QDSmartPtr<QDRiffPacker>& chunk)
    : QDOperator(owner, chunk), delayLine_(new QDDelayLine(capacityForRate(owner->getEngineSampleRate())))
{
    Attributes defaults = kDefaults;
    applyAttributeChunk(chunk, &defaults, sizeof defaults);
    setOperatorPortCounts(1, 2);
}

// The delay line is cloned, so original and copy do not write into one shared buffer. The last
// ratio is copied along with it, because it describes the state of that line.
QDOpDelay::QDOpDelay(const QDOpDelay& other)
    : QDOperator(other),
      block_(other.block_),
      delayLine_(other.delayLine_->clone()),
      lastDelayRatio_(other.lastDelayRatio_),
      maxDelaySamples_(other.maxDelaySamples_)
{}

QDOpDelay* QDOpDelay::clone() const { return new QDOpDelay(*this); }

const char* QDOpDelay::getClassName() const { return "QDOpDelay"; }

// Depends on the rate alone and not on the maximum delay, so changing that parameter does not by
// itself call for new storage.
int32_t QDOpDelay::capacityForRate(double sampleRateHz)
{
    return qdTruncToInt32(sampleRateHz * kCapacitySeconds); // the line keeps at least its minimum
}

void QDOpDelay::startAtMaximum()
{
    delayLine_->reset(); // zeroed ring, read position one sample ahead of the write position
    // A ratio of 1 matches the read position after the reset. If the next block asks for 1, render
    // has nothing to send; any other ratio differs from this and is sent.
    lastDelayRatio_ = 1.0;
}

void QDOpDelay::reset() { startAtMaximum(); }

uint32_t QDOpDelay::getClassId() const { return QDOperatorClassIds::kDelay; }

// With exactFit, storage of a different size is replaced, larger or smaller. Without it, storage
// that is large enough is kept and just a too small one is replaced. The delayed samples are lost
// on replacement, and the new line has no ring length from this operator yet, so callers follow up
// with applyRingLength.
void QDOpDelay::fitStorageToRate(bool exactFit)
{
    // The same lower limit as the line's own is applied here. Otherwise a very low rate would give
    // a wanted size that never equals the capacity, and the exact fit would replace the line each
    // time.
    const int32_t wanted = std::max(capacityForRate(getOwner()->getEngineSampleRate()), QDDelayLine::kMinimumLength);
    const int32_t capacity = delayLine_->getCapacity();
    if (wanted == capacity || (!exactFit && wanted < capacity))
        return;
    delayLine_.reset(new QDDelayLine(wanted));
}

void QDOpDelay::updateMaxDelaySamples()
{
    // Taken up to the next whole number of samples; the low 32 bits are kept.
    const double samples = getOwner()->getEngineSampleRate() * block_.maxDelaySeconds;
    int64_t whole = qdTruncToInt64(samples);
    // At 44100 Hz, 0.0625 s gives 2756.25 samples: truncation yields 2756, which differs, so
    // 2757.25 is truncated to 2757. For 0.25 s the product is exactly 11025 and stays.
    if (static_cast<double>(whole) != samples)
        whole = qdTruncToInt64(samples + 1.0);
    maxDelaySamples_ = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(whole)));
}

void QDOpDelay::applyRingLength(bool clear)
{
    const int32_t previousLength = delayLine_->getRingLength();
    // Read before setMaxLength, which discards it. A negative value means that no delay is
    // waiting.
    const double pending = delayLine_->getPendingDelay();
    delayLine_->setMaxLength(clear, maxDelaySamples_); // drops a pending delay
    // A changed length makes the old read position meaningless, so the line restarts and the next
    // block sends its ratio again. With an unchanged length lastDelayRatio_ stays, and render
    // would not resend an equal ratio; without handing the pending one back it would be lost.
    if (delayLine_->getRingLength() != previousLength)
        startAtMaximum();
    else if (pending >= 0.0)
        delayLine_->setDelay(pending); // the ratio of the latest block still waits for its turn
}

void QDOpDelay::setActive(bool active)
{
    QDOperator::setActive(active);
    if (active) {
        // The sample rate may have changed since the storage was made and the length computed.
        fitStorageToRate(true);
        updateMaxDelaySamples();
    }
    applyRingLength(active); // activation zeroes the buffer; deactivation only sets the length
}

void* QDOpDelay::getAttributeBlock() { return &block_; }

int32_t QDOpDelay::getAttributeBlockSize() const { return sizeof block_; }

QDSmartPtr<QDString> QDOpDelay::getPortName(int32_t kind, int32_t index) const
{
    const char* name = nullptr;
    if (kind == QD_PORT_INPUT && index == 0)
        name = "Input Signal";
    else if (kind == QD_PORT_INPUT && index == 1)
        name = "Duration Ratio";
    else if (kind == QD_PORT_OUTPUT && index == 0)
        name = "Output Signal";
    return name != nullptr ? QDSmartPtr<QDString>(new QDString(name)) : QDSmartPtr<QDString>();
}

const char* QDOpDelay::getDisplayName() const { return "Delay"; }

const char* QDOpDelay::getDescription() const { return "A signal delay of variant time duration."; }

// A null block keeps the stored values but still goes through all the steps. On an active operator
// this also zeroes the buffer, so even a change of the scale alone cuts off the delayed signal.
void QDOpDelay::setAttributes(const void* newBlock)
{
    if (newBlock != nullptr)
        std::memmove(&block_, newBlock, sizeof block_); // the block may be our own
    block_.maxDelaySeconds =
        wrapToRange(block_.maxDelaySeconds, kMaxDelayRange.minimum, kMaxDelayRange.minimum + kMaxDelayRange.span);
    block_.postDelayScalar =
        wrapToRange(block_.postDelayScalar, kScaleRange.minimum, kScaleRange.minimum + kScaleRange.span);

    // The sample count must be current and the storage large enough before the ring length is set
    // from them.
    updateMaxDelaySamples();
    fitStorageToRate(false);
    applyRingLength(isActive());
}

void QDOpDelay::render(int32_t inputCount, const double* const* inputs, int32_t outputCount, double* const* outputs,
                       int32_t sampleCount, const QDNodeExecDesc* execDesc)
{
    if (inputCount >= 2 && outputCount >= 1 && sampleCount > 0) {
        // The first sample of the ratio input counts for the whole block. It is clamped before and
        // after the control value is applied: an input of 3 becomes 1, and a control value of 0.5
        // then gives 0.5 rather than 1.5 clamped to 1.
        double ratio = clampToRange(inputs[kRatioInput][0], 0.0, 1.0);
        if (const QDControlValue* control = controlValueAt(getInputControlIndex(kRatioInput)))
            ratio = clampToRange(control->getCurrentValue() * ratio, 0.0, 1.0);
        // The line hears of a ratio just when it changes, so a steady control does not set the
        // delay anew in each block.
        if (ratio != lastDelayRatio_) {
            delayLine_->setDelay(ratio);
            lastDelayRatio_ = ratio;
        }
        double* out = outputs[0];
        delayLine_->process(sampleCount, inputs[0], out);
        // The scale is applied to the output after the line has run and is not fed back by this
        // loop, so it changes the level of the delayed signal once.
        const double scale = block_.postDelayScalar;
        for (int32_t i = 0; i < sampleCount; ++i)
            out[i] *= scale;
    }
    QDOperator::render(inputCount, inputs, outputCount, outputs, sampleCount, execDesc);
}

int32_t QDOpDelay::getParameterCount() const { return 2; }

const char* QDOpDelay::getParameterName(int32_t index) const
{
    if (index == kScaleParameter)
        return "Post Delay Scalar";
    if (index == kMaxDelayParameter)
        return "Max Delay (sec)";
    return nullptr;
}

const char* QDOpDelay::getParameterDescription(int32_t index) const
{
    if (index == kScaleParameter)
        return "After delay signal scaled by this amount.  Should be an attenuation value.";
    if (index == kMaxDelayParameter)
        return "Maximum time duration of delay, in seconds.";
    return nullptr;
}

int32_t QDOpDelay::getParameterType(int32_t index) const
{
    return isParameter(index) ? QD_PARAMETER_REAL : QD_PARAMETER_NONE;
}

QDIRange QDOpDelay::getIntegerParameterRange(int32_t) const { return QDIRange(-1, 0, true); }

QDFRange QDOpDelay::getRealParameterRange(int32_t index) const
{
    if (index == kScaleParameter)
        return kScaleRange;
    if (index == kMaxDelayParameter)
        return kMaxDelayRange;
    return QDFRange(0.0, 0.0);
}

// The maximum delay alone reports a default; for the scale the answer is false, and the value
// getter gives -1.0.
bool QDOpDelay::hasRealParameterDefault(int32_t index) const { return index == kMaxDelayParameter; }

double QDOpDelay::getRealParameterDefault(int32_t index) const { return index == kMaxDelayParameter ? 0.0 : -1.0; }

int32_t QDOpDelay::getEnumerationOptionCount(int32_t) const { return 0; }

double QDOpDelay::getRealParameter(int32_t index) const
{
    // After this test the index is 0 or 1, so the two-way choice below is complete.
    if (getParameterType(index) != QD_PARAMETER_REAL)
        return 0.0;
    return index == kScaleParameter ? block_.postDelayScalar : block_.maxDelaySeconds;
}

QDResult QDOpDelay::setRealParameter(int32_t index, double value)
{
    if (!isParameter(index))
        return QD_REJECTED;
    // The upper end is excluded: a maximum delay of 4.9 is accepted and 5.0 is rejected. A
    // rejected value leaves the block and the delay line untouched.
    const QDFRange range = getRealParameterRange(index);
    // Written so that NaN fails the range test.
    if (!(value >= range.minimum && value < range.minimum + range.span))
        return QD_REJECTED;
    if (index == kScaleParameter)
        block_.postDelayScalar = value;
    else
        block_.maxDelaySeconds = value;
    // Recomputes the ring length from the new block; storing the field alone would leave the line
    // at its old length.
    setAttributes(&block_);
    return QD_OK;
}

// render looks up a control value for the ratio input and for no other, so the signal input is not
// offered for mapping.
bool QDOpDelay::isInputMappable(int32_t input) const { return input == kRatioInput; }

QD_DEFINE_OPERATOR_FACTORY(QDOpDelay)

} // namespace quendra
