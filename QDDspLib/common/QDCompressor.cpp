#include "QDCompressor.h"

#include "QDFastPaths.h"
#include "QDMath.h"
#include "QDVectorizedFuncs.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace quendra {

namespace {

// The analysis pass starts every block's peak here: a block of NaN alone keeps it.
constexpr double kNoPeak = -999999999.0;

// The block's peak for the analysis: kNoPeak when every sample is NaN. The sign of a zero magnitude
// does not matter to the relative peak.
double peakMagnitude(const double* block, int32_t count)
{
    return QDVectorizedFuncs::largestMagnitude(block, count, kNoPeak);
}

} // namespace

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

void QDCompressor::nextBlockGain(double peak, double* startGain, double* gainStep)
{
    const double level = level_;
    const double threshold = effectiveThreshold_;
    const double rollOffBlocks = rollOffBlocks_;

    // Advance the release.
    const double d0 = divisor_;
    double divisor;
    if (blocksLeft_ > 0.0) {
        blocksLeft_ -= 1.0;
        divisor = d0 - releaseStep_;
    } else {
        divisor = 1.0;
    }

    // Relative peak: above 1 exactly when the peak exceeds the threshold (level 1).
    const double g0 = 1.0 / d0;
    const double r = level - threshold + peak;
    const double previousR = previousRelativePeak_;

    // Choose the divisor this block ramps to.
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

    divisor_ = (m > 1.0) ? m : 1.0;
    previousRelativePeak_ = r;
    *startGain = g0;
    *gainStep = h;
}

void QDCompressor::process(double* buffer, int32_t count)
{
    if (buffer == nullptr)
        return;
    const int32_t whole = count > 0 ? count / kBlockLength * kBlockLength : 0;
    if (QDFastPaths::isEnabled()) {
        if (!passThroughIdle(buffer, whole))
            processWholeBlocks(buffer, whole);
        return;
    }
    for (int32_t start = 0; start < whole; start += kBlockLength) {
        double* block = buffer + start;
        // The incoming block is analysed and kept, as the output overwrites it.
        std::memcpy(currentBlock_, block, sizeof currentBlock_);
        double g0 = 0.0, h = 0.0;
        nextBlockGain(peakMagnitude(block, kBlockLength), &g0, &h);
        // The delayed block goes out under the gain ramp.
        for (int32_t k = 0; k < kBlockLength; ++k)
            block[k] = delayedBlock_[k] * (g0 + k * h);
        std::memcpy(delayedBlock_, currentBlock_, sizeof delayedBlock_);
    }
}

void QDCompressor::processWholeBlocks(double* buffer, int32_t whole)
{
    // Up to eight blocks at a time: every block's gain first (each needs only its own peak and the
    // state the previous block left), then the blocks written from the last to the first, so each
    // reads the input block before it while that is still unchanged, and the first reads the block
    // delayed from the previous call. No block is copied but the last.
    constexpr int32_t kChunkBlocks = 8;
    for (int32_t start = 0; start < whole; start += kChunkBlocks * kBlockLength) {
        double* chunk = buffer + start;
        const int32_t blocks = std::min(kChunkBlocks, (whole - start) / kBlockLength);
        double g0[kChunkBlocks], h[kChunkBlocks];
        for (int32_t j = 0; j < blocks; ++j)
            nextBlockGain(peakMagnitude(chunk + j * kBlockLength, kBlockLength), &g0[j], &h[j]);
        std::memcpy(currentBlock_, chunk + (blocks - 1) * kBlockLength, sizeof currentBlock_);
        for (int32_t j = blocks - 1; j >= 0; --j) {
            double* block = chunk + j * kBlockLength;
            const double* delayed = j > 0 ? block - kBlockLength : delayedBlock_;
            const double start0 = g0[j], step = h[j];
            for (int32_t k = 0; k < kBlockLength; ++k)
                block[k] = delayed[k] * (start0 + k * step);
        }
        std::memcpy(delayedBlock_, currentBlock_, sizeof delayedBlock_);
    }
}

void QDCompressor::addProcessedBlocks(const double* buffer, int32_t whole, double* const* destinations,
                                      int32_t destinationCount)
{
    // The gains of up to eight blocks at a time (each needs only its own peak and the state the
    // previous block left), each block's delayed input under its gain ramp into a scratch chunk, then
    // the chunk added into the destinations, two in one pass. The buffer is only read: every block's
    // delayed input is still the block before it, and the first block's is the one kept from the
    // previous call.
    constexpr int32_t kChunkBlocks = 8;
    double processed[kChunkBlocks * kBlockLength];
    for (int32_t start = 0; start < whole; start += kChunkBlocks * kBlockLength) {
        const int32_t blocks = std::min(kChunkBlocks, (whole - start) / kBlockLength);
        for (int32_t j = 0; j < blocks; ++j) {
            const int32_t at = start + j * kBlockLength;
            double g0 = 0.0, h = 0.0;
            nextBlockGain(peakMagnitude(buffer + at, kBlockLength), &g0, &h);
            const double* delayed = at > 0 ? buffer + at - kBlockLength : delayedBlock_;
            double* out = processed + j * kBlockLength;
            for (int32_t k = 0; k < kBlockLength; ++k)
                out[k] = delayed[k] * (g0 + k * h);
        }
        const int32_t n = blocks * kBlockLength;
        for (int32_t d = 0; d < destinationCount; d += 2) {
            if (d + 1 < destinationCount)
                QDVectorizedFuncs::addToBoth(destinations[d] + start, destinations[d + 1] + start, processed, n);
            else
                QDVectorizedFuncs::add(destinations[d] + start, processed, n);
        }
    }
    if (whole > 0) {
        std::memcpy(currentBlock_, buffer + whole - kBlockLength, sizeof currentBlock_);
        std::memcpy(delayedBlock_, currentBlock_, sizeof delayedBlock_);
    }
}

