// The ADSR envelope operator: stage timing measured on the envelope output at several sample rates
// and block lengths, the trigger rules (strictly above the threshold, magnitude, release below 0.01,
// first sample only), re-triggers and parameter changes during a note, the stored form.
#include "QDOpAdsrEnvelope.h"
#include "QDOpConstantPcm.h"
#include "QDOperatorClassFactory.h"
#include "QDOperatorTestUtils.h"
#include "QDRenderEngineAttributes.h"
#include "QDTestVoice.h"
#include "QDMath.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

using namespace quendra;

namespace {

constexpr double kThreshold = qdSingle(0.6f); // the default block's trigger threshold

// Drives one operator block by block: input 0 is a constant signal, input 1 a trigger whose every
// sample is the given value (or only the first one), and the two outputs are collected.
class AdsrDriver {
public:
    explicit AdsrDriver(QDOpAdsrEnvelope& op, double signal = 0.5) : op(op), signal(256, signal) {}

    // Renders `count` samples in blocks of `blockLength` with the trigger held at `trigger`.
    void run(int32_t count, double trigger, int32_t blockLength = 256)
    {
        std::vector<double> triggerBlock(256, trigger);
        while (count > 0) {
            const int32_t n = std::min(count, blockLength);
            block(triggerBlock, n);
            count -= n;
        }
    }

    void block(const std::vector<double>& triggerBlock, int32_t n = 256)
    {
        std::vector<double> scaled(256), envelope(256);
        const double* inputs[2] = {signal.data(), triggerBlock.data()};
        double* outputs[2] = {scaled.data(), envelope.data()};
        op.render(2, inputs, 2, outputs, n, nullptr);
        this->envelope.insert(this->envelope.end(), envelope.begin(), envelope.begin() + n);
        this->scaled.insert(this->scaled.end(), scaled.begin(), scaled.begin() + n);
    }

