// The gate operator: Signal A's weight measured for mix values in both modes (the mix input acts
// modulo 1, sample by sample), the mix input's scale and mapped control value, the stored mode
// (wrapping, files older than 1.3.0) and the stored round trip.
#include "QDOpGate.h"
#include "QDOperatorRegistry.h"
#include "QDOpStoredFormTestUtils.h"
#include "QDRenderEngineAttributes.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

using namespace quendra;

namespace {

constexpr int32_t kGateClass = 0xA7001A;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Renders one block with constant Signal A and B and the given mix samples.
std::vector<double> renderGate(QDOpGate& op, double a, double b, const std::vector<double>& mix)
{
    const size_t n = mix.size();
    std::vector<double> signalA(n, a), signalB(n, b), out(n, -99.0);
    const double* inputs[3] = {signalA.data(), signalB.data(), mix.data()};
    double* outputs[1] = {out.data()};
    op.render(3, inputs, 1, outputs, static_cast<int32_t>(n), nullptr);
    return out;
}

TEST(QDOpGate, Description)
{
    QDRenderEngineAttributes attributes;
    QDOpGate op(&attributes);
    EXPECT_FALSE(op.isInputMappable(0));
    EXPECT_FALSE(op.isInputMappable(1));
    EXPECT_TRUE(op.isInputMappable(2));
    EXPECT_EQ(op.getAttributeBlockSize(), 4);

    EXPECT_STREQ(op.getParameterDescription(0), "Input position where mix is balanced");
    EXPECT_EQ(op.getEnumerationOptionCount(1), 0);
    EXPECT_EQ(op.getEnumerationOptionCode(0, 2), 0);
    EXPECT_EQ(op.getEnumerationParameter(0), 0) << "balanced at zero after the default constructor";
    EXPECT_EQ(op.getIntegerParameter(0), -1);
    EXPECT_EQ(op.setRealParameter(0, 0.5), QD_REJECTED);
    EXPECT_EQ(op.setBooleanParameter(0, true), QD_OK);
    EXPECT_FALSE(op.getBooleanParameter(0));
}

TEST(QDOpGate, EnumerationSetter)
{
    QDRenderEngineAttributes attributes;
    QDOpGate op(&attributes);
    struct Case {
        int32_t index, option;
        QDResult result;
        int32_t selected; // getEnumerationParameter(0) afterwards
    };
    const Case cases[] = {
        {0, 1, QD_OK, 1},       {0, 2, QD_REJECTED, 1}, {0, -1, QD_REJECTED, 1},
        {1, 0, QD_REJECTED, 1}, {0, 0, QD_OK, 0},       {-1, 1, QD_REJECTED, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(op.setEnumerationParameter(c.index, c.option), c.result) << c.index << " " << c.option;
        EXPECT_EQ(op.getEnumerationParameter(0), c.selected);
    }
    EXPECT_EQ(op.getEnumerationParameter(1), 0);
}

// Signal A's weight w for a mix value, measured with A = 1 and B = 0, and checked in the mixing
// formula with A = 3 and B = -1 (output 3w - (1 - w)).
TEST(QDOpGate, WeightsTable)
{
    struct Case {
        int32_t option; // 0 balanced at zero, 1 balanced at half
        double mix, weight;
    };
    const Case cases[] = {
        {0, 0.0, 0.5},     {0, 0.5, 0.75},     {0, -0.5, 0.25},         {0, 1.0, 0.5},  {0, 1.25, 0.625},
        {0, -1.75, 0.125}, {0, 0.999, 0.9995}, {0, 1e10 + 0.25, 0.625}, {0, kNaN, 0.5}, {0, kInf, 0.5},
        {1, 0.5, 0.5},     {1, -0.5, 0.5},     {1, 0.0, 0.0},           {1, 1.0, 0.0},  {1, 0.999, 0.999},
        {1, -0.25, 0.25},  {1, 7.75, 0.75},    {1, -kInf, 0.0},         {1, kNaN, 0.0},
    };
    QDRenderEngineAttributes attributes;
    for (const Case& c : cases) {
        QDOpGate op(&attributes);
        ASSERT_EQ(op.setEnumerationParameter(0, c.option), QD_OK);
        const std::vector<double> mix(17, c.mix);
        const std::vector<double> weight = renderGate(op, 1.0, 0.0, mix);
        const std::vector<double> mixed = renderGate(op, 3.0, -1.0, mix);
        for (size_t i = 0; i < mix.size(); ++i) {
            ASSERT_NEAR(weight[i], c.weight, 1e-12) << "mode " << c.option << " mix " << c.mix;
            ASSERT_NEAR(mixed[i], 3.0 * c.weight - (1.0 - c.weight), 1e-12);
        }
    }
}

TEST(QDOpGate, MixFollowsEverySample)
{
    QDRenderEngineAttributes attributes;
    QDOpGate op(&attributes);
    std::vector<double> mix(256);
    for (size_t i = 0; i < mix.size(); ++i)
        mix[i] = -0.99 + 0.0077 * static_cast<double>(i); // -0.99 .. 0.9735
    const std::vector<double> out = renderGate(op, 2.0, 0.0, mix);
    for (size_t i = 0; i < mix.size(); ++i)
        ASSERT_NEAR(out[i], mix[i] + 1.0, 1e-12) << "sample " << i; // 2 x (f + 1) / 2
}

TEST(QDOpGate, MixScaleAndControlValue)
{
    QDRenderEngineAttributes attributes;
    QDControlValue unused, half;
    qdSetControl(half, 0.5);
    QDVector<QDControlValue*> table;
    table.append(&unused);
    table.append(&half);
    struct Case {
        double mixScale;
        int32_t controlIndex;
        double mix, weight;
    };
    const Case cases[] = {
        {1.0, 1, 1.0, 0.75}, // the control value halves the mix input before the integer part goes
        {2.0, -1, 0.25, 0.75}, {2.0, 1, 0.5, 0.75}, {1.0, 2, 0.5, 0.75}, // past the table: unmodulated
        {-1.0, -1, 0.5, 0.25},
    };
    for (const Case& c : cases) {
        QDOpGate op(&attributes);
        op.setControlValueTable(&table);
        op.setInputScale(2, c.mixScale);
        op.setInputControlIndex(2, c.controlIndex);
        op.setInputScale(0, 10.0); // the scales of Signal A and B are not applied
        op.setInputScale(1, 10.0);
        const std::vector<double> out = renderGate(op, 1.0, 0.0, std::vector<double>(8, c.mix));
        // A control value is stored with 31 bits: 0.5 reads back within 1e-9.
        EXPECT_NEAR(out[7], c.weight, 1e-8) << c.mixScale << " " << c.controlIndex;
    }
}

TEST(QDOpGate, StoredMode)
{
    QDRenderEngineAttributes attributes;
    const int32_t v129[4] = {1, 2, 9, 0};
    const int32_t v130[4] = {1, 3, 0, 0};
    const int32_t v140[4] = {1, 4, 0, 1};
    struct Case {
        std::vector<uint8_t> attr;
        const int32_t (*version)[4];
        int32_t selected;
    };
    const Case cases[] = {
        {qdRecordBytes(int32_t{2}), nullptr, 1},
        {qdRecordBytes(int32_t{2}), &v129, 0}, // older than 1.3.0: the stored mode is ignored
        {qdRecordBytes(int32_t{2}), &v130, 1},
        {qdRecordBytes(int32_t{3}), &v140, 0},
        {qdRecordBytes(int32_t{4}), &v140, 0},
        {qdRecordBytes(int32_t{0}), &v140, 1},
        {qdRecordBytes(int32_t{-1}), &v140, 1},
        {{}, &v140, 0},                   // empty payload: default mode
        {{2, 0}, &v140, 1},               // short payload overlays the default's bytes
        {{2, 0, 0, 0, 9, 9, 9}, &v140, 1} // extra bytes ignored
    };
    for (const Case& c : cases) {
        QDOpGate op(&attributes, qdVersionedOperatorChunk(kGateClass, c.attr, c.version));
        EXPECT_EQ(op.getEnumerationParameter(0), c.selected) << "payload " << c.attr.size();
    }
}

TEST(QDOpGate, CloneAndRoundTrip)
{
    QDRenderEngineAttributes attributes;
    QDOperatorRegistry::registerAll(attributes);
    QDOpGate op(&attributes);
    ASSERT_EQ(op.setEnumerationParameter(0, 1), QD_OK);
    op.setInputScale(2, 0.25);
    op.setInputControlIndex(2, 4);
    const std::unique_ptr<QDOperator> back = qdStoreAndReload(op, attributes);
    ASSERT_NE(back, nullptr);
    qdExpectSameStoredState(op, *back);
    EXPECT_EQ(back->getEnumerationParameter(0), 1);

    std::unique_ptr<QDOpGate> copy(op.clone());
    EXPECT_NE(copy->getUniqueId(), op.getUniqueId());
    EXPECT_EQ(qdAttributeBytes(*copy), qdAttributeBytes(op));
    EXPECT_EQ(copy->getInputScale(2), 0.25);
    // Balanced at half: |0.125 x 0.25|.
    EXPECT_NEAR(renderGate(*copy, 1.0, 0.0, std::vector<double>(4, 0.125))[0], 0.03125, 1e-12);
}

} // namespace
