#include "QDCompressor.h"

#include "QDMath.h"

namespace quendra {

QDCompressor::QDCompressor() = default;

void QDCompressor::reset()
{
    previousRelativePeak_ = 0.0;
    blocksLeft_ = 0.0;
    releaseStep_ = 0.0;
    for (int32_t k = 0; k < kBlockLength; ++k) {
        delayedBlock_[k] = 0.0;
        currentBlock_[k] = 0.0;
    }
}

void QDCompressor::prepare(bool active, double sampleRate)
{
    sampleRate_ = sampleRate;
    effectiveThreshold_ = thresholdFactor_ * level_;
    recomputeRollOff();
    reset();
    setActive(active);
}

void QDCompressor::setRollOffTime(double seconds)
{
    rollOffSeconds_ = seconds;
    recomputeRollOff();
}

void QDCompressor::setThreshold(double factor)
{
    thresholdFactor_ = factor;
    effectiveThreshold_ = level_ * factor;
}

void QDCompressor::setLevel(double level)
{
    level_ = level;
    effectiveThreshold_ = thresholdFactor_ * level;
}

void QDCompressor::recomputeRollOff()
{
    const int64_t samples = qdTruncToInt64(sampleRate_ * rollOffSeconds_);
    rollOffBlocks_ = static_cast<double>(samples / kBlockLength);
}

void QDCompressor::process(double* buffer, int32_t count)
{
    if (buffer == nullptr)
        return;
    const double level = level_;
    const double threshold = effectiveThreshold_;
    const double rollOffBlocks = rollOffBlocks_;
    for (int32_t start = 0; start + kBlockLength <= count; start += kBlockLength) {
        double* block = buffer + start;

        // 1. Analyse the incoming block.
        double peak = -999999999.0;
        for (int32_t k = 0; k < kBlockLength; ++k) {
            currentBlock_[k] = block[k];
            const double magnitude = block[k] < 0.0 ? -block[k] : block[k];
            if (magnitude > peak)
                peak = magnitude;
        }

        // 2. Advance the release.
        const double d0 = divisor_;
        double divisor;
        if (blocksLeft_ > 0.0) {
            blocksLeft_ -= 1.0;
            divisor = d0 - releaseStep_;
        } else {
            divisor = 1.0;
        }

        // 3. Relative peak: above 1 exactly when the peak exceeds the threshold (level 1).
        const double g0 = 1.0 / d0;
        const double r = level - threshold + peak;
        const double previousR = previousRelativePeak_;

        // 4. Choose the divisor this block ramps to.
        double h = 0.0;
        double m = d0;
        if (previousR > 1.0 || r > 1.0 || divisor > 1.0) {
            if (rollOffBlocks > 0.0 && divisor > previousR && divisor > r) {
                m = divisor;
            } else {
                if (r > previousR)
                    m = r;
                else if (previousR > r)
                    m = previousR;
                else
                    m = d0;
                blocksLeft_ = rollOffBlocks;
                releaseStep_ = rollOffBlocks > 0.0 ? m / rollOffBlocks : 0.0;
            }
            h = (level / m - g0) * 0.03125;
        } else if (d0 > 1.0) {
            // The release has run down to 1 (or ran out): end it there and ramp back to the full
            // level, instead of holding the last reduction for ever.
            m = 1.0;
            blocksLeft_ = 0.0;
            h = (level / m - g0) * 0.03125;
        }

        // 5. Output the delayed block under the gain ramp.
        for (int32_t k = 0; k < kBlockLength; ++k)
            block[k] = delayedBlock_[k] * (g0 + k * h);

        // 6. Keep state for the next block.
        divisor_ = (m > 1.0) ? m : 1.0;
        previousRelativePeak_ = r;
        for (int32_t k = 0; k < kBlockLength; ++k)
            delayedBlock_[k] = currentBlock_[k];
    }
}

} // namespace quendra
