// The envelope follower operator: instant attack to the input's magnitude, a linear fall measured in
// level per second, the follower's life cycle (present only while active, silence otherwise), decay
// changes, the stored form.
#include "QDOpEnvFollower.h"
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

// Renders through an operator that keeps its state between calls, so successive calls on one
// operator continue the same envelope. Several tests rely on this to compare the first sample of
// one call with the last of the call before.
std::vector<double> follow(QDOpEnvFollower& op, const std::vector<double>& signal, int32_t blockLength = 256)
{
    return test::renderInBlocks(op, signal, blockLength, nullptr, -9.0);
}

TEST(QDOpEnvFollower, Description)
{
    QDRenderEngineAttributes attributes;
    QDOpEnvFollower op(&attributes);
    EXPECT_FALSE(op.isInputMappable(0));
    EXPECT_EQ(op.getAttributeBlockSize(), 8);
    EXPECT_STREQ(op.getParameterDescription(0), "A decay factor for following envelope (larger = longer).");
    EXPECT_EQ(op.getRealParameterRange(0).minimum, qdSingle(0.005f));
    // The span is 10 minus the single-precision 0.005, which is slightly below 0.005; hence the
    // digits after 9.995.
    EXPECT_EQ(op.getRealParameterRange(0).span, 9.995000000111759);
    EXPECT_TRUE(op.hasRealParameterDefault(0));
    // The reported default is the bottom of the range, not the 0.5 that a new operator holds.
    EXPECT_EQ(op.getRealParameterDefault(0), qdSingle(0.005f));
    EXPECT_EQ(op.getRealParameterDefault(1), -1.0);
    EXPECT_EQ(op.getRealParameter(0), 0.5);
    EXPECT_FALSE(op.hasFollower());
}

// After a full-scale sample the output falls linearly by Decay Rate per second: measured as the
// slope between two points of the fall at several rates and block lengths.
TEST(QDOpEnvFollower, FallsLinearlyByTheDecayRatePerSecond)
{
    for (double rate : {44100.0, 48000.0, 96000.0}) {
        for (double decay : {qdSingle(0.005f), 0.5, 2.0, 9.5}) {
            for (int32_t blockLength : {1, 17, 64, 256}) {
                QDRenderEngineAttributes attributes;
                attributes.setEngineSampleRate(rate);
                // A new operator for each combination, so no level is carried over from the one
                // before.
                QDOpEnvFollower op(&attributes);
                ASSERT_EQ(op.setRealParameter(0, decay), QD_OK);
                op.setActive(true);
                // A tenth of a second keeps even the fastest fall above zero: at decay 9.5 the
                // level drops by about 0.95 and ends near 0.05. A longer signal would reach the
                // floor and spoil the slope.
                const size_t length = static_cast<size_t>(rate * 0.1);
                const std::vector<double> out = follow(op, test::makeImpulse(length), blockLength);
                SCOPED_TRACE(testing::Message() << rate << " Hz, decay " << decay << ", blocks of " << blockLength);
                EXPECT_EQ(out[0], 1.0) << "instant attack";
                // Samples 10 and length - 1 are length - 11 steps apart, which the rate turns into
                // seconds.
                const double slopePerSecond = (out[10] - out[length - 1]) / ((length - 11) / rate);
                EXPECT_NEAR(slopePerSecond, decay, 1e-9 * decay);
                // The slope alone would miss a constant offset. This checks the level itself: one
                // step of decay / rate for each sample after the impulse.
                EXPECT_NEAR(out[length - 1], 1.0 - decay * (length - 1) / rate, 1e-9);
            }
        }
    }
}

// The output jumps to each larger magnitude (either sign) and holds the peaks of a tone.
TEST(QDOpEnvFollower, FollowsThePeaksOfATone)
{
    QDRenderEngineAttributes attributes;
    QDOpEnvFollower op(&attributes);
    op.setActive(true);
    // 441 Hz at 44100 Hz gives a period of exactly 100 samples, with a crest of one sign or the
    // other every 50.
    std::vector<double> tone = test::makeSine(441.0, 44100.0, 4410, 0.8);
    const std::vector<double> out = follow(op, tone);
    EXPECT_NEAR(test::peak(out), 0.8, 1e-9);
    // Sample 25 is the first crest, a quarter of the period. Before it the output is still
    // climbing with the tone, so the lower bound below would not hold.
    for (size_t i = 25; i < out.size(); ++i) {
        ASSERT_GE(out[i], std::fabs(tone[i])) << i;
        // A whole period of falling at 0.5 per second costs 100 * 0.5 / 44100, about 0.0011, and
        // the next crest arrives sooner than that.
        ASSERT_GT(out[i], 0.8 - 100 * 0.5 / 44100) << "a period's fall is tiny, sample " << i;
    }
    const std::vector<double> negative = {-0.3, 0.1, -0.6};
    const std::vector<double> followed = follow(op, negative);
    // The magnitude 0.3 is below the level of almost 0.8 left by the tone, so the output ignores
    // it and just falls one more step.
    EXPECT_NEAR(followed[0], out.back() - 0.5 / 44100, 1e-12);
}

