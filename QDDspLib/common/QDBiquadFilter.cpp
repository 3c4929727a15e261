#include "QDBiquadFilter.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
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

// Two or four filters' values side by side (one per lane); arithmetic on them is the scalar
// arithmetic in each lane. Lane helpers are inlined always, so the four-lane loop compiled for AVX
// (runs only where the processor has it) takes them in as AVX code; none passes a vector by value.
using Lanes2 = double __attribute__((vector_size(16)));
using Lanes4 = double __attribute__((vector_size(32)));
template <typename V>
using LaneMask = decltype(V{} < V{});
template <typename V>
constexpr int kLaneCount = static_cast<int>(sizeof(V) / sizeof(double));

template <typename V>
struct LaneCoefficients {
    V b0, b1, b2, a0, a1, a2;
};
template <typename V>
struct LaneState {
    V z1, z2, level;
};

// The filters of one group as plain values, handed to and from the lane loops.
struct GroupValues {
    QDBiquadFilter::Coefficients k[QDBiquadFilter::kMaxGroup], t[QDBiquadFilter::kMaxGroup];
    QDBiquadFilter::SampleState s[QDBiquadFilter::kMaxGroup];
    double glide[QDBiquadFilter::kMaxGroup];
};

constexpr int64_t kMagnitudeBits = 0x7fffffffffffffff;

#define QD_LANE_INLINE [[gnu::always_inline]] inline

template <typename M>
QD_LANE_INLINE bool anyLane(const M& mask)
{
    int64_t any = 0;
    for (int lane = 0; lane < static_cast<int>(sizeof(M) / sizeof(int64_t)); ++lane)
        any |= mask[lane];
    return any != 0;
}
template <typename M>
QD_LANE_INLINE bool allLanes(const M& mask)
{
    int64_t all = -1;
    for (int lane = 0; lane < static_cast<int>(sizeof(M) / sizeof(int64_t)); ++lane)
        all &= mask[lane];
    return all != 0;
}
#if defined(__SSE2__)
QD_LANE_INLINE bool anyLane(const LaneMask<Lanes2>& mask)
{
    return _mm_movemask_pd(reinterpret_cast<__m128d>(mask)) != 0;
}
QD_LANE_INLINE bool allLanes(const LaneMask<Lanes2>& mask)
{
    return _mm_movemask_pd(reinterpret_cast<__m128d>(mask)) == 3;
}
#endif

// out = mask ? a : b, lane by lane.
template <typename V>
QD_LANE_INLINE void selectLanes(const LaneMask<V>& mask, const V& a, const V& b, V& out)
{
    using M = LaneMask<V>;
    out = reinterpret_cast<V>((mask & reinterpret_cast<M>(a)) | (~mask & reinterpret_cast<M>(b)));
}

// filterSample in every lane: the same operations in the same order, the guard and the level
// division chosen per lane (each lane keeps what its own filter would keep).
template <typename V>
QD_LANE_INLINE void filterLanes(const LaneCoefficients<V>& k, LaneState<V>& s, const V& x, V& out)
{
    using M = LaneMask<V>;
    const V y = k.b0 * x + s.z1;
    s.z1 = k.b1 * x - k.a1 * y + s.z2;
    s.z2 = k.b2 * x - k.a2 * y;
    // guardOutput: finite and not in the denormal range, or exactly zero, passes unchanged.
    const V magnitude = reinterpret_cast<V>(reinterpret_cast<M>(y) & kMagnitudeBits);
    const M passes = ((magnitude >= kTiny) & (magnitude <= std::numeric_limits<double>::max())) | (magnitude == 0.0);
    out = y;
    if (!allLanes(passes)) {
        V replacement = y;
        for (int lane = 0; lane < kLaneCount<V>; ++lane)
            replacement[lane] = kOutputReplacement;
        selectLanes(passes, y, replacement, out);
    }
    s.level = (out * out - s.level) * kLevelSmoothing + s.level;
    const M loud = s.level > 1.0;
    if (anyLane(loud)) {
        const V divided = out / s.level;
        selectLanes(loud, divided, out, out);
    }
}

