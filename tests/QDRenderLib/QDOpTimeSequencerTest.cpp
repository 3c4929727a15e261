// The time sequencer: stage lengths (interval squared x sample rate / rate + 64) and the 32-sample
// pulse measured on the outputs, the stage runs that the start and end inputs choose (negative ones
// included), the interval codes as stored, and the stored round trip.
#include "QDNodeExecDesc.h"
#include "QDOpTimeSequencer.h"
#include "QDOperatorRegistry.h"
#include "QDOpConstantPcm.h"
#include "QDOperatorTestUtils.h"
#include "QDRenderEngineAttributes.h"
#include "QDTestVoice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

using namespace quendra;

namespace {

// Runs the time sequencer on constant inputs and reads its timing back from the two outputs:
// rising pulse edges give the stage lengths, and the counter at those edges gives the stage order.
// The rig keeps the operator, its inputs, controls and routing together; a test sets intervals,
// inputs and controls first, then renders. Stage and countdown stay in the operator, so a second
// render continues where the first stopped. In the case tables NaN means that an input or control
// is not set up, while a NaN passed to setInput is a routed signal.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Drives a time sequencer with constant inputs (a NaN input is left unrouted) and collects both
// outputs over whole renders of `blockLength` samples.
struct TimeSequencerRig {
    // Declared before op because members are initialised in order and op takes its address.
    QDRenderEngineAttributes attributes;
    QDOpTimeSequencer op{&attributes};
    QDNodeExecDesc execDesc;
    std::vector<double> inputBlocks[3];
    QDControlValue controls[3];
    QDVector<QDControlValue*> table;

    TimeSequencerRig()
    {
        // The table points at the rig's own controls, so a copied or moved rig would still refer
        // to the old ones.
        for (auto& control : controls)
            table.append(&control);
        op.setControlValueTable(&table);
    }

    // Filling the block is not enough: the entry in execDesc is what marks the input as routed.
    // Without it the operator treats the input as unrouted, whatever its samples hold.
    void setInput(int32_t input, double value)
    {
        inputBlocks[input].assign(256, value);
        execDesc.setInputBuffer(input, input);
    }

    // Control k sits at table index k, so the input number serves as the control index too.
    void setControl(int32_t input, double value)
    {
        qdSetControl(controls[input], value);
        op.setInputControlIndex(input, input);
    }

    void setIntervals(double interval)
    {
        const std::vector<double> values(16, interval);
        // A failed ASSERT leaves only this helper; the calling test carries on.
        ASSERT_EQ(op.setValueArrayParameter(0, 16, values.data()), QD_OK);
    }

