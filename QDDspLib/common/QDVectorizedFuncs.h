// QDVectorizedFuncs: block operations over arrays of doubles shared by primitives, operators, the
// render engine and the views, plus the sample-format converters between the engine's doubles and
// the host's sample formats.
//
// Every block operation works on `count` doubles; a count of 0 (or less) does nothing. The loops
// handle four values per step with a plain tail and give exactly the per-element results. Gain ramps
// use the closed form start + i * step with step = (end - start) / count, so the last sample gets
// one step short of the end gain; equal start and end gains take the constant-gain path.
//
// Converters work on one channel of one block. Output converters (double -> host format) take
// (count, channel index, channel count, destination, source doubles); input converters
// (host format -> double) take (count, channel index, channel count, destination doubles, source).
// Planar members address an array of channel buffers (`T* const*` passed as a void pointer) and use
// the channel's buffer from its start; interleaved members address one interleaved buffer in which
// the channel's first sample lies at the channel index and each next one a channel count further on.
// Both layouts do nothing for a channel outside 0 to channel count - 1 (a planar array holds no
// pointer there).
// Integer outputs saturate at full scale (a sample beyond +-1 gives the largest value of its sign)
// and a NaN sample gives silence.
#pragma once

#include <cstdint>

namespace quendra {

class QDVectorizedFuncs {
public:
    // dst[i] = src[i]
    static void copy(double* dst, const double* src, int32_t count);
    // dst[i] += src[i]
    static void add(double* dst, const double* src, int32_t count);
    // a[i] += src[i] and b[i] += src[i], in one pass
    static void addToBoth(double* a, double* b, const double* src, int32_t count);
    // dst[i] = a[i] * b[i]
    static void multiply(double* dst, const double* a, const double* b, int32_t count);
    // dst[i] = dst[i] * src[i]
    static void multiplyInPlace(double* dst, const double* src, int32_t count);
    // dst[i] += src[i] * gain
    static void multiplyAdd(double* dst, const double* src, int32_t count, double gain);
    // dst[i] += src[i] * (startGain + i * step)
    static void multiplyAddRamp(double* dst, const double* src, int32_t count, double startGain, double endGain);
    // dst[i] = src[i] * (startGain + i * step)
    static void multiplyRamp(double* dst, const double* src, int32_t count, double startGain, double endGain);
    // dst[i] = dst[i] * src[i] * (startGain + i * step)
    static void multiplyInPlaceRamp(double* dst, const double* src, int32_t count, double startGain, double endGain);
    // dst[i] = dst[i] * src[i] * gain
    static void multiplyInPlaceScaled(double* dst, const double* src, int32_t count, double gain);
    // True when every sample equals the first (false for a NaN first sample or a count below 1): the
    // test behind the constant-block fast paths.
    static bool isConstant(const double* src, int32_t count);
    // The largest of `floor` and the magnitudes of count samples; NaN samples never win. Exact (the
    // maximum does not depend on the order), in four running maxima rather than one long chain.
    static double largestMagnitude(const double* src, int32_t count, double floor);
    // Scales count values so that the largest magnitude becomes target; data whose largest
    // magnitude is not above 0 (all zeros, or NaN) is left unchanged.
    static void normalizePeak(double* data, int32_t count, double target);

    // Truncates toward zero; a value with a fraction is rounded up instead (2.25 -> 3, -1.5 -> 0).
    // NaN and values outside the 64-bit range give the minimum 64-bit value.
    static int64_t roundUpToInt64(double value);

    // Signatures shared by every member of one direction, so the engine can pick one per format.
    using OutputConverter = void (*)(int32_t count, int32_t channel, int32_t channelCount, void* destination,
                                     const double* source);
    using InputConverter = void (*)(int32_t count, int32_t channel, int32_t channelCount, double* destination,
                                    const void* source);
    using ZeroFiller = void (*)(int32_t bytesPerSample, int32_t count, int32_t channel, int32_t channelCount,
                                void* destination);

    // Output: 32-bit float (unscaled), 32-bit integer (x * 2147483647), 16-bit integer
    // (x * 32767), signed 8-bit (x * 127), unsigned 8-bit (128 + x * 127, silence at 128);
    // integer results are truncated toward zero.
    static void toFloat32Planar(int32_t count, int32_t channel, int32_t channelCount, void* destination,
                                const double* source);
    static void toFloat32Interleaved(int32_t count, int32_t channel, int32_t channelCount, void* destination,
                                     const double* source);
    static void toInt32Planar(int32_t count, int32_t channel, int32_t channelCount, void* destination,
                              const double* source);
    static void toInt32Interleaved(int32_t count, int32_t channel, int32_t channelCount, void* destination,
                                   const double* source);
    static void toInt16Planar(int32_t count, int32_t channel, int32_t channelCount, void* destination,
                              const double* source);
    static void toInt16Interleaved(int32_t count, int32_t channel, int32_t channelCount, void* destination,
                                   const double* source);
    static void toInt8Planar(int32_t count, int32_t channel, int32_t channelCount, void* destination,
                             const double* source);
    static void toInt8Interleaved(int32_t count, int32_t channel, int32_t channelCount, void* destination,
                                  const double* source);
    static void toUInt8Planar(int32_t count, int32_t channel, int32_t channelCount, void* destination,
                              const double* source);
    static void toUInt8Interleaved(int32_t count, int32_t channel, int32_t channelCount, void* destination,
                                   const double* source);

    // Input: 32-bit float widened, 32-bit integer / 2147483647, 16-bit integer / 32768,
    // signed 8-bit / 128.
    static void fromFloat32Planar(int32_t count, int32_t channel, int32_t channelCount, double* destination,
                                  const void* source);
    static void fromFloat32Interleaved(int32_t count, int32_t channel, int32_t channelCount, double* destination,
                                       const void* source);
    static void fromInt32Planar(int32_t count, int32_t channel, int32_t channelCount, double* destination,
                                const void* source);
    static void fromInt32Interleaved(int32_t count, int32_t channel, int32_t channelCount, double* destination,
                                     const void* source);
    static void fromInt16Planar(int32_t count, int32_t channel, int32_t channelCount, double* destination,
                                const void* source);
    static void fromInt16Interleaved(int32_t count, int32_t channel, int32_t channelCount, double* destination,
                                     const void* source);
    static void fromInt8Planar(int32_t count, int32_t channel, int32_t channelCount, double* destination,
                               const void* source);
    static void fromInt8Interleaved(int32_t count, int32_t channel, int32_t channelCount, double* destination,
                                    const void* source);

    // Zero-fillers: planar zeroes count * bytesPerSample bytes of the channel's buffer; interleaved
    // zeroes bytesPerSample bytes at each of the channel's count positions.
    static void zeroPlanar(int32_t bytesPerSample, int32_t count, int32_t channel, int32_t channelCount,
                           void* destination);
    static void zeroInterleaved(int32_t bytesPerSample, int32_t count, int32_t channel, int32_t channelCount,
                                void* destination);
};

} // namespace quendra
