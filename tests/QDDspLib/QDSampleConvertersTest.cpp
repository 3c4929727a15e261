// Sample-format converters: the value table of every output and input format in both layouts,
// saturation and NaN, the interleave addressing, and the zero-fillers.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "QDVectorizedFuncs.h"

using quendra::QDVectorizedFuncs;
using OutputConverter = QDVectorizedFuncs::OutputConverter;
using InputConverter = QDVectorizedFuncs::InputConverter;

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
// Inputs shared by every output table: silence, half scale, full scale, truncation, beyond full
// scale (saturates), NaN (silence).
const std::vector<double> kDoubles = {0.0, 0.5, -0.5, 1.0, -1.0, 0.99999, 1.5, -1.5, 1e300, kNaN};

// One output format under test: T is the stored sample type, and both converters must give the
// same values, whichever layout they write.
template <typename T>
struct OutputCase {
    const char* name;
    OutputConverter planar;
    OutputConverter interleaved;
    // Entry i is the result for kDoubles[i]. The check loops over the size of kDoubles, so a new
    // input there needs a new entry in every table, or this vector is read past its end.
    std::vector<T> expected;
};

// Runs both layouts: planar into channel 1 of 2 buffers, interleaved into channel 1 of 3.
template <typename T>
void checkOutput(const OutputCase<T>& c)
{
    const int32_t n = static_cast<int32_t>(kDoubles.size());
    // 77 appears in none of the expected tables, so a sample still holding it was not written.
    const T guard = static_cast<T>(77);

    std::vector<T> left(n, guard), right(n, guard);
    T* buffers[2] = {left.data(), right.data()};
    c.planar(n, 1, 2, buffers, kDoubles.data());
    for (int32_t i = 0; i < n; ++i) {
        EXPECT_EQ(right[i], c.expected[i]) << c.name << " planar sample " << i;
        EXPECT_EQ(left[i], guard) << c.name << " planar touched another channel";
    }

    // Sample i of channel 1 sits at 3 * i + 1. The neighbours on both sides keep the guard, which
    // catches a wrong stride as well as a wrong offset.
    std::vector<T> frames(3 * n, guard);
    c.interleaved(n, 1, 3, frames.data(), kDoubles.data());
    for (int32_t i = 0; i < n; ++i) {
        EXPECT_EQ(frames[3 * i + 1], c.expected[i]) << c.name << " interleaved sample " << i;
        EXPECT_EQ(frames[3 * i], guard) << c.name;
        EXPECT_EQ(frames[3 * i + 2], guard) << c.name;
    }
}

TEST(QDSampleConverters, OutputFormatsInBothLayouts)
{
    // The scale is 2147483647 and the fraction is cut toward zero: 0.5 gives 1073741823.5, stored
    // as 1073741823, and -0.5 gives the same with a minus sign.
    checkOutput(OutputCase<int32_t>{
        "int32",
        QDVectorizedFuncs::toInt32Planar,
        QDVectorizedFuncs::toInt32Interleaved,
        {0, 1073741823, -1073741823, 2147483647, -2147483647, 2147462172, 2147483647, -2147483647, 2147483647, 0}});
    // Full scale is symmetric, so -1.0 and anything below it give -32767, not -32768. 0.99999 *
    // 32767 is 32766.67, and truncation rather than rounding makes it 32766.
    checkOutput(OutputCase<int16_t>{"int16",
                                    QDVectorizedFuncs::toInt16Planar,
                                    QDVectorizedFuncs::toInt16Interleaved,
                                    {0, 16383, -16383, 32767, -32767, 32766, 32767, -32767, 32767, 0}});
    checkOutput(OutputCase<int8_t>{"int8",
                                   QDVectorizedFuncs::toInt8Planar,
                                   QDVectorizedFuncs::toInt8Interleaved,
                                   {0, 63, -63, 127, -127, 126, 127, -127, 127, 0}});
    // These are the int8 results moved up by 128: 63 becomes 191, -63 becomes 65 and -127 becomes
    // 1. Silence and NaN therefore land on 128, not on 0.
    checkOutput(OutputCase<uint8_t>{"uint8",
                                    QDVectorizedFuncs::toUInt8Planar,
                                    QDVectorizedFuncs::toUInt8Interleaved,
                                    {128, 191, 65, 255, 1, 254, 255, 1, 255, 128}});
    // Float output is not limited to full scale: 1.5 passes through, and 1e300, too large for a
    // float, becomes infinity. NaN is still turned into 0.
    checkOutput(OutputCase<float>{
        "float32",
        QDVectorizedFuncs::toFloat32Planar,
        QDVectorizedFuncs::toFloat32Interleaved,
        {0.0f, 0.5f, -0.5f, 1.0f, -1.0f, 0.99999f, 1.5f, -1.5f, std::numeric_limits<float>::infinity(), 0.0f}});
}

