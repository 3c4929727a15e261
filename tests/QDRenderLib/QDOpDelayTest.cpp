// The delay operator: impulses come out at the delay a ratio gives, scaled by the post-delay scale;
// ratio changes cross-fade over 256 samples; the ratio input, its control value and its limits; the
// maximum delay in samples; storage that follows the sample rate; the stored form.
#include "QDOpDelay.h"
#include "QDOperatorClassFactory.h"
#include "QDOperatorTestUtils.h"
#include "QDRenderEngineAttributes.h"
#include "QDSignalTestUtils.h"
#include "QDMath.h"
#include "QDRenderInBlocks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

using namespace quendra;

namespace {

// The delay in samples a ratio gives on a ring of `length` samples: rounded up, 1 to length - 1.
int32_t delayFor(double ratio, int32_t length)
{
    const int32_t d = static_cast<int32_t>(std::ceil(length * ratio));
    return std::min(std::max(d, 1), length - 1);
}

// Renders `signal` in blocks of 256; the ratio input of block b holds ratios[min(b, last)].
std::vector<double> delaySignal(QDOpDelay& op, const std::vector<double>& signal, std::vector<double> ratios)
{
    std::vector<double> ratio(signal.size());
    for (size_t n = 0; n < ratio.size(); ++n)
        ratio[n] = ratios[std::min(n / 256, ratios.size() - 1)];
    return test::renderInBlocks(op, {signal, ratio}, 1, signal.size(), 256)[0];
}

// Indices of the non-zero samples.
std::vector<size_t> nonZero(const std::vector<double>& x)
{
    std::vector<size_t> at;
    for (size_t i = 0; i < x.size(); ++i)
        if (x[i] != 0.0)
            at.push_back(i);
    return at;
}

TEST(QDOpDelay, Description)
{
    QDRenderEngineAttributes attributes;
    QDOpDelay op(&attributes);
    EXPECT_FALSE(op.isInputMappable(0));
    EXPECT_TRUE(op.isInputMappable(1));
    EXPECT_EQ(op.getAttributeBlockSize(), 16);

    EXPECT_STREQ(op.getParameterDescription(0),
                 "After delay signal scaled by this amount.  Should be an attenuation value.");
    EXPECT_STREQ(op.getParameterDescription(1), "Maximum time duration of delay, in seconds.");
    EXPECT_EQ(op.getRealParameterRange(0).minimum, qdSingle(0.001f));
    EXPECT_EQ(op.getRealParameterRange(0).span, 0.9890000094892457);
    EXPECT_EQ(op.getRealParameterRange(1).span, 5.0);
    EXPECT_FALSE(op.hasRealParameterDefault(0));
    EXPECT_TRUE(op.hasRealParameterDefault(1));
    EXPECT_EQ(op.getRealParameterDefault(0), -1.0);
    EXPECT_EQ(op.getRealParameterDefault(1), 0.0);
    EXPECT_EQ(op.getRealParameter(0), 0.75);
    EXPECT_EQ(op.getRealParameter(1), 0.25);
    EXPECT_EQ(op.getMaxDelaySamples(), 11025);
    EXPECT_EQ(op.getDelayLine().getCapacity(), 220500);
}

// A fresh operator fed a ratio of 1.0 from its first block delays by the maximum (no cross-fade is
// needed: that is where it starts).
TEST(QDOpDelay, FreshOperatorAtRatioOneDelaysByTheMaximum)
{
    QDRenderEngineAttributes attributes;
    QDOpDelay op(&attributes);
    op.setActive(true);
    const std::vector<double> out = delaySignal(op, test::makeImpulse(11264), {1.0});
    EXPECT_FALSE(op.getDelayLine().isCrossFading());
    EXPECT_EQ(nonZero(out), std::vector<size_t>{11024});
    EXPECT_EQ(out[11024], 0.75);
}

// An impulse comes out at ceil(ratio x maxDelaySamples) samples (1 to maxDelaySamples - 1), scaled by
// the post-delay scale.
TEST(QDOpDelay, ImpulseComesOutAtTheComputedSample)
{
    QDRenderEngineAttributes attributes;
    struct Case {
        double ratio, maxDelaySeconds, scale;
    };
    const Case cases[] = {
        {0.0, 0.25, 0.75}, {0.001, 0.25, 0.75}, {0.1, 0.25, 0.5}, {0.5, 0.25, 0.75},    {0.99, 0.25, 0.25},
        {1.0, 0.25, 0.75}, {0.5, 0.0, 0.75},    {0.5, 0.7, 0.9},  {0.333, 0.01, 0.002},
    };
    for (const Case& c : cases) {
        QDOpDelay op(&attributes);
        ASSERT_EQ(op.setRealParameter(0, c.scale), QD_OK);
        ASSERT_EQ(op.setRealParameter(1, c.maxDelaySeconds), QD_OK);
        op.setActive(true);
        const int32_t length = std::max(op.getMaxDelaySamples(), 5);
        const int32_t d = delayFor(c.ratio, length);
        // The impulse follows the first block's cross-fade to the new delay.
        const std::vector<double> out = delaySignal(op, test::makeImpulse(512 + d + 300, 512), {c.ratio});
        SCOPED_TRACE(testing::Message() << "ratio " << c.ratio << ", max " << c.maxDelaySeconds);
        EXPECT_EQ(op.getDelayLine().getDelay(), d);
        EXPECT_EQ(nonZero(out), std::vector<size_t>{static_cast<size_t>(512 + d)});
        EXPECT_EQ(out[512 + d], c.scale);
    }
}

// A new ratio moves the read position by a linear 256-sample cross-fade from the old delay to the new.
TEST(QDOpDelay, RatioChangeCrossFadesOver256Samples)
{
    QDRenderEngineAttributes attributes;
    QDOpDelay op(&attributes);
    op.setActive(true);
    const std::vector<double> ramp = test::makeRamp(9000, 1.0, 1.0); // x[n] = n + 1
    std::vector<double> ratios(24, 0.5);
    ratios.push_back(0.25); // from sample 6144 on
    const std::vector<double> out = delaySignal(op, ramp, ratios);
    const int32_t oldDelay = delayFor(0.5, 11025), newDelay = delayFor(0.25, 11025);
    const size_t change = 24 * 256;
    for (size_t n = 6000; n < change; ++n)
        ASSERT_EQ(out[n], 0.75 * ramp[n - oldDelay]) << n;
    for (size_t i = 0; i < 256; ++i) {
        const double gain = i / 256.0;
        const size_t n = change + i;
        const double expected = 0.75 * (ramp[n - newDelay] * gain + (1.0 - gain) * ramp[n - oldDelay]);
        ASSERT_NEAR(out[n], expected, 1e-9 * expected) << "fade sample " << i;
    }
    for (size_t n = change + 256; n < out.size(); ++n)
        ASSERT_EQ(out[n], 0.75 * ramp[n - newDelay]) << n;
}

// The ratio is the first sample of input 1 limited to [0, 1], then times the mapped control value and
// limited again; an unchanged ratio starts no cross-fade.
TEST(QDOpDelay, RatioInputAndControlValue)
{
    QDRenderEngineAttributes attributes;
    QDControlValue control;
    QDVector<QDControlValue*> table;
    table.append(&control);
    table.append(nullptr);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double first;
        int32_t controlIndex;
        double controlValue, expected;
    };
    const Case cases[] = {
        {0.5, -1, 0.0, 0.5}, {2.0, -1, 0.0, 1.0}, {-0.5, -1, 0.0, 0.0}, {nan, -1, 0.0, 0.0}, {2.0, 0, 0.4, 0.4},
        {0.5, 0, 0.5, 0.25}, {0.5, 0, -1.0, 0.0}, {0.5, 1, 0.3, 0.5},   {0.5, 2, 0.3, 0.5},
    };
    for (const Case& c : cases) {
        QDOpDelay op(&attributes);
        op.setControlValueTable(&table);
        op.setInputControlIndex(1, c.controlIndex);
        op.setInputScale(1, 3.0); // not read
        op.setActive(true);
        qdSetControl(control, c.controlValue);
        std::vector<double> ratio(256, 0.9);
        ratio[0] = c.first;
        const std::vector<double> signal(256, 0.0);
        std::vector<double> out(256);
        const double* inputs[2] = {signal.data(), ratio.data()};
        double* outputs[1] = {out.data()};
        op.render(2, inputs, 1, outputs, 64, nullptr);
        // A control value holds 31 bits: it reads back within 1e-9 of what was stored.
        EXPECT_NEAR(op.getLastDelayRatio(), c.expected, 1e-9) << c.first << " x control " << c.controlIndex;
        EXPECT_EQ(op.getDelayLine().getDelay(), delayFor(c.expected, 11025));
    }