// glideStep in every lane. Reduced, for a block where it is known to change nothing else: a0 at its
// target (its step adds a zero) and b2 equal to b0 in value and target (its step is b0's step).
template <bool kReduced, typename V>
QD_LANE_INLINE void glideLanes(LaneCoefficients<V>& k, const LaneCoefficients<V>& t, const V& glide)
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

// Whether the reduced glide step gives what the whole step gives: a0 at a non-zero finite target
// under a finite glide (x - x is +0, and a non-zero plus a zero is itself), b0 and b2 the same bits
// in value and target (the same steps on the same values).
inline bool glideReduces(const QDBiquadFilter::Coefficients& k, const QDBiquadFilter::Coefficients& t, double glide)
{
    const auto sameBits = [](double a, double b) { return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b); };
    return k.a0 == t.a0 && k.a0 != 0.0 && std::isfinite(k.a0) && std::isfinite(glide) && sameBits(k.b0, k.b2)
        && sameBits(t.b0, t.b2);
}

template <typename V>
QD_LANE_INLINE void gatherLanes(const QDBiquadFilter::Coefficients* c, LaneCoefficients<V>& k)
{
    for (int lane = 0; lane < kLaneCount<V>; ++lane) {
        k.b0[lane] = c[lane].b0;
        k.b1[lane] = c[lane].b1;
        k.b2[lane] = c[lane].b2;
        k.a0[lane] = c[lane].a0;
        k.a1[lane] = c[lane].a1;
        k.a2[lane] = c[lane].a2;
    }
}

// Filters first, first + 1, ... of a group, one per lane. Their feedback chains are independent, so
// they overlap, and each lane takes exactly the steps of its filter's own loop.
template <typename V, bool kSettled, bool kReduced>
QD_LANE_INLINE void laneLoop(GroupValues& g, int first, double* const* outputs, const double* const* inputs,
                             int32_t count)
{
    constexpr int L = kLaneCount<V>;
    LaneCoefficients<V> k, t;
    LaneState<V> s;
    V glide;
    gatherLanes(g.k + first, k);
    gatherLanes(g.t + first, t);
    for (int lane = 0; lane < L; ++lane) {
        s.z1[lane] = g.s[first + lane].z1;
        s.z2[lane] = g.s[first + lane].z2;
        s.level[lane] = g.s[first + lane].level;
        glide[lane] = g.glide[first + lane];
    }
    for (int32_t i = 0; i < count; ++i) {
        V x, y;
        for (int lane = 0; lane < L; ++lane)
            x[lane] = inputs[first + lane][i];
        filterLanes(k, s, x, y);
        for (int lane = 0; lane < L; ++lane)
            outputs[first + lane][i] = y[lane];
        if constexpr (!kSettled)
            glideLanes<kReduced>(k, t, glide);
    }
    for (int lane = 0; lane < L; ++lane) {
        g.k[first + lane] = {k.b0[lane], k.b1[lane], k.b2[lane], k.a0[lane], k.a1[lane], k.a2[lane]};
        g.s[first + lane] = {s.z1[lane], s.z2[lane], s.level[lane]};
    }
}

#undef QD_LANE_INLINE

// Two filters at a time in SSE2 lanes: four filters run as two pairs, one after the other.
template <bool kSettled, bool kReduced>
void runTwoLanes(GroupValues& g, int32_t filterCount, double* const* outputs, const double* const* inputs,
                 int32_t count)
{
    for (int first = 0; first + 1 < filterCount; first += 2)
        laneLoop<Lanes2, kSettled, kReduced>(g, first, outputs, inputs, count);
}

#if defined(__x86_64__) || defined(__i386__)
// Four filters in one AVX register set: the same lanes, twice as wide.
template <bool kSettled, bool kReduced>
__attribute__((target("avx"))) void runFourLanesAvx(GroupValues& g, double* const* outputs, const double* const* inputs,
                                                    int32_t count)
{
    laneLoop<Lanes4, kSettled, kReduced>(g, 0, outputs, inputs, count);
}