    QDOpAdsrEnvelope& op;
    std::vector<double> signal;
    std::vector<double> envelope; // output 1, every sample so far
    std::vector<double> scaled;   // output 0
};

TEST(QDOpAdsrEnvelope, Description)
{
    QDRenderEngineAttributes attributes;
    QDOpAdsrEnvelope op(&attributes);
    EXPECT_FALSE(op.isInputMappable(1));
    EXPECT_EQ(op.getAttributeBlockSize(), 40);

    struct Row {
        double minimum, span, value;
    };
    const Row rows[] = {
        {qdSingle(0.001f), 1.9989999999525025, qdSingle(0.02f)},
        {qdSingle(0.001f), 1.9989999999525025, qdSingle(0.1f)},
        {qdSingle(0.001f), 14.998999999952503, 0.5},
        {qdSingle(0.01f), 0.9890000130981207, 0.5},
        {qdSingle(0.01f), 0.9890000130981207, kThreshold},
    };
    for (int32_t i = 0; i < 5; ++i) {
        EXPECT_EQ(op.getRealParameterRange(i).minimum, rows[i].minimum) << i;
        EXPECT_EQ(op.getRealParameterRange(i).span, rows[i].span) << i;
        EXPECT_EQ(op.getRealParameter(i), rows[i].value) << i;
    }
    EXPECT_STREQ(op.getParameterDescription(3), "Amplitude of sustain segment, as ratio of attack velocity");
    EXPECT_EQ(op.getRealParameterRange(5).span, 0.0);
    EXPECT_EQ(op.getIntegerParameterRange(0).start, -1);
    EXPECT_FALSE(op.hasRealParameterDefault(0));
    EXPECT_EQ(op.getRealParameterDefault(0), -1.0);

    // qdSingle(0.02f) x 44100 = 881.99998 is truncated.
    EXPECT_EQ(op.getAttackSamples(), 881);
    EXPECT_EQ(op.getDecaySamples(), 4410);
    EXPECT_EQ(op.getReleaseSamples(), 22050);
}

// Trigger held from the first block: the envelope reaches full level after attackSamples samples and
// the sustain level after decaySamples more, whatever the block length, since attack and decay hand
// over inside a block.
TEST(QDOpAdsrEnvelope, StageTimingAtEveryRateAndBlockLength)
{
    for (double rate : {44100.0, 48000.0, 96000.0}) {
        for (int32_t blockLength : {1, 17, 64, 256}) {
            QDRenderEngineAttributes attributes;
            attributes.setEngineSampleRate(rate);
            QDOpAdsrEnvelope op(&attributes);
            op.setActive(true);
            const int32_t attack = op.getAttackSamples();
            const int32_t decay = op.getDecaySamples();
            EXPECT_EQ(attack, static_cast<int32_t>(qdSingle(0.02f) * rate));
            AdsrDriver driver(op);
            driver.run(attack + decay + 300, 1.0, blockLength);
            const std::vector<double>& env = driver.envelope;
            SCOPED_TRACE(testing::Message() << rate << " Hz, blocks of " << blockLength);

            EXPECT_NEAR(env[0], 1.0 / attack, 1e-15);
            EXPECT_LT(env[attack - 2], 1.0 - 0.5 / attack);
            EXPECT_NEAR(env[attack - 1], 1.0, 1e-9) << "full level at sample " << attack;
            EXPECT_NEAR(env[attack], 1.0 - 0.5 / decay, 1e-9) << "the decay starts at once";
            EXPECT_NEAR(env[attack + decay - 1], 0.5, 1e-9) << "sustain level after " << decay << " more";
            for (size_t i = attack + decay; i < env.size(); ++i)
                ASSERT_EQ(env[i], env[attack + decay - 1]) << "sustain holds, sample " << i;
            for (size_t i = 0; i < env.size(); ++i)
                ASSERT_EQ(driver.scaled[i], 0.5 * env[i]) << "output 0 is input x envelope, sample " << i;
        }
    }
}

// Trigger removed during the sustain: the release falls linearly from the sustain level over
// releaseSamples samples and ends at exactly 0; the rest of that block is 0 and the envelope is idle.
TEST(QDOpAdsrEnvelope, ReleaseEndsAtExactlyZero)
{
    QDRenderEngineAttributes attributes;
    QDOpAdsrEnvelope op(&attributes);
    op.setActive(true);
    AdsrDriver driver(op);
    driver.run(21 * 256, 1.0); // 5376 samples: into the sustain
    const double sustain = op.getLevel();
    ASSERT_EQ(op.getStage(), QDOpAdsrEnvelope::kSustain);
    const size_t start = driver.envelope.size();
    driver.run(87 * 256, 0.0); // 22272 samples: the release of 22050 ends inside the last block
    const std::vector<double>& env = driver.envelope;

    EXPECT_EQ(env[start], sustain) << "the first release sample is the level before it is lowered";
    const double step = sustain / 22050;
    EXPECT_NEAR(env[start + 11025], sustain / 2, 1e-9);
    EXPECT_NEAR(env[start + 22049], step, 1e-9) << "the last release sample";
    for (size_t i = start + 22050; i < env.size(); ++i)
        ASSERT_EQ(env[i], 0.0) << i;
    EXPECT_EQ(op.getStage(), QDOpAdsrEnvelope::kIdle);
    EXPECT_EQ(op.getLevel(), 0.0);
    for (size_t i = start + 1; i < start + 22050; ++i)
        ASSERT_LT(env[i], env[i - 1]) << "monotonic release, sample " << i;
}

// The trigger is decided once per block from its first sample.
TEST(QDOpAdsrEnvelope, TriggerTable)
{
    struct Case {
        const char* what;
        double firstSample;
        double restOfBlock;
        int32_t expectedStage; // after one block, starting idle
    };
    const Case fromIdle[] = {
        {"equal to the threshold does not start", kThreshold, kThreshold, QDOpAdsrEnvelope::kIdle},
        {"just above starts", std::nextafter(kThreshold, 1.0), 0.0, QDOpAdsrEnvelope::kAttack},
        {"negative counts by its magnitude", -0.7, -0.7, QDOpAdsrEnvelope::kAttack},
        {"between 0.01 and the threshold does nothing", 0.3, 0.3, QDOpAdsrEnvelope::kIdle},
        {"only the first sample counts", 0.0, 1.0, QDOpAdsrEnvelope::kIdle},
        {"NaN does nothing", std::numeric_limits<double>::quiet_NaN(), 1.0, QDOpAdsrEnvelope::kIdle},
    };
    QDRenderEngineAttributes attributes;
    for (const Case& c : fromIdle) {
        QDOpAdsrEnvelope op(&attributes);
        op.setActive(true);
        AdsrDriver driver(op);
        std::vector<double> trigger(256, c.restOfBlock);
        trigger[0] = c.firstSample;
        driver.block(trigger, 64);
        EXPECT_EQ(op.getStage(), c.expectedStage) << c.what;
    }

    const Case fromSustain[] = {
        {"between 0.01 and the threshold keeps the note", 0.3, 0.3, QDOpAdsrEnvelope::kSustain},
        {"0.01 in single precision does not release", qdSingle(0.01f), 0.0, QDOpAdsrEnvelope::kSustain},
        {"below 0.01 releases", 0.0099, 1.0, QDOpAdsrEnvelope::kRelease},
        {"a negative trigger of small magnitude releases", -0.005, 0.0, QDOpAdsrEnvelope::kRelease},
        {"NaN keeps the note", std::numeric_limits<double>::quiet_NaN(), 0.0, QDOpAdsrEnvelope::kSustain},
    };
    for (const Case& c : fromSustain) {
        QDOpAdsrEnvelope op(&attributes);
        op.setActive(true);
        AdsrDriver driver(op);
        driver.run(5376, 1.0);
        ASSERT_EQ(op.getStage(), QDOpAdsrEnvelope::kSustain);
        std::vector<double> trigger(256, c.restOfBlock);
        trigger[0] = c.firstSample;
        driver.block(trigger, 64);
        EXPECT_EQ(op.getStage(), c.expectedStage) << c.what;
    }
}

// The control value mapped onto input 1 scales the trigger; the input's scale factor does not.
TEST(QDOpAdsrEnvelope, TriggerFollowsItsControlValueNotItsScale)
{
    QDRenderEngineAttributes attributes;
    QDControlValue control;
    QDVector<QDControlValue*> table;
    table.append(&control);
    QDOpAdsrEnvelope op(&attributes);
    op.setControlValueTable(&table);
    op.setInputControlIndex(1, 0);
    op.setInputScale(1, 10.0);
    op.setActive(true);
    AdsrDriver driver(op);

    qdSetControl(control, 0.5);
    driver.run(256, 1.0); // 0.5 is below the threshold
    EXPECT_EQ(op.getStage(), QDOpAdsrEnvelope::kIdle);
    driver.run(256, 0.1); // 0.05 even with a scale factor of 10
    EXPECT_EQ(op.getStage(), QDOpAdsrEnvelope::kIdle);
    qdSetControl(control, 1.0);
    driver.run(256, 1.0);
    EXPECT_EQ(op.getStage(), QDOpAdsrEnvelope::kAttack);

    op.setInputControlIndex(1, 5); // past the table: unscaled
    qdSetControl(control, 0.0);
    driver.run(256, 1.0);
    EXPECT_NE(op.getStage(), QDOpAdsrEnvelope::kRelease);
}

// A re-trigger during the release starts the attack from the level reached: the attack ends 1.0
// above it and the decay 1 - sustain below the attack's end.
TEST(QDOpAdsrEnvelope, RetriggerDuringReleaseStartsFromTheCurrentLevel)
{
    QDRenderEngineAttributes attributes;
    QDOpAdsrEnvelope op(&attributes);
    op.setActive(true);
    AdsrDriver driver(op);
    driver.run(5376, 1.0);
    driver.run(2560, 0.0); // part of the release
    const double from = op.getLevel();
    ASSERT_GT(from, 0.3);
    ASSERT_LT(from, 0.5);
    const size_t start = driver.envelope.size();
    driver.run(6144, 1.0);
    EXPECT_NEAR(driver.envelope[start + 880], from + 1.0, 1e-9);
    EXPECT_NEAR(driver.envelope[start + 881 + 4409], from + 0.5, 1e-9);
    EXPECT_EQ(op.getStage(), QDOpAdsrEnvelope::kSustain);
}

// A release from the middle of the attack falls from the level reached over releaseSamples samples.
TEST(QDOpAdsrEnvelope, ReleaseDuringAttack)
{
    QDRenderEngineAttributes attributes;
    QDOpAdsrEnvelope op(&attributes);
    op.setActive(true);
    AdsrDriver driver(op);
    driver.run(256, 1.0);
    const double from = op.getLevel();
    EXPECT_NEAR(from, 256.0 / 881, 1e-12);
    driver.run(22050 + 256, 0.0);
    EXPECT_EQ(driver.envelope[256], from);
    EXPECT_NEAR(driver.envelope[256 + 22049], from / 22050, 1e-12);
    EXPECT_EQ(driver.envelope[256 + 22050], 0.0);
    EXPECT_EQ(op.getStage(), QDOpAdsrEnvelope::kIdle);
}

// A parameter change keeps stage, level and counter; new lengths apply from the next block, and a
// stage whose new length is already used up ends there without producing a sample.
TEST(QDOpAdsrEnvelope, ParameterChangesDuringANote)
{
    QDRenderEngineAttributes attributes;
    QDOpAdsrEnvelope op(&attributes);
    op.setActive(true);
    AdsrDriver driver(op);
    driver.run(512, 1.0); // 512 attack samples
    const double level = op.getLevel();
    ASSERT_EQ(op.setRealParameter(0, 0.005), QD_OK); // 220 samples: already used up
    EXPECT_EQ(op.getStage(), QDOpAdsrEnvelope::kAttack);
    EXPECT_EQ(op.getLevel(), level);
    EXPECT_EQ(op.getStageSampleCount(), 512);
    driver.run(1, 1.0);
    EXPECT_EQ(op.getStage(), QDOpAdsrEnvelope::kDecay);
    EXPECT_NEAR(driver.envelope.back(), level - 0.5 / 4410, 1e-12) << "the first sample is a decay sample";

    // During a release the step goes back to 1 / releaseSamples; the level never falls below 0 and the
    // release still ends at its counted length.
    driver.run(5376, 1.0);
    driver.run(2560, 0.0);
    ASSERT_EQ(op.getStage(), QDOpAdsrEnvelope::kRelease);
    ASSERT_EQ(op.setRealParameter(2, 0.5), QD_OK);
    EXPECT_EQ(op.getReleaseStep(), 1.0 / 22050);
    const size_t start = driver.envelope.size();
    driver.run(22050 - 2560 + 256, 0.0);
    for (size_t i = start; i < driver.envelope.size(); ++i)
        ASSERT_GE(driver.envelope[i], 0.0) << i;
    EXPECT_EQ(op.getStage(), QDOpAdsrEnvelope::kIdle);
    EXPECT_EQ(driver.envelope.back(), 0.0);
}

TEST(QDOpAdsrEnvelope, ResetAndActivationReturnToIdle)
{
    QDRenderEngineAttributes attributes;
    QDOpAdsrEnvelope op(&attributes);
    op.setActive(true);
    AdsrDriver driver(op);
    driver.run(1024, 1.0);
    op.reset();
    EXPECT_EQ(op.getStage(), QDOpAdsrEnvelope::kIdle);
    EXPECT_EQ(op.getLevel(), 0.0);
    driver.run(256, 0.3);
    EXPECT_EQ(driver.envelope.back(), 0.0);
    driver.run(1024, 1.0);
    op.setActive(false);
    EXPECT_EQ(op.getStage(), QDOpAdsrEnvelope::kIdle);
    EXPECT_EQ(op.getLevel(), 0.0);
}

// In a voice: a constant of 1.0 routed to the trigger starts the envelope at the first block; the
// unrouted signal input reads the zero block, so the scaled output stays silent.
TEST(QDOpAdsrEnvelope, InAVoice)
{
    QDRenderEngineAttributes attributes;
    QDTestVoice voice(attributes);
    const int32_t constant = voice.add(new QDOpConstantPcm(&attributes));
    const int32_t adsr = voice.add(new QDOpAdsrEnvelope(&attributes));
    ASSERT_TRUE(voice.connect(constant, 0, adsr, 1));
    voice.setRoot(adsr);
    ASSERT_TRUE(voice.prepare());
    std::vector<double> envelope;
    for (int32_t block = 0; block < 4; ++block) {
        voice.renderBlock();
        const double* out1 = voice.getOutputBlock(adsr, 1);
        envelope.insert(envelope.end(), out1, out1 + 256);
        for (int32_t i = 0; i < 256; ++i)
            ASSERT_EQ(voice.getOutputBlock(adsr, 0)[i], 0.0);
    }
    EXPECT_NEAR(envelope[880], 1.0, 1e-9);
    EXPECT_NEAR(envelope[881], 1.0 - 0.5 / 4410, 1e-9);
}

TEST(QDOpAdsrEnvelope, SetterRangesAndStoredWrapping)
{
    QDRenderEngineAttributes attributes;
    QDOpAdsrEnvelope op(&attributes);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        int32_t index;
        double value;
        QDResult expected;
    };
    const Case cases[] = {
        {0, 2.0, QD_REJECTED},
        {0, 0.001, QD_REJECTED},
        {0, qdSingle(0.001f), QD_OK},
        {0, 1.5, QD_OK},
        {2, 15.0, QD_REJECTED},
        {2, 14.9, QD_OK},
        {3, qdSingle(0.999f), QD_REJECTED},
        {3, 0.9, QD_OK},
        {4, 0.005, QD_REJECTED},
        {4, 0.25, QD_OK},
        {1, nan, QD_REJECTED},
        {5, 0.5, QD_REJECTED},
        {-1, 0.5, QD_REJECTED},
    };
    for (const Case& c : cases) {
        const double before = op.getRealParameter(c.index);
        EXPECT_EQ(op.setRealParameter(c.index, c.value), c.expected) << c.index << " " << c.value;
        EXPECT_EQ(op.getRealParameter(c.index), c.expected == QD_OK ? c.value : before);
    }
    EXPECT_EQ(op.getAttackSamples(), 66150);
    EXPECT_EQ(op.getReleaseSamples(), static_cast<int32_t>(14.9 * 44100));