    // Pulse output in `pulse`, stage counter in `stage`.
    void render(size_t length, std::vector<double>& pulse, std::vector<double>& stage, int32_t blockLength = 256)
    {
        // Unrouted inputs still need a readable buffer. Each block reads the same 256 input
        // samples from their start, so blockLength must not exceed 256.
        static const std::vector<double> zeros(256, 0.0);
        // -1 is neither a pulse level nor a stage number, so an unwritten sample stands out.
        pulse.assign(length, -1.0);
        stage.assign(length, -1.0);
        const double* inputs[3];
        for (int32_t k = 0; k < 3; ++k)
            inputs[k] = inputBlocks[k].empty() ? zeros.data() : inputBlocks[k].data();
        for (size_t at = 0; at < length; at += static_cast<size_t>(blockLength)) {
            // The last block is cut to what remains, so the outputs are never written past length.
            const int32_t n = static_cast<int32_t>(std::min<size_t>(static_cast<size_t>(blockLength), length - at));
            double* outputs[2] = {pulse.data() + at, stage.data() + at};
            op.render(3, inputs, 2, outputs, n, &execDesc);
        }
    }
};

// Sample indexes at which the pulse output rises.
std::vector<size_t> risingEdges(const std::vector<double>& pulse)
{
    std::vector<size_t> edges;
    // A pulse that is already high at sample 0 counts as an edge, which makes the first stage of a
    // fresh operator visible.
    for (size_t i = 0; i < pulse.size(); ++i)
        if (pulse[i] == 1.0 && (i == 0 || pulse[i - 1] == 0.0))
            edges.push_back(i);
    return edges;
}

// The stage numbers in the order they are played (the counter at each rising edge).
std::vector<int> stageRun(const std::vector<double>& pulse, const std::vector<double>& stage, size_t count)
{
    std::vector<int> run;
    for (size_t edge : risingEdges(pulse))
        if (run.size() < count)
            run.push_back(static_cast<int>(stage[edge]));
    return run;
}

TEST(QDOpTimeSequencer, Description)
{
    QDRenderEngineAttributes attributes;
    QDOpTimeSequencer op(&attributes);
    // 32 bytes are sixteen 16-bit interval codes.
    EXPECT_EQ(op.getAttributeBlockSize(), 32);
    EXPECT_STREQ(op.getParameterDescription(0), "Sequence Intervals");
    EXPECT_EQ(op.getEnumerationOptionCount(0), 0);
    for (int32_t i = 0; i < 3; ++i)
        EXPECT_FALSE(op.isInputMappable(i));
    const double* values = nullptr;
    EXPECT_EQ(op.getValueArrayParameter(1, &values), 0);
    EXPECT_EQ(op.getValueArrayParameter(0, &values), 16);
    ASSERT_NE(values, nullptr);
    EXPECT_EQ(values[0], 0.0);
    // Only array parameter 0 exists, and the intervals cannot be set one by one as a real
    // parameter.
    EXPECT_EQ(op.setValueArrayParameter(1, 1, values), QD_REJECTED);
    EXPECT_EQ(op.setRealParameter(0, 0.5), QD_REJECTED);
    op.setActive(true);
    EXPECT_FALSE(op.isActive()) << "activation only resets";
}

// Intervals of 0 and nothing routed: 64-sample stages, 32 samples of pulse, counting 1..15, 0, 1..
// at every block length.
TEST(QDOpTimeSequencer, ZeroIntervalsGive64SampleStagesAtEveryBlockLength)
{
    // Lengths 1 and 17 split a stage over several blocks, and 17 puts stage changes inside a
    // block; 256 holds four stages in one block.
    for (int32_t blockLength : {1, 17, 64, 256}) {
        TimeSequencerRig rig;
        std::vector<double> pulse, stage;
        rig.render(64 * 20, pulse, stage, blockLength);
        for (size_t i = 0; i < pulse.size(); ++i) {
            const size_t within = i % 64;
            // The counter advances before the first stage plays: samples 0..63 show 1, samples
            // 960..1023 show 0 and sample 1024 shows 1 again.
            const int expectedStage = static_cast<int>((i / 64 + 1) % 16);
            ASSERT_EQ(pulse[i], within < 32 ? 1.0 : 0.0) << "block " << blockLength << " sample " << i;
            ASSERT_EQ(stage[i], expectedStage) << "block " << blockLength << " sample " << i;
        }
    }
}

TEST(QDOpTimeSequencer, StageLengthFollowsIntervalRateAndSampleRate)
{
    struct Case {
        double sampleRate, rate; // NaN rate: the rate input unrouted
        int32_t expected;
    };
    // 0.5 is stored as 16383 / 32767, whose square x 44100 is 11024.33; adding 64 and truncating
    // gives 11088. At 96000 the sum 24062.535 becomes 24062, so the length is cut, not rounded.
    // The sign of the rate is ignored, and 80 gives the same 220.49 + 64 = 284 as 50, the upper
    // limit.
    const Case cases[] = {
        {44100.0, kNaN, 11088}, {44100.0, 1.0, 11088}, {44100.0, 2.0, 5576}, {44100.0, -2.0, 5576},
        {48000.0, 1.0, 12063},  {96000.0, 1.0, 24062}, {44100.0, 50.0, 284}, {44100.0, 80.0, 284},
    };
    for (const Case& c : cases) {
        TimeSequencerRig rig;
        // Set after the operator was built, so the length has to follow the current sample rate of
        // the attributes.
        rig.attributes.setEngineSampleRate(c.sampleRate);
        rig.setIntervals(0.5);
        if (!std::isnan(c.rate))
            rig.setInput(0, c.rate);
        std::vector<double> pulse, stage;
        // Edges fall at 0, one length and two lengths, so this covers three full stages and the
        // first sample of the fourth.
        rig.render(static_cast<size_t>(c.expected) * 3 + 1, pulse, stage, 64);
        const std::vector<size_t> edges = risingEdges(pulse);
        ASSERT_GE(edges.size(), 3u) << c.sampleRate << " " << c.rate;
        EXPECT_EQ(edges[1] - edges[0], static_cast<size_t>(c.expected)) << c.sampleRate << " " << c.rate;
        EXPECT_EQ(edges[2] - edges[1], static_cast<size_t>(c.expected)) << c.sampleRate << " " << c.rate;
        for (size_t i = edges[1]; i < edges[1] + 40; ++i)
            EXPECT_EQ(pulse[i], i < edges[1] + 32 ? 1.0 : 0.0);
    }
}

// A routed rate of 0, NaN or below 0.01 runs at 0.01: the first stage lasts 11024.35 / 0.01 + 64.
TEST(QDOpTimeSequencer, SlowRatesAreHeldAtTheMinimum)
{
    for (double rate : {0.0, kNaN, 0.001, -0.001}) {
        TimeSequencerRig rig;
        rig.setIntervals(0.5);
        // NaN is routed here as a signal, unlike the NaN entries of the case tables.
        rig.setInput(0, rate);
        std::vector<double> pulse, stage;
        rig.render(256, pulse, stage);
        // The first stage is 1102496 samples long, and the 256 rendered ones are already counted
        // off.
        EXPECT_EQ(rig.op.getSamplesToNextStage(), 1102496 - 256) << rate;
    }
    // A routed rate's mapped control value multiplies it.
    TimeSequencerRig rig;
    rig.setIntervals(0.5);
    rig.setInput(0, 1.0);
    rig.setControl(0, 0.5);
    std::vector<double> pulse, stage;
    rig.render(256, pulse, stage);
    // Rate 1.0 x 0.5 doubles the interval part: 22048.65 + 64 gives 22112.
    EXPECT_EQ(rig.op.getSamplesToNextStage(), 22112 - 256);
}

TEST(QDOpTimeSequencer, StartAndEndInputsBoundTheStageRun)
{
    struct Case {
        const char* what;
        double start, end;               // NaN: unrouted
        double startControl, endControl; // NaN: no control mapped
        std::vector<int> expected;
    };
    // The start bound is trunc(start x 15) and the end bound trunc(end x 15.999): 0.5 and 0.1 give
    // 7 and 1, 0.2 and 0.35 give 3 and 5. A start above the end runs downwards. The counter begins
    // at 0, so the run 3..5 is reached through 1 and 2, and later rounds return straight to 3.
    // With equal bounds the counter stays where it is, here at 0 and not at 3.
    const Case cases[] = {
        {"unrouted: 1..15, 0", kNaN, kNaN, kNaN, kNaN, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0, 1}},
        {"downwards 7..1", 0.5, 0.1, kNaN, kNaN, {7, 6, 5, 4, 3, 2, 1, 7, 6}},
        {"upwards 3..5", 0.2, 0.35, kNaN, kNaN, {1, 2, 3, 4, 5, 3, 4}},
        {"equal bounds hold", 0.2, 0.2, kNaN, kNaN, {0, 0, 0}},
        {"start above 1 wraps: 17 -> 1", 17.0 / 15.0 + 1e-9, 0.25, kNaN, kNaN, {1, 2, 3, 1, 2}},
        // Negative control values: trunc(-0.5 x 15) = -7 and trunc(-0.5 x 15.999) = -7 count back
        // from the last stage to stage 9.
        {"negative start control", 0.5, 0.0, -1.0, kNaN, {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 9, 8}},
        {"negative end control", 0.0, 0.5, kNaN, -1.0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 1}},
    };
    for (const Case& c : cases) {
        TimeSequencerRig rig;
        if (!std::isnan(c.start))
            rig.setInput(1, c.start);
        if (!std::isnan(c.end))
            rig.setInput(2, c.end);
        if (!std::isnan(c.startControl))
            rig.setControl(1, c.startControl);
        if (!std::isnan(c.endControl))
            rig.setControl(2, c.endControl);
        std::vector<double> pulse, stage;
        // The intervals are still 0, so each stage takes 64 samples and 40 stages fit.
        rig.render(64 * 40, pulse, stage);
        std::vector<int> run = stageRun(pulse, stage, 40);
        // Checks every sample, not just those at the pulse edges.
        for (double s : stage)
            ASSERT_TRUE(s >= 0.0 && s <= 15.0) << c.what;
        run.resize(c.expected.size());
        EXPECT_EQ(run, c.expected) << c.what;
    }
}