TEST(QDSampleConverters, OutputBytesAreLittleEndianInTheFormatWidth)
{
    const double samples[2] = {1.0, -1.0};
    unsigned char bytes[8];
    std::memset(bytes, 0xAA, sizeof bytes);
    QDVectorizedFuncs::toInt16Interleaved(2, 0, 1, bytes, samples);
    // 32767 is 0x7FFF and -32767 is 0x8001, each stored low byte first. Two samples fill four
    // bytes, so the last four must keep the 0xAA fill.
    const unsigned char expected16[8] = {0xFF, 0x7F, 0x01, 0x80, 0xAA, 0xAA, 0xAA, 0xAA};
    EXPECT_EQ(0, std::memcmp(bytes, expected16, 8));

    std::memset(bytes, 0xAA, sizeof bytes);
    QDVectorizedFuncs::toInt32Interleaved(2, 0, 1, bytes, samples);
    const unsigned char expected32[8] = {0xFF, 0xFF, 0xFF, 0x7F, 0x01, 0x00, 0x00, 0x80};
    EXPECT_EQ(0, std::memcmp(bytes, expected32, 8));
}

// Feeds the same values through both layouts as channel 1 of 2. Channel 0 is filled with ones, so
// reading the wrong channel gives a wrong result. `expected` needs one entry for each value.
template <typename T>
void checkInput(const char* name, InputConverter planar, InputConverter interleaved, const std::vector<T>& values,
                const std::vector<double>& expected)
{
    const int32_t n = static_cast<int32_t>(values.size());
    std::vector<T> other(n, static_cast<T>(1));
    const T* buffers[2] = {other.data(), values.data()};
    // The extra last element is a sentinel that shows a write beyond the count.
    std::vector<double> out(n + 1, -7.0);
    planar(n, 1, 2, out.data(), buffers);
    for (int32_t i = 0; i < n; ++i)
        EXPECT_EQ(out[i], expected[i]) << name << " planar sample " << i;
    EXPECT_EQ(out[n], -7.0) << name << " wrote past count";

    std::vector<T> frames(2 * n, static_cast<T>(1));
    for (int32_t i = 0; i < n; ++i)
        frames[2 * i + 1] = values[i];
    std::vector<double> out2(n, -7.0);
    interleaved(n, 1, 2, out2.data(), frames.data());
    for (int32_t i = 0; i < n; ++i)
        EXPECT_EQ(out2[i], expected[i]) << name << " interleaved sample " << i;
}

TEST(QDSampleConverters, InputFormatsInBothLayouts)
{
    // The divisor is 2147483647, so the largest value reads as exactly 1.0 while INT32_MIN lands
    // slightly below -1.0 and is not clamped.
    checkInput<int32_t>("int32", QDVectorizedFuncs::fromInt32Planar, QDVectorizedFuncs::fromInt32Interleaved,
                        {0, 2147483647, INT32_MIN, 1073741824}, {0.0, 1.0, -1.0000000004656613, 0.5000000002328306});
    // Here the divisor is 32768, unlike the 32767 used for output: -32768 reads as exactly -1.0,
    // and 32767 stays just under 1.0.
    checkInput<int16_t>("int16", QDVectorizedFuncs::fromInt16Planar, QDVectorizedFuncs::fromInt16Interleaved,
                        {0, 32767, -32768, 16384, -1}, {0.0, 0.999969482421875, -1.0, 0.5, -1.0 / 32768});
    checkInput<int8_t>("int8", QDVectorizedFuncs::fromInt8Planar, QDVectorizedFuncs::fromInt8Interleaved,
                       {0, 127, static_cast<int8_t>(0x80), 64}, {0.0, 0.9921875, -1.0, 0.5});
    // Widening a float is exact, so the expected value is 0.1f as a double; the double literal 0.1
    // would not compare equal. -2.5 passes without limiting.
    checkInput<float>("float32", QDVectorizedFuncs::fromFloat32Planar, QDVectorizedFuncs::fromFloat32Interleaved,
                      {0.0f, 0.1f, -2.5f}, {0.0, static_cast<double>(0.1f), -2.5});
}

