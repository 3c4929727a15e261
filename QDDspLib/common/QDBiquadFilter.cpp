#include "QDBiquadFilter.h"

#include <algorithm>
#include <cmath>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// Two filters' values side by side; arithmetic on them is the scalar arithmetic in each lane.
using Lanes = double __attribute__((vector_size(16)));
using LaneMask = int64_t __attribute__((vector_size(16)));

struct LaneCoefficients {
    Lanes b0, b1, b2, a0, a1, a2;
};
struct LaneState {
    Lanes z1, z2, level;
};

constexpr int64_t kMagnitudeBits = 0x7fffffffffffffff;
constexpr double kLargestFinite = 1.7976931348623157e308;

#if defined(__SSE2__)
inline bool anyLane(LaneMask mask) { return _mm_movemask_pd(reinterpret_cast<__m128d>(mask)) != 0; }
inline bool allLanes(LaneMask mask) { return _mm_movemask_pd(reinterpret_cast<__m128d>(mask)) == 3; }
#else
inline bool anyLane(LaneMask mask) { return (mask[0] | mask[1]) != 0; }
inline bool allLanes(LaneMask mask) { return (mask[0] & mask[1]) != 0; }
#endif

inline Lanes selectLanes(LaneMask mask, Lanes a, Lanes b)
{
    return reinterpret_cast<Lanes>((mask & reinterpret_cast<LaneMask>(a)) | (~mask & reinterpret_cast<LaneMask>(b)));
}

inline LaneCoefficients toLanes(const QDBiquadFilter::Coefficients& a, const QDBiquadFilter::Coefficients& b)
{
    return {Lanes{a.b0, b.b0}, Lanes{a.b1, b.b1}, Lanes{a.b2, b.b2},
            Lanes{a.a0, b.a0}, Lanes{a.a1, b.a1}, Lanes{a.a2, b.a2}};
}

inline QDBiquadFilter::Coefficients fromLane(const LaneCoefficients& k, int lane)
{
    return {k.b0[lane], k.b1[lane], k.b2[lane], k.a0[lane], k.a1[lane], k.a2[lane]};
}

// filterSample in both lanes: the same operations in the same order, the guard and the level
// division chosen per lane (each lane keeps what its own filter would keep).
inline Lanes filterLanes(const LaneCoefficients& k, LaneState& s, Lanes x)
{
    const Lanes y = k.b0 * x + s.z1;
    s.z1 = k.b1 * x - k.a1 * y + s.z2;
    s.z2 = k.b2 * x - k.a2 * y;
    // guardOutput: finite and not in the denormal range, or exactly zero, passes unchanged.
    const Lanes magnitude = reinterpret_cast<Lanes>(reinterpret_cast<LaneMask>(y) & kMagnitudeBits);
    const LaneMask passes = ((magnitude >= kTiny) & (magnitude <= kLargestFinite)) | (magnitude == 0.0);
    Lanes out = y;
    if (!allLanes(passes))
        out = selectLanes(passes, y, Lanes{kOutputReplacement, kOutputReplacement});
    s.level = (out * out - s.level) * kLevelSmoothing + s.level;
    const LaneMask loud = s.level > 1.0;
    if (anyLane(loud))
        out = selectLanes(loud, out / s.level, out);
    return out;
}

// glideStep in both lanes. Reduced, for a block where it is known to change nothing else: a0 at its
// target (its step adds a zero) and b2 equal to b0 in value and target (its step is b0's step).
template <bool kReduced>
inline void glideLanes(LaneCoefficients& k, const LaneCoefficients& t, Lanes glide)
{
    if constexpr (!kReduced)
        k.a0 += (t.a0 - k.a0) * glide;
    k.a1 += (t.a1 - k.a1) * glide;
    k.a2 += (t.a2 - k.a2) * glide;
    k.b0 += (t.b0 - k.b0) * glide;
    k.b1 += (t.b1 - k.b1) * glide;
    if constexpr (kReduced)
        k.b2 = k.b0;
    else
        k.b2 += (t.b2 - k.b2) * glide;
}

