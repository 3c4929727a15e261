/*
 * Estimates the strongest frequency of a signal in fixed steps of analysisLength_ samples. render
 * gathers input in analysisBuffer_ across calls until the buffer is full; analyse then transforms
 * it in place and picks the strongest point, and the output glides to the new estimate. fillIndex_
 * and lastFrequency_ carry this state from block to block. The sample rate is fetched from the
 * owner at construction and again in reset and setActive.
 */
#include "QDOpPitchTracker.h"

#include "QDFFT.h"
#include "QDOperatorClassFactory.h"
#include "QDOperatorClassIds.h"
#include "QDRenderEngineAttributes.h"
#include "QDWaveforms.h"

#include <algorithm>

namespace quendra {

namespace {

double ownerSampleRate(const QDRenderEngineAttributes* owner)
{
    return owner != nullptr ? owner->getEngineSampleRate() : 44100.0;
}

} // namespace

QDOpPitchTracker::QDOpPitchTracker(QDRenderEngineAttributes* owner)
    : QDOperator(owner), analysisBuffer_(kAnalysisLength, 0.0), trackerSampleRate_(ownerSampleRate(owner))
{
    // The window table is built here, never on the audio thread.
    QDWaveforms::getInstance()->getTable(QDWaveforms::kHann, nullptr);
    setOperatorPortCounts(1, 1);
}

// The chunk goes to the base class alone, since this operator has no attribute block to fill from
// it.
QDOpPitchTracker::QDOpPitchTracker(QDRenderEngineAttributes* owner, const QDSmartPtr<QDRiffPacker>& chunk)
    : QDOperator(owner, chunk), analysisBuffer_(kAnalysisLength, 0.0), trackerSampleRate_(ownerSampleRate(owner))
{
    QDWaveforms::getInstance()->getTable(QDWaveforms::kHann, nullptr);
    setOperatorPortCounts(1, 1);
}

QDOpPitchTracker* QDOpPitchTracker::clone() const { return new QDOpPitchTracker(*this); }

const char* QDOpPitchTracker::getClassName() const { return "QDOpPitchTracker"; }

void QDOpPitchTracker::reset()
{
    fillIndex_ = 0;
    lastFrequency_ = 0.0;
    trackerSampleRate_ = ownerSampleRate(getOwner());
    // Runs setActive with the present state, which also clears the buffer when active. An inactive
    // operator keeps its old samples, but with fillIndex_ at 0 they are overwritten before the
    // next analysis.
    setActive(isActive());
}

uint32_t QDOpPitchTracker::getClassId() const { return QDOperatorClassIds::kPitchTracker; }

void QDOpPitchTracker::setActive(bool active)
{
    trackerSampleRate_ = ownerSampleRate(getOwner());
    // lastFrequency_ is left alone here, so the first glide after reactivation starts from the
    // earlier estimate; reset is what puts it back to 0.
    fillIndex_ = 0;
    if (active)
        std::fill(analysisBuffer_.begin(), analysisBuffer_.end(), 0.0);
    QDOperator::setActive(active);
}

void* QDOpPitchTracker::getAttributeBlock() { return nullptr; }

int32_t QDOpPitchTracker::getAttributeBlockSize() const { return 0; }

QDSmartPtr<QDString> QDOpPitchTracker::getPortName(int32_t kind, int32_t index) const
{
    if (kind == QD_PORT_INPUT && index == 0)
        return QDSmartPtr<QDString>(new QDString("Input Signal"));
    if (kind == QD_PORT_OUTPUT && index == 0)
        return QDSmartPtr<QDString>(new QDString("Instant Pitch Value"));
    return QDSmartPtr<QDString>();
}

const char* QDOpPitchTracker::getDisplayName() const { return "Pitch Tracker"; }

const char* QDOpPitchTracker::getDescription() const
{
    return "Performs a frequency analysis of PCM input signal and generates"
           "                                                     "
           "a control value to represent the dominant frequency in Hz.";
}

// Hann window, a 128-point complex transform of the 256 real samples (even samples real, odd
// imaginary), then the strongest point: point h stands for (128 - h) / 128 of the Nyquist frequency.
double QDOpPitchTracker::analyse()
{
    double* data = analysisBuffer_.data();
    QDFFT::applyHannWindow(data, analysisLength_);
    const int32_t points = analysisLength_ / 2;
    QDFFT::forward(data, points);
    int32_t strongest = -1;
    double best = 0.0;
    for (int32_t k = 0; k < points; ++k) {
        const double power = data[2 * k] * data[2 * k] + data[2 * k + 1] * data[2 * k + 1];
        if (power > best) {
            best = power;
            strongest = k;
        }
    }
    // At 44100 Hz, strongest = 118 gives 10 / 128 * 22050, about 1722.7 Hz. Neighbouring points
    // lie about 172.3 Hz apart, which limits the precision of the estimate.
    return static_cast<double>(points - strongest) / points * trackerSampleRate_ * 0.5;
}

void QDOpPitchTracker::render(int32_t inputCount, const double* const* inputs, int32_t outputCount,
                              double* const* outputs, int32_t sampleCount, const QDNodeExecDesc* execDesc)
{
    if (inputCount >= 1 && sampleCount > 0) {
        // fillIndex_ is below analysisLength_ on entry, because a full buffer sets it back to 0,
        // so at least one sample is taken and the copy stays inside the buffer. With blocks of 64,
        // the fourth call completes an analysis.
        const int32_t taken = std::min(analysisLength_ - fillIndex_, sampleCount);
        std::copy(inputs[0], inputs[0] + taken, analysisBuffer_.begin() + fillIndex_);
        fillIndex_ += taken;
        if (fillIndex_ >= analysisLength_) {
            fillIndex_ = 0;
            const double frequency = analyse();
            if (outputCount >= 1) {
                double* out = outputs[0];
                if (frequency == lastFrequency_) {
                    std::fill(out, out + sampleCount, lastFrequency_);
                } else {
                    // The first sample repeats the previous estimate and the last stops one step
                    // short of the new one, where the next glide begins. From 0 to 1000 Hz in 100
                    // samples the step is 10 and the last sample is 990.
                    const double step = (frequency - lastFrequency_) / sampleCount;
                    double value = lastFrequency_;
                    for (int32_t i = 0; i < sampleCount; ++i) {
                        out[i] = value;
                        value += step;
                    }
                }
            }
            lastFrequency_ = frequency;
        }
    }
    QDOperator::render(inputCount, inputs, outputCount, outputs, sampleCount, execDesc);
}

int32_t QDOpPitchTracker::getEnumerationOptionCount(int32_t) const { return 0; }

QD_DEFINE_OPERATOR_FACTORY(QDOpPitchTracker)

} // namespace quendra
