// Signal generators and measurements shared by the signal tests: every DSP and operator test drives a unit
// with a known signal and measures what comes out (level, frequency, spectrum, timing).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numbers>
#include <vector>

namespace quendra::test {

inline std::vector<double> makeSine(double frequencyHz, double sampleRate, std::size_t length, double amplitude = 1.0,
                                    double phaseRadians = 0.0)
{
    std::vector<double> out(length);
    const double step = 2.0 * std::numbers::pi * frequencyHz / sampleRate;
    for (std::size_t i = 0; i < length; ++i)
        out[i] = amplitude * std::sin(phaseRadians + step * static_cast<double>(i));
    return out;
}

inline std::vector<double> makeImpulse(std::size_t length, std::size_t at = 0, double height = 1.0)
{
    std::vector<double> out(length, 0.0);
    if (at < length)
        out[at] = height;
    return out;
}

inline std::vector<double> makeRamp(std::size_t length, double start = 0.0, double step = 1.0)
{
    std::vector<double> out(length);
    for (std::size_t i = 0; i < length; ++i)
        out[i] = start + step * static_cast<double>(i);
    return out;
}

// Amplitude of the component at frequencyHz (a single-frequency DFT, scaled so a sine of amplitude A
// spanning whole periods reads A).
inline double toneAmplitude(const double* x, std::size_t n, double frequencyHz, double sampleRate)
{
    double re = 0.0, im = 0.0;
    const double w = 2.0 * std::numbers::pi * frequencyHz / sampleRate;
    for (std::size_t i = 0; i < n; ++i) {
        re += x[i] * std::cos(w * static_cast<double>(i));
        im -= x[i] * std::sin(w * static_cast<double>(i));
    }
    const double scale = (frequencyHz == 0.0) ? 1.0 : 2.0;
    return scale * std::sqrt(re * re + im * im) / static_cast<double>(n);
}

inline double toneAmplitude(const std::vector<double>& x, double frequencyHz, double sampleRate)
{
    return toneAmplitude(x.data(), x.size(), frequencyHz, sampleRate);
}

// Magnitudes of the DFT bins 0..n/2 (direct O(n²) transform: independent of the FFT under test).
inline std::vector<double> dftMagnitudes(const double* x, std::size_t n)
{
    std::vector<double> mags(n / 2 + 1);
    for (std::size_t k = 0; k < mags.size(); ++k) {
        double re = 0.0, im = 0.0;
        for (std::size_t i = 0; i < n; ++i) {
            const double a = 2.0 * std::numbers::pi * static_cast<double>((k * i) % n) / static_cast<double>(n);
            re += x[i] * std::cos(a);
            im -= x[i] * std::sin(a);
        }
        mags[k] = std::sqrt(re * re + im * im);
    }
    return mags;
}

// Frequency of the strongest DFT bin above DC.
inline double peakFrequency(const double* x, std::size_t n, double sampleRate)
{
    const auto mags = dftMagnitudes(x, n);
    const auto best = std::max_element(mags.begin() + 1, mags.end()) - mags.begin();
    return static_cast<double>(best) * sampleRate / static_cast<double>(n);
}

// Frequency of the strongest component: the strongest DFT bin of the first sampleRate / 10 samples
// (10 Hz bins), then the finest single-frequency scan (0.05 Hz steps) over the whole signal around it.
inline double spectralPeakHz(const std::vector<double>& x, double sampleRate)
{
    const std::size_t coarse = std::min(x.size(), static_cast<std::size_t>(sampleRate / 10.0));
    if (coarse < 2)
        return 0.0;
    const double bin = peakFrequency(x.data(), coarse, sampleRate);
    const double step = sampleRate / static_cast<double>(coarse);
    double best = bin;
    double bestAmplitude = 0.0;
    for (double f = bin - step; f <= bin + step; f += 0.05) {
        const double a = toneAmplitude(x.data(), x.size(), f, sampleRate);
        if (a > bestAmplitude) {
            bestAmplitude = a;
            best = f;
        }
    }
    return best;
}

// Frequency from rising zero crossings, with the crossing instants interpolated linearly.
inline double zeroCrossingFrequency(const double* x, std::size_t n, double sampleRate)
{
    double first = -1.0, last = -1.0;
    int crossings = 0;
    for (std::size_t i = 1; i < n; ++i) {
        if (x[i - 1] < 0.0 && x[i] >= 0.0) {
            const double t = static_cast<double>(i - 1) + (-x[i - 1]) / (x[i] - x[i - 1]);
            if (crossings == 0)
                first = t;
            last = t;
            ++crossings;
        }
    }
    if (crossings < 2)
        return 0.0;
    return static_cast<double>(crossings - 1) * sampleRate / (last - first);
}

inline double zeroCrossingFrequency(const std::vector<double>& x, double sampleRate)
{
    return zeroCrossingFrequency(x.data(), x.size(), sampleRate);
}

inline double rms(const double* x, std::size_t n)
{
    double sum = 0.0;
    for (std::size_t i = 0; i < n; ++i)
        sum += x[i] * x[i];
    return n == 0 ? 0.0 : std::sqrt(sum / static_cast<double>(n));
}

inline double rms(const std::vector<double>& x) { return rms(x.data(), x.size()); }

inline double peak(const double* x, std::size_t n)
{
    double p = 0.0;
    for (std::size_t i = 0; i < n; ++i)
        p = std::max(p, std::abs(x[i]));
    return p;
}

inline double peak(const std::vector<double>& x) { return peak(x.data(), x.size()); }

inline double toDb(double gain) { return 20.0 * std::log10(gain); }

// Index of the first sample whose magnitude reaches level, or -1.
inline long firstIndexReaching(const double* x, std::size_t n, double level)
{
    for (std::size_t i = 0; i < n; ++i)
        if (std::abs(x[i]) >= level)
            return static_cast<long>(i);
    return -1;
}

} // namespace quendra::test
