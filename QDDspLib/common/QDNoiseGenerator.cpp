/*
 * Produces random signals from one shared QDRandom: plain white noise, a bounded walk, and values
 * held or ramped over timed segments. process and processBrown both start from currentValue_, so
 * they act on the same walk, while fillWhite and addWhite leave that state alone but still draw
 * from the shared sequence. prepare must supply the sample rate before durations in milliseconds
 * match real time.
 */
#include "QDNoiseGenerator.h"

#include <algorithm>
#include <cmath>

#include "QDFRange.h"
#include "QDMath.h"
#include "QDRandom.h"

namespace quendra {

namespace {

const QDFRange& unitRange()
{
    // The arguments are the lower end and the width, so this spans -1 to 1.
    static const QDFRange range(-1.0, 2.0);
    return range;
}

// A value outside [-1, 1) is folded back inside and mirrored, so a small overshoot at either end
// lands just inside the same end (1.2 -> 0.8, -1.2 -> -0.8, exactly 1.0 -> -1.0).
inline double foldWalk(double v)
{
    if (!(v >= -1.0 && v < 1.0))
        v = -wrapToRange(v, -1.0, 1.0);
    return v;
}

// Samples in one segment: at least 1 (also for NaN, negative and infinitely short durations),
// at most the 32-bit maximum.
inline int32_t segmentLength(double samples)
{
    if (!(samples >= 1.0))
        return 1;
    // Tested before the cast, since converting a double beyond the int32_t range is undefined in
    // C++. Positive infinity ends here too.
    if (samples >= 2147483647.0)
        return 2147483647;
    return static_cast<int32_t>(samples);
}

} // namespace

QDNoiseGenerator::QDNoiseGenerator() : random_(QDRandom::getInstance()) {}

QDNoiseGenerator::QDNoiseGenerator(const QDNoiseGenerator& other)
    : QDDspBase(other),
      noiseType_(other.noiseType_),
      interpolate_(other.interpolate_),
      currentValue_(other.currentValue_),
      targetValue_(other.targetValue_),
      samplesLeft_(other.samplesLeft_),
      step_(other.step_),
      sampleRate_(other.sampleRate_),
      samplesPerMillisecond_(other.samplesPerMillisecond_),
      random_(QDRandom::getInstance())
{}

// An interpolated segment in progress goes on from 0 with its old slope until the counter runs
// out.
void QDNoiseGenerator::reset()
{
    currentValue_ = 0.0;
    targetValue_ = 0.0;
}

void QDNoiseGenerator::prepare(bool /*active*/, double sampleRate)
{
    sampleRate_ = sampleRate;
    samplesPerMillisecond_ = sampleRate / 1000.0;
    currentValue_ = 0.0;
    targetValue_ = 0.0;
}

void QDNoiseGenerator::setNoiseType(int32_t type) { noiseType_ = type; }

void QDNoiseGenerator::setInterpolate(bool interpolate) { interpolate_ = interpolate; }

// Ordering the bounds lets step be negative. A step of 0.25 draws from -0.25 with width 0.5;
// starting at 0.9, a draw of 0.2 gives 1.1, which folds to 0.9.
double QDNoiseGenerator::nextBrown(double from, double step)
{
    const double lo = std::min(step, -step);
    const double hi = std::max(step, -step);
    return foldWalk(from + random_->nextDouble(QDFRange(lo, hi - lo)));
}

void QDNoiseGenerator::process(double* output, const double* durationInput, const double* stepInput, double stepScale,
                               int32_t count, double durationScale)
{
    if (count <= 0)
        return;
    const double duration = (durationInput != nullptr) ? durationInput[0] : 0.0;
    const double brownStep = ((stepInput != nullptr) ? stepInput[0] : 0.0) * stepScale;
    // Computed once per block but applied when a segment ends, so a running segment keeps its
    // length. At 48000 Hz, 10 ms with scale 1 gives 480 samples.
    const int32_t newLength = segmentLength(samplesPerMillisecond_ * duration * durationScale);
    const bool white = (noiseType_ == kWhite);
    const bool interpolate = interpolate_;

    double current = currentValue_;
    double target = targetValue_;
    double step = step_;
    int32_t samplesLeft = samplesLeft_;
    for (int32_t i = 0; i < count; ++i) {
        if (samplesLeft < 1) {
            target = white ? random_->nextDouble(unitRange()) : nextBrown(current, brownStep);
            samplesLeft = newLength;
            step = (target - current) / samplesLeft;
        }
        if (interpolate) {
            current += step;
            // Unlike foldWalk, this wraps to the opposite end: 1.01 becomes -0.99.
            if (!(current >= -1.0 && current < 1.0))
                current = wrapToRange(current, -1.0, 1.0);
            output[i] = current;
        } else {
            output[i] = target;
        }
        --samplesLeft;
    }
    currentValue_ = current;
    targetValue_ = target;
    step_ = step;
    samplesLeft_ = samplesLeft;
}

void QDNoiseGenerator::fillWhite(double* output, int32_t count)
{
    const QDFRange& range = unitRange();
    for (int32_t i = 0; i < count; ++i)
        output[i] = random_->nextDouble(range);
}

void QDNoiseGenerator::addWhite(double* buffer, double amplitude, int32_t count)
{
    const QDFRange range(-amplitude, amplitude + amplitude);
    for (int32_t i = 0; i < count; ++i)
        buffer[i] += random_->nextDouble(range);
}

// stepInput must hold count values; unlike in process, null is not accepted.
void QDNoiseGenerator::processBrown(double* output, const double* stepInput, double stepScale, int32_t count)
{
    double current = currentValue_;
    for (int32_t i = 0; i < count; ++i) {
        const double limited = clampToRange(stepInput[i], -32768.0, 32768.0);
        current = nextBrown(current, limited * stepScale);
        output[i] = current;
    }
    currentValue_ = current;
}

} // namespace quendra
