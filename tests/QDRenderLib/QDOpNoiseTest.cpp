// The noise operator: white-noise statistics from a seeded random source, the brown walk's step
// size (from input 0 and its mapped control value), random values at a rate when the plan routes a
// signal into "Change Interval" (a new value every 441 samples for 10 ms, the interval scale taken
// at the start of each block), parameters, stored attributes and the stored round trip.
#include "QDNodeExecDesc.h"
#include "QDOpConstantPcm.h"
#include "QDOpNoise.h"
#include "QDOperatorRegistry.h"
#include "QDOpStoredFormTestUtils.h"
#include "QDRandom.h"
#include "QDRenderEngineAttributes.h"
#include "QDSignalTestUtils.h"
#include "QDTestVoice.h"
#include "QDRenderInBlocks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

using namespace quendra;

namespace {

constexpr int32_t kNoiseClass = 0xA70012;

// Renders `length` samples unrouted (no plan record), with constant inputs.
std::vector<double> renderNoise(QDOpNoise& op, size_t length, double step = 0.0, const QDNodeExecDesc* record = nullptr,
                                double interval = 0.0)
{
    // Input 0 carries the step and input 1 the interval. The interval is passed even without a
    // record, but it counts only when the record has an entry for input 1, so an unrouted render
    // ignores it. The trailing [0] picks the single output channel.
    const std::vector<double> stepInput(length, step), intervalInput(length, interval);
    return test::renderInBlocks(
        op, {stepInput, intervalInput}, 1, length, 256, [](size_t) {}, record)[0];
}

double largestStep(const std::vector<double>& x)
{
    double largest = 0.0;
    for (size_t i = 1; i < x.size(); ++i)
        largest = std::max(largest, std::fabs(x[i] - x[i - 1]));
    return largest;
}

// Sample indices at which the value changes.
std::vector<size_t> changes(const std::vector<double>& x)
{
    // The comparison is exact, so a held value must repeat bit for bit to count as unchanged.
    // Index 0 is never listed because it has no predecessor.
    std::vector<size_t> at;
    for (size_t i = 1; i < x.size(); ++i)
        if (x[i] != x[i - 1])
            at.push_back(i);
    return at;
}

TEST(QDOpNoise, Description)
{
    QDRenderEngineAttributes attributes;
    QDOpNoise op(&attributes);
    EXPECT_FALSE(op.isInputMappable(0));
    EXPECT_FALSE(op.isInputMappable(1));
    EXPECT_EQ(op.getAttributeBlockSize(), 8);

    EXPECT_STREQ(op.getParameterDescription(0), "The noise type.");
    EXPECT_STREQ(op.getParameterDescription(1), "Interpolates between random samples.");
    EXPECT_EQ(op.getEnumerationOptionCount(1), 0);
    EXPECT_EQ(op.getEnumerationOptionCode(0, 5), 2);
    // A real value sent to the enumeration parameter is answered with QD_OK but changes nothing:
    // both numeric getters still read 0.
    EXPECT_EQ(op.setRealParameter(0, 5.0), QD_OK);
    EXPECT_EQ(op.getRealParameter(0), 0.0);
    EXPECT_EQ(op.getIntegerParameter(0), 0);
}

TEST(QDOpNoise, Setters)
{
    QDRenderEngineAttributes attributes;
    QDOpNoise op(&attributes);
    EXPECT_EQ(op.getEnumerationParameter(0), 0);
    EXPECT_EQ(op.setEnumerationParameter(0, 1), QD_OK);
    EXPECT_EQ(op.getEnumerationParameter(0), 1);
    EXPECT_EQ(op.setEnumerationParameter(0, 7), QD_OK) << "unknown option: accepted, code kept";
    EXPECT_EQ(op.getEnumerationParameter(0), 1);
    EXPECT_EQ(op.getEnumerationParameter(1), 0);
    EXPECT_EQ(op.setEnumerationParameter(0, 0), QD_OK);
    EXPECT_EQ(op.getEnumerationParameter(0), 0);
    EXPECT_EQ(op.setEnumerationParameter(1, 1), QD_REJECTED);
    EXPECT_EQ(op.setBooleanParameter(0, true), QD_REJECTED);
    EXPECT_FALSE(op.getBooleanParameter(1));
    EXPECT_EQ(op.setBooleanParameter(1, true), QD_OK);
    EXPECT_TRUE(op.getBooleanParameter(1));
    EXPECT_FALSE(op.getBooleanParameter(0));
}

TEST(QDOpNoise, WhiteNoiseStatisticsWithASeededSource)
{
    QDRenderEngineAttributes attributes;
    QDOpNoise op(&attributes);
    op.setActive(true);
    // The random source is one shared instance, so the seed is set right before rendering; a draw
    // made anywhere in between would shift the sequence and break the comparison at the end.
    QDRandom::getInstance()->setSeed(20261217);
    const std::vector<double> first = renderNoise(op, 44100);
    const auto [lowest, highest] = std::minmax_element(first.begin(), first.end());
    EXPECT_GE(*lowest, -1.0);
    EXPECT_LE(*highest, 1.0);
    // Of 44100 uniform draws about 22 fall below -0.999 (a share of 0.0005), so missing either end
    // by chance is practically impossible, while a generator with a reduced range is caught.
    EXPECT_LT(*lowest, -0.999);
    EXPECT_GT(*highest, 0.999);
    double sum = 0.0;
    for (double x : first)
        sum += x;
    EXPECT_NEAR(sum / 44100.0, 0.0, 0.01);
    EXPECT_NEAR(test::rms(first), 1.0 / std::sqrt(3.0), 0.01) << "uniform in [-1, 1]";
    // Flat spectrum: the level in a low and in a high band agree.
    EXPECT_NEAR(test::toneAmplitude(first, 1000.0, 44100.0), test::toneAmplitude(first, 15000.0, 44100.0), 0.01);

    // The same operator renders again without a reset, so exact equality also needs white noise to
    // carry nothing over from the first run.
    QDRandom::getInstance()->setSeed(20261217);
    EXPECT_EQ(renderNoise(op, 44100), first) << "the same seed gives the same noise";
}

TEST(QDOpNoise, BrownStepFollowsInputAndControlValue)
{
    QDRenderEngineAttributes attributes;
    QDControlValue half;
    qdSetControl(half, 0.5);
    QDVector<QDControlValue*> table;
    table.append(&half);
    struct Case {
        int32_t controlIndex;
        // `largest` is the expected step bound: the input step times the control value if one is
        // mapped, as in 0.01 x 0.5 = 0.005 for the third row. An index of -1 means no mapping.
        double inputScale, step, largest;
    };
    const Case cases[] = {
        {-1, 1.0, 0.01, 0.01},
        {-1, 10.0, 0.01, 0.01}, // the scale factor of input 0 is not used
        {0, 1.0, 0.01, 0.005},
        {-1, 1.0, 0.0, 0.0},
    };
    for (const Case& c : cases) {
        QDOpNoise op(&attributes);
        ASSERT_EQ(op.setEnumerationParameter(0, 1), QD_OK);
        op.setControlValueTable(&table);
        op.setInputControlIndex(0, c.controlIndex);
        op.setInputScale(0, c.inputScale);
        op.setActive(true);
        QDRandom::getInstance()->setSeed(7);
        const std::vector<double> out = renderNoise(op, 22050, c.step);
        const double largest = largestStep(out);
        // The 1e-9 allows for rounding in the differences. The lower bound below shows that the
        // step size is really reached, within 10 percent. For the zero step both bounds close on
        // 0, so the walk must stand still.
        EXPECT_LE(largest, c.largest + 1e-9) << c.controlIndex << " " << c.inputScale;
        EXPECT_GE(largest, c.largest * 0.9) << c.controlIndex << " " << c.inputScale;
        const auto [lowest, highest] = std::minmax_element(out.begin(), out.end());
        EXPECT_GE(*lowest, -1.0);
        EXPECT_LE(*highest, 1.0);
    }
    // A large step keeps the walk inside [-1, 1].
    QDOpNoise wild(&attributes);
    ASSERT_EQ(wild.setEnumerationParameter(0, 1), QD_OK);
    wild.setActive(true);
    const std::vector<double> out = renderNoise(wild, 4096, 1e9);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](double x) { return x >= -1.0 && x <= 1.0; }));
}

