// The pulse-width modulator operator: the period of a 441 Hz pulse measured in samples, the
// frequency scale and its mapped control value ramped across blocks, the pulse width read once per
// block (with its control value), parameters and options, stored codes wrapped into range, and the
// stored round trip.
#include "QDOpPulseWidthModulator.h"
#include "QDOperatorRegistry.h"
#include "QDOpStoredFormTestUtils.h"
#include "QDRenderEngineAttributes.h"
#include "QDSignalTestUtils.h"
#include "QDRenderInBlocks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <numeric>
#include <vector>

using namespace quendra;

namespace {

constexpr int32_t kPwmClass = 0xA70017;

struct PulseInputs {
    double frequencyHz = 441.0;
    double width = 0.5;
    double modulator = 0.5;
};

std::vector<double> renderPulse(QDOpPulseWidthModulator& op, const PulseInputs& in, size_t length,
                                int32_t blockLength = 256)
{
    const std::vector<double> frequency(length, in.frequencyHz), width(length, in.width),
        modulator(length, in.modulator);
    return test::renderInBlocks(op, {frequency, width, modulator}, 1, length, blockLength)[0];
}

// Samples at which the signal rises through `threshold`.
std::vector<size_t> risingEdges(const std::vector<double>& x, double threshold = 0.5)
{
    std::vector<size_t> at;
    for (size_t i = 1; i < x.size(); ++i)
        if (x[i - 1] < threshold && x[i] >= threshold)
            at.push_back(i);
    return at;
}

// Mean distance between rising edges, and the largest deviation of one period from `expected`.
void expectPeriod(const std::vector<double>& x, double expected, double meanTolerance, const char* what)
{
    const std::vector<size_t> edges = risingEdges(x);
    ASSERT_GE(edges.size(), 3u) << what;
    const double mean = static_cast<double>(edges.back() - edges.front()) / static_cast<double>(edges.size() - 1);
    EXPECT_NEAR(mean, expected, meanTolerance) << what;
    for (size_t k = 1; k < edges.size(); ++k)
        ASSERT_NEAR(static_cast<double>(edges[k] - edges[k - 1]), expected, 1.0) << what << " period " << k;
}

// Samples above 0.5 per period, averaged over whole periods after the first.
double onSamplesPerPeriod(const std::vector<double>& x, size_t period)
{
    size_t on = 0;
    for (size_t i = period; i < x.size(); ++i)
        on += x[i] > 0.5 ? 1 : 0;
    return static_cast<double>(on) / static_cast<double>((x.size() - period) / period);
}

TEST(QDOpPulseWidthModulator, Description)
{
    QDRenderEngineAttributes attributes;
    QDOpPulseWidthModulator op(&attributes);
    for (int32_t i = 0; i < 3; ++i)
        EXPECT_TRUE(op.isInputMappable(i));
    EXPECT_EQ(op.getAttributeBlockSize(), 8);

    EXPECT_STREQ(op.getParameterDescription(0), "Pulse shape function.");
    EXPECT_STREQ(op.getParameterDescription(1), "Pulse duty cycle modulation type.");
    EXPECT_EQ(op.getEnumerationOptionCount(2), 0);
    EXPECT_EQ(op.getEnumerationOptionCode(1, 3), 0);
    EXPECT_EQ(op.getEnumerationOptionCode(2, 0), 0);
    // The default plays "Square Pulse", "Period Locked".
    EXPECT_EQ(op.getEnumerationParameter(0), 5);
    EXPECT_EQ(op.getEnumerationParameter(1), 1);
    EXPECT_EQ(op.getRealParameter(0), 0.0);
    EXPECT_EQ(op.getIntegerParameter(0), 0);
    EXPECT_EQ(op.getIntegerParameterRange(0).length, 0);
    EXPECT_EQ(op.getRealParameterRange(0).span, 0.0);
    EXPECT_EQ(op.setRealParameter(0, 1.0), QD_REJECTED);
    EXPECT_EQ(op.setIntegerParameter(0, 1), QD_REJECTED);
}

TEST(QDOpPulseWidthModulator, EnumerationSetter)
{
    QDRenderEngineAttributes attributes;
    QDOpPulseWidthModulator op(&attributes);
    struct Case {
        int32_t index, option;
        QDResult result;
        int32_t pulse, modulation; // selected options afterwards
    };
    const Case cases[] = {
        {0, 10, QD_OK, 10, 1},      {0, 11, QD_REJECTED, 10, 1}, {1, 3, QD_REJECTED, 10, 1},
        {2, 0, QD_REJECTED, 10, 1}, {-1, 0, QD_REJECTED, 10, 1}, {0, -1, QD_REJECTED, 10, 1},
        {1, 0, QD_OK, 10, 0},       {1, 2, QD_OK, 10, 2},        {0, 0, QD_OK, 0, 2},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(op.setEnumerationParameter(c.index, c.option), c.result) << c.index << " " << c.option;
        EXPECT_EQ(op.getEnumerationParameter(0), c.pulse);
        EXPECT_EQ(op.getEnumerationParameter(1), c.modulation);
    }
}

TEST(QDOpPulseWidthModulator, StoredCodesWrapIntoRange)
{
    QDRenderEngineAttributes attributes;
    struct Case {
        std::vector<uint8_t> attr;
        int32_t pulseOption, modulationOption;
    };
    using Block = QDOpPulseWidthModulator::AttributeBlock;
    const Case cases[] = {
        {qdRecordBytes(Block{0, 0}), 9, 1},  // 0 -> 10 "Cardinal Sine Pulse", 0 -> 2
        {qdRecordBytes(Block{12, 4}), 1, 1}, // 12 -> 2, 4 -> 2
        {qdRecordBytes(Block{21, 5}), 0, 0}, // 21 -> 1, 5 -> 1
        {qdRecordBytes(Block{11, 3}), 10, 2},
        {{}, 5, 1},           // empty payload: the defaults
        {{3, 0, 0, 0}, 2, 1}, // short payload: modulation from the defaults
    };
    for (const Case& c : cases) {
        QDOpPulseWidthModulator op(&attributes, qdOperatorChunk(kPwmClass, &c.attr));
        EXPECT_EQ(op.getEnumerationParameter(0), c.pulseOption) << "payload " << c.attr.size();
        EXPECT_EQ(op.getEnumerationParameter(1), c.modulationOption) << "payload " << c.attr.size();
    }
}

TEST(QDOpPulseWidthModulator, Period441HzIs100Samples)
{
    for (int32_t pulseOption : {1, 5}) { // "Square Period" and the default "Square Pulse"
        QDRenderEngineAttributes attributes;
        QDOpPulseWidthModulator op(&attributes);
        ASSERT_EQ(op.setEnumerationParameter(0, pulseOption), QD_OK);
        op.setActive(true);
        const std::vector<double> out = renderPulse(op, PulseInputs{441.0, 0.5, 0.5}, 44100);
        expectPeriod(out, 100.0, 0.01, pulseOption == 1 ? "square period" : "square pulse");
        EXPECT_NEAR(test::peakFrequency(out.data(), 4410, 44100.0), 441.0, 10.0 + 1e-9);
    }
}

TEST(QDOpPulseWidthModulator, FrequencyScaleAndMappedControl)
{
    QDRenderEngineAttributes attributes;
    attributes.setEngineSampleRate(48000.0);
    QDControlValue control;
    QDVector<QDControlValue*> table;
    table.append(&control);

    // Without a control value: input 0 x its scale (120 Hz x 4 = 480 Hz, 100 samples at 48 kHz).
    QDOpPulseWidthModulator plain(&attributes);
    plain.setInputScale(0, 4.0);
    plain.setActive(true);
    expectPeriod(renderPulse(plain, PulseInputs{120.0, 0.5, 0.5}, 48000), 100.0, 0.01, "scaled");

    // With one mapped: the scale is the control value x the input scale; 0.25 x 4 = 1 gives 200 samples.
    qdSetControl(control, 0.25);
    QDOpPulseWidthModulator mapped(&attributes);
    mapped.setControlValueTable(&table);
    mapped.setInputControlIndex(0, 0);
    mapped.setInputScale(0, 4.0);
    mapped.setActive(true);
    std::vector<double> out = renderPulse(mapped, PulseInputs{240.0, 0.5, 0.5}, 48000);
    out.erase(out.begin(), out.begin() + 256); // the first block ramps up from 0
    expectPeriod(out, 200.0, 0.01, "mapped");

    // The scale ramps across each block from the previous block's control value to the current one:
    // the same as an unmapped operator fed with that ramp sample by sample (sine table, width 1).
    QDOpPulseWidthModulator ramped(&attributes);
    QDOpPulseWidthModulator reference(&attributes);
    ramped.setControlValueTable(&table);
    ramped.setInputControlIndex(0, 0);
    for (QDOpPulseWidthModulator* op : {&ramped, &reference}) {
        ASSERT_EQ(op->setEnumerationParameter(0, 0), QD_OK);
        op->setActive(true);
    }
    std::vector<double> constant(256, 1000.0), ramp(256), width(256, 1.0), modulator(256, 0.5);
    std::vector<double> got(256), expected(256);
    double previous = 0.0;
    for (double value : {0.25, 0.5, 0.5, 0.125}) {
        qdSetControl(control, value);
        for (size_t i = 0; i < 256; ++i)
            ramp[i] = 1000.0 * (previous + (value - previous) * static_cast<double>(i) / 256.0);
        previous = value;
        const double* rampedInputs[3] = {constant.data(), width.data(), modulator.data()};
        const double* referenceInputs[3] = {ramp.data(), width.data(), modulator.data()};
        double* gotOutputs[1] = {got.data()};
        double* expectedOutputs[1] = {expected.data()};
        ramped.render(3, rampedInputs, 1, gotOutputs, 256, nullptr);
        reference.render(3, referenceInputs, 1, expectedOutputs, 256, nullptr);
        for (size_t i = 0; i < 256; ++i)
            ASSERT_NEAR(got[i], expected[i], 1e-3) << "control " << value << " sample " << i;
    }
}

TEST(QDOpPulseWidthModulator, WidthIsReadOncePerBlockWithItsControl)
{
    QDRenderEngineAttributes attributes;
    QDControlValue half;
    qdSetControl(half, 0.5);
    QDVector<QDControlValue*> table;
    table.append(&half);
    struct Case {
        double width;
        int32_t controlIndex;
        double onSamples; // above 0.5 per 100-sample period of the square pulse
    };
    const Case cases[] = {
        {0.5, -1, 50.0}, {0.25, -1, 25.0}, {0.5, 0, 25.0},
        {1.0, -1, 99.0}, {0.0, -1, 0.0},   {std::numeric_limits<double>::quiet_NaN(), -1, 0.0}, // act as 0.001
    };
    for (const Case& c : cases) {
        QDOpPulseWidthModulator op(&attributes);
        op.setControlValueTable(&table);
        op.setInputControlIndex(1, c.controlIndex);
        op.setActive(true);
        const std::vector<double> out = renderPulse(op, PulseInputs{441.0, c.width, 0.5}, 4400);
        EXPECT_NEAR(onSamplesPerPeriod(out, 100), c.onSamples, 2.0) << c.width << " " << c.controlIndex;
    }
}

TEST(QDOpPulseWidthModulator, ActivationRestartsThePhase)
{
    QDRenderEngineAttributes attributes;
    QDOpPulseWidthModulator op(&attributes);
    op.setActive(true);
    const std::vector<double> first = renderPulse(op, PulseInputs{}, 300, 17);
    op.setActive(false);
    op.setActive(true);
    std::vector<double> again = renderPulse(op, PulseInputs{}, 300, 64);
    // The smoothed output carries over, so compare the rising edges, not the samples.
    EXPECT_EQ(risingEdges(first), risingEdges(again));
}

TEST(QDOpPulseWidthModulator, CloneAndRoundTrip)
{
    QDRenderEngineAttributes attributes;
    QDOperatorRegistry::registerAll(attributes);
    QDOpPulseWidthModulator op(&attributes);
    ASSERT_EQ(op.setEnumerationParameter(0, 7), QD_OK);
    ASSERT_EQ(op.setEnumerationParameter(1, 2), QD_OK);
    op.setInputScale(0, 3.0);
    op.setInputControlIndex(1, 2);
    const std::unique_ptr<QDOperator> back = qdStoreAndReload(op, attributes);
    ASSERT_NE(back, nullptr);
    qdExpectSameStoredState(op, *back);
    EXPECT_EQ(back->getEnumerationParameter(0), 7);
    EXPECT_EQ(back->getEnumerationParameter(1), 2);

    // A clone renders the same pulse from its own generator.
    op.setActive(true);
    std::unique_ptr<QDOpPulseWidthModulator> copy(op.clone());
    EXPECT_NE(copy->getUniqueId(), op.getUniqueId());
    EXPECT_EQ(renderPulse(*copy, PulseInputs{}, 512), renderPulse(op, PulseInputs{}, 512));
}

} // namespace
