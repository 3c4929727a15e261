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

template <int N>
void QDOscillator::runGroup(QDOscillator* const* oscillators, double* const* outputs, const double* increments,
                            int32_t count)
{
    // Every oscillator runs at a constant increment: one loop advances all positions, each by the
    // same steps as in its own loop. A run lasts while no position can reach its table end; the sample
    // after it tests them all (a test that finds a position below the end changes nothing).
    const double* table[N];
    int32_t length[N];
    double position[N];
    double increment[N];
    double* out[N];
    for (int v = 0; v < N; ++v) {
        table[v] = oscillators[v]->table_;
        length[v] = oscillators[v]->tableLength_;
        position[v] = oscillators[v]->startPosition();
        increment[v] = increments[v];
        out[v] = outputs[v];
    }
    int32_t i = 0;
    while (i < count) {
        int32_t run = count - i;
        for (int v = 0; v < N; ++v)
            run = std::min(run, oscillators[v]->safeRun(position[v], increment[v], count - i));
        for (const int32_t end = i + run; i < end; ++i) {
#pragma GCC unroll 4
            for (int v = 0; v < N; ++v) {
                out[v][i] = table[v][static_cast<int32_t>(position[v])];
                position[v] += increment[v];
            }
        }
        if (i < count) {
            for (int v = 0; v < N; ++v) {
                out[v][i] = table[v][static_cast<int32_t>(position[v])];
                position[v] += increment[v];
                if (!(position[v] < static_cast<double>(length[v])))
                    position[v] = foldPosition(position[v], length[v]);
            }
            ++i;
        }
    }
    for (int v = 0; v < N; ++v)
        oscillators[v]->position_ = position[v];
}

void QDOscillator::processGroup(QDOscillator* const* oscillators, double* const* outputs,
                                const double* const* frequencyInputs, const double* startScales,
                                const double* endScales, int32_t oscillatorCount, int32_t count)
{
    if (count <= 0)
        return;
    oscillatorCount = std::min(oscillatorCount, kMaxGroup);
    QDOscillator* group[kMaxGroup];
    double* groupOutputs[kMaxGroup];
    double increments[kMaxGroup];
    int32_t grouped = 0;
    for (int32_t v = 0; v < oscillatorCount; ++v) {
        QDOscillator& osc = *oscillators[v];
        if (!osc.constantIncrement(frequencyInputs[v], count, startScales[v], endScales[v], &increments[grouped])) {
            osc.process(outputs[v], frequencyInputs[v], count, startScales[v], endScales[v]);
            continue;
        }
        group[grouped] = &osc;
        groupOutputs[grouped] = outputs[v];
        ++grouped;
    }
    switch (grouped) {
    case 1:
        runGroup<1>(group, groupOutputs, increments, count);
        break;
    case 2:
        runGroup<2>(group, groupOutputs, increments, count);
        break;
    case 3:
        runGroup<3>(group, groupOutputs, increments, count);
        break;
    case 4:
        runGroup<4>(group, groupOutputs, increments, count);
        break;
    default:
        break;
    }
}

} // namespace quendra