    QDOpDelay op(&attributes);
    op.setActive(true);
    delaySignal(op, std::vector<double>(128, 0.0), {0.5});
    EXPECT_TRUE(op.getDelayLine().isCrossFading());
    delaySignal(op, std::vector<double>(128, 0.0), {0.5}); // the fade ends
    delaySignal(op, std::vector<double>(128, 0.0), {0.5});
    EXPECT_FALSE(op.getDelayLine().isCrossFading()) << "no second fade for the same ratio";
    EXPECT_EQ(op.getDelayLine().getPendingDelay(), -1.0);
}

TEST(QDOpDelay, MaximumDelayInSamplesAndStoredWrapping)
{
    QDRenderEngineAttributes attributes;
    struct Case {
        double stored, seconds;
        int32_t samples, ringLength;
    };
    const Case cases[] = {
        {0.25, 0.25, 11025, 11025}, {0.7, 0.7, 30870, 30870}, // 30869.999999999996 taken up to the next whole number
        {5.0, 5.0, 220500, 220500}, {7.5, 2.5, 110250, 110250}, {0.0, 0.0, 0, 5}, {-1.0, 4.0, 176400, 176400},
    };
    for (const Case& c : cases) {
        const QDOpDelay::Attributes block = {0.75, c.stored};
        std::vector<uint8_t> payload(sizeof block);
        std::memcpy(payload.data(), &block, sizeof block);
        QDOpDelay op(&attributes, qdOperatorChunk(0xA70003, &payload));
        EXPECT_EQ(op.getRealParameter(1), c.seconds) << c.stored;
        EXPECT_EQ(op.getMaxDelaySamples(), c.samples) << c.stored;
        EXPECT_EQ(op.getDelayLine().getRingLength(), c.ringLength) << c.stored;
    }
    const QDOpDelay::Attributes scaleOutOfRange = {1.0, 0.25};
    std::vector<uint8_t> payload(sizeof scaleOutOfRange);
    std::memcpy(payload.data(), &scaleOutOfRange, sizeof scaleOutOfRange);
    EXPECT_NEAR(QDOpDelay(&attributes, qdOperatorChunk(0xA70003, &payload)).getRealParameter(0),
                1.0 - 0.9890000094892457, 1e-12);
    payload.resize(8); // only the scale: Max Delay keeps its default
    EXPECT_EQ(QDOpDelay(&attributes, qdOperatorChunk(0xA70003, &payload)).getRealParameter(1), 0.25);

    QDOpDelay op(&attributes);
    EXPECT_EQ(op.setRealParameter(1, 5.0), QD_REJECTED);
    EXPECT_EQ(op.setRealParameter(1, -0.1), QD_REJECTED);
    EXPECT_EQ(op.setRealParameter(0, 0.001), QD_REJECTED);
    EXPECT_EQ(op.setRealParameter(0, qdSingle(0.99f)), QD_REJECTED);
    EXPECT_EQ(op.setRealParameter(0, std::numeric_limits<double>::quiet_NaN()), QD_REJECTED);
    EXPECT_EQ(op.setRealParameter(2, 0.5), QD_REJECTED);
    EXPECT_EQ(op.getRealParameter(0), 0.75);
    EXPECT_EQ(op.getRealParameter(1), 0.25);
    EXPECT_EQ(op.setRealParameter(1, 4.999), QD_OK);
    EXPECT_EQ(op.getMaxDelaySamples(), static_cast<int32_t>(std::ceil(4.999 * 44100)));
}