// Eight filters in one AVX-512 register set: laneLoop's steps written with the AVX-512 operations
// (the comparisons give bit masks, which the lane types above cannot), eight samples at a time
// through a transposition of the eight blocks.
#pragma GCC push_options
#pragma GCC target("avx512f")

// Element j of vector r becomes element r of vector j.
inline void transposeEight(__m512d (&v)[8])
{
    using Index = long long __attribute__((vector_size(64)));
    constexpr Index kLow = {0, 8, 2, 10, 4, 12, 6, 14}, kHigh = {1, 9, 3, 11, 5, 13, 7, 15};
    constexpr Index kEven = {0, 1, 4, 5, 8, 9, 12, 13}, kOdd = {2, 3, 6, 7, 10, 11, 14, 15};
    __m512d t[8], u[8];
#pragma GCC unroll 4
    for (int r = 0; r < 8; r += 2) {
        t[r] = __builtin_shuffle(v[r], v[r + 1], kLow);
        t[r + 1] = __builtin_shuffle(v[r], v[r + 1], kHigh);
    }
#pragma GCC unroll 2
    for (int r = 0; r < 8; r += 4) {
        u[r] = __builtin_shuffle(t[r], t[r + 2], kEven);
        u[r + 1] = __builtin_shuffle(t[r], t[r + 2], kOdd);
        u[r + 2] = __builtin_shuffle(t[r + 1], t[r + 3], kEven);
        u[r + 3] = __builtin_shuffle(t[r + 1], t[r + 3], kOdd);
    }
    v[0] = __builtin_shuffle(u[0], u[4], kEven);
    v[4] = __builtin_shuffle(u[0], u[4], kOdd);
    v[2] = __builtin_shuffle(u[1], u[5], kEven);
    v[6] = __builtin_shuffle(u[1], u[5], kOdd);
    v[1] = __builtin_shuffle(u[2], u[6], kEven);
    v[5] = __builtin_shuffle(u[2], u[6], kOdd);
    v[3] = __builtin_shuffle(u[3], u[7], kEven);
    v[7] = __builtin_shuffle(u[3], u[7], kOdd);
}

struct EightLanes {
    __m512d b0, b1, b2, a0, a1, a2;
};

inline EightLanes loadEight(const QDBiquadFilter::Coefficients* c)
{
    double v[6][8];
    for (int lane = 0; lane < 8; ++lane) {
        v[0][lane] = c[lane].b0;
        v[1][lane] = c[lane].b1;
        v[2][lane] = c[lane].b2;
        v[3][lane] = c[lane].a0;
        v[4][lane] = c[lane].a1;
        v[5][lane] = c[lane].a2;
    }
    return {_mm512_loadu_pd(v[0]), _mm512_loadu_pd(v[1]), _mm512_loadu_pd(v[2]),
            _mm512_loadu_pd(v[3]), _mm512_loadu_pd(v[4]), _mm512_loadu_pd(v[5])};
}

// filterLanes with eight lanes.
inline __m512d filterEight(const EightLanes& k, __m512d& z1, __m512d& z2, __m512d& level, __m512d x)
{
    const __m512d y = _mm512_add_pd(_mm512_mul_pd(k.b0, x), z1);
    z1 = _mm512_add_pd(_mm512_sub_pd(_mm512_mul_pd(k.b1, x), _mm512_mul_pd(k.a1, y)), z2);
    z2 = _mm512_sub_pd(_mm512_mul_pd(k.b2, x), _mm512_mul_pd(k.a2, y));
    const __m512d magnitude = _mm512_abs_pd(y);
    const __mmask8 passes =
        (_mm512_cmp_pd_mask(magnitude, _mm512_set1_pd(kTiny), _CMP_GE_OQ)
         & _mm512_cmp_pd_mask(magnitude, _mm512_set1_pd(std::numeric_limits<double>::max()), _CMP_LE_OQ))
        | _mm512_cmp_pd_mask(magnitude, _mm512_setzero_pd(), _CMP_EQ_OQ);
    __m512d out = _mm512_mask_blend_pd(passes, _mm512_set1_pd(kOutputReplacement), y);
    level = _mm512_add_pd(_mm512_mul_pd(_mm512_sub_pd(_mm512_mul_pd(out, out), level), _mm512_set1_pd(kLevelSmoothing)),
                          level);
    const __mmask8 loud = _mm512_cmp_pd_mask(level, _mm512_set1_pd(1.0), _CMP_GT_OQ);
    return _mm512_mask_blend_pd(loud, out, _mm512_div_pd(out, level));
}

