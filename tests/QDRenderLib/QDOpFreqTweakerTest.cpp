// The frequency tweaker operator: frames gathered across blocks (pass-through until a whole block of
// processed signal is ready), level matching against the input, the reset prefill, a full output
// ring, stored algorithm codes and versions, and the parameter interface.
#include "QDFreqTweaker.h"
#include "QDOpFreqTweaker.h"
#include "QDOperatorClassIds.h"
#include "QDOperatorRegistry.h"
#include "QDOperatorTestUtils.h"
#include "QDRenderEngineAttributes.h"
#include "QDSignalTestUtils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using namespace quendra;
using namespace quendra::test;

namespace {

constexpr double kRate = 44100.0;

// Drives an operator directly with three input streams, one block at a time.
class TweakerDriver {
public:
    TweakerDriver(QDOpFreqTweaker& op, std::vector<double> first, std::vector<double> second)
        : op(op), first(std::move(first)), second(std::move(second)), control(this->first.size(), 0.0)
    {}

    // Renders the next n samples and answers the output block.
    std::vector<double> block(int32_t n)
    {
        std::vector<double> out(static_cast<size_t>(n));
        const double* inputs[3] = {first.data() + position, second.data() + position, control.data() + position};
        double* outputs[1] = {out.data()};
        op.render(3, inputs, 1, outputs, n, nullptr);
        position += static_cast<size_t>(n);
        return out;
    }