// The delay keeps following the ratio: after a reset, and after a change of the maximum delay, the same
// ratio gives its delay on the new state.
TEST(QDOpDelay, ResetAndMaxDelayChangesKeepTheRatio)
{
    QDRenderEngineAttributes attributes;
    QDOpDelay op(&attributes);
    op.setActive(true);
    delaySignal(op, std::vector<double>(2048, 0.25), {0.5});
    op.reset();
    std::vector<double> out = delaySignal(op, test::makeImpulse(512 + 5513 + 100, 512), {0.5});
    EXPECT_EQ(nonZero(out), std::vector<size_t>{512 + 5513}) << "after a reset";

    ASSERT_EQ(op.setRealParameter(1, 0.5), QD_OK); // 22050 samples
    out = delaySignal(op, test::makeImpulse(512 + 11025 + 100, 512), {0.5});
    EXPECT_EQ(nonZero(out), std::vector<size_t>{512 + 11025}) << "after Max Delay doubled";

    // A ratio that waits for a running cross-fade is not lost by a parameter change meanwhile.
    delaySignal(op, std::vector<double>(64, 0.0), {0.75});
    delaySignal(op, std::vector<double>(64, 0.0), {0.25});
    ASSERT_EQ(op.getDelayLine().getPendingDelay(), 0.25);
    ASSERT_EQ(op.setRealParameter(0, 0.6), QD_OK);
    delaySignal(op, std::vector<double>(512, 0.0), {0.25});
    EXPECT_EQ(op.getDelayLine().getDelay(), delayFor(0.25, 22050));

    // A scale change keeps the length and the position: only the level changes.
    ASSERT_EQ(op.setRealParameter(0, 0.5), QD_OK);
    out = delaySignal(op, test::makeImpulse(11025 + 100), {0.5});
    EXPECT_EQ(nonZero(out), std::vector<size_t>{11025});
    EXPECT_EQ(out[11025], 0.5);
}