TEST(QDSampleConverters, ZeroFillersClearOnlyTheChannel)
{
    unsigned char interleaved[12];
    std::memset(interleaved, 0xEE, sizeof interleaved);
    // Two bytes per sample, three frames, channel 1 of 2: the stride is 4 bytes and the channel
    // starts at byte 2 of each frame.
    QDVectorizedFuncs::zeroInterleaved(2, 3, 1, 2, interleaved);
    for (int i = 0; i < 12; ++i) {
        const bool cleared = (i % 4) >= 2; // bytes 2-3, 6-7, 10-11
        EXPECT_EQ(interleaved[i], cleared ? 0 : 0xEE) << "byte " << i;
    }

    unsigned char a[8], b[8];
    std::memset(a, 0xEE, 8);
    std::memset(b, 0xEE, 8);
    void* buffers[2] = {a, b};
    QDVectorizedFuncs::zeroPlanar(2, 3, 1, 2, buffers);
    for (int i = 0; i < 8; ++i) {
        // Three samples of two bytes clear the first 6 bytes of the channel's own buffer; the last
        // two must survive.
        EXPECT_EQ(b[i], i < 6 ? 0 : 0xEE) << "byte " << i;
        EXPECT_EQ(a[i], 0xEE);
    }
}

TEST(QDSampleConverters, BadArgumentsDoNothing)
{
    int16_t frames[4] = {5, 5, 5, 5};
    // 0.5 would be stored as 16383, so any write shows up against the fives.
    const double samples[2] = {0.5, 0.5};
    QDVectorizedFuncs::toInt16Interleaved(2, 2, 2, frames, samples);  // channel beyond the frame
    QDVectorizedFuncs::toInt16Interleaved(-1, 0, 2, frames, samples); // negative count
    QDVectorizedFuncs::toInt16Interleaved(2, -1, 2, frames, samples); // negative channel
    QDVectorizedFuncs::toInt16Interleaved(2, 0, 2, nullptr, samples);
    QDVectorizedFuncs::zeroInterleaved(2, 2, 3, 2, frames);
    for (int16_t v : frames)
        EXPECT_EQ(v, 5);
}

// A planar array of two channel buffers ends after its second pointer: channel 2 (or any beyond the
// count) is refused by every planar member, as the interleaved ones refuse it, instead of reading the
// pointer that follows the array. The array here is followed by a third pointer that must stay unused.
TEST(QDSampleConverters, PlanarRefusesAChannelAtOrBeyondTheCount)
{
    int16_t left[2] = {5, 5}, right[2] = {5, 5}, beyond[2] = {5, 5};
    void* buffers[3] = {left, right, beyond};
    const double samples[2] = {0.5, 0.5};
    double read[2] = {7.0, 7.0};
    // Channel 2 would reach `beyond`, while channel 3 would even index past the array of three
    // pointers.
    for (int32_t channel : {2, 3}) {
        QDVectorizedFuncs::toInt16Planar(2, channel, 2, buffers, samples);
        QDVectorizedFuncs::fromInt16Planar(2, channel, 2, read, buffers);
        QDVectorizedFuncs::zeroPlanar(2, 2, channel, 2, buffers);
    }
    // With a count of 0 even channel 0 is refused, although its pointer is valid.
    QDVectorizedFuncs::toInt16Planar(2, 0, 0, buffers, samples); // no channels at all
    for (const int16_t* channel : {left, right, beyond})
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(channel[i], 5);
    // A conversion that ran would have replaced the 7.0 with 5 / 32768.
    EXPECT_EQ(read[0], 7.0);
    EXPECT_EQ(read[1], 7.0);
}

} // namespace
