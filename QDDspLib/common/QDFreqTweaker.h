// QDFreqTweaker: alters sound in the frequency domain, one frame of 512 new samples per `process`.
//
// Frame. The analysis array A holds the previous 512 input samples followed by the new 512; it is
// Hann-windowed and transformed as 512 complex points (even samples real, odd imaginary), so a
// spectrum is 512 bins of (real, imaginary). One of twelve tweak routines writes the output
// spectrum from A (and, for the routines that combine two inputs, from B made the same way from the
// second input; otherwise B[0] carries the second input's first sample as a control). The output
// spectrum is transformed back, windowed again, and its first half is added to the second half of
// the previous frame: the output lags the input by 512 samples. No gain is applied (the unscaled
// inverse multiplies by 512 and the window is applied twice); the owner matches levels.
//
// Polar form. Several routines first turn a spectrum into (magnitude, phase) pairs in place, with
// the phase from atan2 so that turning it back gives the same bin.
#pragma once

#include <cstdint>

#include "QDDspBase.h"

namespace quendra {

class QDFreqTweaker : public QDDspBase {
public:
    static constexpr int32_t kFrameLength = 1024; // doubles per frame and per spectrum array
    static constexpr int32_t kHopLength = 512;    // new samples per frame; complex points per FFT

    enum TweakType : int32_t {
        kStretched = 1,
        kShifted = 2,
        kConvolved = 3,
        kSelfConvolved = 4,
        kPhaseSwapped = 5,
        kMagSwapped = 6,
        kReversed = 7,
        kWrapped = 8,
        kTwisted = 9,
        kAttractor = 10,
        kMorph = 11,
        kBlur = 12
    };

    QDFreqTweaker() = default;
    // Copies the settings; the copy has no arrays until it is activated.
    QDFreqTweaker(const QDFreqTweaker& other);
    ~QDFreqTweaker() override;

    QDFreqTweaker* clone() const override { return new QDFreqTweaker(*this); }
    const char* getClassName() const override { return "QDFreqTweaker"; }
    // When active: clears both analysis arrays, the overlap and the Morph and Blur state.
    void reset() override;
    // Stores the flag and frees the arrays; activating allocates and clears them.
    void setActive(bool active) override;

    // One frame: 512 samples from each input into 512 output samples. Inactive: silence.
    virtual void process(double* output, const double* inputA, const double* inputB, double parameter);
    // Types 1..12 (11 and 12 clear their state first); any other type selects Stretched and keeps
    // the second-input setting.
    virtual void setTweakType(int32_t type);

    int32_t getTweakType() const { return tweakType_; }
    bool isSecondInputTransformed() const { return secondInputTransformed_; }

    // The tweak routines: each writes the (zeroed) output spectrum from spectra a and b (1024
    // doubles each, converted to polar form in place where the routine needs it). Morph and Blur
    // need an active tweaker for their state.
    void tweakStretched(double* out, double* a, double* b, double parameter);
    void tweakShifted(double* out, double* a, double* b, double parameter);
    void tweakConvolved(double* out, double* a, double* b, double parameter);
    void tweakSelfConvolved(double* out, double* a, double* b, double parameter);
    void tweakPhaseSwapped(double* out, double* a, double* b, double parameter);
    void tweakMagSwapped(double* out, double* a, double* b, double parameter);
    void tweakReversed(double* out, double* a, double* b, double parameter);
    void tweakWrapped(double* out, double* a, double* b, double parameter);
    void tweakTwisted(double* out, double* a, double* b, double parameter);
    void tweakAttractor(double* out, double* a, double* b, double parameter);
    void tweakMorph(double* out, double* a, double* b, double parameter);
    void tweakBlur(double* out, double* a, double* b, double parameter);

    // (re, im) -> (magnitude, phase) for `bins` bins in place, phase = atan2(im, re); and back.
    static void toPolar(double* spectrum, int32_t bins);
    static void toRectangular(double* spectrum, int32_t bins);

private:
    using Routine = void (QDFreqTweaker::*)(double*, double*, double*, double);

    void freeArrays();
    void analyse(double* frame, const double* input);

    int32_t frameLength_ = kFrameLength;
    int32_t hopLength_ = kHopLength;
    double* spectrumA_ = nullptr;
    double* spectrumB_ = nullptr;
    bool secondInputTransformed_ = false;
    double* outputSpectrum_ = nullptr;
    double* overlap_ = nullptr;
    double* state1_ = nullptr;
    double* state2_ = nullptr;
    Routine routine_ = &QDFreqTweaker::tweakStretched;
    int32_t tweakType_ = kStretched;
};

} // namespace quendra
