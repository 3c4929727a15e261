/*
 * Takes a caller's buffer in place through load, window, transform, magnitudes and scale, in that
 * order, and keeps nothing between calls. Up to the transform the buffer holds interleaved real
 * and imaginary parts; magnitudes then packs one value per bin into the first half and leaves the
 * second half stale. The later stages make sense only after load has answered true.
 */
#include "QDSpectrumFrame.h"

#include "QDFFT.h"
#include "QDMath.h"
#include "QDWaveforms.h"

#include <cmath>

namespace quendra {

bool QDSpectrumFrame::load(double* buffer, int32_t reals, const double* samples, int32_t count)
{
    const int32_t points = reals / 2;
    int32_t finite = 0;
    for (int32_t i = 0; i < count && finite < points; ++i)
        if (std::isfinite(samples[i]))
            ++finite;
    if (finite < points)
        return false;
    int32_t j = 0;
    // Needs no check against count, because the first pass found enough finite samples. Gaps close
    // up: 1, NaN, 2 is stored as 1, 0, 2, 0.
    for (int32_t i = 0; j < points; ++i) {
        if (!std::isfinite(samples[i]))
            continue;
        buffer[2 * j] = samples[i];
        buffer[2 * j + 1] = 0.0;
        ++j;
    }
    return true;
}

void QDSpectrumFrame::window(double* buffer, int32_t reals)
{
    QDWaveforms* waveforms = QDWaveforms::getInstance();
    waveforms->buildHannTable();
    const double* hann = waveforms->getTable(QDWaveforms::kHann, nullptr);
    // The step is per real, not per point: with 256 reals it is 128 entries, so point n is
    // weighted by entry 256n. The imaginary parts use the entries between, which has no effect
    // while they are 0.
    const double step = static_cast<double>(QDWaveforms::kTableLength) / reals;
    double phase = 0.0;
    for (int32_t i = 0; i < reals; ++i) {
        const int32_t index = static_cast<int32_t>(phase);
        buffer[i] *= hann[index < QDWaveforms::kTableLength ? index : QDWaveforms::kTableLength - 1];
        phase += step;
    }
}

double QDSpectrumFrame::transformToMagnitudes(double* buffer, int32_t reals)
{
    transform(buffer, reals);
    return magnitudes(buffer, reals);
}

void QDSpectrumFrame::transform(double* buffer, int32_t reals) { QDFFT::forward(buffer, reals / 2); }

double QDSpectrumFrame::magnitudes(double* buffer, int32_t reals)
{
    const int32_t points = reals / 2;
    double largest = 0.0;
    // Bin j is read from reals 2j and 2j + 1 before real j is written, so the walk can go in place.
    for (int32_t j = 0; j < points; ++j) {
        const double magnitude = std::hypot(buffer[2 * j], buffer[2 * j + 1]);
        buffer[j] = magnitude;
        // A NaN magnitude fails this comparison and so never becomes the largest.
        if (magnitude > largest)
            largest = magnitude;
    }
    return largest;
}

void QDSpectrumFrame::scale(double* buffer, int32_t reals, double largest, double scale, double baseline)
{
    const int32_t points = reals / 2;
    // Handled apart because dividing by infinity gives a factor of 0, and infinity times 0 is NaN.
    if (std::isinf(largest)) {
        for (int32_t j = 0; j < points; ++j)
            buffer[j] = std::isinf(buffer[j]) ? baseline + scale : baseline;
        return;
    }
    // With largest 4, scale -90 and baseline 95 the factor is -22.5, so a magnitude of 2 becomes
    // 50.
    const double factor = largest > 0.0 ? scale / largest : 0.0;
    for (int32_t j = 0; j < points; ++j)
        buffer[j] = buffer[j] * factor + baseline;
}

void QDSpectrumFrame::fill(double* buffer, int32_t reals, double value)
{
    for (int32_t i = 0; i < reals; ++i)
        buffer[i] = value;
}

} // namespace quendra
