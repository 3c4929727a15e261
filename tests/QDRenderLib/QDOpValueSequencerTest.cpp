// The value sequencer: steps on rising trigger edges, the quantised and smoothed value measured on
// output 0, the stage runs chosen by the offset inputs (negative ones stay inside the 16 stages),
// the full-scale stage value, the stored block and the round trip.
#include "QDOpValueSequencer.h"
#include "QDOperatorRegistry.h"
#include "QDOperatorTestUtils.h"
#include "QDRenderEngineAttributes.h"
#include "QDMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

using namespace quendra;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Per-sample input signals (trigger, quantisation, smoothing, start, end) and both outputs.
struct ValueSequencerRig {
    QDRenderEngineAttributes attributes;
    QDOpValueSequencer op{&attributes};
    std::vector<double> inputs[5];
    std::vector<double> value, stage;

    // Every input holds `length` samples: the trigger as given, the others constant.
    void setSignals(const std::vector<double>& trigger, double quantize, double smoothing, double start, double end)
    {
        const size_t length = trigger.size();
        inputs[0] = trigger;
        inputs[1].assign(length, quantize);
        inputs[2].assign(length, smoothing);
        inputs[3].assign(length, start);
        inputs[4].assign(length, end);
    }

    void render(int32_t blockLength = 256)
    {
        const size_t length = inputs[0].size();
        value.assign(length, -9.0);
        stage.assign(length, -9.0);
        for (size_t at = 0; at < length; at += static_cast<size_t>(blockLength)) {
            const int32_t n = static_cast<int32_t>(std::min<size_t>(static_cast<size_t>(blockLength), length - at));
            const double* in[5];
            for (int32_t k = 0; k < 5; ++k)
                in[k] = inputs[k].data() + at;
            double* out[2] = {value.data() + at, stage.data() + at};
            op.render(5, in, 2, out, n, nullptr);
        }
    }

    void setValues(const std::vector<double>& values)
    {
        ASSERT_EQ(op.setValueArrayParameter(0, static_cast<int32_t>(values.size()), values.data()), QD_OK);
    }
};

// A trigger that rises at each of `edges` (held high for 4 samples) within `length` samples.
std::vector<double> triggerAt(size_t length, const std::vector<size_t>& edges, double high = 1.0)
{
    std::vector<double> trigger(length, 0.0);
    for (size_t edge : edges)
        for (size_t i = edge; i < std::min(length, edge + 4); ++i)
            trigger[i] = high;
    return trigger;
}

TEST(QDOpValueSequencer, Description)
{
    QDRenderEngineAttributes attributes;
    QDOpValueSequencer op(&attributes);
    for (int32_t i = 0; i < 5; ++i)
        EXPECT_FALSE(op.isInputMappable(i));
    EXPECT_EQ(op.getAttributeBlockSize(), 40);
    EXPECT_STREQ(op.getParameterDescription(0), "Sequencer stage values");
    EXPECT_EQ(op.getEnumerationOptionCount(0), 0);
    EXPECT_EQ(op.setValueArrayParameter(1, 0, nullptr), QD_REJECTED);
    EXPECT_EQ(op.setBreakpointParameter(0, 0, nullptr), QD_REJECTED);
}

// Steps happen on rising edges only: a trigger held high steps once, 0.4/0.6 alternations step on
// every 0.6, NaN neither rises nor falls.
TEST(QDOpValueSequencer, StepsOnRisingEdges)
{
    struct Case {
        const char* what;
        std::vector<double> trigger;
        int expectedStage;
    };
    const Case cases[] = {
        {"held at 1.0", std::vector<double>(600, 1.0), 1},
        {"0.4 0.6 0.4 0.6", {0.4, 0.6, 0.4, 0.6}, 2},
        {"0.5 counts as high", {0.0, 0.5, 0.49, 0.5}, 2},
        {"NaN keeps the state", {1.0, kNaN, 1.0, 0.0, kNaN, 1.0}, 2},
    };
    for (const Case& c : cases) {
        for (int32_t blockLength : {1, 17, 256}) {
            ValueSequencerRig rig;
            rig.setSignals(c.trigger, 0.0, 0.0, 0.0, 1.0); // stages 0..15 upwards
            rig.render(blockLength);
            EXPECT_EQ(rig.op.getStage(), c.expectedStage) << c.what << " block " << blockLength;
            EXPECT_EQ(rig.stage.back(), c.expectedStage) << c.what;
        }
    }
}

