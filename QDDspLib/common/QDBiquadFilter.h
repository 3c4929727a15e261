// QDBiquadFilter: a second-order filter (low-pass, high-pass, band-pass, notch, all-pass) in
// transposed direct form II whose coefficients glide toward new targets.
//
// Coefficients. A setter that changes frequency, Q or type marks the coefficients dirty; the next
// `process` recomputes the targets once (RBJ formulas, w0 kept between 0.0157 and 1.533 rad per
// sample). Right after `reset` the first computation is taken as is; later ones glide: every sample
// each running coefficient moves by `glide` times its remaining distance to its target.
//
// Slow modulation. With a modulation depth d the feed-forward coefficients used for each sample are
// scaled by 1 + 0.025 * d * sine(modulation position); the scaling is applied to the coefficients
// in use only, never fed back into the gliding ones, so it cannot compound from sample to sample.
//
// Output guard. A non-finite or denormal-range output sample is replaced by 0.001; a slow mean of the
// squared output above 1 divides the output down. A state that has become non-finite is cleared
// after the block so a NaN cannot latch. When nothing glides or modulates a plain loop without the
// glide steps runs; without modulation (depth 0) the gliding loop leaves out the sine. Both give
// bit-identical output.
#pragma once

#include <cstdint>

#include "QDDspBase.h"

namespace quendra {

class QDBiquadFilter : public QDDspBase {
public:
    static constexpr int32_t kLowPass = 1;
    static constexpr int32_t kHighPass = 2;
    static constexpr int32_t kBandPass = 3;
    static constexpr int32_t kNotch = 4;
    static constexpr int32_t kAllPass = 5;

    // Coefficients as the filter runs with them (a0 is 1 once computed).
    struct Coefficients {
        double b0, b1, b2, a0, a1, a2;
    };
    // The running state of a block's sample loop.
    struct SampleState {
        double z1, z2, level;
    };

    QDBiquadFilter();
    QDBiquadFilter(const QDBiquadFilter&) = default;
    ~QDBiquadFilter() override = default;

    QDBiquadFilter* clone() const override { return new QDBiquadFilter(*this); }
    const char* getClassName() const override { return "QDBiquadFilter"; }
    // Clears the state, sets every coefficient to 0.5 and marks them dirty; the next computation
    // takes effect at once.
    void reset() override;

    // Stores the sample rate (not the flag), clears state and output level, sets the targets to
    // 0.01 and marks the coefficients for recomputation.
    virtual void prepare(bool active, double sampleRate);
    virtual void process(double* output, const double* input, int32_t count);
    // At most this many filters run as one group.
    static constexpr int32_t kMaxGroup = 8;
    // Several filters' blocks (up to kMaxGroup; filter v reads inputs[v], writes outputs[v]) in one
    // loop, each writing what its own `process` would. Voices of a patch filter their blocks together
    // this way: one filter's loop waits on its own feedback at every sample, and the others'
    // independent work fills those waits. A modulating filter runs its own `process`.
    static void processGroup(QDBiquadFilter* const* filters, double* const* outputs, const double* const* inputs,
                             int32_t filterCount, int32_t count);
    // Limited to [16, sampleRate / 2]; NaN and tiny non-zero values give 16. A value equal to the
    // stored one changes nothing.
    virtual void setFrequency(double frequencyHz);
    // Q for low-pass, high-pass and all-pass, bandwidth in octaves for band-pass and notch; limited
    // to [0.001, 32] (the computation further limits it to [0.0001, 4]).
    virtual void setQ(double q);
    // Depth in [0, 1], rate in [0.01, 60] Hz.
    virtual void setModulation(double depth, double rateHz);
    // Stores the type, then `reset`.
    virtual void setFilterType(int32_t type);
    // Fraction of the remaining distance moved per sample (stored unchanged).
    virtual void setGlide(double factor);

    double getFrequency() const { return frequency_; }
    double getQ() const { return q_; }
    int32_t getFilterType() const { return filterType_; }
    double getGlide() const { return glide_; }
    bool areCoefficientsDirty() const { return coefficientsDirty_; }
    const Coefficients& getCurrentCoefficients() const { return current_; }
    const Coefficients& getTargetCoefficients() const { return target_; }

private:
    // How a block runs, decided once before its loop: settled (no glide step changes anything),
    // gliding without modulation, or the general loop.
    enum BlockPath { kSettledPath, kGlidingPath, kModulatedPath };

    BlockPath beginBlock(); // computes dirty coefficients first
    void endBlock(SampleState state);
    // Two, four or eight filters in vector lanes, one loop for the block (four in one AVX register
    // set, eight in one AVX-512 set, where the processor has them).
    static void runLanes(QDBiquadFilter* const* filters, double* const* outputs, const double* const* inputs,
                         int32_t filterCount, int32_t count, bool settled);
    void computeCoefficients();
    bool isSettled() const;
    void advanceModulation(int32_t count);

    bool coefficientsDirty_ = true;
    Coefficients target_{};
    double glide_ = 1.0;
    bool firstComputation_ = true;
    double z1_ = 0.0;
    double z2_ = 0.0;
    Coefficients current_{};
    double sampleRate_ = 0.0;
    double frequency_ = 0.0;
    double q_ = 1.0;
    double modulationDepth_ = 0.0;
    double modulationIncrement_ = 0.0;  // sine-table steps per sample, in [0, table length)
    const double* sineTable_ = nullptr; // owned by QDWaveforms
    int32_t sineTableLength_ = 0;
    double modulationPosition_ = 0.0; // [0, table length)
    int32_t filterType_ = kBandPass;
    double outputLevel_ = 0.0;
};

} // namespace quendra
