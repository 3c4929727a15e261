/*
 * Copies one selected host channel to the output, or writes zeros when that channel cannot be
 * read. The selection is a single integer that is both the attribute block and the parameter
 * value. Attribute changes pass through wrapChannel, which fits the number to the owner's channel
 * count, while render checks it again against the channels it is actually handed. The range
 * offered to the interface is narrower than what a stored attribute may hold.
 */
#include "QDOpInput.h"

#include "QDMath.h"
#include "QDOperatorClassFactory.h"
#include "QDOperatorClassIds.h"
#include "QDRenderEngineAttributes.h"
#include "QDVectorizedFuncs.h"

#include <algorithm>
#include <cstring>

namespace quendra {

namespace {

constexpr int32_t kChannelParameter = 0;
// Most channels offered to the interface.
const QDIRange kOfferedChannels(0, 7, true);

} // namespace

QDOpInput::QDOpInput(QDRenderEngineAttributes* owner) : QDOperator(owner)
{
    inputChannel_ = 0;
    wrapChannel();
    setOperatorPortCounts(1, 0);
}

QDOpInput::QDOpInput(QDRenderEngineAttributes* owner, const QDSmartPtr<QDRiffPacker>& chunk) : QDOperator(owner, chunk)
{
    int32_t defaults = 0;
    applyAttributeChunk(chunk, &defaults, sizeof defaults);
    setOperatorPortCounts(1, 0);
}

QDOpInput* QDOpInput::clone() const { return new QDOpInput(*this); }

const char* QDOpInput::getClassName() const { return "QDOpInput"; }

void QDOpInput::reset() {}

uint32_t QDOpInput::getClassId() const { return QDOperatorClassIds::kInput; }

void QDOpInput::setActive(bool) {}

void* QDOpInput::getAttributeBlock() { return &inputChannel_; }

int32_t QDOpInput::getAttributeBlockSize() const { return sizeof inputChannel_; }

QDSmartPtr<QDString> QDOpInput::getPortName(int32_t kind, int32_t index) const
{
    if (kind == QD_PORT_OUTPUT && index == 0)
        return QDSmartPtr<QDString>(new QDString("Signal from Input"));
    return QDSmartPtr<QDString>();
}

const char* QDOpInput::getDisplayName() const { return "Input"; }

const char* QDOpInput::getDescription() const { return "Input audio signal from OS-routed sources."; }

void QDOpInput::wrapChannel()
{
    // A missing owner is treated like a host without channels, so the wrap below is not given an
    // empty range.
    const int32_t channels = getOwner() != nullptr ? getOwner()->getInputChannelCount() : 0;
    if (channels <= 0)
        inputChannel_ = std::max(inputChannel_, 0);
    else
        inputChannel_ = wrapIntToRange(inputChannel_, 0, channels - 1);
}

void QDOpInput::setAttributes(const void* block)
{
    if (block != nullptr)
        std::memmove(&inputChannel_, block, sizeof inputChannel_); // the block may be our own
    wrapChannel();
}

void QDOpInput::render(int32_t inputCount, const double* const* inputs, int32_t outputCount, double* const* outputs,
                       int32_t sampleCount, const QDNodeExecDesc* execDesc)
{
    if (outputCount > 0 && sampleCount > 0) {
        const int32_t channel = inputChannel_;
        // The count passed to render need not match the owner's count used for wrapping, so the
        // index is tested here before it is used. A null channel pointer also leads to silence.
        if (inputs != nullptr && channel >= 0 && channel < inputCount && inputs[channel] != nullptr)
            QDVectorizedFuncs::copy(outputs[0], inputs[channel], sampleCount);
        else
            std::fill(outputs[0], outputs[0] + sampleCount, 0.0);
    }
    QDOperator::render(inputCount, inputs, outputCount, outputs, sampleCount, execDesc);
}

int32_t QDOpInput::getParameterCount() const { return 1; }

const char* QDOpInput::getParameterName(int32_t index) const
{
    return index == kChannelParameter ? "Input Channel" : nullptr;
}

const char* QDOpInput::getParameterDescription(int32_t index) const
{
    return index == kChannelParameter ? "The input channel from which signal originates." : nullptr;
}

int32_t QDOpInput::getParameterType(int32_t index) const
{
    return index == kChannelParameter ? QD_PARAMETER_INTEGER : QD_PARAMETER_NONE;
}

QDIRange QDOpInput::getIntegerParameterRange(int32_t index) const
{
    // A length of 0 makes this range empty, so no value fits a parameter that does not exist.
    if (index != kChannelParameter)
        return QDIRange(-1, 0, true);
    // The 64-bit type matches the range fields, as std::min needs both arguments to have one type.
    // Two host channels give length 2, so 0 and 1 are offered; sixteen give length 7, so 0 to 6
    // are; none gives an empty range.
    const int64_t channels = getOwner() != nullptr ? std::max(getOwner()->getInputChannelCount(), 0) : 0;
    return QDIRange(kOfferedChannels.start, std::min(channels, kOfferedChannels.start + kOfferedChannels.length), true);
}

int32_t QDOpInput::getEnumerationOptionCount(int32_t) const { return 0; }

int32_t QDOpInput::getIntegerParameter(int32_t index) const
{
    // May lie above the offered range: with sixteen host channels, a stored channel 10 is kept and
    // reported.
    return getParameterType(index) == QD_PARAMETER_INTEGER ? inputChannel_ : 0;
}

QDResult QDOpInput::setIntegerParameter(int32_t index, int32_t value)
{
    const QDIRange range = getIntegerParameterRange(index);
    // The upper end is exclusive, and the test comes before the store, so a rejected value leaves
    // the channel as it was. With no host channels, this rejects every value.
    if (index != kChannelParameter || !(value >= range.start && value < range.start + range.length))
        return QD_REJECTED;
    inputChannel_ = value;
    setAttributes(&inputChannel_);
    return QD_OK;
}

QD_DEFINE_OPERATOR_FACTORY(QDOpInput)

} // namespace quendra
