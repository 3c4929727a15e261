/*
 * Runs a windowed overlap-add spectral effect. setActive allocates the arrays, setTweakType picks
 * a routine through a member-function pointer, and process takes each frame through analysis, that
 * routine, the inverse transform and the overlap sum. Between calls the first halves of the
 * analysis arrays hold raw input samples, while during a call the same arrays hold spectra, so
 * process puts raw samples back before it returns. Morph and Blur share a state array with
 * different meanings, which is why choosing either clears it. A null spectrumA_ marks the inactive
 * state.
 */
#include "QDFreqTweaker.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "QDFFT.h"
#include "QDMath.h"
#include "QDWaveforms.h"

namespace quendra {

namespace {

// kH counts doubles and kBins counts complex bins, though both are 512. A loop over a spectrum up
// to kH therefore covers bins 0..255, while kN doubles or kBins bins cover it whole.
constexpr int32_t kN = QDFreqTweaker::kFrameLength;
constexpr int32_t kH = QDFreqTweaker::kHopLength;
constexpr int32_t kBins = QDFreqTweaker::kHopLength; // complex bins per spectrum
constexpr int32_t kHalfBins = kBins / 2;             // bins 0..255

constexpr double kMinStretch = qdSingle(0.01f);
constexpr double kMaxStretch = 16.0;
constexpr double kTwistStart = 6.2831854820251465; // 2 pi in single precision

inline void zero(double* data, int32_t count) { std::memset(data, 0, sizeof(double) * static_cast<size_t>(count)); }

inline void copyDoubles(double* dst, const double* src, int32_t count)
{
    std::memcpy(dst, src, sizeof(double) * static_cast<size_t>(count));
}

} // namespace

QDFreqTweaker::QDFreqTweaker(const QDFreqTweaker& other)
    : QDDspBase(other),
      frameLength_(other.frameLength_),
      hopLength_(other.hopLength_),
      secondInputTransformed_(other.secondInputTransformed_),
      routine_(other.routine_),
      tweakType_(other.tweakType_)
{}

QDFreqTweaker::~QDFreqTweaker() { freeArrays(); }

// Nulling each pointer makes a second call harmless and lets process, reset, Morph and Blur see
// that no arrays exist.
void QDFreqTweaker::freeArrays()
{
    for (double** array : {&spectrumA_, &spectrumB_, &outputSpectrum_, &overlap_, &state1_, &state2_}) {
        delete[] * array;
        *array = nullptr;
    }
}

void QDFreqTweaker::setActive(bool active)
{
    QDDspBase::setActive(active);
    freeArrays();
    if (!active)
        return;
    // The window table is built here so that the first frame does not build it on the audio thread.
    QDWaveforms::getInstance()->getTable(QDWaveforms::kHann, nullptr);
    spectrumA_ = new double[kN]();
    outputSpectrum_ = new double[kN]();
    spectrumB_ = new double[kN]();
    state1_ = new double[kN]();
    state2_ = new double[kN]();
    overlap_ = new double[kH](); // new arrays read zero: the state `reset` gives
}

void QDFreqTweaker::reset()
{
    if (spectrumA_ == nullptr)
        return;
    // outputSpectrum_ is left alone because process zeroes it before each routine runs. The state
    // arrays are cleared for 512 entries, the part Morph and Blur use.
    zero(spectrumA_, kN);
    zero(spectrumB_, kN);
    zero(overlap_, kH);
    zero(state1_, kBins);
    zero(state2_, kBins);
}

void QDFreqTweaker::setTweakType(int32_t type)
{
    struct Entry {
        Routine routine;
        bool secondInput;
    };
    // Entries stand in enum order and are looked up as type - 1, so a new type must take the same
    // place in both.
    static constexpr Entry kTable[] = {
        {&QDFreqTweaker::tweakStretched, false},   {&QDFreqTweaker::tweakShifted, false},
        {&QDFreqTweaker::tweakConvolved, true},    {&QDFreqTweaker::tweakSelfConvolved, false},
        {&QDFreqTweaker::tweakPhaseSwapped, true}, {&QDFreqTweaker::tweakMagSwapped, true},
        {&QDFreqTweaker::tweakReversed, true},     {&QDFreqTweaker::tweakWrapped, false},
        {&QDFreqTweaker::tweakTwisted, false},     {&QDFreqTweaker::tweakAttractor, false},
        {&QDFreqTweaker::tweakMorph, true},        {&QDFreqTweaker::tweakBlur, false},
    };
    if (type < kStretched || type > kBlur) {
        routine_ = &QDFreqTweaker::tweakStretched;
        tweakType_ = kStretched;
        return;
    }
    // Morph leaves positions in state1_ and Blur reads magnitudes from it, so stale contents would
    // be heard as energy. The reset also drops the overlap, losing the last frame's tail.
    if (type == kMorph || type == kBlur)
        reset();
    routine_ = kTable[type - 1].routine;
    secondInputTransformed_ = kTable[type - 1].secondInput;
    tweakType_ = type;
}

// Expects the previous 512 raw samples in the first half of frame. The window and the transform
// work in place and destroy them, so that half must be refilled before the next call.
void QDFreqTweaker::analyse(double* frame, const double* input)
{
    if (input != nullptr)
        copyDoubles(frame + kH, input, kH);
    else
        zero(frame + kH, kH);
    QDFFT::applyHannWindow(frame, kN);
    QDFFT::forward(frame, kBins);
}

// The inputs are read again after output is written, so output must not share memory with either
// of them.
void QDFreqTweaker::process(double* output, const double* inputA, const double* inputB, double parameter)
{
    if (spectrumA_ == nullptr) {
        zero(output, kH);
        return;
    }
    analyse(spectrumA_, inputA);
    if (secondInputTransformed_)
        analyse(spectrumB_, inputB);
    else
        spectrumB_[0] = (inputB != nullptr) ? inputB[0] : 0.0;

    // Needed because Attractor and Morph add into the output, and Stretched, Shifted and Reversed
    // can leave bins unwritten.
    zero(outputSpectrum_, kN);
    (this->*routine_)(outputSpectrum_, spectrumA_, spectrumB_, parameter);

    QDFFT::inverse(outputSpectrum_, kBins);
    QDFFT::applyHannWindow(outputSpectrum_, kN);
    for (int32_t i = 0; i < kH; ++i)
        output[i] = overlap_[i] + outputSpectrum_[i];
    copyDoubles(overlap_, outputSpectrum_ + kH, kH);

    // analyse turned this array into a spectrum, so the raw samples are stored anew as the older
    // half of the next frame.
    if (inputA != nullptr)
        copyDoubles(spectrumA_, inputA, kH);
    else
        zero(spectrumA_, kH);
    if (secondInputTransformed_) {
        if (inputB != nullptr)
            copyDoubles(spectrumB_, inputB, kH);
        else
            zero(spectrumB_, kH);
    }
}

void QDFreqTweaker::toPolar(double* spectrum, int32_t bins)
{
    for (int32_t k = 0; k < bins; ++k) {
        const double re = spectrum[2 * k];
        const double im = spectrum[2 * k + 1];
        spectrum[2 * k] = std::sqrt(re * re + im * im);
        spectrum[2 * k + 1] = std::atan2(im, re);
    }
}

void QDFreqTweaker::toRectangular(double* spectrum, int32_t bins)
{
    for (int32_t k = 0; k < bins; ++k) {
        const double magnitude = spectrum[2 * k];
        const double phase = spectrum[2 * k + 1];
        spectrum[2 * k] = magnitude * std::cos(phase);
        spectrum[2 * k + 1] = magnitude * std::sin(phase);
    }
}

// Output bin k reads source position k / x, interpolating magnitude and phase between neighbours.
// With x = 2 the increment is 0.5, so bin 3 reads 1.5, the mean of bins 1 and 2. With x = 0.5,
// bins 0..127 are filled before the loop stops. Except at x = 1, bins 256..511 stay zero.
void QDFreqTweaker::tweakStretched(double* out, double* a, double* /*b*/, double parameter)
{
    const double x = clampToRange(parameter, kMinStretch, kMaxStretch);
    toPolar(a, kBins);
    if (x == 1.0) {
        copyDoubles(out, a, kN);
    } else {
        const double increment = 1.0 / x;
        double s = 0.0;
        for (int32_t k = 0; k < kHalfBins; ++k) {
            const int32_t j = static_cast<int32_t>(s);
            const double f = s - j;
            out[2 * k] = (1.0 - f) * a[2 * j] + f * a[2 * j + 2];
            out[2 * k + 1] = (1.0 - f) * a[2 * j + 1] + f * a[2 * j + 3];
            s += increment;
            // Shrinking (x < 1) stops when the next source bin pair would leave bins 0..255.
            if (x < 1.0 && !(static_cast<int32_t>(s) + 1 < kHalfBins))
                break;
        }
    }
    toRectangular(out, kBins);
}

// A parameter of 0.25 gives s = 64, so bins 64..255 take source bins 0..191; -0.25 fills bins
// 0..191 from 64..255. first and last keep both indices within 0..255, and bins without a source
// stay zero.
void QDFreqTweaker::tweakShifted(double* out, double* a, double* /*b*/, double parameter)
{
    toPolar(a, kBins);
    const int32_t s = qdTruncToInt32(wrapToRange(parameter, -1.0, 1.0) * kHalfBins);
    const int32_t first = std::max(s, 0);
    const int32_t last = std::min(kHalfBins - 1, kHalfBins - 1 + s);
    for (int32_t k = first; k <= last; ++k) {
        out[2 * k] = a[2 * (k - s)];
        out[2 * k + 1] = a[2 * (k - s) + 1];
    }
    toRectangular(out, kBins);
}

// Multiplies double by double with no cross terms: bins (3, 4) and (2, 5) give (6, 20).
void QDFreqTweaker::tweakConvolved(double* out, double* a, double* b, double /*parameter*/)
{
    for (int32_t i = 0; i < kN; ++i)
        out[i] = a[i] * b[i];
}

void QDFreqTweaker::tweakSelfConvolved(double* out, double* a, double* /*b*/, double /*parameter*/)
{
    for (int32_t i = 0; i < kN; ++i)
        out[i] = a[i] * a[i];
}

// Bins where a is silent stay silent whatever b holds, since toRectangular multiplies by the
// magnitude from a.
void QDFreqTweaker::tweakPhaseSwapped(double* out, double* a, double* b, double /*parameter*/)
{
    toPolar(a, kBins);
    toPolar(b, kBins);
    for (int32_t k = 0; k < kBins; ++k) {
        out[2 * k] = a[2 * k];
        out[2 * k + 1] = b[2 * k + 1];
    }
    toRectangular(out, kBins);
}

void QDFreqTweaker::tweakMagSwapped(double* out, double* a, double* b, double /*parameter*/)
{
    toPolar(a, kBins);
    toPolar(b, kBins);
    for (int32_t k = 0; k < kBins; ++k) {
        out[2 * k] = b[2 * k];
        out[2 * k + 1] = a[2 * k + 1];
    }
    toRectangular(out, kBins);
}

void QDFreqTweaker::tweakReversed(double* out, double* a, double* /*b*/, double /*parameter*/)
{
    const double step = static_cast<double>(0.98f / 256.0f);
    for (int32_t k = 0; k < 128; ++k) {
        const double g = 1.0 - k * step;
        const int32_t low = 127 - k;
        const int32_t high = 384 + k;
        out[2 * k] = a[2 * low] * g;
        out[2 * k + 1] = a[2 * low + 1] * g;
        out[2 * (511 - k)] = a[2 * high] * g;
        out[2 * (511 - k) + 1] = a[2 * high + 1] * g;
    }
}

// Rotates the two halves of the array in opposite directions, counting doubles rather than bins.
// With 0.25 the shift is 128, so out[0] takes a[128] and out[640] takes a[512]. An odd shift moves
// real parts into imaginary slots and the reverse.
void QDFreqTweaker::tweakWrapped(double* out, double* a, double* /*b*/, double parameter)
{
    const int32_t shift = qdTruncToInt32(wrapToRange(parameter, 0.0, 1.0) * kH);
    if (shift <= 0 || shift >= kH - 2) {
        copyDoubles(out, a, kN);
        return;
    }
    for (int32_t k = 0; k < kH; ++k) {
        out[k] = a[(k + shift) % kH];
        out[kH + k] = a[kH + (k - shift + kH) % kH];
    }
}

void QDFreqTweaker::tweakTwisted(double* out, double* a, double* b, double parameter)
{
    // The lower bound of 1 keeps the mirrored bin kBins - centre inside the array; for reach it
    // prevents a division by zero.
    const int32_t centre = wrapIntToRange(qdTruncToInt32(255.0 * b[0]), 1, 256);
    const int32_t reach = wrapIntToRange(qdTruncToInt32(256.0 * parameter), 1, 256);
    const double d = 1.0 / reach;
    toPolar(a, kBins);
    copyDoubles(out, a, kN);
    // With centre 100 and reach 50, the phase of bin 100 is scaled by 0 and that of bin 125 by
    // 0.5, as are those of the mirrored bins 412 and 387.
    const int32_t up = std::min(255 - centre, reach);
    for (int32_t k = 0; k < up; ++k) {
        out[2 * (centre + k) + 1] *= k * d;
        out[2 * (kBins - centre - k) + 1] *= k * d;
    }
    double e = kTwistStart;
    const int32_t down = std::min(centre, reach);
    for (int32_t k = 0; k < down; ++k) {
        out[2 * (centre - k) + 1] *= 1.0 - e;
        out[2 * (kBins - centre + k) + 1] *= 1.0 - e;
        e -= d;
    }
    toRectangular(out, kBins);
}

void QDFreqTweaker::tweakAttractor(double* out, double* a, double* b, double parameter)
{
    const int32_t centre = wrapIntToRange(qdTruncToInt32(std::fabs(parameter) * kH) % kH, 1, kH - 2);
    const double p = clampToRange(b[0], -10.0, 10.0);
    // Positions count doubles of the rectangular spectrum. p = 1 gives a step of 0.5, which
    // spreads values away from centre; a negative p draws them in. With centre 100, out[104] reads
    // position 101.5, the mean of a[101] and a[102].
    const double step = 1.0 / std::pow(2.0, p);

    double q = centre;
    for (int32_t n = centre; n >= 0; --n) {
        const int32_t t = static_cast<int32_t>(q);
        if (t < 0)
            break;
        const double f = q - t;
        out[n] += (1.0 - f) * a[t] + f * a[t + 1];
        q -= step;
    }
    q = centre;
    for (int32_t n = centre + 1; n < kN; ++n) {
        if (!(std::ceil(q) < kH))
            break;
        const int32_t t = static_cast<int32_t>(q);
        const double f = q - t;
        out[n] += (1.0 - f) * a[t] + f * a[t + 1];
        q += step;
    }
}

void QDFreqTweaker::tweakMorph(double* out, double* a, double* b, double parameter)
{
    if (state1_ == nullptr)
        return;
    const double m = wrapToRange(parameter, 0.0, 1.0);
    toPolar(a, kBins);
    toPolar(b, kBins);
    for (int32_t j = 0; j < kH; j += 2) {
        // Searches up to 32 bins either side of j for the strongest magnitude in each spectrum.
        // The indices stay even because odd slots hold phases.
        const int32_t lo = std::max(j - 64, 0);
        const int32_t hi = std::min(j + 64, kH - 1);
        int32_t aj = j;
        int32_t bj = j;
        for (int32_t i = lo; i <= hi; i += 2) {
            if (a[i] > a[aj])
                aj = i;
            if (b[i] > b[bj])
                bj = i;
        }
        // Bins of a travel towards the peak of b as m rises, while bins of b start at the peak of
        // a and reach their own place at m = 1. With j = 100, bj = 110 and m = 0.25 the target is
        // 102.5.
        state1_[j] = j + (bj - j) * m;
        state2_[j] = j + (aj - j) * (1.0 - m);
    }
    const double keep = 1.0 - m;
    const double weightA = keep * keep * keep * keep;
    const double weightB = m * m * m * m;
    for (int32_t j = 0; j < kH; j += 2) {
        // Clearing the low bit turns 102.5 into 102, a magnitude slot. Several bins can land on
        // one slot, hence the sum.
        out[static_cast<int32_t>(state1_[j]) & ~1] += a[j] * weightA;
        out[static_cast<int32_t>(state2_[j]) & ~1] += b[j] * weightB;
        out[j + 1] = a[j + 1] * keep + b[j + 1] * m;
    }
    toRectangular(out, kBins);
}

void QDFreqTweaker::tweakBlur(double* out, double* a, double* b, double parameter)
{
    if (state1_ == nullptr)
        return;
    const double x = clampToRange(parameter, 0.0, 1.0);
    // A control of -1 or 1 makes one of the two passes below return zeros, so no trail is added; 0
    // smooths with 0.5 in both directions.
    const double spread = (clampToRange(b[0], -1.0, 1.0) + 1.0) * 0.5;
    toPolar(a, kBins);
    double* state = state1_;
    double v = 0.0;
    for (int32_t k = 0; k < kBins; ++k) {
        v = v + (state[k] - v) * spread;
        state[k] = v;
    }
    v = 0.0;
    for (int32_t k = kBins - 1; k >= 0; --k) {
        v = v + (state[k] - v) * (1.0 - spread);
        state[k] = v;
    }
    for (int32_t k = 0; k < kBins; ++k) {
        const double magnitude = a[2 * k] + x * state[k];
        out[2 * k] = magnitude;
        out[2 * k + 1] = a[2 * k + 1];
        // The state feeds every later frame: a non-finite value must not stay in it.
        state[k] = std::isfinite(magnitude) ? magnitude : 0.0;
    }
    toRectangular(out, kBins);
}

} // namespace quendra