TEST(QDOpValueSequencer, OffsetInputsChooseTheStageRun)
{
    struct Case {
        const char* what;
        double start, end;
        std::vector<int> expected;
    };
    const Case cases[] = {
        {"0..15 upwards", 0.0, 1.0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0, 1}},
        {"unrouted offsets hold stage 0", 0.0, 0.0, {0, 0, 0}},
        {"downwards 8..2", 0.5, 0.15, {8, 7, 6, 5, 4, 3, 2, 8}},
        {"start 1.0 is 16, reduced to 0", 1.0, 0.2, {1, 2, 3, 0, 1}},
        // Negative offsets count back from the last stage: trunc(-0.25 x 16) = -4 is stage 12.
        {"negative start", -0.25, 0.0, {12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 12}},
        {"negative end", 0.0, -0.0626, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0}},
        {"huge and NaN offsets", 1e300, kNaN, {0, 0}},
    };
    for (const Case& c : cases) {
        ValueSequencerRig rig;
        std::vector<size_t> edges;
        for (size_t k = 0; k < c.expected.size(); ++k)
            edges.push_back(10 + 10 * k);
        rig.setSignals(triggerAt(10 + 10 * c.expected.size(), edges), 0.0, 0.0, c.start, c.end);
        rig.render();
        std::vector<int> run;
        for (size_t edge : edges)
            run.push_back(static_cast<int>(rig.stage[edge]));
        EXPECT_EQ(run, c.expected) << c.what;
    }
}

// A negative control value on an offset input gives a negative bound; every stage stays in 0..15
// and output 0 only ever reads one of the 16 values.
TEST(QDOpValueSequencer, NegativeControlValuesStayInsideTheStages)
{
    ValueSequencerRig rig;
    QDControlValue startControl, endControl;
    QDVector<QDControlValue*> table;
    table.append(&startControl);
    table.append(&endControl);
    rig.op.setControlValueTable(&table);
    rig.op.setInputControlIndex(3, 0);
    rig.op.setInputControlIndex(4, 1);
    std::vector<double> values(16);
    for (int32_t i = 0; i < 16; ++i)
        values[static_cast<size_t>(i)] = (i + 1) / 32.0;
    rig.setValues(values);
    for (double control : {-1.0, -0.3, -0.05}) {
        qdSetControl(startControl, control);
        qdSetControl(endControl, control * 0.5);
        std::vector<size_t> edges;
        for (size_t k = 0; k < 40; ++k)
            edges.push_back(8 * k);
        rig.setSignals(triggerAt(320, edges), 0.0, 0.0, 0.9, 0.7);
        rig.render(64);
        for (size_t i = 0; i < rig.stage.size(); ++i) {
            ASSERT_TRUE(rig.stage[i] >= 0.0 && rig.stage[i] <= 15.0) << control;
            ASSERT_GT(rig.value[i], 0.0) << control;
            ASSERT_LE(rig.value[i], 0.5 + 1e-12) << control;
        }
    }
}

// Quantisation input 1.0 makes the step 8191: 20000 -> 16382, -20000 -> -16382. The smoothing input
// sets k = sqrt(s): 0 (or unrouted) moves 90 % of the way per sample, 0.81 moves 10 %.
TEST(QDOpValueSequencer, QuantisedValueAndSmoothing)
{
    struct Case {
        double stageValue, quantize, smoothing;
        double expectedTarget; // code / 32767
        double fraction;       // moved per sample
    };
    const Case cases[] = {
        {20000.0 / 32767.0, 1.0, 0.0, 16382.0 / 32767.0, 1.0 - std::sqrt(qdSingle(0.01f))},
        {-20000.0 / 32767.0, 1.0, 0.0, -16382.0 / 32767.0, 1.0 - std::sqrt(qdSingle(0.01f))},
        {20000.0 / 32767.0, 0.0, 0.81, 20000.0 / 32767.0, 0.1},
        {20000.0 / 32767.0, 0.5, kNaN, 16380.0 / 32767.0, 1.0 - std::sqrt(qdSingle(0.01f))},
        // Inputs beyond the ranges are held at their ends: step 8191 turns 9830 into 8191.
        {0.3, 5.0, 2.0, 8191.0 / 32767.0, 1.0 - std::sqrt(qdSingle(0.999999f))},
    };
    for (const Case& c : cases) {
        ValueSequencerRig rig;
        rig.setValues({0.0, c.stageValue});
        rig.setSignals(triggerAt(64, {0}), c.quantize, c.smoothing, 0.0, 1.0);
        rig.render();
        const double target = c.expectedTarget;
        EXPECT_DOUBLE_EQ(rig.op.getTargetValue(), target) << c.stageValue << " " << c.quantize;
        // value[i] = target x (1 - (1 - fraction)^(i + 1))
        for (size_t i : {0u, 1u, 10u}) {
            const double expected = target * (1.0 - std::pow(1.0 - c.fraction, static_cast<double>(i + 1)));
            EXPECT_NEAR(rig.value[i], expected, 1e-12) << c.stageValue << " sample " << i;
        }
    }
}