    QDOpFreqTweaker& op;
    std::vector<double> first, second, control;
    size_t position = 0;
};

// What a separate tweaker of the same type makes of consecutive 512-sample frames.
std::vector<double> referenceFrames(int32_t type, const std::vector<double>& a, const std::vector<double>& b,
                                    int32_t frames)
{
    QDFreqTweaker tweaker;
    tweaker.setTweakType(type);
    tweaker.setActive(true);
    std::vector<double> out(static_cast<size_t>(frames) * 512);
    for (int32_t f = 0; f < frames; ++f)
        tweaker.process(out.data() + f * 512, a.data() + f * 512, b.data() + f * 512, 0.0);
    return out;
}

TEST(QDOpFreqTweaker, FramesAfterOnePassThroughBlockWithLevelMatch)
{
    QDRenderEngineAttributes attributes;
    QDOpFreqTweaker op(&attributes);
    ASSERT_EQ(op.setEnumerationParameter(0, QDFreqTweaker::kReversed - 1), QD_OK);
    op.setActive(true);
    const std::vector<double> input = makeSine(1000.0, kRate, 4096, 0.5);
    const std::vector<double> second = makeSine(330.0, kRate, 4096, 0.25);
    TweakerDriver driver(op, input, second);

    // Block 1: no frame yet, input 0 passes through untouched (and its gain stays 1).
    const std::vector<double> first = driver.block(256);
    EXPECT_EQ(first, std::vector<double>(input.begin(), input.begin() + 256));
    EXPECT_EQ(op.getOutputGain(), 1.0);

    // Blocks 2 and 3 carry the first frame, blocks 4 and 5 the second; each block is brought down to
    // the input's level with a gain ramped from the previous block's gain.
    const std::vector<double> frames = referenceFrames(QDFreqTweaker::kReversed, input, second, 2);
    double gain = 1.0;
    for (int32_t b = 1; b < 5; ++b) {
        SCOPED_TRACE(b);
        const std::vector<double> out = driver.block(256);
        const double* raw = frames.data() + (b - 1) * 256;
        const double inRms = rms(input.data() + b * 256, 256);
        const double target = std::min(inRms / rms(raw, 256), 1.0);
        ASSERT_LT(target, 1.0) << "the unscaled frame is louder than the input";
        for (int32_t i = 0; i < 256; ++i)
            ASSERT_NEAR(out[static_cast<size_t>(i)], raw[i] * (gain + i * (target - gain) / 256), 1e-12) << i;
        EXPECT_NEAR(op.getOutputGain(), target, 1e-15);
        gain = target;
    }
    // In the steady state the output runs at the input's level.
    std::vector<double> steady;
    for (int32_t b = 0; b < 6; ++b) {
        const std::vector<double> out = driver.block(256);
        steady.insert(steady.end(), out.begin(), out.end());
    }
    EXPECT_NEAR(rms(steady), rms(input.data() + 5 * 256, 6 * 256), 0.05);
}

TEST(QDOpFreqTweaker, LevelMatchLimits)
{
    QDRenderEngineAttributes attributes;
    // An input louder than 4.0 RMS counts as 4.0: the output settles at 4.0.
    {
        QDOpFreqTweaker op(&attributes);
        op.setEnumerationParameter(0, QDFreqTweaker::kReversed - 1);
        op.setActive(true);
        TweakerDriver driver(op, makeSine(1000.0, kRate, 256 * 40, 100.0), std::vector<double>(256 * 40, 0.0));
        std::vector<double> out;
        for (int32_t b = 0; b < 40; ++b)
            out = driver.block(256);
        EXPECT_NEAR(rms(out), 4.0, 0.2);
    }
    // A tweak quieter than its input keeps gain 1.0: the processed frame comes out unscaled.
    {
        QDOpFreqTweaker op(&attributes);
        op.setEnumerationParameter(0, QDFreqTweaker::kConvolved - 1);
        op.setActive(true);
        const std::vector<double> input = makeSine(1000.0, kRate, 2048, 0.5);
        const std::vector<double> second = makeSine(1000.0, kRate, 2048, 1e-9);
        TweakerDriver driver(op, input, second);
        driver.block(256);
        const std::vector<double> frames = referenceFrames(QDFreqTweaker::kConvolved, input, second, 1);
        const std::vector<double> out = driver.block(256);
        EXPECT_GT(rms(out), 0.0);
        EXPECT_LT(rms(out), rms(input.data() + 256, 256));
        EXPECT_EQ(out, std::vector<double>(frames.begin(), frames.begin() + 256));
        EXPECT_EQ(op.getOutputGain(), 1.0);
    }
}

TEST(QDOpFreqTweaker, ResetPrefillsTheInputRings)
{
    QDRenderEngineAttributes attributes;
    QDOpFreqTweaker op(&attributes);
    op.setActive(true);
    op.reset();
    TweakerDriver driver(op, makeSine(1000.0, kRate, 2048, 0.5), std::vector<double>(2048, 0.0));
    // Frames are processed from the first block on; the first ones carry the processed silence.
    EXPECT_EQ(peak(driver.block(256)), 0.0);
    EXPECT_EQ(peak(driver.block(256)), 0.0);
}

TEST(QDOpFreqTweaker, FullOutputRingKeepsItsFrames)
{
    // Blocks longer than the output ring are never taken from it, so it fills up with frames; later
    // frames must wait rather than overwrite the unread ones.
    QDRenderEngineAttributes attributes;
    QDOpFreqTweaker op(&attributes);
    op.setEnumerationParameter(0, QDFreqTweaker::kConvolved - 1);
    op.setActive(true);
    const std::vector<double> input = makeSine(700.0, kRate, 6 * 4096 + 4096, 0.5);
    const std::vector<double> second = makeSine(700.0, kRate, input.size(), 1e-9);
    TweakerDriver driver(op, input, second);
    for (int32_t b = 0; b < 6; ++b) {
        const std::vector<double> out = driver.block(4096);
        EXPECT_EQ(out, std::vector<double>(input.begin() + b * 4096, input.begin() + (b + 1) * 4096)) << b;
    }
    // The ring took the first 2048 samples of the first block; their four frames come out in order.
    const std::vector<double> frames = referenceFrames(QDFreqTweaker::kConvolved, input, second, 4);
    for (int32_t b = 0; b < 8; ++b) {
        const std::vector<double> out = driver.block(256);
        EXPECT_EQ(out, std::vector<double>(frames.begin() + b * 256, frames.begin() + (b + 1) * 256)) << b;
    }
}

TEST(QDOpFreqTweaker, InactiveRendersSilence)
{
    QDRenderEngineAttributes attributes;
    QDOpFreqTweaker op(&attributes);
    op.reset();
    TweakerDriver driver(op, makeSine(1000.0, kRate, 512, 0.5), std::vector<double>(512, 0.0));
    EXPECT_EQ(peak(driver.block(256)), 0.0);
    op.setActive(true);
    op.setActive(false);
    EXPECT_EQ(op.getTweaker(), nullptr);
    EXPECT_EQ(peak(driver.block(256)), 0.0);
    std::unique_ptr<QDOpFreqTweaker> copy(op.clone());
    EXPECT_EQ(copy->getTweaker(), nullptr);
}

std::vector<uint8_t> storedInt(int32_t value)
{
    std::vector<uint8_t> bytes(4);
    std::memcpy(bytes.data(), &value, 4);
    return bytes;
}

TEST(QDOpFreqTweaker, StoredCodesAndVersions)
{
    QDRenderEngineAttributes attributes;
    struct Case {
        const char* name;
        std::vector<uint8_t> attr;
        std::vector<int32_t> version; // empty: no "ver " child
        int32_t expected;
    };
    const Case cases[] = {
        {"in range", storedInt(7), {}, 7},
        {"13 wraps to 2", storedInt(13), {}, 2},
        {"0 wraps to 11", storedInt(0), {}, 11},
        {"most negative", storedInt(INT32_MIN), {}, 1},
        {"empty payload", {}, {}, 1},
        {"two bytes over the default", {5, 0}, {}, 5},
        {"extra bytes ignored", {9, 0, 0, 0, 0xFF, 0xFF}, {}, 9},
        {"version 1.0.0 applies", storedInt(4), {1, 0, 0, 0}, 4},
        {"version 0.99.9 ignores", storedInt(4), {0, 99, 9, 0}, 1},
        {"short version record counts as current", storedInt(4), {1}, 4},
        {"negative version compares as unsigned", storedInt(4), {-1, 0, 0, 0}, 4},
    };
    for (const Case& c : cases) {
        QDSmartPtr<QDRiffPacker> chunk = qdOperatorChunk(QDOperatorClassIds::kFreqTweaker, &c.attr);
        if (!c.version.empty())
            chunk->addChild(qdDataChunk(QDOperatorChunkIds::kVersion, c.version.data(),
                                        static_cast<int32_t>(c.version.size() * 4)));
        QDOpFreqTweaker op(&attributes, chunk);
        EXPECT_EQ(op.getAlgorithmCode(), c.expected) << c.name;
    }
}

TEST(QDOpFreqTweaker, RoundTripAndAlgorithmReachesTheRunningTweaker)
{
    QDRenderEngineAttributes attributes;
    QDOperatorRegistry::registerAll(attributes);
    QDOpFreqTweaker op(&attributes);
    op.setActive(true);
    ASSERT_EQ(op.setEnumerationParameter(0, 8), QD_OK);
    EXPECT_EQ(op.getTweaker()->getTweakType(), 9);
    op.setInputScale(2, 0.25);
    op.setInputControlIndex(1, 4);
    const std::unique_ptr<QDOperator> back = qdStoreAndReload(op, attributes);
    ASSERT_NE(back, nullptr);
    qdExpectSameStoredState(op, *back);
    EXPECT_EQ(back->getEnumerationParameter(0), 8);
}

TEST(QDOpFreqTweaker, ParametersAndPorts)
{
    QDRenderEngineAttributes attributes;
    QDOpFreqTweaker op(&attributes);
    EXPECT_STREQ(op.getParameterDescription(0), "Signal alteration algorithm");
    EXPECT_EQ(op.getEnumerationOptionCount(5), 12);
    EXPECT_EQ(op.getEnumerationOptionCode(0, 12), 0);
    EXPECT_EQ(op.getEnumerationOptionCode(1, 0), 0);
    EXPECT_FALSE(op.isInputMappable(0));
    EXPECT_TRUE(op.isInputMappable(1));
    EXPECT_TRUE(op.isInputMappable(2));

    struct Names {
        int32_t option;
        const char* inputs[3];
    };
    const Names names[] = {
        {0, {"Input Signal", "(Not Used)", "Stretch Factor"}},
        {4, {"Phase Component Signal", "Magnitude Component Signal", "(Not Used)"}},
        {8, {"Input Signal", "Twist Center Frequency", "Twist Frequency Spread"}},
        {11, {"Input Signal", "Blurring Direction", "Persistence Factor"}},
    };
    for (const Names& n : names) {
        ASSERT_EQ(op.setEnumerationParameter(0, n.option), QD_OK);
        EXPECT_EQ(op.getEnumerationParameter(0), n.option);
        for (int32_t i = 0; i < 3; ++i)
            EXPECT_STREQ(op.getPortName(QD_PORT_INPUT, i)->getText(), n.inputs[i]) << n.option << " " << i;
        EXPECT_TRUE(op.getPortName(QD_PORT_INPUT, 3).isEmpty());
    }

    EXPECT_EQ(op.setEnumerationParameter(0, 12), QD_REJECTED);
    EXPECT_EQ(op.setEnumerationParameter(0, -1), QD_REJECTED);
    EXPECT_EQ(op.setEnumerationParameter(1, 2), QD_REJECTED);
    EXPECT_EQ(op.getAlgorithmCode(), 12);
    EXPECT_EQ(op.setRealParameter(0, 3.0), QD_OK);
    EXPECT_EQ(op.setBooleanParameter(0, true), QD_OK);
    EXPECT_EQ(op.getAlgorithmCode(), 12);
    EXPECT_EQ(op.getIntegerParameter(0), -1);
    EXPECT_EQ(op.getRealParameter(0), 0.0);
    EXPECT_FALSE(op.getBooleanParameter(0));
    op.setEnumerationParameter(0, 0);
    EXPECT_EQ(op.getEnumerationParameter(0), 0);
}

} // namespace