// The storage follows the sample rate: a higher rate gets room for five seconds at that rate, so the
// longest delay is not cut short and nothing is written past the storage.
TEST(QDOpDelay, StorageFollowsTheSampleRate)
{
    QDRenderEngineAttributes attributes;
    QDOpDelay op(&attributes);
    ASSERT_EQ(op.setRealParameter(1, 4.99), QD_OK);
    attributes.setEngineSampleRate(96000.0);
    op.setActive(true);
    EXPECT_EQ(op.getDelayLine().getCapacity(), 480000);
    EXPECT_EQ(op.getMaxDelaySamples(), 479040);
    EXPECT_EQ(op.getDelayLine().getRingLength(), 479040);
    std::vector<double> out = delaySignal(op, test::makeImpulse(479040 + 256), {1.0});
    EXPECT_EQ(nonZero(out), std::vector<size_t>{479039});

    // A parameter change after a rate change, without activation, also finds room.
    QDOpDelay late(&attributes);
    attributes.setEngineSampleRate(192000.0);
    ASSERT_EQ(late.setRealParameter(1, 4.5), QD_OK);
    EXPECT_EQ(late.getMaxDelaySamples(), 864000);
    EXPECT_GE(late.getDelayLine().getCapacity(), 864000);
    EXPECT_EQ(late.getDelayLine().getRingLength(), 864000);

    // A lower rate gives smaller storage at the next activation.
    attributes.setEngineSampleRate(22050.0);
    late.setActive(true);
    EXPECT_EQ(late.getDelayLine().getCapacity(), 110250);
    EXPECT_EQ(late.getMaxDelaySamples(), 99225);
    out = delaySignal(late, test::makeImpulse(99225 + 256), {1.0});
    EXPECT_EQ(nonZero(out), std::vector<size_t>{99224});
}

TEST(QDOpDelay, CloneAndRoundTrip)
{
    QDRenderEngineAttributes attributes;
    attributes.registerOperatorFactory(0xA70003, new QDOperatorClassFactory<QDOpDelay>());
    QDOpDelay op(&attributes);
    ASSERT_EQ(op.setRealParameter(0, 0.3), QD_OK);
    ASSERT_EQ(op.setRealParameter(1, 1.25), QD_OK);
    op.setInputControlIndex(1, 4);
    op.setInputScale(0, 0.5);
    const std::unique_ptr<QDOperator> back = qdStoreAndReload(op, attributes);
    ASSERT_NE(back, nullptr);
    qdExpectSameStoredState(op, *back);
    EXPECT_EQ(back->getRealParameter(0), 0.3);
    EXPECT_EQ(back->getRealParameter(1), 1.25);
    EXPECT_EQ(static_cast<QDOpDelay&>(*back).getMaxDelaySamples(), 55125);

    // The clone owns a copy of the line: both go on identically and independently.
    op.setActive(true);
    delaySignal(op, test::makeSine(100.0, 44100.0, 4096), {0.1});
    std::unique_ptr<QDOpDelay> copy(op.clone());
    EXPECT_NE(&copy->getDelayLine(), &op.getDelayLine());
    EXPECT_EQ(copy->getLastDelayRatio(), 0.1);
    const std::vector<double> a = delaySignal(op, std::vector<double>(4096, 0.0), {0.1});
    const std::vector<double> b = delaySignal(*copy, std::vector<double>(4096, 0.0), {0.1});
    EXPECT_EQ(a, b);
    EXPECT_GT(test::peak(a), 0.1);
}

} // namespace