// Present only while active: inactive it renders silence; activation starts at level 0 with the
// decay stored meanwhile; a decay change while active applies at once and keeps the level.
TEST(QDOpEnvFollower, LifeCycle)
{
    QDRenderEngineAttributes attributes;
    QDOpEnvFollower op(&attributes);
    const std::vector<double> ones(256, 1.0), silence(512, 0.0);
    EXPECT_EQ(follow(op, ones), std::vector<double>(256, 0.0)) << "inactive: silence";
    op.reset(); // harmless without a follower

    ASSERT_EQ(op.setRealParameter(0, 4.41), QD_OK); // stored only
    op.setActive(true);
    EXPECT_TRUE(op.hasFollower());
    follow(op, ones);
    std::vector<double> out = follow(op, silence);
    // Index 99 is the hundredth step down from 1.0. With 4.41 per second each step is 0.0001, so
    // the level is 0.99.
    EXPECT_NEAR(out[99], 1.0 - 100 * 4.41 / 44100, 1e-12);

    ASSERT_EQ(op.setRealParameter(0, 0.441), QD_OK);
    const double level = out.back();
    out = follow(op, silence);
    // The step is now 0.00001, taken from the last level of the previous call. A rebuilt follower
    // would start from 0 instead.
    EXPECT_NEAR(out[0], level - 0.441 / 44100, 1e-12) << "new decay at once, level kept";

    // Unlike a decay change, a reset while active drops the level to 0.
    op.reset();
    EXPECT_EQ(follow(op, silence)[0], 0.0);

    op.setActive(false);
    EXPECT_FALSE(op.hasFollower());
    EXPECT_EQ(follow(op, ones), std::vector<double>(256, 0.0));
    op.setActive(true);
    EXPECT_EQ(follow(op, silence)[0], 0.0) << "a fresh follower starts at 0";
}

TEST(QDOpEnvFollower, SetterRangeAndStoredWrapping)
{
    QDRenderEngineAttributes attributes;
    struct Case {
        double stored, expected;
    };
    // Stored values wrap by the span: 12 - 9.995 = 2.005 and 0 + 9.995 = 9.995. The top end 10.0
    // is kept.
    const Case cases[] = {{10.0, 10.0}, {12.0, 2.0049999998882413}, {0.5, 0.5}, {0.0, 9.995000000111759}};
    for (const Case& c : cases) {
        std::vector<uint8_t> payload(8);
        std::memcpy(payload.data(), &c.stored, 8);
        QDOpEnvFollower op(&attributes, qdOperatorChunk(0xA7000D, &payload));
        // Doubles between 8 and 16 are about 1.8e-15 apart, so for the results near 10 this
        // tolerance demands an exact match.
        EXPECT_NEAR(op.getRealParameter(0), c.expected, 1e-15) << c.stored;
    }
    const std::vector<uint8_t> empty;
    EXPECT_EQ(QDOpEnvFollower(&attributes, qdOperatorChunk(0xA7000D, &empty)).getRealParameter(0), 0.5);

    QDOpEnvFollower op(&attributes);
    // The setter excludes the top end that loading accepts.
    EXPECT_EQ(op.setRealParameter(0, 10.0), QD_REJECTED);
    EXPECT_EQ(op.setRealParameter(0, 0.004), QD_REJECTED);
    EXPECT_EQ(op.setRealParameter(0, std::numeric_limits<double>::quiet_NaN()), QD_REJECTED);
    EXPECT_EQ(op.setRealParameter(1, 1.0), QD_REJECTED);
    EXPECT_EQ(op.getRealParameter(0), 0.5);
    EXPECT_EQ(op.setRealParameter(0, 9.99), QD_OK);
    EXPECT_EQ(op.getRealParameter(0), 9.99);
}

TEST(QDOpEnvFollower, CloneAndRoundTrip)
{
    QDRenderEngineAttributes attributes;
    attributes.registerOperatorFactory(0xA7000D, new QDOperatorClassFactory<QDOpEnvFollower>());
    QDOpEnvFollower op(&attributes);
    ASSERT_EQ(op.setRealParameter(0, 3.75), QD_OK);
    // The input scale is not a parameter, but it is part of the stored state compared below.
    op.setInputScale(0, 2.0);
    const std::unique_ptr<QDOperator> back = qdStoreAndReload(op, attributes);
    ASSERT_NE(back, nullptr);
    qdExpectSameStoredState(op, *back);
    EXPECT_EQ(back->getRealParameter(0), 3.75);

    op.setActive(true);
    // Raises the level to 0.5 before cloning, so the copy has a state worth comparing.
    follow(op, std::vector<double>(256, 0.5));
    std::unique_ptr<QDOpEnvFollower> copy(op.clone());
    EXPECT_TRUE(copy->hasFollower());
    const std::vector<double> silence(256, 0.0);
    // Were the follower shared, whichever call ran second would start about 0.02 lower, after 256
    // steps of 3.75 / 44100, and the two outputs would differ.
    EXPECT_EQ(follow(*copy, silence), follow(op, silence)) << "a follower of its own in the same state";
}

} // namespace
