/*
 * Plays a waveform table inside a part of each period set by the width, and smooths the result.
 * process clamps the settings and picks a renderer by mode; all renderers share one template,
 * which differs in how the phase becomes a table index. prepare turns the sample rate into the
 * phase step and setWaveform supplies the table, so both come before process. Phase and smoothed
 * output carry over from block to block.
 */
#include "QDPulseWidthMod.h"

#include <cmath>

#include "QDMath.h"

namespace quendra {

namespace {

constexpr double kMinimumWidth = qdSingle(0.001f);
constexpr double kIdleFrequencyHz = qdSingle(0.1f);
constexpr double kShapeModulatedMaxHz = 22050.0;

inline double fractionalPart(double x)
{
    if (x >= 1.0)
        x -= std::floor(x);
    return (x >= 0.0 && x < 1.0) ? x : 0.0; // infinite, NaN or negative: restart the period
}

} // namespace

void QDPulseWidthMod::reset() { phase_ = 0.0; }

void QDPulseWidthMod::prepare(bool active, double sampleRate)
{
    setActive(active);
    secondsPerSample_ = 1.0 / sampleRate;
    phase_ = 0.0;
    reset();
}

void QDPulseWidthMod::setWaveform(const double* table, int32_t tableLength, int32_t mode)
{
    // Only the pointer is kept, so the table must stay alive as long as process may read it.
    table_ = table;
    tableLength_ = tableLength;
    // An unknown mode leaves the earlier one in force, although the table has already been
    // replaced.
    if (mode == kStretchedAndOffset || mode == kPeriodLocked || mode == kShapeModulated)
        mode_ = mode;
}

void QDPulseWidthMod::process(double* output, const double* frequencyInput, int32_t count, double startScale,
                              double endScale, double width, double offsetOrShape)
{
    if (count <= 0)
        return;
    // Dividing by count, not count - 1, leaves endScale for the next block's first sample: 0 to 1
    // over 4 samples gives 0, 0.25, 0.5, 0.75.
    const double scaleStep = (endScale - startScale) / count;
    // The lower bound keeps the divisions by width in render away from zero.
    width = clampToRange(width, kMinimumWidth, 1.0);
    offsetOrShape = clampToRange(offsetOrShape, kMinimumWidth, 1.0);
    switch (mode_) {
    case kStretchedAndOffset:
        renderStretchedAndOffset(output, frequencyInput, count, startScale, scaleStep, width, offsetOrShape);
        break;
    case kShapeModulated:
        renderShapeModulated(output, frequencyInput, count, startScale, scaleStep, width, offsetOrShape);
        break;
    default:
        renderPeriodLocked(output, frequencyInput, count, startScale, scaleStep, width);
        break;
    }
}

void QDPulseWidthMod::renderStretchedAndOffset(double* output, const double* frequencyInput, int32_t count,
                                               double startScale, double scaleStep, double width, double offset)
{
    render<kStretchedAndOffset>(output, frequencyInput, count, startScale, scaleStep, width, offset);
}

void QDPulseWidthMod::renderPeriodLocked(double* output, const double* frequencyInput, int32_t count, double startScale,
                                         double scaleStep, double width)
{
    render<kPeriodLocked>(output, frequencyInput, count, startScale, scaleStep, width, 0.0);
}

void QDPulseWidthMod::renderShapeModulated(double* output, const double* frequencyInput, int32_t count,
                                           double startScale, double scaleStep, double width, double shape)
{
    render<kShapeModulated>(output, frequencyInput, count, startScale, scaleStep, width, shape);
}

template <int32_t Mode>
void QDPulseWidthMod::render(double* output, const double* frequencyInput, int32_t count, double startScale,
                             double scaleStep, double width, double parameter)
{
    const double* table = table_;
    // Length 0 makes the lookups below fail, so without a table the output halves per sample
    // towards silence instead of stopping abruptly.
    const int32_t length = (table != nullptr && tableLength_ > 0) ? tableLength_ : 0;
    const double lengthD = length;
    const double secondsPerSample = secondsPerSample_;
    // Both branches meet at exponent 1 for 0.5, an even read through the table; 1.0 gives 8, which
    // lingers at the table's start. Only the shape mode uses it.
    const double exponent = (parameter < 0.5) ? parameter * 1.75 + 0.125 : (parameter - 0.5) * 14.0 + 1.0;
    double phase = phase_;
    double smoothed = smoothedOutput_;
    double scale = startScale;
    // Without a frequency input every sample reads the same 1.0 (stride 0): the choice is made here,
    // once, and 1.0 x scale is exactly scale.
    static constexpr double kUnroutedFrequency = 1.0;
    const double* frequency = frequencyInput != nullptr ? frequencyInput : &kUnroutedFrequency;
    const int32_t frequencyStride = frequencyInput != nullptr ? 1 : 0;

    for (int32_t i = 0; i < count; ++i) {
        double t = 0.0;
        if constexpr (Mode == kStretchedAndOffset) {
            // With offset 0.25, width 0.5 and 256 entries, phase 0.5 reads entry 128, while phase
            // 0.9 gives 332, past the table, and is silent.
            const int64_t index = qdTruncToInt64((phase - parameter) * lengthD / width);
            if (index >= 0 && index < length)
                t = table[index];
        } else if constexpr (Mode == kPeriodLocked) {
            const int64_t index = qdTruncToInt64(lengthD * phase / width);
            if (index >= 0 && index < length)
                t = table[index];
        } else {
            const double x = phase / width;
            // With x below 1 the power cannot exceed 1, so the index stays within length - 1.
            if (x < 1.0 && length > 0)
                t = table[qdTruncToInt64(std::pow(x, exponent) * (lengthD - 1.0))];
        }
        // Moves halfway to the new value, softening the pulse edges: a jump from 0 to 1 comes out
        // as 0.5, 0.75, 0.875.
        smoothed = (t - smoothed) * 0.5 + smoothed;
        output[i] = smoothed;

        // The magnitude is used, so a negative frequency still moves the phase forward.
        double f = std::fabs(frequency[i * frequencyStride] * scale);
        scale += scaleStep;
        if (f == 0.0 || std::isnan(f))
            f = kIdleFrequencyHz;
        if constexpr (Mode == kShapeModulated) {
            // A frequency over the limit is not held there but drops to the idle rate: 30000 Hz
            // runs at 0.1 Hz.
            if (f > kShapeModulatedMaxHz)
                f = kIdleFrequencyHz;
        }
        phase = fractionalPart(secondsPerSample * f + phase);
    }
    phase_ = phase;
    smoothedOutput_ = smoothed;
}

} // namespace quendra