// With the run 7..1 arriving while the stage stands above 7, the stage steps down through the stages
// in between.
TEST(QDOpTimeSequencer, StageAboveTheRunStepsDownIntoIt)
{
    TimeSequencerRig rig;
    std::vector<double> pulse, stage;
    // Stops one sample before stage 12 ends, so sample 0 of the next render still belongs to stage
    // 12 and the new run begins at sample 1.
    rig.render(64 * 12 - 1, pulse, stage); // stages 1..12
    ASSERT_EQ(rig.op.getStage(), 12);
    rig.setInput(1, 0.5);
    rig.setInput(2, 0.1);
    rig.render(64 * 13 + 1, pulse, stage);
    std::vector<int> run;
    // Starting at 1 in steps of 64 reads the first sample of each of the 13 stages.
    for (size_t i = 1; i < stage.size(); i += 64)
        run.push_back(static_cast<int>(stage[i]));
    EXPECT_EQ(run, std::vector<int>({11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 7, 6}));
}

TEST(QDOpTimeSequencer, IntervalCodesAsStored)
{
    QDRenderEngineAttributes attributes;
    QDOpTimeSequencer op(&attributes);
    // A code is the value x 32767, truncated: 0.5 gives 16383.5 and so 16383. The low 16 bits are
    // kept and then reduced to the remainder by 32767, which turns 1.0 into 0. NaN gives 0.
    const double values[] = {0.5, -0.5, 1.0, -1.0, 2.0, kNaN};
    ASSERT_EQ(op.setValueArrayParameter(0, 6, values), QD_OK);
    // Points at the operator's own block, so the checks further down see later changes without
    // fetching it again.
    const auto* codes = static_cast<const int16_t*>(op.getAttributeBlock());
    EXPECT_EQ(codes[0], 16383);
    EXPECT_EQ(codes[1], -16383);
    EXPECT_EQ(codes[2], 0) << "32767 is reduced to its remainder";
    EXPECT_EQ(codes[3], 0);
    EXPECT_EQ(codes[4], -2) << "65534 keeps its low 16 bits (-2)";
    EXPECT_EQ(codes[5], 0);
    const double* fractions = nullptr;
    ASSERT_EQ(op.getValueArrayParameter(0, &fractions), 16);
    EXPECT_DOUBLE_EQ(fractions[0], 0.499984740745262);
    // This is the interval part alone, about 11024.33 samples, without the rate or the 64 added
    // samples.
    EXPECT_NEAR(op.getIntervalSamples(0), 0.499984740745262 * 0.499984740745262 * 44100.0, 1e-9);
    EXPECT_EQ(op.getIntervalSamples(1), op.getIntervalSamples(0)) << "the magnitude counts";

    // Codes past the count keep their values; a count above 16 takes the first 16.
    const double more[20] = {0.25, 0.25, 0.25, 0.25, 0.25, 0.25, 0.25, 0.25, 0.25, 0.25,
                             0.25, 0.25, 0.25, 0.25, 0.25, 0.25, 0.75, 0.75, 0.75, 0.75};
    // more + 16 is the first 0.75, and 0.75 x 32767 truncates to 24575. Only code 0 is replaced.
    ASSERT_EQ(op.setValueArrayParameter(0, 1, more + 16), QD_OK);
    EXPECT_EQ(codes[0], 24575);
    EXPECT_EQ(codes[1], -16383);
    ASSERT_EQ(op.setValueArrayParameter(0, 20, more), QD_OK);
    for (int32_t i = 0; i < 16; ++i)
        EXPECT_EQ(codes[i], 8191);
    // A null array is accepted only when no values are asked for.
    EXPECT_EQ(op.setValueArrayParameter(0, 0, nullptr), QD_OK);
    EXPECT_EQ(op.setValueArrayParameter(0, 3, nullptr), QD_REJECTED);
}

