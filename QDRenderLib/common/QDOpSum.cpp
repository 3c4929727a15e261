#include "QDOpSum.h"

#include "QDMath.h"
#include "QDOperatorClassFactory.h"
#include "QDOperatorClassIds.h"
#include "QDVectorizedFuncs.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace quendra {

QDOpSum::QDOpSum(QDRenderEngineAttributes* owner) : QDOperator(owner)
{
    setAttributes(nullptr);
    setOperatorPortCounts(1, inputCount);
}

QDOpSum::QDOpSum(QDRenderEngineAttributes* owner, const QDSmartPtr<QDRiffPacker>& chunk)
    : QDOperator(owner, chunk)
{
    int32_t defaults = inputCount; // an empty payload keeps one input
    applyAttributeChunk(chunk, &defaults, sizeof defaults);
    setOperatorPortCounts(1, inputCount);
}

QDOpSum* QDOpSum::clone() const
{
    return new QDOpSum(*this);
}

const char* QDOpSum::getClassName() const
{
    return "QDOpSum";
}

void QDOpSum::reset()
{
    for (QDControlValueTrack& track : inputTracks)
        track.clearValues();
    limiterGain = 1.0;
}

uint32_t QDOpSum::getClassId() const
{
    return QDOperatorClassIds::kSum;
}

void QDOpSum::setActive(bool active)
{
    for (int32_t i = 0; i < kMaxInputs; ++i)
        bindControlTrack(inputTracks[static_cast<size_t>(i)], i);
    QDOperator::setActive(active);
}

void* QDOpSum::getAttributeBlock()
{
    return &inputCount;
}

int32_t QDOpSum::getAttributeBlockSize() const
{
    return sizeof inputCount;
}

QDSmartPtr<QDString> QDOpSum::getPortName(int32_t kind, int32_t index) const
{
    if (kind == QD_PORT_OUTPUT && index == 0)
        return QDSmartPtr<QDString>(new QDString("Mixed Output Signal"));
    if (kind == QD_PORT_INPUT && index >= 0 && index < getPortCount(QD_PORT_INPUT)) {
        char name[48];
        std::snprintf(name, sizeof name, "Mixer Input Signal #%d ", index);
        return QDSmartPtr<QDString>(new QDString(name));
    }
    return QDSmartPtr<QDString>();
}

bool QDOpSum::setPortCount(int32_t kind, int32_t count)
{
    // No input count of 0: it would be stored as 0 and read back as 15.
    if (kind != QD_PORT_INPUT || count < 1 || count > kMaxInputs || count == getPortCount(kind))
        return false;
    inputCount = count;
    QDNetNode::setPortCount(QD_PORT_INPUT, count);
    return true;
}

const char* QDOpSum::getDisplayName() const
{
    return "Sum";
}

const char* QDOpSum::getDescription() const
{
    return "Adds all of its inputs (by signal type) and directs the arithmetic sum to its output.";
}

void QDOpSum::setAttributes(const void* block)
{
    if (block != nullptr)
        std::memmove(&inputCount, block, sizeof inputCount); // block may be our own
    inputCount = wrapIntToRange(inputCount, 1, kMaxInputs);
    if (inputCount != getPortCount(QD_PORT_INPUT))
        QDNetNode::setPortCount(QD_PORT_INPUT, inputCount);
}

void QDOpSum::render(int32_t renderInputs, const double* const* inputs, int32_t outputCount, double* const* outputs,
                     int32_t sampleCount, const QDNodeExecDesc* execDesc)
{
    const int32_t n = sampleCount;
    if (outputCount > 0 && n > 0) {
        double* out = outputs[0];
        const int32_t count = std::min(renderInputs, kMaxInputs);
        for (int32_t i = 0; i < count; ++i) {
            QDControlValueTrack& track = inputTracks[static_cast<size_t>(i)];
            const double scale = getInputScale(i);
            double startGain = scale;
            double endGain = scale;
            if (track.source != nullptr) {
                track.advance();
                startGain = track.previous * scale;
                endGain = track.current * scale;
            }
            if (i == 0)
                QDVectorizedFuncs::multiplyRamp(out, inputs[0], n, startGain, endGain);
            else
                QDVectorizedFuncs::multiplyAddRamp(out, inputs[i], n, startGain, endGain);
        }
        if (count <= 0)
            std::fill(out, out + n, 0.0);

        // Block-rate limiter on the RMS level.
        double sumOfSquares = 0.0;
        for (int32_t k = 0; k < n; ++k)
            sumOfSquares += out[k] * out[k];
        const double rmsLevel = std::sqrt(sumOfSquares / n);
        if (rmsLevel > 0.0) {
            const double gain = std::min(kMaxRmsLevel / rmsLevel, 1.0);
            if (limiterGain != 1.0 || gain != 1.0)
                QDVectorizedFuncs::multiplyRamp(out, out, n, limiterGain, gain);
            limiterGain = gain;
        }
    }
    QDOperator::render(renderInputs, inputs, outputCount, outputs, sampleCount, execDesc);
}

int32_t QDOpSum::getParameterCount() const { return 0; }
const char* QDOpSum::getParameterName(int32_t) const { return nullptr; }
const char* QDOpSum::getParameterDescription(int32_t) const { return nullptr; }
int32_t QDOpSum::getParameterType(int32_t) const { return QD_PARAMETER_NONE; }
QDIRange QDOpSum::getIntegerParameterRange(int32_t) const { return QDIRange(0, 0, true); }
QDFRange QDOpSum::getRealParameterRange(int32_t) const { return QDFRange(0.0, 0.0); }
int32_t QDOpSum::getEnumerationOptionCount(int32_t) const { return 0; }
int64_t QDOpSum::getEnumerationOptionCode(int32_t, int32_t) const { return 0; }
const char* QDOpSum::getEnumerationOptionName(int32_t, int32_t) const { return nullptr; }
int32_t QDOpSum::getIntegerParameter(int32_t) const { return 0; }
double QDOpSum::getRealParameter(int32_t) const { return 0.0; }
int32_t QDOpSum::getEnumerationParameter(int32_t) const { return 0; }

bool QDOpSum::canAddPort(int32_t kind) const
{
    return kind == QD_PORT_INPUT && getPortCount(QD_PORT_INPUT) < kMaxInputs;
}

QDResult QDOpSum::setIntegerParameter(int32_t index, int32_t value)
{
    if (index != 0 || !getIntegerParameterRange(index).contains(value))
        return QD_REJECTED;
    inputCount = value;
    setAttributes(&inputCount);
    return QD_OK;
}

bool QDOpSum::isInputMappable(int32_t) const
{
    return true;
}

QD_DEFINE_OPERATOR_FACTORY(QDOpSum)

} // namespace quendra
