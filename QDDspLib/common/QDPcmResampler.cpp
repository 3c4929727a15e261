#include "QDPcmResampler.h"

#include <algorithm>
#include <cmath>

namespace quendra {

void QDPcmResampler::reset()
{
    position_ = 0.0;
    lastSourceSample_ = 0.0;
    streamPosition_ = -1.0;
}

void QDPcmResampler::setActive(bool /*active*/) { position_ = 0.0; }

void QDPcmResampler::setPosition(double position) { position_ = position; }

void QDPcmResampler::processStream(double* destination, const double* source, int32_t maxOutputCount,
                                   int32_t sourceCount, int32_t& consumed, int32_t& produced, double step)
{
    consumed = 0;
    produced = 0;
    if (!(step >= 0.0 && step <= 1.0e300))
        step = 0.0;
    if (sourceCount <= 0 || source == nullptr)
        return;
    const int32_t maxOut = (destination != nullptr) ? std::max(maxOutputCount, 0) : 0;
    double p = streamPosition_;
    if (!(p >= -1.0 && p <= 1.0e300))
        p = -1.0;
    const double last = lastSourceSample_;
    int32_t n = 0;

    // Between the kept sample (at -1) and this block's first (at 0).
    const double first = source[0];
    while (p < 0.0 && n < maxOut) {
        destination[n++] = (1.0 + p) * first + (-p) * last;
        p += step;
    }
    // Inside this block, while both neighbours are here.
    const double lastPair = static_cast<double>(sourceCount - 1);
    while (n < maxOut && p < lastPair) {
        const int32_t i = static_cast<int32_t>(p);
        const double f = p - i;
        destination[n++] = (1.0 - f) * source[i] + f * source[i + 1];
        p += step;
    }
    produced = n;

    // Drop the samples wholly behind p; with a large step p may lie beyond this block, and the
    // next block then continues from where p points into it.
    if (p >= 0.0) {
        const int32_t behind = (p < sourceCount) ? static_cast<int32_t>(p) + 1 : sourceCount;
        consumed = std::min(behind, sourceCount);
        lastSourceSample_ = source[consumed - 1];
        p -= consumed;
    }
    streamPosition_ = p;
}

bool QDPcmResampler::readsInside(int32_t count, int32_t sourceLength, double step) const
{
    const double start = position_;
    const double last = start + (count - 1) * step;
    return std::isfinite(step) && start >= 0.0 && start < sourceLength && last >= 0.0 && last < sourceLength
        && count * step + start < sourceLength;
}

void QDPcmResampler::resample(double* destination, const double* source, int32_t count, int32_t sourceLength,
                              double step, double& advance, int32_t& flag)
{
    resampleWithGain(destination, source, count, sourceLength, step, 1.0, 1.0, advance, flag);
}

void QDPcmResampler::resampleWithGain(double* destination, const double* source, int32_t count, int32_t sourceLength,
                                      double step, double startGain, double endGain, double& advance, int32_t& flag)
{
    flag = 0;
    advance = 0.0;
    if (count <= 0)
        return;
    if (source == nullptr || !readsInside(count, sourceLength, step)) {
        std::fill(destination, destination + count, 0.0);
        return;
    }
    const double start = position_;
    const double gainStep = (endGain - startGain) / count;
    double position = start;
    double gain = startGain;
    // The check above computes the last position in one multiplication while the loop adds the
    // step sample by sample; the sums can round past the product, so the index is held inside the
    // source (the held last sample has no right-hand neighbour either).
    const int32_t lastIndex = sourceLength - 1;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t index = std::min(static_cast<int32_t>(position), lastIndex);
        const double f = position - index;
        // The last sample has no right-hand neighbour: it is held.
        const double right = (index + 1 < sourceLength) ? source[index + 1] : source[index];
        const double v = (1.0 - f) * source[index] + f * right;
        destination[i] = v * gain;
        gain += gainStep;
        position += step;
    }
    position_ = position;
    advance = position - start;
}

} // namespace quendra
