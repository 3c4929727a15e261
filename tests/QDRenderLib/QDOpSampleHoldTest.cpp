// The sample-and-hold operator: capture on a rising trigger, the damped glide toward the held value,
// a trigger held high, NaN triggers, state carried across blocks, reset through activation, the
// parameter interface (named but not offered) and the stored damping type.
#include "QDOpSampleHold.h"
#include "QDOperatorClassIds.h"
#include "QDOperatorRegistry.h"
#include "QDOperatorTestUtils.h"
#include "QDRenderEngineAttributes.h"
#include "QDMath.h"
#include "QDRenderInBlocks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace quendra;

namespace {

std::vector<double> run(QDOpSampleHold& op, const std::vector<double>& signal, const std::vector<double>& trigger,
                        int32_t blockLength)
{
    return test::renderInBlocks(op, {signal, trigger}, 1, signal.size(), blockLength)[0];
}

// Each sample moves qdSingle(0.1f) of the way to the held value.
double glide(double from, double to, int32_t samples)
{
    double value = from;
    for (int32_t i = 0; i < samples; ++i)
        value += (to - value) * qdSingle(0.1f);
    return value;
}

TEST(QDOpSampleHold, CaptureOnRisingEdgeAndDampedGlide)
{
    QDRenderEngineAttributes attributes;
    for (const int32_t blockLength : {1, 17, 64, 256}) {
        SCOPED_TRACE(blockLength);
        QDOpSampleHold op(&attributes);
        op.setActive(true);
        std::vector<double> signal(600), trigger(600, 0.0);
        for (size_t i = 0; i < signal.size(); ++i)
            signal[i] = 0.8 - 0.001 * static_cast<double>(i);
        signal[10] = 0.8;
        std::fill(trigger.begin() + 10, trigger.begin() + 300, 1.0); // held high: one capture
        std::fill(trigger.begin() + 400, trigger.end(), 0.5);        // 0.5 counts as high
        const std::vector<double> out = run(op, signal, trigger, blockLength);
        for (int32_t i = 0; i < 10; ++i)
            EXPECT_EQ(out[static_cast<size_t>(i)], 0.0);
        EXPECT_NEAR(out[10], 0.08, 1e-8);
        EXPECT_NEAR(out[11], 0.152, 1e-8);
        EXPECT_EQ(out[20], glide(0.0, 0.8, 11));
        EXPECT_EQ(out[399], glide(0.0, 0.8, 390)) << "the value held until the trigger rose again";
        EXPECT_EQ(out[400], glide(out[399], signal[400], 1));
        EXPECT_NEAR(out[599], signal[400], 1e-9);
    }
}

TEST(QDOpSampleHold, NanTriggerNeitherRisesNorFalls)
{
    QDRenderEngineAttributes attributes;
    QDOpSampleHold op(&attributes);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<double> signal = {0.5, 0.6, 0.7, 0.8, 0.9, 1.0};
    const std::vector<double> trigger = {nan, 1.0, nan, 1.0, 0.0, 1.0};
    const std::vector<double> out = run(op, signal, trigger, 6);
    EXPECT_EQ(out[0], 0.0);
    EXPECT_NEAR(out[1], 0.06, 1e-8);          // rise: 0.6 captured
    EXPECT_EQ(out[3], glide(0.0, 0.6, 3));    // NaN did not lower the trigger: no new capture
    EXPECT_EQ(out[5], glide(out[4], 1.0, 1)); // fell at 0.0, rose again
    EXPECT_EQ(op.getCapturedValue(), 1.0);

    // Activation, whatever its argument, only resets; it does not change the stored flags.
    op.setActive(false);
    EXPECT_EQ(op.getCapturedValue(), 0.0);
    op.setActive(true);
    EXPECT_FALSE(op.isActive());
    EXPECT_EQ(run(op, {0.3}, {0.0}, 1)[0], 0.0);
}

TEST(QDOpSampleHold, ParametersAndStoredForm)
{
    QDRenderEngineAttributes attributes;
    QDOperatorRegistry::registerAll(attributes);
    QDOpSampleHold op(&attributes);
    EXPECT_EQ(op.getEnumerationOptionCount(0), 0);
    EXPECT_EQ(op.setValueArrayParameter(0, 1, nullptr), 21);
    const double* untouched = reinterpret_cast<const double*>(&op);
    EXPECT_EQ(op.getValueArrayParameter(0, &untouched), 0);
    EXPECT_EQ(untouched, reinterpret_cast<const double*>(&op));
    EXPECT_EQ(op.setIntegerParameter(0, 1), QD_REJECTED);
    EXPECT_EQ(op.setEnumerationParameter(0, 0), QD_REJECTED);
    EXPECT_FALSE(op.isInputMappable(1));

    const int32_t damping = 3;
    op.setAttributes(&damping);
    op.setInputScale(1, 2.0);
    const std::unique_ptr<QDOperator> back = qdStoreAndReload(op, attributes);
    ASSERT_NE(back, nullptr);
    qdExpectSameStoredState(op, *back);

    const std::vector<uint8_t> empty, twoBytes = {0x07, 0x01};
    EXPECT_EQ(QDOpSampleHold(&attributes, qdOperatorChunk(QDOperatorClassIds::kSampleHold, &empty)).getDampingType(),
              0);
    EXPECT_EQ(QDOpSampleHold(&attributes, qdOperatorChunk(QDOperatorClassIds::kSampleHold, &twoBytes)).getDampingType(),
              0x0107);
}

} // namespace