// glideLanes with eight lanes.
template <bool kReduced>
inline void glideEight(EightLanes& k, const EightLanes& t, __m512d glide)
{
    const auto step = [&](__m512d& c, __m512d target) {
        c = _mm512_add_pd(c, _mm512_mul_pd(_mm512_sub_pd(target, c), glide));
    };
    if constexpr (!kReduced)
        step(k.a0, t.a0);
    step(k.a1, t.a1);
    step(k.a2, t.a2);
    step(k.b0, t.b0);
    step(k.b1, t.b1);
    if constexpr (kReduced)
        k.b2 = k.b0;
    else
        step(k.b2, t.b2);
}

template <bool kSettled, bool kReduced>
void runEightLanesAvx512(GroupValues& g, double* const* outputs, const double* const* inputs, int32_t count)
{
    EightLanes k = loadEight(g.k);
    const EightLanes t = loadEight(g.t);
    double z1s[8], z2s[8], levels[8], glides[8];
    const double* in[8];
    double* out[8];
    for (int lane = 0; lane < 8; ++lane) {
        z1s[lane] = g.s[lane].z1;
        z2s[lane] = g.s[lane].z2;
        levels[lane] = g.s[lane].level;
        glides[lane] = g.glide[lane];
        in[lane] = inputs[lane];
        out[lane] = outputs[lane];
    }
    __m512d z1 = _mm512_loadu_pd(z1s), z2 = _mm512_loadu_pd(z2s), level = _mm512_loadu_pd(levels);
    const __m512d glide = _mm512_loadu_pd(glides);
    int32_t i = 0;
    for (; i + 8 <= count; i += 8) {
        __m512d x[8];
#pragma GCC unroll 8
        for (int lane = 0; lane < 8; ++lane)
            x[lane] = _mm512_loadu_pd(in[lane] + i);
        transposeEight(x);
#pragma GCC unroll 8
        for (int j = 0; j < 8; ++j) {
            x[j] = filterEight(k, z1, z2, level, x[j]);
            if constexpr (!kSettled)
                glideEight<kReduced>(k, t, glide);
        }
        transposeEight(x);
#pragma GCC unroll 8
        for (int lane = 0; lane < 8; ++lane)
            _mm512_storeu_pd(out[lane] + i, x[lane]);
    }
    for (; i < count; ++i) {
        double xs[8], ys[8];
        for (int lane = 0; lane < 8; ++lane)
            xs[lane] = in[lane][i];
        _mm512_storeu_pd(ys, filterEight(k, z1, z2, level, _mm512_loadu_pd(xs)));
        for (int lane = 0; lane < 8; ++lane)
            out[lane][i] = ys[lane];
        if constexpr (!kSettled)
            glideEight<kReduced>(k, t, glide);
    }
    double c[6][8];
    _mm512_storeu_pd(c[0], k.b0);
    _mm512_storeu_pd(c[1], k.b1);
    _mm512_storeu_pd(c[2], k.b2);
    _mm512_storeu_pd(c[3], k.a0);
    _mm512_storeu_pd(c[4], k.a1);
    _mm512_storeu_pd(c[5], k.a2);
    _mm512_storeu_pd(z1s, z1);
    _mm512_storeu_pd(z2s, z2);
    _mm512_storeu_pd(levels, level);
    for (int lane = 0; lane < 8; ++lane) {
        g.k[lane] = {c[0][lane], c[1][lane], c[2][lane], c[3][lane], c[4][lane], c[5][lane]};
        g.s[lane] = {z1s[lane], z2s[lane], levels[lane]};
    }
}