// A voice with a constant feeding "Change Interval": the plan routes input 1.
class NoiseAtARate : public ::testing::Test {
protected:
    std::vector<double> run(double intervalMs, double intervalScale, bool interpolate, size_t length,
                            QDVector<QDControlValue*>* table = nullptr)
    {
        QDTestVoice voice(attributes_);
        QDOpConstantPcm* interval = new QDOpConstantPcm(&attributes_);
        // EXPECT is used throughout because the ASSERT macros return without a value and do not
        // compile in a function that returns a vector.
        EXPECT_EQ(interval->setRealParameter(0, intervalMs), QD_OK);
        QDOpNoise* noise = new QDOpNoise(&attributes_);
        EXPECT_EQ(noise->setBooleanParameter(1, interpolate), QD_OK);
        noise->setInputScale(1, intervalScale);
        if (table != nullptr)
            noise->setInputControlIndex(1, 0);
        const int32_t source = voice.add(interval);
        const int32_t slot = voice.add(noise);
        // Output 0 of the constant goes to input 1 of the noise. The connection is made before
        // prepare() so that the plan includes it.
        EXPECT_TRUE(voice.connect(source, 0, slot, 1));
        voice.setRoot(slot);
        voice.setControlValueTable(table);
        EXPECT_TRUE(voice.prepare());
        std::vector<double> out;
        // The voice renders whole blocks of 256, so the loop may overshoot: for 441 samples it
        // renders two blocks, 512 samples, and resize() cuts the surplus.
        while (out.size() < length) {
            voice.renderBlock();
            const double* block = voice.getOutputBlock(slot, 0);
            out.insert(out.end(), block, block + 256);
        }
        out.resize(length);
        return out;
    }

