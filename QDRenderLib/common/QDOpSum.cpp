#include "QDOpSum.h"

#include "QDFastPaths.h"
#include "QDOperatorClassFactory.h"
#include "QDOperatorClassIds.h"
#include "QDVectorizedFuncs.h"

#include <algorithm>
#include <cmath>

namespace quendra {

QDOpSum::QDOpSum(QDRenderEngineAttributes* owner) : QDOperator(owner)
{
    setAttributes(nullptr);
    setOperatorPortCounts(1, rampedInputs_.getInputCount());
}

QDOpSum::QDOpSum(QDRenderEngineAttributes* owner, const QDSmartPtr<QDRiffPacker>& chunk) : QDOperator(owner, chunk)
{
    int32_t defaults = rampedInputs_.getInputCount(); // an empty payload keeps one input
    applyAttributeChunk(chunk, &defaults, sizeof defaults);
    setOperatorPortCounts(1, rampedInputs_.getInputCount());
}

QDOpSum* QDOpSum::clone() const { return new QDOpSum(*this); }

const char* QDOpSum::getClassName() const { return "QDOpSum"; }

void QDOpSum::reset()
{
    rampedInputs_.clearTrackValues();
    limiterGain_ = 1.0;
}

uint32_t QDOpSum::getClassId() const { return QDOperatorClassIds::kSum; }

void QDOpSum::setActive(bool active)
{
    rampedInputs_.bindTracks(active,
                             [this](QDControlValueTrack& track, int32_t input) { bindControlTrack(track, input); });
    QDOperator::setActive(active);
}

void* QDOpSum::getAttributeBlock() { return rampedInputs_.getBlock(); }

int32_t QDOpSum::getAttributeBlockSize() const { return QDRampedInputs::kBlockSize; }

QDSmartPtr<QDString> QDOpSum::getPortName(int32_t kind, int32_t index) const
{
    return QDRampedInputs::getPortName(*this, kind, index, "Mixer Input Signal #", "Mixed Output Signal");
}

bool QDOpSum::setPortCount(int32_t kind, int32_t count) { return rampedInputs_.setPortCount(*this, kind, count); }

const char* QDOpSum::getDisplayName() const { return "Sum"; }

const char* QDOpSum::getDescription() const
{
    return "Adds all of its inputs (by signal type) and directs the arithmetic sum to its output.";
}

void QDOpSum::setAttributes(const void* block) { rampedInputs_.applyBlock(*this, block); }

void QDOpSum::render(int32_t renderInputs, const double* const* inputs, int32_t outputCount, double* const* outputs,
                     int32_t sampleCount, const QDNodeExecDesc* execDesc)
{
    const int32_t n = sampleCount;
    if (outputCount > 0 && n > 0) {
        double* out = outputs[0];
        // Every input takes part: an unrouted one reads the zero block and adds nothing.
        rampedInputs_.combine(*this, renderInputs, inputs, out, n, QDVectorizedFuncs::multiplyAddRamp, nullptr);

        // Block-rate limiter on the RMS level. The RMS level never exceeds the largest magnitude: while
        // the limiter is open and every sample stays well below the limit, the gain stays 1 and the
        // sum of squares (one long chain of additions) is not needed. An infinite sample is no
        // smaller than the limit; a NaN sample leaves the gain as it is on either path.
        if (limiterGain_ == 1.0 && QDFastPaths::isEnabled()
            && QDVectorizedFuncs::largestMagnitude(out, n, 0.0) < 0.5 * kMaxRmsLevel) {
            QDOperator::render(renderInputs, inputs, outputCount, outputs, sampleCount, execDesc);
            return;
        }
        double sumOfSquares = 0.0;
        for (int32_t k = 0; k < n; ++k)
            sumOfSquares += out[k] * out[k];
        const double rmsLevel = std::sqrt(sumOfSquares / n);
        if (rmsLevel > 0.0) {
            const double gain = std::min(kMaxRmsLevel / rmsLevel, 1.0);
            if (limiterGain_ != 1.0 || gain != 1.0)
                QDVectorizedFuncs::multiplyRamp(out, out, n, limiterGain_, gain);
            limiterGain_ = gain;
        }
    }
    QDOperator::render(renderInputs, inputs, outputCount, outputs, sampleCount, execDesc);
}

int32_t QDOpSum::getEnumerationOptionCount(int32_t) const { return 0; }

bool QDOpSum::canAddPort(int32_t kind) const { return QDRampedInputs::canAddPort(*this, kind); }

QDResult QDOpSum::setIntegerParameter(int32_t index, int32_t value)
{
    return rampedInputs_.setCountParameter(*this, index, value);
}

bool QDOpSum::isInputMappable(int32_t) const { return true; }

QD_DEFINE_OPERATOR_FACTORY(QDOpSum)

} // namespace quendra