    // Stored values are wrapped, not clamped; the threshold is kept as stored.
    const QDOpAdsrEnvelope::Attributes stored = {2.5, 2.0, 16.0, 1.5, 5.0};
    std::vector<uint8_t> payload(sizeof stored);
    std::memcpy(payload.data(), &stored, sizeof stored);
    QDOpAdsrEnvelope wrapped(&attributes, qdOperatorChunk(0xA70001, &payload));
    EXPECT_DOUBLE_EQ(wrapped.getRealParameter(0), 0.5010000000474975);
    EXPECT_EQ(wrapped.getRealParameter(1), 2.0);
    EXPECT_DOUBLE_EQ(wrapped.getRealParameter(2), 1.0010000000474975);
    EXPECT_DOUBLE_EQ(wrapped.getRealParameter(3), 1.5 - 0.9890000130981207);
    EXPECT_EQ(wrapped.getRealParameter(4), 5.0);

    // A short payload keeps the defaults for what it does not cover; an empty one keeps them all.
    payload.resize(8);
    QDOpAdsrEnvelope shortBlock(&attributes, qdOperatorChunk(0xA70001, &payload));
    EXPECT_DOUBLE_EQ(shortBlock.getRealParameter(0), 0.5010000000474975);
    EXPECT_EQ(shortBlock.getRealParameter(1), qdSingle(0.1f));
    EXPECT_EQ(shortBlock.getRealParameter(4), kThreshold);
    payload.clear();
    QDOpAdsrEnvelope empty(&attributes, qdOperatorChunk(0xA70001, &payload));
    EXPECT_EQ(empty.getRealParameter(0), qdSingle(0.02f));
}

