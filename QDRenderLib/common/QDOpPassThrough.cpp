/*
 * Passes one input signal to one output, scaled by the input's scale and, when a control track is
 * bound to that input, by the track's value as well. Activation binds the track, each render call
 * with both ports present advances it and ramps the gain over the block, and reset clears its
 * values.
 */
#include "QDOpPassThrough.h"

#include "QDOperatorClassFactory.h"
#include "QDOperatorClassIds.h"
#include "QDVectorizedFuncs.h"

namespace quendra {

QDOpPassThrough::QDOpPassThrough(QDRenderEngineAttributes* owner) : QDOperator(owner) { setOperatorPortCounts(1, 1); }

QDOpPassThrough::QDOpPassThrough(QDRenderEngineAttributes* owner, const QDSmartPtr<QDRiffPacker>& chunk)
    : QDOperator(owner, chunk)
{
    // The port counts are fixed here, not taken from the chunk, because this operator keeps no
    // attributes of its own.
    setOperatorPortCounts(1, 1);
}

QDOpPassThrough* QDOpPassThrough::clone() const { return new QDOpPassThrough(*this); }

const char* QDOpPassThrough::getClassName() const { return "QDOpWire"; }

void QDOpPassThrough::reset() { inputTrack_.clearValues(); }

uint32_t QDOpPassThrough::getClassId() const { return QDOperatorClassIds::kPassThrough; }

void QDOpPassThrough::setActive(bool active)
{
    // Binding happens only on activation; deactivating leaves the track's source as it was.
    if (active)
        bindControlTrack(inputTrack_, 0);
    QDOperator::setActive(active);
}

void* QDOpPassThrough::getAttributeBlock() { return nullptr; }

int32_t QDOpPassThrough::getAttributeBlockSize() const { return 0; }

QDSmartPtr<QDString> QDOpPassThrough::getPortName(int32_t kind, int32_t index) const
{
    if (index == 0 && kind == QD_PORT_INPUT)
        return QDSmartPtr<QDString>(new QDString("Input Signal"));
    if (index == 0 && kind == QD_PORT_OUTPUT)
        return QDSmartPtr<QDString>(new QDString("Output Signal"));
    return QDSmartPtr<QDString>();
}

const char* QDOpPassThrough::getDisplayName() const { return "Thru"; }

const char* QDOpPassThrough::getDescription() const
{
    return "An inactive operator, which simply copies its input to its output";
}

void QDOpPassThrough::render(int32_t inputCount, const double* const* inputs, int32_t outputCount,
                             double* const* outputs, int32_t sampleCount, const QDNodeExecDesc* execDesc)
{
    // Without an input or an output the track does not advance, but the base render still runs.
    if (inputCount > 0 && outputCount > 0) {
        const double scale = getInputScale(0);
        double startGain = scale;
        double endGain = scale;
        if (inputTrack_.source != nullptr) {
            // Advance before reading, so both ends of the ramp belong to this block: with scale
            // 0.5, previous 0.2 and current 0.6, the gain runs from 0.1 to 0.3.
            inputTrack_.advance();
            startGain = inputTrack_.previous * scale;
            endGain = inputTrack_.current * scale;
        }
        QDVectorizedFuncs::multiplyRamp(outputs[0], inputs[0], sampleCount, startGain, endGain);
    }
    QDOperator::render(inputCount, inputs, outputCount, outputs, sampleCount, execDesc);
}

int32_t QDOpPassThrough::getEnumerationOptionCount(int32_t) const { return 0; }

bool QDOpPassThrough::isInputMappable(int32_t) const { return true; }

QD_DEFINE_OPERATOR_FACTORY(QDOpPassThrough)

} // namespace quendra
