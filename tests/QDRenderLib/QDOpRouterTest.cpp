// The router operator: the address table (row from input 1, column from input 2), crossfades whose
// two gains sum to one and whose length follows the "Interval Scalar", crossfades spread over
// blocks, extreme stored codes and addresses, the parameters and the stored form.
#include "QDOpRouter.h"
#include "QDOperatorClassIds.h"
#include "QDOperatorRegistry.h"
#include "QDOperatorTestUtils.h"
#include "QDRenderEngineAttributes.h"
#include "QDMath.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace quendra;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Renders one block with constant address and interval inputs; the signal is input 0.
class RouterDriver {
public:
    explicit RouterDriver(QDOpRouter& op) : op(op)
    {
        for (auto& out : outputs)
            out.assign(256, -9.0);
    }

    void block(const std::vector<double>& signal, double x, double y, double interval)
    {
        const int32_t n = static_cast<int32_t>(signal.size());
        std::vector<double> xs(signal.size(), x), ys(signal.size(), y), is(signal.size(), interval);
        const double* inputs[4] = {signal.data(), xs.data(), ys.data(), is.data()};
        double* pointers[16];
        for (int32_t k = 0; k < 16; ++k) {
            outputs[static_cast<size_t>(k)].assign(signal.size(), -9.0);
            pointers[k] = outputs[static_cast<size_t>(k)].data();
        }
        op.render(4, inputs, 16, pointers, n, nullptr);
    }

    // The port whose output equals the signal; -1 when none does or another port is not silent.
    int32_t carrier(const std::vector<double>& signal) const
    {
        int32_t found = -1;
        for (int32_t k = 0; k < 16; ++k) {
            if (outputs[static_cast<size_t>(k)] == signal)
                found = k;
            else if (outputs[static_cast<size_t>(k)] != std::vector<double>(signal.size(), 0.0))
                return -1;
        }
        return found;
    }

    QDOpRouter& op;
    std::array<std::vector<double>, 16> outputs;
};

TEST(QDOpRouter, AddressTable)
{
    QDRenderEngineAttributes attributes;
    struct Case {
        double x, y;
        int32_t port;
    };
    // Default codes: both divisors 0.5, so an address counts in halves; two bits per coordinate.
    const Case cases[] = {
        {0.0, 0.0, 0},   {0.3, 0.7, 1},    {1.2, 0.0, 8},  {2.0, 0.0, 0},   {0.6, 1.6, 7},
        {-1.2, -0.2, 8}, {1.99, 1.99, 15}, {kNaN, 0.5, 1}, {1e300, 1.0, 2}, {0.5, kNaN, 4},
    };
    const std::vector<double> signal(256, 0.25);
    for (const Case& c : cases) {
        QDOpRouter op(&attributes);
        op.setActive(true);
        RouterDriver driver(op);
        for (int32_t b = 0; b < 3; ++b) // the default crossfade at the shortest interval: 44 samples
            driver.block(signal, c.x, c.y, 0.0);
        EXPECT_EQ(op.getCurrentOutput(), c.port) << c.x << ", " << c.y;
        EXPECT_EQ(driver.carrier(signal), c.port) << c.x << ", " << c.y;
    }
}

TEST(QDOpRouter, CrossfadeGainsSumToOne)
{
    struct Case {
        double interval;
        int32_t expectedLength;
    };
    // 100 ms at 44100 Hz is 4410 samples; the scalar is taken as |x|, clamped to 0.01..1.
    const Case cases[] = {{0.5, 2205}, {1.0, 4410}, {3.0, 4410}, {-0.25, 1102}, {0.0, 44}, {kNaN, 44}, {0.001, 44}};
    QDRenderEngineAttributes attributes;
    const std::vector<double> ones(256, 1.0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.interval);
        QDOpRouter op(&attributes);
        op.setActive(true);
        RouterDriver driver(op);
        driver.block(ones, 0.0, 0.0, c.interval);
        EXPECT_EQ(driver.carrier(ones), 0);
        // Move to port 5 (row 1, column 1); then the address is ignored until the fade ends.
        std::vector<double> fromPort, toPort;
        for (int32_t b = 0; b < 20; ++b) {
            // During the fade a different address is offered; it must be ignored.
            driver.block(ones, 0.5, b == 0 || op.getTransitionLeft() == 0 ? 0.5 : 1.5, c.interval);
            fromPort.insert(fromPort.end(), driver.outputs[0].begin(), driver.outputs[0].end());
            toPort.insert(toPort.end(), driver.outputs[5].begin(), driver.outputs[5].end());
            for (int32_t k = 0; k < 16; ++k) {
                if (k != 0 && k != 5) {
                    ASSERT_EQ(driver.outputs[static_cast<size_t>(k)], std::vector<double>(256, 0.0)) << k;
                }
            }
        }
        EXPECT_EQ(op.getPreviousOutput(), 0);
        EXPECT_EQ(op.getCurrentOutput(), 5) << "the address is only read after the fade";
        for (size_t i = 0; i < fromPort.size(); ++i)
            ASSERT_NEAR(fromPort[i] + toPort[i], 1.0, 1e-12) << i;
        const size_t length = static_cast<size_t>(c.expectedLength);
        EXPECT_GT(fromPort[length - 1], 0.0);
        EXPECT_EQ(fromPort[length], 0.0);
        EXPECT_EQ(toPort[length], 1.0);
        // The fade is linear: the gain falls 1 / length per sample.
        EXPECT_NEAR(fromPort[length / 2], 1.0 - static_cast<double>(length / 2) / c.expectedLength, 1e-12);
    }
}

