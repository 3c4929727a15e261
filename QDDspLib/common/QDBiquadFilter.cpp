#include "QDBiquadFilter.h"

#include <algorithm>
#include <cmath>

#include "QDFastPaths.h"
#include "QDMath.h"
#include "QDWaveforms.h"

namespace quendra {

namespace {

constexpr double kPi = 3.1415927410125732; // pi in single precision
constexpr double kMaxW0 = 1.533097267150879;
constexpr double kMinW0 = 0.015707964077591896;
constexpr double kTiny = qdSingle(1e-15f);
constexpr double kOutputReplacement = qdSingle(0.001f);
constexpr double kPreparedTarget = qdSingle(0.01f);
constexpr double kMinSetQ = qdSingle(0.001f);
constexpr double kMaxSetQ = 32.0;
constexpr double kMinComputeQ = qdSingle(0.0001f);
constexpr double kMaxComputeQ = 4.0;
constexpr double kMinFrequencyHz = 16.0;
constexpr double kMinRateHz = qdSingle(0.01f);
constexpr double kMaxRateHz = 60.0;
constexpr double kModulationScale = qdSingle(0.025f);
constexpr double kLevelSmoothing = qdSingle(0.05f);
constexpr double kLn2 = 0.69314718055994530942;

inline double guardOutput(double y)
{
    if (!std::isfinite(y) || (y != 0.0 && std::fabs(y) < kTiny))
        return kOutputReplacement;
    return y;
}

// The output guard and the slow level follower of one output sample.
inline double guardAndLevel(double y, double& level)
{
    double out = guardOutput(y);
    level = (out * out - level) * kLevelSmoothing + level;
    if (level > 1.0)
        out /= level;
    return out;
}

// One sample through the filter with the coefficients of the moment.
inline double filterSample(const QDBiquadFilter::Coefficients& k, QDBiquadFilter::SampleState& s, double x)
{
    const double y = k.b0 * x + s.z1;
    s.z1 = k.b1 * x - k.a1 * y + s.z2;
    s.z2 = k.b2 * x - k.a2 * y;
    return guardAndLevel(y, s.level);
}

// Every running coefficient one glide step toward its target.
inline void glideStep(QDBiquadFilter::Coefficients& k, const QDBiquadFilter::Coefficients& t, double glide)
{
    k.a0 += (t.a0 - k.a0) * glide;
    k.a1 += (t.a1 - k.a1) * glide;
    k.a2 += (t.a2 - k.a2) * glide;
    k.b0 += (t.b0 - k.b0) * glide;
    k.b1 += (t.b1 - k.b1) * glide;
    k.b2 += (t.b2 - k.b2) * glide;
}

inline bool isFinite(const QDBiquadFilter::Coefficients& c)
{
    return std::isfinite(c.b0) && std::isfinite(c.b1) && std::isfinite(c.b2) && std::isfinite(c.a0)
        && std::isfinite(c.a1) && std::isfinite(c.a2);
}

} // namespace

QDBiquadFilter::QDBiquadFilter()
{
    sineTable_ = QDWaveforms::getInstance()->getTable(QDWaveforms::kSine, &sineTableLength_);
    reset();
}

void QDBiquadFilter::reset()
{
    firstComputation_ = true;
    coefficientsDirty_ = true;
    outputLevel_ = 0.0;
    z1_ = 0.0;
    z2_ = 0.0;
    target_ = {0.5, 0.5, 0.5, 0.5, 0.5, 0.5};
    current_ = target_;
    modulationPosition_ = 0.0;
}

void QDBiquadFilter::prepare(bool /*active*/, double sampleRate)
{
    target_ = {kPreparedTarget, kPreparedTarget, kPreparedTarget, kPreparedTarget, kPreparedTarget, kPreparedTarget};
    z1_ = 0.0;
    z2_ = 0.0;
    outputLevel_ = 0.0;
    sineTable_ = QDWaveforms::getInstance()->getTable(QDWaveforms::kSine, &sineTableLength_);
    sampleRate_ = sampleRate;
    // The placeholder targets must not be glided to: compute the real ones on the next block.
    coefficientsDirty_ = true;
}

void QDBiquadFilter::setFrequency(double frequencyHz)
{
    if (frequencyHz == frequency_)
        return;
    if (std::isnan(frequencyHz) || (frequencyHz != 0.0 && std::fabs(frequencyHz) < kTiny))
        frequency_ = kMinFrequencyHz;
    else
        frequency_ = clampToRange(frequencyHz, kMinFrequencyHz, sampleRate_ * 0.5);
    coefficientsDirty_ = true;
}

void QDBiquadFilter::setQ(double q)
{
    if (q == q_)
        return;
    if (std::isnan(q) || (q != 0.0 && std::fabs(q) < kTiny))
        q_ = kMinSetQ;
    else
        q_ = clampToRange(q, kMinSetQ, kMaxSetQ);
    coefficientsDirty_ = true;
}

void QDBiquadFilter::setModulation(double depth, double rateHz)
{
    modulationDepth_ = clampToRange(depth, 0.0, 1.0);
    const double rate = clampToRange(rateHz, kMinRateHz, kMaxRateHz);
    const double length = sineTableLength_;
    double increment = length * rate / sampleRate_;
    // Before `prepare` (no sample rate) the sine stands still; a step of a whole table or more is
    // reduced so one subtraction per sample keeps the position inside the table.
    if (!(increment >= 0.0 && increment < 1.0e300))
        increment = 0.0;
    else if (increment >= length)
        increment = std::fmod(increment, length);
    modulationIncrement_ = increment;
}

void QDBiquadFilter::setFilterType(int32_t type)
{
    filterType_ = type;
    reset();
}

void QDBiquadFilter::setGlide(double factor) { glide_ = factor; }

void QDBiquadFilter::computeCoefficients()
{
    double w0 = frequency_ * 2.0 / sampleRate_ * kPi;
    if (!(w0 < kMaxW0))
        w0 = kMaxW0;
    else if (!(w0 > kMinW0))
        w0 = kMinW0;
    const double s = std::sin(w0);
    const double c = std::cos(w0);
    if (q_ < kMinComputeQ)
        q_ = kMinComputeQ;
    if (q_ > kMaxComputeQ)
        q_ = kMaxComputeQ;
    const double q = q_;

    double alpha;
    if (filterType_ == kBandPass || filterType_ == kNotch)
        alpha = s * std::sinh(kLn2 * 0.5 * q * w0 / s);
    else
        alpha = s / (2.0 * q);

    Coefficients k{0.0, 0.0, 0.0, 1.0 + alpha, -2.0 * c, 1.0 - alpha};
    switch (filterType_) {
    case kLowPass:
        k.b0 = (1.0 - c) * 0.5;
        k.b1 = 1.0 - c;
        k.b2 = (1.0 - c) * 0.5;
        break;
    case kHighPass:
        k.b0 = (1.0 + c) * 0.5;
        k.b1 = -1.0 - c;
        k.b2 = (1.0 + c) * 0.5;
        break;
    case kBandPass:
        k.b0 = alpha;
        k.b1 = 0.0;
        k.b2 = -alpha;
        break;
    case kNotch:
        k.b0 = 1.0;
        k.b1 = -2.0 * c;
        k.b2 = 1.0;
        break;
    case kAllPass:
        k.b0 = 1.0 - alpha;
        k.b1 = -2.0 * c;
        k.b2 = 1.0 + alpha;
        break;
    default:
        // An unknown type has no response: silence.
        k = {0.0, 0.0, 0.0, 1.0, 0.0, 0.0};
        break;
    }
    const double a0 = k.a0;
    k.b0 /= a0;
    k.b1 /= a0;
    k.b2 /= a0;
    k.a1 /= a0;
    k.a2 /= a0;
    k.a0 = 1.0;

    target_ = k;
    if (firstComputation_) {
        current_ = k;
        firstComputation_ = false;
    }
    coefficientsDirty_ = false;
}

bool QDBiquadFilter::isSettled() const
{
    // Settled when a glide step leaves every coefficient as it is (at its target, or so close that
    // the step rounds away) and a depth of exactly 0 scales by exactly 1: the per-sample loop would
    // then change nothing, so the plain loop gives bit-identical output. Coefficients are never
    // -0.0 (targets are +0.0 or non-zero and gliding cannot produce -0.0 from them), so equal
    // values are bit-identical values.
    if (modulationDepth_ != 0.0)
        return false;
    const double g = glide_;
    const Coefficients& c = current_;
    const Coefficients& t = target_;
    return c.a0 + (t.a0 - c.a0) * g == c.a0 && c.a1 + (t.a1 - c.a1) * g == c.a1 && c.a2 + (t.a2 - c.a2) * g == c.a2
        && c.b0 + (t.b0 - c.b0) * g == c.b0 && c.b1 + (t.b1 - c.b1) * g == c.b1 && c.b2 + (t.b2 - c.b2) * g == c.b2;
}

void QDBiquadFilter::advanceModulation(int32_t count)
{
    const double increment = modulationIncrement_;
    if (increment == 0.0)
        return;
    const double length = sineTableLength_;
    double position = modulationPosition_;
    for (int32_t i = 0; i < count; ++i) {
        position += increment;
        if (position >= length)
            position -= length;
    }
    modulationPosition_ = position;
}

QDBiquadFilter::BlockPath QDBiquadFilter::beginBlock()
{
    if (coefficientsDirty_)
        computeCoefficients();
    if (!QDFastPaths::isEnabled())
        return kModulatedPath;
    if (isSettled())
        return kSettledPath;
    return modulationDepth_ == 0.0 ? kGlidingPath : kModulatedPath;
}

void QDBiquadFilter::endBlock(SampleState state)
{
    if (!std::isfinite(state.z1) || !std::isfinite(state.z2)) {
        state.z1 = 0.0;
        state.z2 = 0.0;
    }
    if (!std::isfinite(state.level))
        state.level = 0.0;
    z1_ = state.z1;
    z2_ = state.z2;
    outputLevel_ = state.level;
    coefficientsDirty_ = false;
}

void QDBiquadFilter::process(double* output, const double* input, int32_t count)
{
    if (count <= 0)
        return;
    const BlockPath path = beginBlock();
    SampleState s{z1_, z2_, outputLevel_};
    if (path == kSettledPath) {
        const Coefficients k = current_;
        for (int32_t i = 0; i < count; ++i)
            output[i] = filterSample(k, s, input[i]);
        advanceModulation(count);
    } else if (path == kGlidingPath) {
        // Gliding without modulation: the modulation factor would be 1 + 0 x sine, exactly 1.
        Coefficients k = current_;
        const Coefficients t = target_;
        const double glide = glide_;
        for (int32_t i = 0; i < count; ++i) {
            output[i] = filterSample(k, s, input[i]);
            glideStep(k, t, glide);
        }
        current_ = isFinite(k) ? k : t;
        advanceModulation(count);
    } else {
        Coefficients k = current_;
        const Coefficients t = target_;
        const double glide = glide_;
        const double depthScale = modulationDepth_ * kModulationScale;
        const double* sine = sineTable_;
        const double length = sineTableLength_;
        const double increment = modulationIncrement_;
        double position = modulationPosition_;
        for (int32_t i = 0; i < count; ++i) {
            const double m = 1.0 + depthScale * sine[static_cast<int32_t>(position)];
            const double x = input[i];
            const double y = (k.b0 * m) * x + s.z1;
            s.z1 = (k.b1 * m) * x - k.a1 * y + s.z2;
            s.z2 = (k.b2 * m) * x - k.a2 * y;
            output[i] = guardAndLevel(y, s.level);
            glideStep(k, t, glide);

            position += increment;
            if (position >= length)
                position -= length;
        }
        current_ = isFinite(k) ? k : t;
        modulationPosition_ = position;
    }
    endBlock(s);
}

template <int N>
void QDBiquadFilter::runGroup(QDBiquadFilter* const* filters, double* const* outputs, const double* const* inputs,
                              int32_t count, bool settled)
{
    // The filters' feedback chains are independent: one loop runs them all, each sample of each
    // filter computed by the same steps as in its own loop.
    SampleState s[N];
    Coefficients k[N];
    Coefficients t[N];
    double glide[N];
    for (int v = 0; v < N; ++v) {
        const QDBiquadFilter& f = *filters[v];
        s[v] = {f.z1_, f.z2_, f.outputLevel_};
        k[v] = f.current_;
        t[v] = f.target_;
        glide[v] = f.glide_;
    }
    if (settled) {
        for (int32_t i = 0; i < count; ++i) {
#pragma GCC unroll 4
            for (int v = 0; v < N; ++v)
                outputs[v][i] = filterSample(k[v], s[v], inputs[v][i]);
        }
    } else {
        // A settled filter's glide step changes nothing (that is what settled means), so the gliding
        // loop serves it too.
        for (int32_t i = 0; i < count; ++i) {
#pragma GCC unroll 4
            for (int v = 0; v < N; ++v) {
                outputs[v][i] = filterSample(k[v], s[v], inputs[v][i]);
                glideStep(k[v], t[v], glide[v]);
            }
        }
        for (int v = 0; v < N; ++v)
            filters[v]->current_ = isFinite(k[v]) ? k[v] : t[v];
    }
    for (int v = 0; v < N; ++v) {
        filters[v]->advanceModulation(count);
        filters[v]->endBlock(s[v]);
    }
}

void QDBiquadFilter::processGroup(QDBiquadFilter* const* filters, double* const* outputs,
                                  const double* const* inputs, int32_t filterCount, int32_t count)
{
    if (count <= 0)
        return;
    filterCount = std::min(filterCount, kMaxGroup);
    QDBiquadFilter* group[kMaxGroup];
    double* groupOutputs[kMaxGroup];
    const double* groupInputs[kMaxGroup];
    int32_t grouped = 0;
    bool settled = true;
    for (int32_t v = 0; v < filterCount; ++v) {
        const BlockPath path = filters[v]->beginBlock();
        if (path == kModulatedPath) {
            filters[v]->process(outputs[v], inputs[v], count);
            continue;
        }
        settled = settled && path == kSettledPath;
        group[grouped] = filters[v];
        groupOutputs[grouped] = outputs[v];
        groupInputs[grouped] = inputs[v];
        ++grouped;
    }
    switch (grouped) {
    case 1:
        group[0]->process(groupOutputs[0], groupInputs[0], count);
        break;
    case 2:
        runGroup<2>(group, groupOutputs, groupInputs, count, settled);
        break;
    case 3:
        runGroup<3>(group, groupOutputs, groupInputs, count, settled);
        break;
    case 4:
        runGroup<4>(group, groupOutputs, groupInputs, count, settled);
        break;
    default:
        break;
    }
}

} // namespace quendra
