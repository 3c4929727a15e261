#include "QDOpProduct.h"

#include "QDMath.h"
#include "QDNodeExecDesc.h"
#include "QDOperatorClassFactory.h"
#include "QDOperatorClassIds.h"
#include "QDVectorizedFuncs.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace quendra {

QDOpProduct::QDOpProduct(QDRenderEngineAttributes* owner) : QDOperator(owner)
{
    setAttributes(nullptr);
    setOperatorPortCounts(1, inputCount);
}

QDOpProduct::QDOpProduct(QDRenderEngineAttributes* owner, const QDSmartPtr<QDRiffPacker>& chunk)
    : QDOperator(owner, chunk)
{
    int32_t defaults = inputCount; // an empty payload keeps one input
    applyAttributeChunk(chunk, &defaults, sizeof defaults);
    setOperatorPortCounts(1, inputCount);
}

QDOpProduct* QDOpProduct::clone() const
{
    return new QDOpProduct(*this);
}

const char* QDOpProduct::getClassName() const
{
    return "QDOpProduct";
}

void QDOpProduct::reset()
{
    for (QDControlValueTrack& track : inputTracks)
        track.clearValues();
}

uint32_t QDOpProduct::getClassId() const
{
    return QDOperatorClassIds::kProduct;
}

void QDOpProduct::setActive(bool active)
{
    for (int32_t i = 0; i < kMaxInputs; ++i) {
        inputTracks[static_cast<size_t>(i)].source = nullptr;
        if (active)
            bindControlTrack(inputTracks[static_cast<size_t>(i)], i);
    }
    QDOperator::setActive(active);
}

void* QDOpProduct::getAttributeBlock()
{
    return &inputCount;
}

int32_t QDOpProduct::getAttributeBlockSize() const
{
    return sizeof inputCount;
}

QDSmartPtr<QDString> QDOpProduct::getPortName(int32_t kind, int32_t index) const
{
    if (kind == QD_PORT_OUTPUT && index == 0)
        return QDSmartPtr<QDString>(new QDString("Product Output Signal"));
    if (kind == QD_PORT_INPUT && index >= 0 && index < getPortCount(QD_PORT_INPUT)) {
        char name[48];
        std::snprintf(name, sizeof name, "Product Input Signal #%d ", index);
        return QDSmartPtr<QDString>(new QDString(name));
    }
    return QDSmartPtr<QDString>();
}

bool QDOpProduct::setPortCount(int32_t kind, int32_t count)
{
    // No input count of 0: it would be stored as 0 and read back as 15.
    if (kind != QD_PORT_INPUT || count < 1 || count > kMaxInputs || count == getPortCount(kind))
        return false;
    inputCount = count;
    QDNetNode::setPortCount(QD_PORT_INPUT, count);
    return true;
}

const char* QDOpProduct::getDisplayName() const
{
    return "Product";
}

const char* QDOpProduct::getDescription() const
{
    return "Multiplies all of its inputs (by signal type) and directs"
           "                                                    "
           "the arithmetic product to its output.";
}

void QDOpProduct::setAttributes(const void* block)
{
    if (block != nullptr)
        std::memmove(&inputCount, block, sizeof inputCount); // block may be our own
    inputCount = wrapIntToRange(inputCount, 1, kMaxInputs);
    if (inputCount != getPortCount(QD_PORT_INPUT))
        QDNetNode::setPortCount(QD_PORT_INPUT, inputCount);
}

void QDOpProduct::render(int32_t renderInputs, const double* const* inputs, int32_t outputCount,
                         double* const* outputs, int32_t sampleCount, const QDNodeExecDesc* execDesc)
{
    const int32_t n = sampleCount;
    if (outputCount > 0 && n > 0) {
        double* out = outputs[0];
        const int32_t count = std::min(renderInputs, kMaxInputs);
        for (int32_t i = 0; i < count; ++i) {
            // An unrouted input other than input 0 is left out, and its track stays where it is.
            if (i > 0 && execDesc != nullptr && execDesc->getInputBuffer(i) < 0)
                continue;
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
                QDVectorizedFuncs::multiplyInPlaceRamp(out, inputs[i], n, startGain, endGain);
        }
        if (count <= 0)
            std::fill(out, out + n, 0.0);
    }
    QDOperator::render(renderInputs, inputs, outputCount, outputs, sampleCount, execDesc);
}

int32_t QDOpProduct::getParameterCount() const { return 0; }
const char* QDOpProduct::getParameterName(int32_t) const { return nullptr; }
const char* QDOpProduct::getParameterDescription(int32_t) const { return nullptr; }
int32_t QDOpProduct::getParameterType(int32_t) const { return QD_PARAMETER_NONE; }
QDIRange QDOpProduct::getIntegerParameterRange(int32_t) const { return QDIRange(-1, 0, true); }
QDFRange QDOpProduct::getRealParameterRange(int32_t) const { return QDFRange(0.0, 0.0); }
int32_t QDOpProduct::getEnumerationOptionCount(int32_t) const { return 0; }
int64_t QDOpProduct::getEnumerationOptionCode(int32_t, int32_t) const { return 0; }
const char* QDOpProduct::getEnumerationOptionName(int32_t, int32_t) const { return nullptr; }
int32_t QDOpProduct::getIntegerParameter(int32_t) const { return 0; }
double QDOpProduct::getRealParameter(int32_t) const { return 0.0; }
int32_t QDOpProduct::getEnumerationParameter(int32_t) const { return 0; }

bool QDOpProduct::canAddPort(int32_t kind) const
{
    return kind == QD_PORT_INPUT && getPortCount(QD_PORT_INPUT) < kMaxInputs;
}

QDResult QDOpProduct::setIntegerParameter(int32_t index, int32_t value)
{
    if (index != 0 || !getIntegerParameterRange(index).contains(value))
        return QD_REJECTED;
    inputCount = value;
    setAttributes(&inputCount);
    return QD_OK;
}

bool QDOpProduct::isInputMappable(int32_t) const
{
    return true;
}

QD_DEFINE_OPERATOR_FACTORY(QDOpProduct)

} // namespace quendra