TEST(QDOpValueSequencer, StageValuesAsStored)
{
    QDRenderEngineAttributes attributes;
    QDOpValueSequencer op(&attributes);
    const double values[] = {0.5, -0.5, 1.0, -1.0};
    ASSERT_EQ(op.setValueArrayParameter(0, 4, values), QD_OK);
    const auto* block = static_cast<const QDOpValueSequencer::Attributes*>(op.getAttributeBlock());
    EXPECT_EQ(block->valueCodes[0], 16383);
    EXPECT_EQ(block->valueCodes[1], -16383);
    EXPECT_EQ(block->valueCodes[2], 32766) << "full scale stays at the top code";
    EXPECT_EQ(block->valueCodes[3], -32766);
    const double* read = nullptr;
    ASSERT_EQ(op.getValueArrayParameter(0, &read), 16);
    EXPECT_DOUBLE_EQ(read[0], 0.499984740745262);
    EXPECT_DOUBLE_EQ(read[2], 32766.0 / 32767.0);

    // The top stage plays at the top value.
    ValueSequencerRig rig;
    rig.setValues({0.0, 1.0});
    rig.setSignals(triggerAt(200, {0}), 0.0, 0.0, 0.0, 1.0);
    rig.render();
    EXPECT_NEAR(rig.value.back(), 32766.0 / 32767.0, 1e-12);

    // A stored block: the first 8 bytes come back unchanged and change nothing; codes reduce.
    QDOpValueSequencer::Attributes stored{};
    for (int32_t i = 0; i < 8; ++i)
        stored.reserved[i] = static_cast<uint8_t>(0xA0 + i);
    stored.valueCodes[0] = 32767;
    stored.valueCodes[1] = -32768;
    stored.valueCodes[2] = 1234;
    std::vector<uint8_t> payload(sizeof stored);
    std::memcpy(payload.data(), &stored, sizeof stored);
    QDOpValueSequencer fromChunk(&attributes, qdOperatorChunk(0xA70014, &payload));
    const std::vector<uint8_t> bytes = qdAttributeBytes(fromChunk);
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.begin() + 8, payload.begin()));
    const auto* loaded = static_cast<const QDOpValueSequencer::Attributes*>(fromChunk.getAttributeBlock());
    EXPECT_EQ(loaded->valueCodes[0], 32766);
    EXPECT_EQ(loaded->valueCodes[1], -32766);
    EXPECT_EQ(loaded->valueCodes[2], 1234);

    // A short payload (11 bytes) leaves the missing bytes at 0.
    const std::vector<uint8_t> shortPayload(payload.begin(), payload.begin() + 11);
    QDOpValueSequencer fromShort(&attributes, qdOperatorChunk(0xA70014, &shortPayload));
    const auto* shortBlock = static_cast<const QDOpValueSequencer::Attributes*>(fromShort.getAttributeBlock());
    EXPECT_EQ(shortBlock->valueCodes[0], 32766);
    EXPECT_EQ(shortBlock->valueCodes[1], 0) << "low byte 0x00 of -32768, high byte missing";
    EXPECT_EQ(shortBlock->valueCodes[2], 0);
}

TEST(QDOpValueSequencer, RoundTripCloneAndReset)
{
    QDRenderEngineAttributes registry;
    QDOperatorRegistry::registerAll(registry);
    QDOpValueSequencer op(&registry);
    std::vector<double> values(16);
    for (int32_t i = 0; i < 16; ++i)
        values[static_cast<size_t>(i)] = (i - 8) / 9.0;
    ASSERT_EQ(op.setValueArrayParameter(0, 16, values.data()), QD_OK);
    op.setInputScale(2, 0.25);
    op.setInputControlIndex(1, 2);
    std::unique_ptr<QDOperator> reloaded = qdStoreAndReload(op, registry);
    ASSERT_NE(reloaded, nullptr);
    qdExpectSameStoredState(op, *reloaded);

    ValueSequencerRig rig;
    rig.setValues(values);
    rig.setSignals(triggerAt(100, {0, 20, 40}), 0.0, 0.5, 0.0, 1.0);
    rig.render();
    std::unique_ptr<QDOpValueSequencer> copy(rig.op.clone());
    EXPECT_EQ(copy->getStage(), 3);
    EXPECT_EQ(copy->getOutputValue(), rig.op.getOutputValue());
    rig.op.reset();
    EXPECT_EQ(rig.op.getStage(), 0);
    EXPECT_EQ(rig.op.getOutputValue(), copy->getOutputValue()) << "reset keeps the output";
    rig.op.setActive(true);
    EXPECT_EQ(rig.op.getStage(), 0);
}

} // namespace