// Whether the reduced glide step gives what the whole step gives, in every lane: a0 at a non-zero
// finite target under a finite glide (x - x is +0, and a non-zero plus a zero is itself), b0 and b2
// the same bits in value and target (the same steps on the same values).
inline bool glideReduces(const LaneCoefficients& k, const LaneCoefficients& t, Lanes glide)
{
    const auto sameBits = [](Lanes a, Lanes b) {
        const LaneMask x = reinterpret_cast<LaneMask>(a), y = reinterpret_cast<LaneMask>(b);
        return x[0] == y[0] && x[1] == y[1];
    };
    for (int lane = 0; lane < 2; ++lane)
        if (!(k.a0[lane] == t.a0[lane] && k.a0[lane] != 0.0 && std::isfinite(k.a0[lane]) && std::isfinite(glide[lane])))
            return false;
    return sameBits(k.b0, k.b2) && sameBits(t.b0, t.b2);
}

template <int P, bool kReduced>
void glideLoop(LaneCoefficients* k, const LaneCoefficients* t, LaneState* s, const Lanes* glide, double* const* outputs,
               const double* const* inputs, int32_t count)
{
    for (int32_t i = 0; i < count; ++i) {
#pragma GCC unroll 2
        for (int p = 0; p < P; ++p) {
            const Lanes y = filterLanes(k[p], s[p], Lanes{inputs[2 * p][i], inputs[2 * p + 1][i]});
            outputs[2 * p][i] = y[0];
            outputs[2 * p + 1][i] = y[1];
            glideLanes<kReduced>(k[p], t[p], glide[p]);
        }
    }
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

template <int P>
void QDBiquadFilter::runLanes(QDBiquadFilter* const* filters, double* const* outputs, const double* const* inputs,
                              int32_t count, bool settled)
{
    // Filters 2p and 2p + 1 share the lanes of pair p. Their feedback chains are independent, so the
    // pairs' chains overlap, and each lane takes exactly the steps of its filter's own loop.
    LaneCoefficients k[P], t[P];
    LaneState s[P];
    Lanes glide[P];
    for (int p = 0; p < P; ++p) {
        const QDBiquadFilter& a = *filters[2 * p];
        const QDBiquadFilter& b = *filters[2 * p + 1];
        k[p] = toLanes(a.current_, b.current_);
        t[p] = toLanes(a.target_, b.target_);
        s[p] = {Lanes{a.z1_, b.z1_}, Lanes{a.z2_, b.z2_}, Lanes{a.outputLevel_, b.outputLevel_}};
        glide[p] = Lanes{a.glide_, b.glide_};
    }
    if (settled) {
        for (int32_t i = 0; i < count; ++i) {
#pragma GCC unroll 2
            for (int p = 0; p < P; ++p) {
                const Lanes y = filterLanes(k[p], s[p], Lanes{inputs[2 * p][i], inputs[2 * p + 1][i]});
                outputs[2 * p][i] = y[0];
                outputs[2 * p + 1][i] = y[1];
            }
        }
    } else {
        // A settled filter's glide step changes nothing (that is what settled means), so the gliding
        // loop serves it too.
        bool reduced = true;
        for (int p = 0; p < P; ++p)
            reduced = reduced && glideReduces(k[p], t[p], glide[p]);
        if (reduced)
            glideLoop<P, true>(k, t, s, glide, outputs, inputs, count);
        else
            glideLoop<P, false>(k, t, s, glide, outputs, inputs, count);
        for (int v = 0; v < 2 * P; ++v) {
            const Coefficients c = fromLane(k[v / 2], v % 2);
            filters[v]->current_ = isFinite(c) ? c : filters[v]->target_;
        }
    }
    for (int v = 0; v < 2 * P; ++v) {
        const LaneState& state = s[v / 2];
        filters[v]->advanceModulation(count);
        filters[v]->endBlock({state.z1[v % 2], state.z2[v % 2], state.level[v % 2]});
    }
}

void QDBiquadFilter::processGroup(QDBiquadFilter* const* filters, double* const* outputs, const double* const* inputs,
                                  int32_t filterCount, int32_t count)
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
        runLanes<1>(group, groupOutputs, groupInputs, count, settled);
        break;
    case 3:
        runLanes<1>(group, groupOutputs, groupInputs, count, settled);
        group[2]->process(groupOutputs[2], groupInputs[2], count);
        break;
    case 4:
        runLanes<2>(group, groupOutputs, groupInputs, count, settled);
        break;
    default:
        break;
    }
}

} // namespace quendra
