// The frame computation the spectrum views share: samples into a complex work buffer, a Hann window
// from the shared waveform tables, a forward FFT and magnitudes normalised to the frame's loudest bin.
// Samples that are not finite are skipped, so one bad sample cannot poison a whole frame.
#pragma once

#include <cstdint>

namespace quendra {

class QDSpectrumFrame {
public:
    // Copies reals / 2 finite samples of samples[0 .. count) into buffer as complex values (imaginary
    // part 0); false, with the buffer untouched, when fewer are there.
    static bool load(double* buffer, int32_t reals, const double* samples, int32_t count);
    // Multiplies every real (real and imaginary parts alike) by the Hann table at a phase that starts
    // at 0 and grows by 32768 / reals per real.
    static void window(double* buffer, int32_t reals);
    // Forward FFT over reals / 2 points, then the magnitude of bin j into real j; answers the largest.
    static double transformToMagnitudes(double* buffer, int32_t reals);
    // The two steps of `transformToMagnitudes` on their own.
    static void transform(double* buffer, int32_t reals);
    static double magnitudes(double* buffer, int32_t reals);
    // Each of the reals / 2 magnitudes becomes magnitude x scale / largest + baseline (just the
    // baseline when largest is 0), so the loudest bin lies at baseline + scale. An infinite largest
    // puts the infinite bins at the top and the rest at the baseline.
    static void scale(double* buffer, int32_t reals, double largest, double scale, double baseline);
    static void fill(double* buffer, int32_t reals, double value);
};

} // namespace quendra