TEST(QDOpRouter, NextAddressTakenAfterTheFade)
{
    QDRenderEngineAttributes attributes;
    QDOpRouter op(&attributes);
    op.setActive(true);
    RouterDriver driver(op);
    const std::vector<double> ones(256, 1.0);
    driver.block(ones, 1.0, 0.0, 0.1); // to port 8 over 441 samples
    EXPECT_EQ(op.getTransitionLeft(), 441 - 256);
    driver.block(ones, 0.0, 1.0, 0.1); // still fading: the new address waits
    EXPECT_EQ(op.getCurrentOutput(), 8);
    EXPECT_EQ(op.getTransitionLeft(), 0);
    driver.block(ones, 0.0, 1.0, 0.1); // now port 2
    EXPECT_EQ(op.getPreviousOutput(), 8);
    EXPECT_EQ(op.getCurrentOutput(), 2);
    // A shorter maximum cuts a running fade short.
    ASSERT_EQ(op.setIntegerParameter(0, 10), QD_OK);
    EXPECT_EQ(op.getMaxChangeSamples(), 441);
    EXPECT_EQ(op.getTransitionLeft(), 441 - 256);
}

TEST(QDOpRouter, ControlValuesScaleTheAddress)
{
    QDRenderEngineAttributes attributes;
    QDControlValue half, quarter;
    qdSetControl(half, 0.5);
    qdSetControl(quarter, 0.25);
    QDVector<QDControlValue*> table;
    table.append(&half);
    table.append(&quarter);
    QDOpRouter op(&attributes);
    op.setControlValueTable(&table);
    op.setInputControlIndex(1, 0);
    op.setInputScale(2, 4.0);
    op.setInputControlIndex(3, 1); // the interval scalar is multiplied by its control too
    op.setActive(true);
    RouterDriver driver(op);
    const std::vector<double> ones(256, 1.0);
    driver.block(ones, 2.2, 0.3, 1.0); // row trunc(2.2 x 0.5 / 0.5) = 2, column trunc(0.3 x 4 / 0.5) = 2
    EXPECT_EQ(op.getCurrentOutput(), 10);
    EXPECT_EQ(op.getTransitionLeft(), 1102 - 256);
}

TEST(QDOpRouter, ExtremeCodesStayDefined)
{
    QDRenderEngineAttributes attributes;
    struct Case {
        int32_t stride, offset;
        double x, y;
        int32_t port;
    };
    const Case cases[] = {
        {INT32_MAX, INT32_MAX, 1.0, 0.5, 0},        // divisor 2^-31: 2^31 and 2^30, low bits 0
        {INT32_MAX, 0, 1.5 / 2147483648.0, 1.0, 5}, // 1.5 -> row 1; offset code 0: divisor 1
        {-1, -1, 0.5, 0.5, 0},                      // divisor 1 / 0 is infinite: every address reads 0
        {-3, -2, 1.0, 0.5, 8},                      // negative divisors: trunc(-2) keeps bits 2, trunc(-0.5) 0
        {INT32_MIN, 1, 1.0, 0.0, 4},                // trunc(-2147483647) keeps bits 1
    };
    const std::vector<double> signal(256, 0.5);
    for (const Case& c : cases) {
        const std::array<int32_t, 3> block = {100, c.stride, c.offset};
        const std::vector<uint8_t> payload(reinterpret_cast<const uint8_t*>(block.data()),
                                           reinterpret_cast<const uint8_t*>(block.data()) + 12);
        QDOpRouter op(&attributes, qdOperatorChunk(QDOperatorClassIds::kRouter, &payload));
        op.setActive(true);
        RouterDriver driver(op);
        for (int32_t b = 0; b < 3; ++b)
            driver.block(signal, c.x, c.y, 0.0);
        EXPECT_EQ(op.getCurrentOutput(), c.port) << c.stride << " " << c.offset;
    }
}