#pragma GCC pop_options

// Asked once, when the program or plug-in is loaded: the audio thread only reads the answers.
bool detectAvx()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx");
}
bool detectAvx512()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f");
}
const bool kHasAvx = detectAvx();
const bool kHasAvx512 = detectAvx512();
#endif

#if defined(__x86_64__) || defined(__i386__)
const bool kHasEightLanes = kHasAvx512;
#else
constexpr bool kHasEightLanes = false;
#endif

// Runs `run` with the block's two choices as template arguments.
template <typename Run>
void withPaths(bool settled, bool reduced, Run&& run)
{
    if (settled)
        run(std::true_type{}, std::false_type{});
    else if (reduced)
        run(std::false_type{}, std::true_type{});
    else
        run(std::false_type{}, std::false_type{});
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
        double z1 = s.z1, z2 = s.z2, level = s.level;
        for (int32_t i = 0; i < count; ++i) {
            const double m = 1.0 + depthScale * sine[static_cast<int32_t>(position)];
            const double x = input[i];
            const double y = (k.b0 * m) * x + z1;
            z1 = (k.b1 * m) * x - k.a1 * y + z2;
            z2 = (k.b2 * m) * x - k.a2 * y;
            output[i] = guardAndLevel(y, level);
            glideStep(k, t, glide);

            position += increment;
            if (position >= length)
                position -= length;
        }
        current_ = isFinite(k) ? k : t;
        modulationPosition_ = position;
        s = {z1, z2, level};
    }
    endBlock(s);
}

void QDBiquadFilter::runLanes(QDBiquadFilter* const* filters, double* const* outputs, const double* const* inputs,
                              int32_t filterCount, int32_t count, bool settled)
{
    GroupValues g;
    // A settled filter's glide step changes nothing (that is what settled means), so the gliding
    // loop serves it too.
    bool reduced = !settled;
    for (int32_t v = 0; v < filterCount; ++v) {
        const QDBiquadFilter& f = *filters[v];
        g.k[v] = f.current_;
        g.t[v] = f.target_;
        g.s[v] = {f.z1_, f.z2_, f.outputLevel_};
        g.glide[v] = f.glide_;
        reduced = reduced && glideReduces(f.current_, f.target_, f.glide_);
    }
    withPaths(settled, reduced, [&](auto settledPath, auto reducedPath) {
        constexpr bool kSettled = decltype(settledPath)::value;
        constexpr bool kReduced = decltype(reducedPath)::value;
#if defined(__x86_64__) || defined(__i386__)
        if (filterCount == 8 && kHasAvx512) {
            runEightLanesAvx512<kSettled, kReduced>(g, outputs, inputs, count);
            return;
        }
        if (filterCount == 4 && kHasAvx) {
            runFourLanesAvx<kSettled, kReduced>(g, outputs, inputs, count);
            return;
        }
#endif
        runTwoLanes<kSettled, kReduced>(g, filterCount, outputs, inputs, count);
    });
    for (int32_t v = 0; v < filterCount; ++v) {
        QDBiquadFilter& f = *filters[v];
        if (!settled)
            f.current_ = isFinite(g.k[v]) ? g.k[v] : f.target_;
        f.advanceModulation(count);
        f.endBlock(g.s[v]);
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
    // Eight in one set of lanes where the processor has AVX-512, otherwise four, two at a time; one
    // left over runs its own loop.
    int32_t done = 0;
    while (grouped - done >= 2) {
        const int32_t lanes = grouped - done >= 8 && kHasEightLanes ? 8 : grouped - done >= 4 ? 4 : 2;
        runLanes(group + done, groupOutputs + done, groupInputs + done, lanes, count, settled);
        done += lanes;
    }
    if (done < grouped)
        group[done]->process(groupOutputs[done], groupInputs[done], count);
}

} // namespace quendra