bool QDCompressor::hasSameState(const QDCompressor& other) const
{
    const auto same = [](const auto& a, const auto& b) { return std::memcmp(&a, &b, sizeof a) == 0; };
    return same(effectiveThreshold_, other.effectiveThreshold_) && same(thresholdFactor_, other.thresholdFactor_)
        && same(level_, other.level_) && same(sampleRate_, other.sampleRate_)
        && same(rollOffSeconds_, other.rollOffSeconds_) && same(rollOffBlocks_, other.rollOffBlocks_)
        && same(blocksLeft_, other.blocksLeft_) && same(releaseStep_, other.releaseStep_)
        && same(divisor_, other.divisor_) && same(previousRelativePeak_, other.previousRelativePeak_)
        && same(delayedBlock_, other.delayedBlock_) && same(currentBlock_, other.currentBlock_);
}

void QDCompressor::copyStateFrom(const QDCompressor& other)
{
    effectiveThreshold_ = other.effectiveThreshold_;
    thresholdFactor_ = other.thresholdFactor_;
    level_ = other.level_;
    sampleRate_ = other.sampleRate_;
    rollOffSeconds_ = other.rollOffSeconds_;
    rollOffBlocks_ = other.rollOffBlocks_;
    blocksLeft_ = other.blocksLeft_;
    releaseStep_ = other.releaseStep_;
    divisor_ = other.divisor_;
    previousRelativePeak_ = other.previousRelativePeak_;
    std::memcpy(delayedBlock_, other.delayedBlock_, sizeof delayedBlock_);
    std::memcpy(currentBlock_, other.currentBlock_, sizeof currentBlock_);
}

bool QDCompressor::staysIdle(const double* buffer, int32_t whole, double* lastPeak) const
{
    // Idle: no reduction held (gain 1 / 1 exactly), no release running, the previous block below the
    // threshold. Then a block engages the compressor only when its own relative peak exceeds 1, and the
    // relative peak grows with the peak: the largest magnitude of the call decides for every block.
    if (whole <= 0 || divisor_ != 1.0 || blocksLeft_ > 0.0 || previousRelativePeak_ > 1.0)
        return false;
    const double offset = level_ - effectiveThreshold_;
    if (offset + peakMagnitude(buffer, whole) > 1.0)
        return false;
    // The last block's relative peak is the state the next call compares with.
    *lastPeak = offset + peakMagnitude(buffer + whole - kBlockLength, kBlockLength);
    return true;
}

bool QDCompressor::passThroughIdle(double* buffer, int32_t whole)
{
    double lastPeak = 0.0;
    if (!staysIdle(buffer, whole, &lastPeak))
        return false;
    previousRelativePeak_ = lastPeak;
    const double* last = buffer + whole - kBlockLength;

    // Every block goes out one block late under a gain of exactly 1.
    std::memcpy(currentBlock_, last, sizeof currentBlock_);
    std::memmove(buffer + kBlockLength, buffer, sizeof(double) * static_cast<size_t>(whole - kBlockLength));
    std::memcpy(buffer, delayedBlock_, sizeof delayedBlock_);
    std::memcpy(delayedBlock_, currentBlock_, sizeof delayedBlock_);
    return true;
}

void QDCompressor::processAndAdd(double* buffer, int32_t count, double* const* destinations, int32_t destinationCount)
{
    if (buffer == nullptr)
        return;
    const int32_t whole = count > 0 ? count / kBlockLength * kBlockLength : 0;
    double lastPeak = 0.0;
    if (!QDFastPaths::isEnabled()) {
        process(buffer, count);
        for (int32_t d = 0; d < destinationCount; ++d)
            QDVectorizedFuncs::add(destinations[d], buffer, count);
        return;
    }
    if (!staysIdle(buffer, whole, &lastPeak)) {
        addProcessedBlocks(buffer, whole, destinations, destinationCount);
        for (int32_t d = 0; d < destinationCount; d += 2) {
            if (d + 1 < destinationCount)
                QDVectorizedFuncs::addToBoth(destinations[d] + whole, destinations[d + 1] + whole, buffer + whole,
                                             count - whole);
            else
                QDVectorizedFuncs::add(destinations[d] + whole, buffer + whole, count - whole);
        }
        return;
    }
    // Going out one block late: the delayed block, then the call's blocks but the last, then the
    // trailing part that is never processed. Two destinations share one pass.
    previousRelativePeak_ = lastPeak;
    for (int32_t d = 0; d < destinationCount; d += 2) {
        double* a = destinations[d];
        if (d + 1 < destinationCount) {
            double* b = destinations[d + 1];
            QDVectorizedFuncs::addToBoth(a, b, delayedBlock_, kBlockLength);
            QDVectorizedFuncs::addToBoth(a + kBlockLength, b + kBlockLength, buffer, whole - kBlockLength);
            QDVectorizedFuncs::addToBoth(a + whole, b + whole, buffer + whole, count - whole);
        } else {
            QDVectorizedFuncs::add(a, delayedBlock_, kBlockLength);
            QDVectorizedFuncs::add(a + kBlockLength, buffer, whole - kBlockLength);
            QDVectorizedFuncs::add(a + whole, buffer + whole, count - whole);
        }
    }
    const double* last = buffer + whole - kBlockLength;
    std::memcpy(currentBlock_, last, sizeof currentBlock_);
    std::memcpy(delayedBlock_, last, sizeof delayedBlock_);
}

} // namespace quendra