TEST(QDOpTimeSequencer, StoredPayloads)
{
    QDRenderEngineAttributes attributes;
    // 32767 and -32767 reduce to 0; a short payload leaves the other codes at 0.
    const int16_t stored[3] = {32767, -32767, 1000};
    std::vector<uint8_t> payload(reinterpret_cast<const uint8_t*>(stored),
                                 reinterpret_cast<const uint8_t*>(stored) + 6);
    QDOpTimeSequencer op(&attributes, qdOperatorChunk(0xA70015, &payload));
    const auto* codes = static_cast<const int16_t*>(op.getAttributeBlock());
    EXPECT_EQ(codes[0], 0);
    EXPECT_EQ(codes[1], 0);
    EXPECT_EQ(codes[2], 1000);
    for (int32_t i = 3; i < 16; ++i)
        EXPECT_EQ(codes[i], 0);
    const std::vector<uint8_t> empty;
    QDOpTimeSequencer fromEmpty(&attributes, qdOperatorChunk(0xA70015, &empty));
    // An empty payload still gives a full 32-byte block of zeros.
    EXPECT_EQ(qdAttributeBytes(fromEmpty), std::vector<uint8_t>(32, 0));
}

TEST(QDOpTimeSequencer, RoundTripAndClone)
{
    QDRenderEngineAttributes attributes;
    // The operator classes are registered in this object, which the reload uses; the plain
    // attributes only supply silence further down.
    QDRenderEngineAttributes registry;
    QDOperatorRegistry::registerAll(registry);
    QDOpTimeSequencer op(&registry);
    const double values[16] = {0.1, 0.2, -0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 0.05, -0.15, 0.25, 0.35, 0.45, 0.55, 0.65};
    ASSERT_EQ(op.setValueArrayParameter(0, 16, values), QD_OK);
    op.setInputScale(1, 0.5);
    op.setInputControlIndex(2, 3);
    std::unique_ptr<QDOperator> reloaded = qdStoreAndReload(op, registry);
    ASSERT_NE(reloaded, nullptr);
    qdExpectSameStoredState(op, *reloaded);

    // A clone continues from the same stage and countdown.
    TimeSequencerRig rig;
    // 0.01 is stored as 327 / 32767, which adds 4.39 samples, so a stage lasts 68. After 1000
    // samples 14 stages are done and the next is 48 samples in, so the clone has to take over a
    // countdown in mid-stage.
    rig.setIntervals(0.01);
    std::vector<double> pulse, stage;
    rig.render(1000, pulse, stage);
    std::unique_ptr<QDOpTimeSequencer> copy(rig.op.clone());
    std::vector<double> pulseA, stageA, pulseB, stageB;
    // The original moves on 3000 samples before the clone renders at all, so the outputs match
    // only if the clone has its own stage and countdown.
    rig.render(3000, pulseA, stageA);
    const double* inputs[3] = {attributes.getSilenceBuffer(), attributes.getSilenceBuffer(),
                               attributes.getSilenceBuffer()};
    pulseB.assign(3000, 0.0);
    stageB.assign(3000, 0.0);
    for (size_t at = 0; at < 3000; at += 256) {
        const int32_t n = static_cast<int32_t>(std::min<size_t>(256, 3000 - at));
        double* outputs[2] = {pulseB.data() + at, stageB.data() + at};
        // No input was routed in this rig, so with the same execDesc the silence buffers count as
        // unrouted, as the zeros did for the original.
        copy->render(3, inputs, 2, outputs, n, &rig.execDesc);
    }
    EXPECT_EQ(pulseA, pulseB);
    EXPECT_EQ(stageA, stageB);
}