TEST(QDOpAdsrEnvelope, CloneAndRoundTrip)
{
    QDRenderEngineAttributes attributes;
    attributes.registerOperatorFactory(0xA70001, new QDOperatorClassFactory<QDOpAdsrEnvelope>());
    QDOpAdsrEnvelope op(&attributes);
    const double values[5] = {0.3, 0.7, 3.25, 0.125, 0.75};
    for (int32_t i = 0; i < 5; ++i)
        ASSERT_EQ(op.setRealParameter(i, values[i]), QD_OK);
    op.setInputScale(0, 0.25);
    op.setInputControlIndex(1, 3);

    const std::unique_ptr<QDOperator> back = qdStoreAndReload(op, attributes);
    ASSERT_NE(back, nullptr);
    qdExpectSameStoredState(op, *back);
    for (int32_t i = 0; i < 5; ++i)
        EXPECT_EQ(back->getRealParameter(i), values[i]);

    op.setActive(true);
    AdsrDriver driver(op);
    driver.run(512, 1.0);
    std::unique_ptr<QDOpAdsrEnvelope> copy(op.clone());
    EXPECT_NE(copy->getUniqueId(), op.getUniqueId());
    EXPECT_EQ(copy->getStage(), op.getStage());
    EXPECT_EQ(copy->getLevel(), op.getLevel());
    EXPECT_EQ(copy->getStageSampleCount(), op.getStageSampleCount());
}

} // namespace