    QDRenderEngineAttributes attributes_;
};

TEST_F(NoiseAtARate, NewValueEvery441SamplesFor10Milliseconds)
{
    // A fresh generator holds 0 for one sample, then draws a value per segment.
    const std::vector<double> out = run(10.0, 1.0, false, 44100);
    EXPECT_EQ(out[0], 0.0);
    const std::vector<size_t> at = changes(out);
    // Changes fall at 1 + 441k; the last one below 44100 is 43660 at k = 99, which makes 100.
    ASSERT_EQ(at.size(), 100u);
    for (size_t k = 0; k < at.size(); ++k)
        ASSERT_EQ(at[k], 1 + 441 * k) << "change " << k;
    // At half the scale: 220.5 samples, truncated to 220.
    const std::vector<size_t> half = changes(run(10.0, 0.5, false, 4410));
    // The largest k with 1 + 220k below 4410 is 20, at sample 4401, hence 21 changes.
    ASSERT_EQ(half.size(), 21u);
    for (size_t k = 0; k < half.size(); ++k)
        ASSERT_EQ(half[k], 1 + 220 * k);
}

TEST_F(NoiseAtARate, InterpolationWalksInEqualSteps)
{
    const std::vector<double> out = run(1.0, 1.0, true, 441); // 44.1 samples: segments of 44
    // The loop stops at sample 43 to stay inside the first segment, where the slope is constant.
    // The check after it rules out a flat line, which would also have equal steps.
    for (size_t i = 2; i < 44; ++i)
        ASSERT_NEAR(out[i] - out[i - 1], out[1] - out[0], 1e-12) << "sample " << i;
    EXPECT_NE(out[1], out[0]);
}

TEST_F(NoiseAtARate, MappedIntervalScaleTakesTheBlockStartValue)
{
    // The track's value before the first block is 0, so the first block's segments are one sample
    // long; from the second block on the control value 1.0 gives 441-sample segments.
    QDControlValue one;
    qdSetControl(one, 1.0);
    QDVector<QDControlValue*> table;
    table.append(&one);
    const std::vector<double> out = run(10.0, 1.0, false, 2048, &table);
    const std::vector<size_t> at = changes(out);
    // Sample 256 is left out of both counts, since it is where the segment length switches.
    EXPECT_GE(std::count_if(at.begin(), at.end(), [](size_t i) { return i < 256; }), 200);
    std::vector<size_t> later;
    std::copy_if(at.begin(), at.end(), std::back_inserter(later), [](size_t i) { return i > 256; });
    // A 441-sample segment begun at 256 leads to changes at 697, 1138, 1579 and 2020; the next,
    // 2461, lies past the 2048 rendered samples.
    ASSERT_EQ(later.size(), 4u);
    for (size_t k = 1; k < later.size(); ++k)
        EXPECT_EQ(later[k] - later[k - 1], 441u);
}

TEST(QDOpNoise, RouteIsReadFromThePlanRecord)
{
    QDRenderEngineAttributes attributes;
    QDOpNoise op(&attributes);
    op.setActive(true);
    QDNodeExecDesc routed;
    routed.setPortCounts(2, 1);
    // Giving input 1 a buffer in the record is what marks it as routed; the samples themselves
    // still come from the vectors in renderNoise.
    routed.setInputBuffer(1, 3);
    QDNodeExecDesc shortRecord;
    shortRecord.setPortCounts(1, 1);
    shortRecord.setInputBuffer(0, 3);
    // At 441 samples per value, 882 samples hold changes at 1 and 442 only. Unrouted, the operator
    // draws afresh for each sample, so nearly all of the 881 neighbouring pairs differ.
    EXPECT_EQ(changes(renderNoise(op, 882, 0.0, &routed, 10.0)).size(), 2u) << "routed: values at a rate";
    EXPECT_GT(changes(renderNoise(op, 882, 0.0, &shortRecord, 10.0)).size(), 800u) << "no entry for input 1";
}