// In a voice the plan tells routed from unrouted inputs: a constant 2.0 on the rate input halves
// every stage; the unrouted start and end inputs run all 16 stages.
TEST(QDOpTimeSequencer, InAVoiceTheRoutedRateCounts)
{
    QDRenderEngineAttributes attributes;
    QDTestVoice voice(attributes);
    auto* sequencer = new QDOpTimeSequencer(&attributes);
    const std::vector<double> intervals(16, 0.5);
    ASSERT_EQ(sequencer->setValueArrayParameter(0, 16, intervals.data()), QD_OK);
    auto* rate = new QDOpConstantPcm(&attributes);
    ASSERT_EQ(rate->setRealParameter(0, 2.0), QD_OK);
    const int32_t rateSlot = voice.add(rate);
    const int32_t sequencerSlot = voice.add(sequencer);
    ASSERT_TRUE(voice.connect(rateSlot, 0, sequencerSlot, 0));
    voice.setRoot(sequencerSlot);
    ASSERT_TRUE(voice.prepare());
    std::vector<double> pulse, stage;
    // 60 blocks are 15360 samples, enough for edges at 0, 5576 and 11152. With the rate taken as
    // unrouted, stages of 11088 samples would give only two edges.
    for (int32_t block = 0; block < 60; ++block) {
        voice.renderBlock();
        const double* p = voice.getOutputBlock(sequencerSlot, 0);
        const double* s = voice.getOutputBlock(sequencerSlot, 1);
        // Each block is copied out before the next renderBlock call, building one continuous
        // signal for the edge search.
        pulse.insert(pulse.end(), p, p + 256);
        stage.insert(stage.end(), s, s + 256);
    }
    const std::vector<size_t> edges = risingEdges(pulse);
    ASSERT_GE(edges.size(), 3u);
    EXPECT_EQ(edges[1] - edges[0], 5576u);
    EXPECT_EQ(stage[edges[0]], 1.0);
    EXPECT_EQ(stage[edges[1]], 2.0);
}

} // namespace
