/*
 * Reduces a run of samples to one number per call in a single pass, with nothing carried from call
 * to call. The functions that take a count also accept a null pointer; the others read
 * kBlockLength samples without testing the pointer, so the caller must supply a full block.
 */
#include "QDPcmAnalyzer.h"

#include <cmath>
#include <limits>

#include "QDMath.h"

namespace quendra {

double QDPcmAnalyzer::rms(const double* samples, int32_t count)
{
    if (count <= 0 || samples == nullptr)
        return std::numeric_limits<double>::quiet_NaN();
    double sum = 0.0;
    for (int32_t i = 0; i < count; ++i)
        sum += samples[i] * samples[i];
    return std::sqrt(sum / count);
}

double QDPcmAnalyzer::peak(const double* samples, int32_t count)
{
    double largest = 0.0;
    for (int32_t i = 0; samples != nullptr && i < count; ++i) {
        const double magnitude = std::fabs(samples[i]);
        if (magnitude > largest)
            largest = magnitude;
    }
    return largest;
}

int32_t QDPcmAnalyzer::blockSignature(const double* samples)
{
    int64_t sum = 0;
    // The index weight makes the order of samples matter and leaves sample 0 without effect.
    // Truncating at each step drops small terms before they can add up: 0.0005 at index 1 gives
    // 0.5, which becomes 0.
    for (int32_t i = 0; i < kBlockLength; ++i)
        sum = qdTruncToInt64(static_cast<double>(sum) + samples[i] * 1000.0 * i);
    return static_cast<int32_t>(sum % 32767);
}

int32_t QDPcmAnalyzer::countJumps(double threshold, const double* samples)
{
    int32_t jumps = 0;
    for (int32_t i = 1; i < kBlockLength; ++i)
        if (std::fabs(samples[i] - samples[i - 1]) >= threshold)
            ++jumps;
    return jumps;
}

double QDPcmAnalyzer::sumBlock(const double* samples)
{
    double sum = 0.0;
    for (int32_t i = 0; i < kBlockLength; ++i)
        sum += samples[i];
    return sum;
}

int32_t QDPcmAnalyzer::countAbove(double threshold, const double* samples)
{
    int32_t above = 0;
    for (int32_t i = 0; i < kBlockLength; ++i)
        if (std::fabs(samples[i]) >= threshold)
            ++above;
    return above;
}

int32_t QDPcmAnalyzer::countZeroPairs(const double* samples)
{
    int32_t pairs = 0;
    for (int32_t i = 1; i < kBlockLength; ++i)
        if (samples[i - 1] == 0.0 && samples[i] == 0.0)
            ++pairs;
    return pairs;
}

int32_t QDPcmAnalyzer::countZeroCrossings(const double* samples, int32_t count)
{
    int32_t crossings = 0;
    for (int32_t i = 0; samples != nullptr && i + 1 < count; ++i) {
        const double a = samples[i];
        const double b = samples[i + 1];
        // Counting a zero only as the earlier sample makes -1, 0, 1 one crossing instead of two. A
        // run of zeros still counts once per pair it starts.
        if ((a < 0.0 && b > 0.0) || (a > 0.0 && b < 0.0) || a == 0.0)
            ++crossings;
    }
    return crossings;
}

} // namespace quendra
