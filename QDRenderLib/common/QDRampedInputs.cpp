/*
 * Keeps the input count and the operator's input ports in step, and mixes the inputs block by
 * block. Count changes go through the attribute block or the port calls. Combine then scales each
 * input by its track's gain ramp and folds it into the output.
 */
#include "QDRampedInputs.h"

#include "QDMath.h"
#include "QDNodeExecDesc.h"
#include "QDOperator.h"
#include "QDVectorizedFuncs.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace quendra {

// The count field itself is handed out as the attribute block, so their sizes must agree.
static_assert(QDRampedInputs::kBlockSize == sizeof(int32_t));

void QDRampedInputs::applyBlock(QDOperator& op, const void* block)
{
    if (block != nullptr)
        std::memmove(&inputCount_, block, sizeof inputCount_); // block may be our own
    inputCount_ = wrapIntToRange(inputCount_, 1, kMaxInputs);
    // The qualified call goes straight to the base node and bypasses any override in the operator.
    if (inputCount_ != op.getPortCount(QD_PORT_INPUT))
        op.QDNetNode::setPortCount(QD_PORT_INPUT, inputCount_);
}

bool QDRampedInputs::setPortCount(QDOperator& op, int32_t kind, int32_t count)
{
    // An unchanged count also answers false, so false does not always mean a bad request.
    if (kind != QD_PORT_INPUT || count < 1 || count > kMaxInputs || count == op.getPortCount(kind))
        return false;
    inputCount_ = count;
    op.QDNetNode::setPortCount(QD_PORT_INPUT, count);
    return true;
}

bool QDRampedInputs::canAddPort(const QDOperator& op, int32_t kind)
{
    return kind == QD_PORT_INPUT && op.getPortCount(QD_PORT_INPUT) < kMaxInputs;
}

QDResult QDRampedInputs::setCountParameter(QDOperator& op, int32_t index, int32_t value)
{
    if (index != 0 || !op.getIntegerParameterRange(index).contains(value))
        return QD_REJECTED;
    inputCount_ = value;
    op.setAttributes(&inputCount_);
    return QD_OK;
}

QDSmartPtr<QDString> QDRampedInputs::getPortName(const QDOperator& op, int32_t kind, int32_t index,
                                                 const char* inputText, const char* outputName)
{
    if (kind == QD_PORT_OUTPUT && index == 0)
        return QDSmartPtr<QDString>(new QDString(outputName));
    if (kind == QD_PORT_INPUT && index >= 0 && index < op.getPortCount(QD_PORT_INPUT)) {
        char name[48];
        std::snprintf(name, sizeof name, "%s%d ", inputText, index);
        return QDSmartPtr<QDString>(new QDString(name));
    }
    return QDSmartPtr<QDString>();
}

void QDRampedInputs::clearTrackValues()
{
    for (QDControlValueTrack& track : tracks_)
        track.clearValues();
}

void QDRampedInputs::combine(const QDOperator& op, int32_t count, const double* const* inputs, double* out, int32_t n,
                             RampOperation fold, const QDNodeExecDesc* routes)
{
    count = std::min(count, kMaxInputs);
    if (count <= 0) {
        std::fill(out, out + n, 0.0);
        return;
    }
    for (int32_t i = 0; i < count; ++i) {
        // Input 0 is never skipped, since it overwrites the output that later inputs fold into.
        // Folding the silence of an unrouted input would turn a product into zeros.
        if (i > 0 && routes != nullptr && routes->getInputBuffer(i) < 0)
            continue;
        QDControlValueTrack& track = tracks_[static_cast<std::size_t>(i)];
        const double scale = op.getInputScale(i);
        double startGain = scale;
        double endGain = scale;
        if (track.source != nullptr) {
            // Each call advances the track, so combine must run once per block. With previous 0.5,
            // current 1.0 and scale 2, the gain ramps from 1.0 to 2.0; an input without a source
            // keeps its scale throughout.
            track.advance();
            startGain = track.previous * scale;
            endGain = track.current * scale;
        }
        if (i == 0)
            QDVectorizedFuncs::multiplyRamp(out, inputs[0], n, startGain, endGain);
        else
            fold(out, inputs[i], n, startGain, endGain);
    }
}

} // namespace quendra