TEST(QDOpRouter, ParametersAndStoredTimes)
{
    QDRenderEngineAttributes attributes;
    QDOpRouter op(&attributes);
    EXPECT_EQ(op.getMaxChangeSamples(), 4410);
    EXPECT_EQ(op.getStrideDivisor(), 0.5);
    ASSERT_EQ(op.setRealParameter(1, 0.5), QD_OK);
    const auto* block = static_cast<const int32_t*>(op.getAttributeBlock());
    EXPECT_EQ(block[1], 134217727);
    EXPECT_DOUBLE_EQ(op.getRealParameter(1), 0.4999999991268851);
    EXPECT_EQ(op.getStrideDivisor(), 1.0 / 134217728.0);
    EXPECT_EQ(op.getRealParameter(2), std::pow(1.0 / 2147483647.0, 0.25));

    struct SetCase {
        int32_t index;
        double value;
        QDResult expected;
    };
    const SetCase realCases[] = {
        {1, 0.0099, QD_REJECTED},    {2, 1.01, QD_REJECTED}, {2, 1.0, QD_OK},
        {1, kNaN, QD_REJECTED},      {0, 0.5, QD_REJECTED},  {3, 0.5, QD_REJECTED},
        {2, qdSingle(0.01f), QD_OK}, {2, 0.999, QD_OK},
    };
    for (const SetCase& c : realCases)
        EXPECT_EQ(op.setRealParameter(c.index, c.value), c.expected) << c.index << " " << c.value;
    EXPECT_EQ(block[2], static_cast<int32_t>(std::pow(0.999, 4.0) * 2147483647.0));
    // The largest values the range holds lie above 1: they store the largest code and read back as 1.
    const double top = op.getRealParameterRange(2).minimum + op.getRealParameterRange(2).span;
    ASSERT_GT(top, 1.0);
    ASSERT_EQ(op.setRealParameter(2, std::nextafter(top, 0.0)), QD_OK);
    EXPECT_EQ(block[2], 2147483647);
    EXPECT_EQ(op.getRealParameter(2), 1.0);

    EXPECT_EQ(op.setIntegerParameter(0, 10000), QD_REJECTED);
    EXPECT_EQ(op.setIntegerParameter(0, 9), QD_REJECTED);
    EXPECT_EQ(op.setIntegerParameter(1, 100), QD_REJECTED);
    EXPECT_EQ(op.setIntegerParameter(0, 9999), QD_OK);
    EXPECT_EQ(op.getIntegerParameter(0), 9999);
    EXPECT_EQ(op.getIntegerParameter(1), 0);
    EXPECT_EQ(op.getIntegerParameterRange(0).getStart(), 10);
    EXPECT_EQ(op.getIntegerParameterRange(0).getLength(), 9990);
    EXPECT_EQ(op.getIntegerParameterRange(1).getStart(), -1);

    struct StoredCase {
        std::vector<int32_t> words;
        int32_t time, stride;
    };
    const StoredCase stored[] = {
        {{20000, 3, 3}, 20, 3}, {{5, 3, 3}, 9995, 3}, {{250}, 250, 1}, {{}, 100, 1}, {{300, 7, 7, 99}, 300, 7},
    };
    for (const StoredCase& s : stored) {
        const std::vector<uint8_t> payload(reinterpret_cast<const uint8_t*>(s.words.data()),
                                           reinterpret_cast<const uint8_t*>(s.words.data() + s.words.size()));
        QDOpRouter read(&attributes, qdOperatorChunk(QDOperatorClassIds::kRouter, &payload));
        EXPECT_EQ(read.getIntegerParameter(0), s.time);
        EXPECT_EQ(static_cast<const int32_t*>(read.getAttributeBlock())[1], s.stride);
    }
}

TEST(QDOpRouter, MappableInputsAndRoundTrip)
{
    QDRenderEngineAttributes attributes;
    QDOperatorRegistry::registerAll(attributes);
    QDOpRouter op(&attributes);
    EXPECT_FALSE(op.isInputMappable(0));
    EXPECT_TRUE(op.isInputMappable(2));
    EXPECT_FALSE(op.isInputMappable(3));

    ASSERT_EQ(op.setIntegerParameter(0, 2500), QD_OK);
    ASSERT_EQ(op.setRealParameter(1, 0.3), QD_OK);
    ASSERT_EQ(op.setRealParameter(2, 0.7), QD_OK);
    op.setInputControlIndex(2, 5);
    const std::unique_ptr<QDOperator> back = qdStoreAndReload(op, attributes);
    ASSERT_NE(back, nullptr);
    qdExpectSameStoredState(op, *back);
    EXPECT_EQ(back->getIntegerParameter(0), 2500);
}

} // namespace
