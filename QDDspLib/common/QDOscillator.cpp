#include "QDOscillator.h"

#include <algorithm>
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

double QDOscillator::startPosition() const
{
    // The stored position may come from a phase set before the table was bound.
    double position = position_;
    if (!(position >= 0.0 && position < static_cast<double>(tableLength_)))
        position = foldPosition(position < 0.0 ? -position : position, tableLength_);
    return position;
}

bool QDOscillator::constantIncrement(const double* frequencyInput, int32_t count, double startScale, double endScale,
                                     double* increment) const
{
    // Without a frequency input every sample reads the same 1.0, and 1.0 x scale is exactly scale.
    if (!QDFastPaths::isEnabled() || table_ == nullptr || tableLength_ <= 0 || startScale != endScale
        || (frequencyInput != nullptr && !QDVectorizedFuncs::isConstant(frequencyInput, count)))
        return false;
    double f = (frequencyInput != nullptr ? frequencyInput[0] : 1.0) * startScale;
    if (f == 0.0 || !std::isfinite(f))
        f = kIdleFrequencyHz;
    *increment = stepFactor_ * f;
    // Never negative, so the position cannot fall below 0 and only the fold at the end remains.
    return *increment >= 0.0;
}

int32_t QDOscillator::safeRun(double position, double increment, int32_t left) const
{
    // A run ends a whole increment and far more than the rounding of a block's additions before the
    // table end.
    const double lengthD = tableLength_;
    const double room = (lengthD - lengthD * 0x1p-40 - position) / increment - 1.0;
    return room >= left ? left : room > 0.0 ? static_cast<int32_t>(room) : 0;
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
    double position = startPosition();

    // A constant frequency under a constant scale: one increment for the whole block, checked once.
    // Runs of samples whose positions certainly stay below the table end need no fold test; the
    // sample after a run takes it.
    double increment = 0.0;
    if (constantIncrement(frequencyInput, count, startScale, endScale, &increment)) {
        int32_t i = 0;
        while (i < count) {
            for (const int32_t end = i + safeRun(position, increment, count - i); i < end; ++i) {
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

    static constexpr double kUnroutedFrequency = 1.0;
    const double* frequency = frequencyInput != nullptr ? frequencyInput : &kUnroutedFrequency;
    const int32_t frequencyStride = frequencyInput != nullptr ? 1 : 0;
    const double stepFactor = stepFactor_;
    const double scaleStep = (endScale - startScale) / count;
    double scale = startScale;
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

void QDOscillator::processPair(QDOscillator& a, double* outputA, const double* frequencyA, double startScaleA,
                               double endScaleA, QDOscillator& b, double* outputB, const double* frequencyB,
                               double startScaleB, double endScaleB, int32_t count)
{
    double incrementA = 0.0, incrementB = 0.0;
    if (count <= 0 || !a.constantIncrement(frequencyA, count, startScaleA, endScaleA, &incrementA)
        || !b.constantIncrement(frequencyB, count, startScaleB, endScaleB, &incrementB)) {
        a.process(outputA, frequencyA, count, startScaleA, endScaleA);
        b.process(outputB, frequencyB, count, startScaleB, endScaleB);
        return;
    }
    // Both run at a constant increment: one loop advances both positions, each by the same steps as
    // in its own loop. A run lasts while neither position can reach its table end; the sample after
    // it tests both (a test that finds the position below the end changes nothing).
    const double* tableA = a.table_;
    const double* tableB = b.table_;
    const int32_t lengthA = a.tableLength_;
    const int32_t lengthB = b.tableLength_;
    double positionA = a.startPosition();
    double positionB = b.startPosition();
    int32_t i = 0;
    while (i < count) {
        const int32_t run =
            std::min(a.safeRun(positionA, incrementA, count - i), b.safeRun(positionB, incrementB, count - i));
        for (const int32_t end = i + run; i < end; ++i) {
            outputA[i] = tableA[static_cast<int32_t>(positionA)];
            positionA += incrementA;
            outputB[i] = tableB[static_cast<int32_t>(positionB)];
            positionB += incrementB;
        }
        if (i < count) {
            outputA[i] = tableA[static_cast<int32_t>(positionA)];
            positionA += incrementA;
            if (!(positionA < static_cast<double>(lengthA)))
                positionA = foldPosition(positionA, lengthA);
            outputB[i] = tableB[static_cast<int32_t>(positionB)];
            positionB += incrementB;
            if (!(positionB < static_cast<double>(lengthB)))
                positionB = foldPosition(positionB, lengthB);
            ++i;
        }
    }
    a.position_ = positionA;
    b.position_ = positionB;
}

} // namespace quendra
