/*
 * Provides the block loops for audio samples: copying, mixing, gain ramps, level scans and
 * conversion between double and device sample formats. The arithmetic functions take plain double
 * arrays, and the ramp versions hand equal gains to a constant-gain loop. The converters are thin
 * public wrappers over four templates, one for each direction and layout, and a small format
 * struct supplies the sample type and the conversion. No state is kept between calls, so a ramp
 * continues across blocks only if the caller passes the previous end gain as the next start gain.
 */
#include "QDVectorizedFuncs.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>

#include "QDMath.h"

namespace quendra {

// Moves four samples per turn and leaves the rest to the second loop: a count of 10 takes two
// turns and then two single samples. Writing goes upwards, so overlapping ranges copy correctly
// only when dst does not lie inside the source above src. A count of 0 or less does nothing.
void QDVectorizedFuncs::copy(double* dst, const double* src, int32_t count)
{
    int32_t i = 0;
    for (; i + 4 <= count; i += 4) {
        dst[i] = src[i];
        dst[i + 1] = src[i + 1];
        dst[i + 2] = src[i + 2];
        dst[i + 3] = src[i + 3];
    }
    for (; i < count; ++i)
        dst[i] = src[i];
}

void QDVectorizedFuncs::add(double* dst, const double* src, int32_t count)
{
    int32_t i = 0;
    for (; i + 4 <= count; i += 4) {
        dst[i] += src[i];
        dst[i + 1] += src[i + 1];
        dst[i + 2] += src[i + 2];
        dst[i + 3] += src[i + 3];
    }
    for (; i < count; ++i)
        dst[i] += src[i];
}

// The sample is read once before either write, so src may be the same buffer as a or b.
void QDVectorizedFuncs::addToBoth(double* a, double* b, const double* src, int32_t count)
{
    for (int32_t i = 0; i < count; ++i) {
        const double x = src[i];
        a[i] += x;
        b[i] += x;
    }
}

// Each product is stored only after both of its factors are read, so dst may be a or b itself.
void QDVectorizedFuncs::multiply(double* dst, const double* a, const double* b, int32_t count)
{
    int32_t i = 0;
    for (; i + 4 <= count; i += 4) {
        dst[i] = a[i] * b[i];
        dst[i + 1] = a[i + 1] * b[i + 1];
        dst[i + 2] = a[i + 2] * b[i + 2];
        dst[i + 3] = a[i + 3] * b[i + 3];
    }
    for (; i < count; ++i)
        dst[i] = a[i] * b[i];
}

void QDVectorizedFuncs::multiplyInPlace(double* dst, const double* src, int32_t count)
{
    int32_t i = 0;
    for (; i + 4 <= count; i += 4) {
        dst[i] *= src[i];
        dst[i + 1] *= src[i + 1];
        dst[i + 2] *= src[i + 2];
        dst[i + 3] *= src[i + 3];
    }
    for (; i < count; ++i)
        dst[i] *= src[i];
}

// The gain is fixed for the whole block; multiplyAddRamp comes here when its two gains are equal.
void QDVectorizedFuncs::multiplyAdd(double* dst, const double* src, int32_t count, double gain)
{
    int32_t i = 0;
    for (; i + 4 <= count; i += 4) {
        dst[i] += src[i] * gain;
        dst[i + 1] += src[i + 1] * gain;
        dst[i + 2] += src[i + 2] * gain;
        dst[i + 3] += src[i + 3] * gain;
    }
    for (; i < count; ++i)
        dst[i] += src[i] * gain;
}

void QDVectorizedFuncs::multiplyAddRamp(double* dst, const double* src, int32_t count, double startGain, double endGain)
{
    if (startGain == endGain) {
        multiplyAdd(dst, src, count, startGain);
        return;
    }
    // Must stand before the division by count; the equal-gain path above needs no such check
    // because its loops simply do not run.
    if (count <= 0)
        return;
    // From 0 to 1 over 4 samples the gains are 0, 0.25, 0.5 and 0.75; endGain itself is left for
    // the first sample of the next block. Computing each gain from i keeps rounding errors from
    // adding up along the block.
    const double step = (endGain - startGain) / count;
    for (int32_t i = 0; i < count; ++i)
        dst[i] += src[i] * (startGain + i * step);
}

// An empty block is not constant, so a caller may read src[0] after a true result. A block that
// starts with NaN is not constant either, since NaN equals nothing, while 0.0 and -0.0 count as
// equal.
bool QDVectorizedFuncs::isConstant(const double* src, int32_t count)
{
    if (count <= 0)
        return false;
    const double first = src[0];
    // A moving block mostly shows it at its end: answered without the pass.
    if (!(src[count - 1] == first))
        return false;
    // No early exit: the whole block is compared in one pass. g++ does not vectorise a comparison
    // of doubles folded into a flag, so the pass compares two lanes at a time itself (the same ==).
    int32_t i = 0;
    bool same = true;
#if defined(__SSE2__)
    const __m128d value = _mm_set1_pd(first);
    // Comparing the value with itself sets all bits in both lanes, the neutral start for the ands
    // below; first cannot be NaN here, as it has just compared equal to the last sample.
    __m128d even = _mm_cmpeq_pd(value, value);
    __m128d odd = even;
    for (; i + 4 <= count; i += 4) {
        even = _mm_and_pd(even, _mm_cmpeq_pd(_mm_loadu_pd(src + i), value));
        odd = _mm_and_pd(odd, _mm_cmpeq_pd(_mm_loadu_pd(src + i + 2), value));
    }
    // The mask holds one bit per lane, so 3 means that both lanes matched in every step.
    same = _mm_movemask_pd(_mm_and_pd(even, odd)) == 3;
#endif
    // Takes the last one to three samples after the vector loop, or the whole block without SSE2.
    for (; i < count; ++i)
        same &= src[i] == first;
    return same;
}

// Keeps four independent peaks so that the steps do not wait for each other, and merges them at
// the end. The result is at least floor, which is also the answer for an empty block: with floor
// 0.1, the samples 0.05, -0.5 and 0.2 give 0.5.
double QDVectorizedFuncs::largestMagnitude(const double* src, int32_t count, double floor)
{
    double p0 = floor, p1 = floor, p2 = floor, p3 = floor;
    int32_t i = 0;
#if defined(__SSE2__)
    // The same four running peaks two lanes at a time: max(m, p) is m > p ? m : p, lane by lane, so
    // NaN samples and signed zeros come out as in the scalar steps below.
    const __m128d magnitude = _mm_castsi128_pd(_mm_set1_epi64x(0x7FFFFFFFFFFFFFFF));
    __m128d lanes01 = _mm_set1_pd(floor);
    __m128d lanes23 = lanes01;
    for (; i + 4 <= count; i += 4) {
        // The operand order matters: _mm_max_pd returns its second operand when either is NaN, so
        // the running peak must stand second to survive a NaN sample. The and clears the sign bit,
        // as fabs does.
        lanes01 = _mm_max_pd(_mm_and_pd(_mm_loadu_pd(src + i), magnitude), lanes01);
        lanes23 = _mm_max_pd(_mm_and_pd(_mm_loadu_pd(src + i + 2), magnitude), lanes23);
    }
    p0 = _mm_cvtsd_f64(lanes01);
    // unpackhi brings the upper lane down to the low place, the one that _mm_cvtsd_f64 reads.
    p1 = _mm_cvtsd_f64(_mm_unpackhi_pd(lanes01, lanes01));
    p2 = _mm_cvtsd_f64(lanes23);
    p3 = _mm_cvtsd_f64(_mm_unpackhi_pd(lanes23, lanes23));
#endif
    // After the vector loop fewer than four samples remain and this loop does not run; without
    // SSE2 it does the main work.
    for (; i + 4 <= count; i += 4) {
        const double m0 = std::fabs(src[i]), m1 = std::fabs(src[i + 1]);
        const double m2 = std::fabs(src[i + 2]), m3 = std::fabs(src[i + 3]);
        p0 = m0 > p0 ? m0 : p0;
        p1 = m1 > p1 ? m1 : p1;
        p2 = m2 > p2 ? m2 : p2;
        p3 = m3 > p3 ? m3 : p3;
    }
    // The leftovers all go into p0, which is enough because the four peaks are merged next.
    for (; i < count; ++i) {
        const double m = std::fabs(src[i]);
        p0 = m > p0 ? m : p0;
    }
    const double p01 = p0 > p1 ? p0 : p1;
    const double p23 = p2 > p3 ? p2 : p3;
    return p01 > p23 ? p01 : p23;
}

// Overwrites dst, where multiplyAddRamp adds to it. Each output depends only on the input at the
// same index, so dst may equal src.
void QDVectorizedFuncs::multiplyRamp(double* dst, const double* src, int32_t count, double startGain, double endGain)
{
    if (count <= 0)
        return;
    if (startGain == endGain) {
        for (int32_t i = 0; i < count; ++i)
            dst[i] = src[i] * startGain;
        return;
    }
    const double step = (endGain - startGain) / count;
    for (int32_t i = 0; i < count; ++i)
        dst[i] = src[i] * (startGain + i * step);
}

// Here dst is also a factor: each sample becomes dst * src * gain, as when an envelope in src and
// a ramp are applied to a signal together.
void QDVectorizedFuncs::multiplyInPlaceRamp(double* dst, const double* src, int32_t count, double startGain,
                                            double endGain)
{
    if (startGain == endGain) {
        multiplyInPlaceScaled(dst, src, count, startGain);
        return;
    }
    if (count <= 0)
        return;
    const double step = (endGain - startGain) / count;
    for (int32_t i = 0; i < count; ++i)
        dst[i] = dst[i] * src[i] * (startGain + i * step);
}

void QDVectorizedFuncs::multiplyInPlaceScaled(double* dst, const double* src, int32_t count, double gain)
{
    for (int32_t i = 0; i < count; ++i)
        dst[i] = dst[i] * src[i] * gain;
}

void QDVectorizedFuncs::normalizePeak(double* data, int32_t count, double target)
{
    // Starts below every possible magnitude, so the first sample that is not NaN replaces it.
    double largest = -999999999.0;
    for (int32_t i = 0; i < count; ++i) {
        const double magnitude = data[i] < 0.0 ? -data[i] : data[i];
        if (magnitude > largest)
            largest = magnitude;
    }
    // Leaves the data alone when it is empty, all zero or all NaN; dividing by a peak of 0 would
    // make the factor infinite.
    if (!(largest > 0.0))
        return;
    // With a target of 1, the samples 0.25 and -0.5 have the peak 0.5, get the factor 2 and become
    // 0.5 and -1.
    const double factor = target / largest;
    for (int32_t i = 0; i < count; ++i)
        data[i] *= factor;
}

// For a positive value with a fraction the truncated result differs from the input, so 1 is added
// before truncating again: 2.25 gives 3, while 2.0 stays 2.
int64_t QDVectorizedFuncs::roundUpToInt64(double value)
{
    const int64_t truncated = qdTruncToInt64(value);
    if (static_cast<double>(truncated) != value)
        return qdTruncToInt64(value + 1.0);
    return truncated;
}

// ---- sample-format converters ----

namespace {

// A sample brought to [-1, 1]: beyond it saturates at full scale, NaN becomes silence.
inline double toUnitRange(double x)
{
    // NaN has to be replaced first: it would fail the test v < 1.0 on the next line and come out
    // as 1.0, full scale instead of silence.
    double v = (x == x) ? x : 0.0;
    v = (v < 1.0) ? v : 1.0;
    return (v > -1.0) ? v : -1.0;
}

// Each format struct offers a Sample type and a static convert, which is all the templates below
// ask of it. Float output is not limited to [-1, 1]: 1.5 stays 1.5, whereas the integer formats
// saturate.
struct Float32Out {
    using Sample = float;
    static float convert(double x)
    {
        // Beyond the float range the result is the infinity of its sign, stated explicitly
        // because the plain conversion is undefined there.
        if (x > kFloatMax)
            return std::numeric_limits<float>::infinity();
        if (x < -kFloatMax)
            return -std::numeric_limits<float>::infinity();
        // x == x is false only for NaN, which is written as 0.
        return (x == x) ? static_cast<float>(x) : 0.0f;
    }
    static constexpr double kFloatMax = std::numeric_limits<float>::max();
};
struct Int32Out {
    using Sample = int32_t;
    // The limit to [-1, 1] must come before the cast, since a product outside the integer range
    // would be undefined. A double holds 2147483647 exactly, so 1.0 reaches the largest value
    // without overflow and -1.0 gives -2147483647.
    static int32_t convert(double x) { return static_cast<int32_t>(toUnitRange(x) * 2147483647.0); }
};
struct Int16Out {
    using Sample = int16_t;
    // The cast drops the fraction towards zero: 0.5 becomes 16383.5 and then 16383. The lowest
    // value written is -32767.
    static int16_t convert(double x) { return static_cast<int16_t>(toUnitRange(x) * 32767.0); }
};
struct Int8Out {
    using Sample = int8_t;
    static int8_t convert(double x) { return static_cast<int8_t>(toUnitRange(x) * 127.0); }
};
struct UInt8Out {
    // The signed 8-bit value offset by 128, so silence sits in the middle of 0..255.
    using Sample = uint8_t;
    static uint8_t convert(double x)
    {
        // -1.0 gives 1, 0 gives 128 and 1.0 gives 255, so the value 0 is not produced. The
        // fraction is dropped before the offset is added, which keeps the rounding symmetric
        // around silence.
        return static_cast<uint8_t>(128 + static_cast<int32_t>(toUnitRange(x) * 127.0));
    }
};

struct Float32In {
    using Sample = float;
    static double convert(float v) { return static_cast<double>(v); }
};
struct Int32In {
    using Sample = int32_t;
    // The factor is 1 / 2147483647, the inverse of the scale in Int32Out, so the largest integer
    // reads as 1.0 to within rounding.
    static double convert(int32_t v) { return v * 4.656612875245797e-10; }
};
struct Int16In {
    using Sample = int16_t;
    // 16384 reads as 0.5 and -32768 as exactly -1. Int16Out scales by 32767, so a full-scale 1.0
    // written and read back returns slightly below 1.
    static double convert(int16_t v) { return v * 3.0517578125e-05; } // 1/32768
};
struct Int8In {
    using Sample = int8_t;
    // -128 reads as -1 and 127 as 0.9921875.
    static double convert(int8_t v) { return v * 0.0078125; } // 1/128
};

// Here destination is an array of channelCount pointers, one buffer per channel. A bad channel
// index, an empty block or a null pointer leaves the output untouched. Format is a template
// argument, so the conversion can be inlined into the loop.
template <typename Format>
inline void toPlanar(int32_t count, int32_t channel, int32_t channelCount, void* destination, const double* source)
{
    if (count <= 0 || channel < 0 || channel >= channelCount || destination == nullptr || source == nullptr)
        return;
    auto* out = static_cast<typename Format::Sample* const*>(destination)[channel];
    if (out == nullptr)
        return;
    for (int32_t i = 0; i < count; ++i)
        out[i] = Format::convert(source[i]);
}

template <typename Format>
inline void toInterleaved(int32_t count, int32_t channel, int32_t channelCount, void* destination, const double* source)
{
    if (count <= 0 || channel < 0 || channel >= channelCount || destination == nullptr || source == nullptr)
        return;
    // All channels share one buffer: the first sample of a channel sits at its own index and the
    // next ones follow a frame apart. Channel 1 of 2 writes the elements 1, 3, 5 and leaves 0, 2,
    // 4 to the other channel.
    auto* out = static_cast<typename Format::Sample*>(destination) + channel;
    // The pointer-sized step makes i * step a wide multiplication on 64-bit targets, where a long
    // block with many channels could exceed 32 bits.
    const std::ptrdiff_t step = channelCount;
    for (int32_t i = 0; i < count; ++i)
        out[i * step] = Format::convert(source[i]);
}

template <typename Format>
inline void fromPlanar(int32_t count, int32_t channel, int32_t channelCount, double* destination, const void* source)
{
    if (count <= 0 || channel < 0 || channel >= channelCount || destination == nullptr || source == nullptr)
        return;
    // Picks the buffer of this channel from the array of pointers; if it is null, destination
    // keeps its old contents rather than being cleared.
    const auto* in = static_cast<const typename Format::Sample* const*>(source)[channel];
    if (in == nullptr)
        return;
    for (int32_t i = 0; i < count; ++i)
        destination[i] = Format::convert(in[i]);
}

template <typename Format>
inline void fromInterleaved(int32_t count, int32_t channel, int32_t channelCount, double* destination,
                            const void* source)
{
    if (count <= 0 || channel < 0 || channel >= channelCount || destination == nullptr || source == nullptr)
        return;
    // Reads with the same spacing as toInterleaved writes, so with matching arguments each channel
    // returns to its own block.
    const auto* in = static_cast<const typename Format::Sample*>(source) + channel;
    const std::ptrdiff_t step = channelCount;
    for (int32_t i = 0; i < count; ++i)
        destination[i] = Format::convert(in[i * step]);
}

} // namespace

// The output wrappers share one parameter list and differ only in the format and layout they fix.
// Each call handles a single channel, so a caller makes one call per channel.
void QDVectorizedFuncs::toFloat32Planar(int32_t count, int32_t channel, int32_t channelCount, void* destination,
                                        const double* source)
{
    toPlanar<Float32Out>(count, channel, channelCount, destination, source);
}
void QDVectorizedFuncs::toFloat32Interleaved(int32_t count, int32_t channel, int32_t channelCount, void* destination,
                                             const double* source)
{
    toInterleaved<Float32Out>(count, channel, channelCount, destination, source);
}
void QDVectorizedFuncs::toInt32Planar(int32_t count, int32_t channel, int32_t channelCount, void* destination,
                                      const double* source)
{
    toPlanar<Int32Out>(count, channel, channelCount, destination, source);
}
void QDVectorizedFuncs::toInt32Interleaved(int32_t count, int32_t channel, int32_t channelCount, void* destination,
                                           const double* source)
{
    toInterleaved<Int32Out>(count, channel, channelCount, destination, source);
}
void QDVectorizedFuncs::toInt16Planar(int32_t count, int32_t channel, int32_t channelCount, void* destination,
                                      const double* source)
{
    toPlanar<Int16Out>(count, channel, channelCount, destination, source);
}
void QDVectorizedFuncs::toInt16Interleaved(int32_t count, int32_t channel, int32_t channelCount, void* destination,
                                           const double* source)
{
    toInterleaved<Int16Out>(count, channel, channelCount, destination, source);
}
void QDVectorizedFuncs::toInt8Planar(int32_t count, int32_t channel, int32_t channelCount, void* destination,
                                     const double* source)
{
    toPlanar<Int8Out>(count, channel, channelCount, destination, source);
}
void QDVectorizedFuncs::toInt8Interleaved(int32_t count, int32_t channel, int32_t channelCount, void* destination,
                                          const double* source)
{
    toInterleaved<Int8Out>(count, channel, channelCount, destination, source);
}
void QDVectorizedFuncs::toUInt8Planar(int32_t count, int32_t channel, int32_t channelCount, void* destination,
                                      const double* source)
{
    toPlanar<UInt8Out>(count, channel, channelCount, destination, source);
}
void QDVectorizedFuncs::toUInt8Interleaved(int32_t count, int32_t channel, int32_t channelCount, void* destination,
                                           const double* source)
{
    toInterleaved<UInt8Out>(count, channel, channelCount, destination, source);
}

// The input wrappers mirror the output ones with source and destination swapped; there is no
// unsigned 8-bit reader among them.
void QDVectorizedFuncs::fromFloat32Planar(int32_t count, int32_t channel, int32_t channelCount, double* destination,
                                          const void* source)
{
    fromPlanar<Float32In>(count, channel, channelCount, destination, source);
}
void QDVectorizedFuncs::fromFloat32Interleaved(int32_t count, int32_t channel, int32_t channelCount,
                                               double* destination, const void* source)
{
    fromInterleaved<Float32In>(count, channel, channelCount, destination, source);
}
void QDVectorizedFuncs::fromInt32Planar(int32_t count, int32_t channel, int32_t channelCount, double* destination,
                                        const void* source)
{
    fromPlanar<Int32In>(count, channel, channelCount, destination, source);
}
void QDVectorizedFuncs::fromInt32Interleaved(int32_t count, int32_t channel, int32_t channelCount, double* destination,
                                             const void* source)
{
    fromInterleaved<Int32In>(count, channel, channelCount, destination, source);
}
void QDVectorizedFuncs::fromInt16Planar(int32_t count, int32_t channel, int32_t channelCount, double* destination,
                                        const void* source)
{
    fromPlanar<Int16In>(count, channel, channelCount, destination, source);
}
void QDVectorizedFuncs::fromInt16Interleaved(int32_t count, int32_t channel, int32_t channelCount, double* destination,
                                             const void* source)
{
    fromInterleaved<Int16In>(count, channel, channelCount, destination, source);
}
void QDVectorizedFuncs::fromInt8Planar(int32_t count, int32_t channel, int32_t channelCount, double* destination,
                                       const void* source)
{
    fromPlanar<Int8In>(count, channel, channelCount, destination, source);
}
void QDVectorizedFuncs::fromInt8Interleaved(int32_t count, int32_t channel, int32_t channelCount, double* destination,
                                            const void* source)
{
    fromInterleaved<Int8In>(count, channel, channelCount, destination, source);
}

// Clears one channel by bytes, so the sample type does not matter, only its size. Zero bytes mean
// silence for the float and signed formats; in the unsigned 8-bit format silence is 128.
void QDVectorizedFuncs::zeroPlanar(int32_t bytesPerSample, int32_t count, int32_t channel, int32_t channelCount,
                                   void* destination)
{
    if (bytesPerSample <= 0 || count <= 0 || channel < 0 || channel >= channelCount || destination == nullptr)
        return;
    void* buffer = static_cast<void* const*>(destination)[channel];
    // Both factors are widened before the multiplication, so the byte count is not computed in
    // 32-bit integers.
    if (buffer != nullptr)
        std::memset(buffer, 0, static_cast<std::size_t>(count) * static_cast<std::size_t>(bytesPerSample));
}

void QDVectorizedFuncs::zeroInterleaved(int32_t bytesPerSample, int32_t count, int32_t channel, int32_t channelCount,
                                        void* destination)
{
    if (bytesPerSample <= 0 || count <= 0 || channel < 0 || channel >= channelCount || destination == nullptr)
        return;
    auto* bytes = static_cast<unsigned char*>(destination);
    // For 16-bit stereo a frame is 2 * 2 = 4 bytes and channel 1 starts at byte 2, so the loop
    // clears bytes 2 to 3, then 6 to 7, and so on.
    const std::size_t frameBytes = static_cast<std::size_t>(channelCount) * bytesPerSample;
    unsigned char* at = bytes + static_cast<std::size_t>(channel) * bytesPerSample;
    // Clears one sample at a time, because the bytes between them belong to the other channels.
    for (int32_t i = 0; i < count; ++i, at += frameBytes)
        std::memset(at, 0, static_cast<std::size_t>(bytesPerSample));
}

} // namespace quendra
