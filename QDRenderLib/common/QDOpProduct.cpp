/*
 * Multiplies several inputs into one output. The input count, which is also the attribute block,
 * and the control tracks live in rampedInputs_; this class adds the port texts, the multiply
 * function and the link to the operator's control binding. Attributes have to be applied before
 * the port counts are set, because the count is read back from rampedInputs_. Activation binds the
 * tracks that the ramps in render depend on.
 */
#include "QDOpProduct.h"

#include "QDOperatorClassFactory.h"
#include "QDOperatorClassIds.h"
#include "QDVectorizedFuncs.h"

namespace quendra {

QDOpProduct::QDOpProduct(QDRenderEngineAttributes* owner) : QDOperator(owner)
{
    // Null is passed because there is no stored block to apply; the port count is then taken from
    // rampedInputs_ so that the two agree.
    setAttributes(nullptr);
    setOperatorPortCounts(1, rampedInputs_.getInputCount());
}

QDOpProduct::QDOpProduct(QDRenderEngineAttributes* owner, const QDSmartPtr<QDRiffPacker>& chunk)
    : QDOperator(owner, chunk)
{
    int32_t defaults = rampedInputs_.getInputCount(); // an empty payload keeps one input
    // The fallback is a bare int32 because the stored block consists of the input count alone.
    applyAttributeChunk(chunk, &defaults, sizeof defaults);
    setOperatorPortCounts(1, rampedInputs_.getInputCount());
}

QDOpProduct* QDOpProduct::clone() const { return new QDOpProduct(*this); }

const char* QDOpProduct::getClassName() const { return "QDOpProduct"; }

void QDOpProduct::reset() { rampedInputs_.clearTrackValues(); }

uint32_t QDOpProduct::getClassId() const { return QDOperatorClassIds::kProduct; }

void QDOpProduct::setActive(bool active)
{
    // bindControlTrack belongs to the operator, so it is lent to rampedInputs_ as a callback; the
    // index pairs a track with the input it follows.
    rampedInputs_.bindTracks(active,
                             [this](QDControlValueTrack& track, int32_t input) { bindControlTrack(track, input); });
    QDOperator::setActive(active);
}

void* QDOpProduct::getAttributeBlock() { return rampedInputs_.getBlock(); }

int32_t QDOpProduct::getAttributeBlockSize() const { return QDRampedInputs::kBlockSize; }

QDSmartPtr<QDString> QDOpProduct::getPortName(int32_t kind, int32_t index) const
{
    return QDRampedInputs::getPortName(*this, kind, index, "Product Input Signal #", "Product Output Signal");
}

bool QDOpProduct::setPortCount(int32_t kind, int32_t count) { return rampedInputs_.setPortCount(*this, kind, count); }

const char* QDOpProduct::getDisplayName() const { return "Product"; }

const char* QDOpProduct::getDescription() const
{
    return "Multiplies all of its inputs (by signal type) and directs"
           "                                                    "
           "the arithmetic product to its output.";
}

void QDOpProduct::setAttributes(const void* block) { rampedInputs_.applyBlock(*this, block); }

void QDOpProduct::render(int32_t renderInputs, const double* const* inputs, int32_t outputCount, double* const* outputs,
                         int32_t sampleCount, const QDNodeExecDesc* execDesc)
{
    // An unrouted input other than input 0 is left out, so that it does not silence the product.
    if (outputCount > 0 && sampleCount > 0)
        rampedInputs_.combine(*this, renderInputs, inputs, outputs[0], sampleCount,
                              QDVectorizedFuncs::multiplyInPlaceRamp, execDesc);
    // The base render runs even when there was no output or no sample to multiply.
    QDOperator::render(renderInputs, inputs, outputCount, outputs, sampleCount, execDesc);
}

// Start -1 with length 0 is an empty range: the input count is not offered as an integer parameter
// and is changed through setPortCount.
QDIRange QDOpProduct::getIntegerParameterRange(int32_t) const { return QDIRange(-1, 0, true); }
int32_t QDOpProduct::getEnumerationOptionCount(int32_t) const { return 0; }

bool QDOpProduct::canAddPort(int32_t kind) const { return QDRampedInputs::canAddPort(*this, kind); }

QDResult QDOpProduct::setIntegerParameter(int32_t index, int32_t value)
{
    return rampedInputs_.setCountParameter(*this, index, value);
}

bool QDOpProduct::isInputMappable(int32_t) const { return true; }

QD_DEFINE_OPERATOR_FACTORY(QDOpProduct)

} // namespace quendra