TEST(QDOpNoise, LifecycleAndSettingsWhileActive)
{
    QDRenderEngineAttributes attributes;
    QDOpNoise op(&attributes);
    // The generator exists only between setActive(true) and setActive(false); without one,
    // rendering still gives a full output of zeros.
    EXPECT_FALSE(op.hasGenerator());
    const std::vector<double> silence(512, 0.0);
    EXPECT_EQ(renderNoise(op, 512), silence) << "inactive: silence";
    op.setActive(true);
    EXPECT_TRUE(op.hasGenerator());
    EXPECT_NE(renderNoise(op, 512), silence);
    // Brown with a zero step stays at 0: the active generator took the new type in place.
    ASSERT_EQ(op.setEnumerationParameter(0, 1), QD_OK);
    // With a zero step the walk holds whatever value it starts from, so reset() is needed to bring
    // it back to 0 after the white samples.
    op.reset();
    EXPECT_EQ(renderNoise(op, 512), silence);
    op.setActive(false);
    EXPECT_FALSE(op.hasGenerator());
    EXPECT_EQ(renderNoise(op, 512), silence);
}

TEST(QDOpNoise, StoredAttributes)
{
    QDRenderEngineAttributes attributes;
    const int32_t v099[4] = {0, 99, 9, 0};
    const int32_t v100[4] = {1, 0, 0, 0};
    struct Case {
        std::vector<uint8_t> attr;
        const int32_t (*version)[4];
        int32_t typeOption;
        bool interpolate;
    };
    // Valid type codes are 1 for white (option 0) and 2 for brown (option 1), and the codes 3 and
    // 0 wrap around that pair. An interpolation value of 9 reads as true. A null version builds
    // the chunk without one, and its attributes are read like those of 1.0.
    const Case cases[] = {
        {qdRecordBytes(QDOpNoise::AttributeBlock{2, 1, {}}), nullptr, 1, true},
        {qdRecordBytes(QDOpNoise::AttributeBlock{2, 1, {}}), &v100, 1, true},
        {qdRecordBytes(QDOpNoise::AttributeBlock{2, 1, {}}), &v099, 0, false}, // before 1.0: defaults
        {qdRecordBytes(QDOpNoise::AttributeBlock{3, 0, {}}), &v100, 0, false}, // 3 wraps to white
        {qdRecordBytes(QDOpNoise::AttributeBlock{0, 9, {}}), &v100, 1, true},  // 0 wraps to brown
        {{}, &v100, 0, false},
        {{2, 0, 0, 0}, &v100, 1, false}, // short payload: the rest from the defaults
    };
    for (const Case& c : cases) {
        QDOpNoise op(&attributes, qdVersionedOperatorChunk(kNoiseClass, c.attr, c.version));
        EXPECT_EQ(op.getEnumerationParameter(0), c.typeOption) << "payload " << c.attr.size();
        EXPECT_EQ(op.getBooleanParameter(1), c.interpolate) << "payload " << c.attr.size();
    }
}

TEST(QDOpNoise, CloneAndRoundTrip)
{
    QDRenderEngineAttributes attributes;
    QDOperatorRegistry::registerAll(attributes);
    QDOpNoise op(&attributes);
    ASSERT_EQ(op.setEnumerationParameter(0, 1), QD_OK);
    ASSERT_EQ(op.setBooleanParameter(1, true), QD_OK);
    op.setInputScale(1, 2.5);
    const std::unique_ptr<QDOperator> back = qdStoreAndReload(op, attributes);
    ASSERT_NE(back, nullptr);
    qdExpectSameStoredState(op, *back);
    EXPECT_EQ(back->getEnumerationParameter(0), 1);
    EXPECT_TRUE(back->getBooleanParameter(1));

    op.setActive(true);
    // Cloning an active operator gives a copy that already has a generator; the unique_ptr takes
    // ownership of the raw pointer that clone() returns.
    std::unique_ptr<QDOpNoise> copy(op.clone());
    EXPECT_TRUE(copy->hasGenerator());
    op.setActive(false); // the copy's generator is its own
    EXPECT_TRUE(copy->hasGenerator());
    EXPECT_EQ(renderNoise(*copy, 256, 0.0).size(), 256u);
}

} // namespace
