// The smoother operator: the coefficient (1 - f)^5 measured from the first sample of a step response
// for factor inputs in both centre modes (limits, NaN, input scale and mapped control value), the
// step response across blocks, reset and activation, silence while inactive, stored modes and the
// stored round trip.
#include "QDOpSmoother.h"
#include "QDOperatorRegistry.h"
#include "QDOpStoredFormTestUtils.h"
#include "QDRenderEngineAttributes.h"
#include "QDMath.h"
#include "QDRenderInBlocks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

using namespace quendra;

namespace {

constexpr int32_t kSmootherClass = 0xA7001B;
constexpr double kLargestFactor = qdSingle(0.9999f);

// Renders `length` samples of a constant signal with a constant factor input.
std::vector<double> renderSmoother(QDOpSmoother& op, double signal, double factor, size_t length,
                                   int32_t blockLength = 256)
{
    const std::vector<double> signalInput(length, signal), factorInput(length, factor);
    return test::renderInBlocks(op, {signalInput, factorInput}, 1, length, blockLength)[0];
}

TEST(QDOpSmoother, Description)
{
    QDRenderEngineAttributes attributes;
    QDOpSmoother op(&attributes);
    EXPECT_FALSE(op.isInputMappable(0));
    EXPECT_TRUE(op.isInputMappable(1));
    EXPECT_EQ(op.getAttributeBlockSize(), 4);
    EXPECT_STREQ(op.getParameterDescription(0), "Center smoothing position");
    EXPECT_EQ(op.getEnumerationOptionCount(1), 0);
    EXPECT_EQ(op.getEnumerationOptionCode(1, 0), 0);
    EXPECT_EQ(op.getEnumerationParameter(0), 1) << "centre at half after the default constructor";
    EXPECT_EQ(op.getIntegerParameter(0), -1);
    EXPECT_EQ(op.setRealParameter(0, 0.5), QD_REJECTED);
    EXPECT_EQ(op.setIntegerParameter(0, 1), QD_REJECTED);
    EXPECT_EQ(op.setBooleanParameter(3, true), QD_OK);
    EXPECT_FALSE(op.getBooleanParameter(0));

    EXPECT_EQ(op.setEnumerationParameter(0, 0), QD_OK);
    EXPECT_EQ(op.getEnumerationParameter(0), 0);
    EXPECT_EQ(op.setEnumerationParameter(0, 2), QD_REJECTED);
    EXPECT_EQ(op.setEnumerationParameter(1, 1), QD_REJECTED);
    EXPECT_EQ(op.getEnumerationParameter(0), 0);
    EXPECT_EQ(op.setEnumerationParameter(0, 1), QD_OK);
    EXPECT_EQ(op.getEnumerationParameter(0), 1);
}

// A fresh smoother's first output for a unit step is the coefficient itself.
TEST(QDOpSmoother, CoefficientTable)
{
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    const double smallest = std::pow(1.0 - kLargestFactor, 5.0); // about 1e-20
    struct Case {
        int32_t option; // 0 centre at zero, 1 centre at half
        double factor, coefficient;
    };
    const Case cases[] = {
        {1, 0.0, 1.0},      {1, 0.5, 0.03125},  {1, 0.25, std::pow(0.75, 5.0)},
        {1, 1.0, smallest}, {1, 7.0, smallest}, {1, -0.5, 1.0},
        {1, kNaN, 1.0},     {0, -1.0, 1.0},     {0, 0.0, 0.03125},
        {0, 1.0, smallest}, {0, -3.0, 1.0},     {0, 0.5, std::pow(0.25, 5.0)},
        {0, kNaN, 1.0},
    };
    QDRenderEngineAttributes attributes;
    for (const Case& c : cases) {
        QDOpSmoother op(&attributes);
        ASSERT_EQ(op.setEnumerationParameter(0, c.option), QD_OK);
        op.setActive(true);
        const std::vector<double> out = renderSmoother(op, 1.0, c.factor, 1);
        EXPECT_DOUBLE_EQ(out[0], c.coefficient) << "mode " << c.option << " factor " << c.factor;
    }
    EXPECT_LT(smallest, 1.1e-20);
    EXPECT_GT(smallest, 0.9e-20);
}

TEST(QDOpSmoother, FactorScaleAndMappedControl)
{
    QDRenderEngineAttributes attributes;
    QDControlValue half;
    qdSetControl(half, 0.5);
    QDVector<QDControlValue*> table;
    table.append(&half);
    struct Case {
        double scale;
        int32_t controlIndex;
        double factor, coefficient;
    };
    const Case cases[] = {
        {0.5, -1, 1.0, 0.03125},
        {1.0, 0, 1.0, 0.03125},
        {2.0, 0, 0.5, 0.03125},
        {1.0, 1, 0.5, 0.03125},
    };
    for (const Case& c : cases) {
        QDOpSmoother op(&attributes);
        op.setControlValueTable(&table);
        op.setInputScale(1, c.scale);
        op.setInputControlIndex(1, c.controlIndex);
        op.setActive(true);
        // A control value is stored with 31 bits, so 0.5 reads back within 1e-9.
        EXPECT_NEAR(renderSmoother(op, 1.0, c.factor, 1)[0], c.coefficient, 1e-9) << c.scale << " " << c.controlIndex;
    }
}

TEST(QDOpSmoother, StepResponseRunsAcrossBlocks)
{
    QDRenderEngineAttributes attributes;
    for (int32_t blockLength : {1, 17, 64, 256}) {
        QDOpSmoother op(&attributes);
        op.setActive(true);
        const std::vector<double> out = renderSmoother(op, 2.0, 0.5, 1024, blockLength);
        for (size_t n : {1u, 100u, 256u, 1000u})
            ASSERT_NEAR(out[n - 1], 2.0 * (1.0 - std::pow(0.96875, static_cast<double>(n))), 1e-12)
                << "block " << blockLength << " sample " << n;
    }
    // reset and a new activation start again from 0; factor 0 passes the input unchanged.
    QDOpSmoother op(&attributes);
    op.setActive(true);
    renderSmoother(op, 2.0, 0.5, 512);
    op.reset();
    EXPECT_DOUBLE_EQ(renderSmoother(op, 2.0, 0.5, 1)[0], 2.0 * 0.03125);
    renderSmoother(op, 2.0, 0.5, 512);
    op.setActive(true);
    EXPECT_DOUBLE_EQ(renderSmoother(op, 2.0, 0.5, 1)[0], 2.0 * 0.03125);
    const std::vector<double> passed = renderSmoother(op, -0.75, 0.0, 64);
    EXPECT_EQ(passed, std::vector<double>(64, -0.75));
}

TEST(QDOpSmoother, InactiveRendersSilence)
{
    QDRenderEngineAttributes attributes;
    QDOpSmoother op(&attributes);
    EXPECT_FALSE(op.hasSmoother());
    EXPECT_EQ(renderSmoother(op, 1.0, 0.0, 300), std::vector<double>(300, 0.0));
    op.setActive(true);
    EXPECT_TRUE(op.hasSmoother());
    op.setActive(false);
    EXPECT_FALSE(op.hasSmoother());
    EXPECT_EQ(renderSmoother(op, 1.0, 0.0, 300), std::vector<double>(300, 0.0));
}

TEST(QDOpSmoother, StoredMode)
{
    QDRenderEngineAttributes attributes;
    const int32_t v125[4] = {1, 2, 5, 0};
    const int32_t v130[4] = {1, 3, 0, 0};
    struct Case {
        std::vector<uint8_t> attr;
        const int32_t (*version)[4];
        int32_t selected;
    };
    const Case cases[] = {
        {qdRecordBytes(int32_t{1}), nullptr, 0},
        {qdRecordBytes(int32_t{1}), &v130, 0},
        {qdRecordBytes(int32_t{1}), &v125, 1}, // 1.2.x: the stored mode is not taken
        {qdRecordBytes(int32_t{0}), &v130, 1}, // 0 reads back as "Center at Half"
        {qdRecordBytes(int32_t{3}), &v130, 0}, // 3 as "Center at zero"
        {{}, &v130, 1},
        {{1}, &v130, 0}, // one byte over the default's bytes
    };
    for (const Case& c : cases) {
        QDOpSmoother op(&attributes, qdVersionedOperatorChunk(kSmootherClass, c.attr, c.version));
        EXPECT_EQ(op.getEnumerationParameter(0), c.selected) << "payload " << c.attr.size();
    }
}

TEST(QDOpSmoother, CloneAndRoundTrip)
{
    QDRenderEngineAttributes attributes;
    QDOperatorRegistry::registerAll(attributes);
    QDOpSmoother op(&attributes);
    ASSERT_EQ(op.setEnumerationParameter(0, 0), QD_OK);
    op.setInputScale(1, 0.75);
    op.setInputControlIndex(1, 5);
    const std::unique_ptr<QDOperator> back = qdStoreAndReload(op, attributes);
    ASSERT_NE(back, nullptr);
    qdExpectSameStoredState(op, *back);
    EXPECT_EQ(back->getEnumerationParameter(0), 0);

    // The clone's smoother is its own: the source's state does not move with it.
    op.setInputScale(1, 1.0);
    op.setActive(true);
    renderSmoother(op, 1.0, -1.0, 16); // centred at zero, -1 is no smoothing: holds 1.0
    std::unique_ptr<QDOpSmoother> copy(op.clone());
    EXPECT_NE(copy->getUniqueId(), op.getUniqueId());
    renderSmoother(*copy, -1.0, -1.0, 16); // the copy now holds -1
    EXPECT_DOUBLE_EQ(renderSmoother(op, 1.0, 0.0, 1)[0], 1.0) << "the source still holds 1.0";
}

} // namespace
