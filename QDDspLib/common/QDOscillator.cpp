#include "QDOscillator.h"

#include <cmath>

#include "QDFastPaths.h"
#include "QDMath.h"
#include "QDVectorizedFuncs.h"
#include "QDWaveforms.h"

namespace quendra {

namespace {

constexpr double kMaxPhase = qdSingle(0.99f);
constexpr double kIdleFrequencyHz = qdSingle(0.1f);

// Folds a position at or beyond the table end (or not a number) back into [0, length).
double foldPosition(double position, int32_t length)
{
    const double lengthD = length;
    if (position < 9.0e18) {
        const int64_t whole = static_cast<int64_t>(position);
        position = (position - static_cast<double>(whole)) + static_cast<double>(whole % length);
    } else {
        position = std::fmod(position, lengthD); // huge or infinite (NaN stays NaN)
    }
    if (!(position >= 0.0 && position < lengthD))
        position = 0.0;
    return position;
}

} // namespace

QDOscillator::QDOscillator(int32_t waveformType) : waveformType_(waveformType) {}

void QDOscillator::reset() { position_ = tableLength_ * phase_; }

void QDOscillator::prepare(bool active, double sampleRate)
{
    setActive(active);
    if (!active)
        return;
    sampleRate_ = sampleRate;
    int32_t length = 0;
    table_ = QDWaveforms::getInstance()->getTable(waveformType_, &length);
    const int32_t previousLength = tableLength_;
    tableLength_ = (table_ != nullptr) ? length : 0;
    stepFactor_ = tableLength_ / sampleRate_;
    // A phase set before the table was bound placed the position at 0 (0 * phase); binding the
    // table places it at the phase, so a new oscillator starts where its phase says. Preparing
    // again keeps the running position.
    if (tableLength_ != previousLength)
        reset();
}

void QDOscillator::setPhase(double phase)
{
    phase_ = wrapToRange(phase, 0.0, kMaxPhase);
    reset();
}

void QDOscillator::process(double* output, const double* frequencyInput, int32_t count, double startScale,
                           double endScale)
{
    if (count <= 0)
        return;
    if (table_ == nullptr || tableLength_ <= 0) {
        for (int32_t i = 0; i < count; ++i)
            output[i] = 0.0;
        return;
    }
    const double* table = table_;
    const int32_t length = tableLength_;
    const double lengthD = length;
    const double stepFactor = stepFactor_;
    const double scaleStep = (endScale - startScale) / count;
    double scale = startScale;
    double position = position_;
    // The stored position may come from a phase set before the table was bound.
    if (!(position >= 0.0 && position < lengthD))
        position = foldPosition(position < 0.0 ? -position : position, length);
    // Without a frequency input every sample reads the same 1.0 (stride 0): the choice is made here,
    // once, and 1.0 x scale is exactly scale.
    static constexpr double kUnroutedFrequency = 1.0;
    const double* frequency = frequencyInput != nullptr ? frequencyInput : &kUnroutedFrequency;
    const int32_t frequencyStride = frequencyInput != nullptr ? 1 : 0;

    // A constant frequency under a constant scale: one increment for the whole block, checked once.
    // Never negative, so the position cannot fall below 0 and only the fold at the end remains.
    if (QDFastPaths::isEnabled() && startScale == endScale
        && (frequencyStride == 0 || QDVectorizedFuncs::isConstant(frequency, count))) {
        double f = frequency[0] * startScale;
        if (f == 0.0 || !std::isfinite(f))
            f = kIdleFrequencyHz;
        const double increment = stepFactor * f;
        if (increment >= 0.0) {
            // Runs of samples whose positions certainly stay below the table end need no fold test:
            // a run ends a whole increment and far more than the rounding of a block's additions
            // before the end. The sample after a run takes the test.
            const double slack = lengthD * 0x1p-40;
            int32_t i = 0;
            while (i < count) {
                const double room = (lengthD - slack - position) / increment - 1.0;
                const int32_t run = room >= count - i ? count - i : room > 0.0 ? static_cast<int32_t>(room) : 0;
                for (const int32_t end = i + run; i < end; ++i) {
                    output[i] = table[static_cast<int32_t>(position)];
                    position += increment;
                }
                if (i < count) {
                    output[i++] = table[static_cast<int32_t>(position)];
                    position += increment;
                    if (!(position < lengthD))
                        position = foldPosition(position, length);
                }
            }
            position_ = position;
            return;
        }
    }

    for (int32_t i = 0; i < count; ++i) {
        output[i] = table[static_cast<int32_t>(position)];
        double f = frequency[i * frequencyStride] * scale;
        scale += scaleStep;
        if (f == 0.0 || !std::isfinite(f))
            f = kIdleFrequencyHz;
        position += stepFactor * f;
        if (position < 0.0)
            position = -position;
        if (!(position < lengthD))
            position = foldPosition(position, length);
    }
    position_ = position;
}

} // namespace quendra
