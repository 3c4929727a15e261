// The sampler: capacities in frames (limited by the buffer), a ramp recorded and played back
// sample-exact, loops chosen by the start and duration inputs, the trigger thresholds, playback
// rates, silence while inactive, clones that own their recording, and the stored round trip.
#include "QDOpSampler.h"
#include "QDOperatorRegistry.h"
#include "QDOperatorTestUtils.h"
#include "QDRenderEngineAttributes.h"
#include "QDSignalTestUtils.h"
#include "QDMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

using namespace quendra;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// One sampler with constant control inputs and a signal input that continues a ramp 1, 2, 3, ...
// across renders; controls can be mapped onto inputs 1 to 4.
struct SamplerRig {
    QDRenderEngineAttributes attributes;
    QDOpSampler op{&attributes};
    double trigger = 0.0, loopStart = 0.0, loopDuration = 1.0, rate = 1.0;
    double rampNext = 1.0;
    QDControlValue controls[5];
    QDVector<QDControlValue*> table;

    SamplerRig()
    {
        for (auto& control : controls)
            table.append(&control);
        op.setControlValueTable(&table);
    }

    void mapControl(int32_t input, double value)
    {
        qdSetControl(controls[input], value);
        op.setInputControlIndex(input, input);
    }

    std::vector<double> render(int32_t n)
    {
        std::vector<double> signal(static_cast<size_t>(n));
        for (double& s : signal)
            s = rampNext++;
        const std::vector<double> t(static_cast<size_t>(n), trigger), s(static_cast<size_t>(n), loopStart),
            d(static_cast<size_t>(n), loopDuration), r(static_cast<size_t>(n), rate);
        std::vector<double> out(static_cast<size_t>(n), -9.0);
        const double* inputs[5] = {signal.data(), t.data(), s.data(), d.data(), r.data()};
        double* outputs[1] = {out.data()};
        op.render(5, inputs, 1, outputs, n, nullptr);
        return out;
    }

    std::vector<double> renderBlocks(int32_t blocks, int32_t n = 256)
    {
        std::vector<double> all;
        for (int32_t b = 0; b < blocks; ++b) {
            const std::vector<double> out = render(n);
            all.insert(all.end(), out.begin(), out.end());
        }
        return all;
    }
};

TEST(QDOpSampler, Description)
{
    QDRenderEngineAttributes attributes;
    QDOpSampler op(&attributes);
    for (int32_t i = 0; i < 5; ++i)
        EXPECT_EQ(op.isInputMappable(i), i != 4);
    EXPECT_EQ(op.getAttributeBlockSize(), 8);
    EXPECT_STREQ(op.getParameterDescription(0), "Time capacity of sampler, in seconds at default sample rate.");
    EXPECT_EQ(op.getRealParameterRange(0).minimum, 0.25);
    EXPECT_EQ(op.getRealParameterRange(0).span, 9.75);
    EXPECT_EQ(op.getRealParameterRange(1).span, 0.0);
    EXPECT_EQ(op.getIntegerParameterRange(0).start, -1);
    EXPECT_FALSE(op.hasRealParameterDefault(0));
    EXPECT_EQ(op.getRealParameterDefault(0), -1.0);
    EXPECT_EQ(op.getRealParameter(0), 2.0);

    struct Case {
        int32_t index;
        double value;
        QDResult expected;
    };
    const Case cases[] = {{0, 0.25, QD_OK},      {0, 9.99, QD_OK},       {0, 10.0, QD_REJECTED},
                          {0, 0.2, QD_REJECTED}, {0, kNaN, QD_REJECTED}, {1, 1.0, QD_REJECTED}};
    double expected = 2.0;
    for (const Case& c : cases) {
        EXPECT_EQ(op.setRealParameter(c.index, c.value), c.expected) << c.value;
        if (c.expected == QD_OK)
            expected = c.value;
        EXPECT_EQ(op.getRealParameter(0), expected);
    }
}

// Capacity = (seconds + 1) x rate rounded up, at least 256, never beyond the buffer (10.1 s).
TEST(QDOpSampler, CapacityFrames)
{
    QDRenderEngineAttributes attributes;
    QDOpSampler op(&attributes);
    EXPECT_EQ(op.getCapacityFrames(), 132300) << "inactive, 2 s";
    op.setActive(true);
    EXPECT_EQ(op.getBufferFrames(), 445411);
    EXPECT_EQ(op.getCapacityFrames(), 445411) << "activation opens the whole buffer";
    struct Case {
        double seconds;
        int32_t frames;
    };
    const Case cases[] = {{2.0, 132300}, {0.25, 55125}, {9.0, 441000}, {9.5, 445411}, {9.99, 445411}};
    for (const Case& c : cases) {
        ASSERT_EQ(op.setRealParameter(0, c.seconds), QD_OK);
        EXPECT_EQ(op.getCapacityFrames(), c.frames) << c.seconds;
    }
    // Stored capacities are wrapped into [0.25, 10].
    for (double stored : {12.0, -1.0}) {
        std::vector<uint8_t> payload(8);
        std::memcpy(payload.data(), &stored, 8);
        QDOpSampler fromChunk(&attributes, qdOperatorChunk(0xA70011, &payload));
        const double seconds = fromChunk.getRealParameter(0);
        EXPECT_TRUE(seconds >= 0.25 && seconds <= 10.0) << stored;
        EXPECT_LE(fromChunk.getCapacityFrames(), QDOpSampler::bufferFramesForRate(44100.0));
    }
    // A tiny sample rate: at least 256 frames, yet never more than the buffer.
    attributes.setEngineSampleRate(10.0);
    QDOpSampler slow(&attributes);
    slow.setActive(true);
    ASSERT_EQ(slow.setRealParameter(0, 2.0), QD_OK);
    EXPECT_EQ(slow.getCapacityFrames(), 102) << "10 x 10.1 rounded up";
}

// A ramp recorded over whole and partial blocks is passed through while recording and played back
// sample-exact at rate 1, looping over the whole recording.
TEST(QDOpSampler, RecordsAndLoopsARamp)
{
    for (int32_t blockLength : {17, 64, 256}) {
        SamplerRig rig;
        rig.op.setActive(true);
        rig.trigger = 1.0;
        const int32_t blocks = 1000 / blockLength + 1;
        const std::vector<double> recorded = rig.renderBlocks(blocks, blockLength);
        for (size_t i = 0; i < recorded.size(); ++i)
            ASSERT_EQ(recorded[i], static_cast<double>(i + 1)) << "passes through while recording";
        const int32_t length = blocks * blockLength;

        rig.trigger = 0.0; // this block ends the recording (it still records)
        rig.render(blockLength);
        EXPECT_EQ(rig.op.getSamplerState(), QDOpSampler::kPlaying);
        EXPECT_EQ(rig.op.getRecordedLength(), length + blockLength);
        const std::vector<double> played = rig.renderBlocks(2 * (length + blockLength) / blockLength + 1, blockLength);
        for (size_t i = 0; i < played.size(); ++i)
            ASSERT_EQ(played[i], static_cast<double>(i % static_cast<size_t>(length + blockLength) + 1))
                << "block " << blockLength << " sample " << i;
    }
}

// A recording of 1000 frames with loop start 0.5 and duration 0.5 loops frames 500..749. Without a
// mapped control value the start input is ignored.
TEST(QDOpSampler, LoopStartAndDuration)
{
    SamplerRig rig;
    rig.op.setActive(true);
    rig.trigger = 1.0;
    rig.render(1000);
    rig.trigger = 0.0;
    rig.loopStart = 0.5;
    rig.loopDuration = 0.5;
    rig.render(0); // nothing rendered: n = 0
    std::vector<double> out = rig.render(1);
    ASSERT_EQ(rig.op.getRecordedLength(), 1001);
    rig.mapControl(2, 1.0);
    // Recorded length 1001: start 500, length trunc(501 x 0.5) = 250.
    out = rig.renderBlocks(4);
    EXPECT_EQ(rig.op.getLooper()->getLoopRange().getStart(), 500);
    EXPECT_EQ(rig.op.getLooper()->getLoopRange().getLength(), 250);
    // The play position started at 0; once inside the loop it stays in 501..750 (values are frame + 1).
    for (size_t i = 760; i < out.size(); ++i)
        ASSERT_TRUE(out[i] >= 501.0 && out[i] <= 750.0) << i;
    EXPECT_EQ(out[500], 501.0);
    EXPECT_EQ(out[749], 750.0);
    EXPECT_EQ(out[750], 501.0);

    // Unmapped start: the loop starts at 0 whatever input 2 carries.
    SamplerRig unmapped;
    unmapped.op.setActive(true);
    unmapped.trigger = 1.0;
    unmapped.render(1000);
    unmapped.trigger = 0.0;
    unmapped.render(1);
    unmapped.loopStart = 0.5;
    unmapped.loopDuration = 0.5;
    unmapped.render(1);
    EXPECT_EQ(unmapped.op.getLooper()->getLoopRange().getStart(), 0);
    EXPECT_EQ(unmapped.op.getLooper()->getLoopRange().getLength(), 500);

    // Loop start above 0.99 or duration below 0.01 plays silence.
    for (double start : {0.995, 0.5}) {
        rig.loopStart = start;
        rig.loopDuration = start == 0.5 ? 0.005 : 1.0;
        const std::vector<double> silent = rig.render(256);
        EXPECT_EQ(test::peak(silent), 0.0) << start;
    }
}

TEST(QDOpSampler, TriggerThresholds)
{
    SamplerRig rig;
    rig.op.setActive(true);
    ASSERT_EQ(rig.op.setRealParameter(0, 0.25), QD_OK); // 55125 frames
    rig.trigger = 0.6;
    rig.render(256);
    EXPECT_EQ(rig.op.getSamplerState(), QDOpSampler::kRecording) << "0.6 starts";
    rig.trigger = 0.5;
    rig.render(256);
    EXPECT_EQ(rig.op.getSamplerState(), QDOpSampler::kPlaying) << "0.5 ends";
    EXPECT_EQ(rig.op.getRecordedLength(), 512);

    // Held at 0.6 until full: the block that fills writes only what fits (the rest is silence).
    rig.trigger = 0.6;
    std::vector<double> out;
    int32_t blocks = 0;
    while (!rig.op.isBufferFull() && blocks < 400) {
        out = rig.render(256);
        ++blocks;
    }
    ASSERT_TRUE(rig.op.isBufferFull());
    EXPECT_EQ(rig.op.getRecordedLength(), 55125);
    EXPECT_EQ(blocks, 216); // ceil(55125 / 256)
    const int32_t written = 55125 - 215 * 256;
    EXPECT_NE(out[static_cast<size_t>(written - 1)], 0.0);
    EXPECT_EQ(out[static_cast<size_t>(written)], 0.0);
    EXPECT_EQ(rig.op.getSamplerState(), QDOpSampler::kPlaying);

    rig.render(256);
    EXPECT_EQ(rig.op.getSamplerState(), QDOpSampler::kPlaying) << "held at 0.6 after a full recording";
    rig.trigger = 0.3;
    rig.render(256);
    rig.trigger = 0.6;
    rig.render(256);
    EXPECT_EQ(rig.op.getSamplerState(), QDOpSampler::kPlaying) << "0.3 is not below 0.25";
    rig.trigger = 0.2;
    rig.render(256);
    rig.trigger = 0.6;
    rig.render(256);
    EXPECT_EQ(rig.op.getSamplerState(), QDOpSampler::kRecording);
    EXPECT_EQ(rig.op.getRecordedLength(), 256);

    // A mapped control value scales the trigger: 1.0 x 0.4 ends the recording.
    rig.mapControl(1, 0.4);
    rig.trigger = 1.0;
    rig.render(256);
    EXPECT_EQ(rig.op.getSamplerState(), QDOpSampler::kPlaying);
}

TEST(QDOpSampler, PlaybackRates)
{
    struct Case {
        double rate, control; // NaN control: none mapped
        double expected;
    };
    const Case cases[] = {{1.0, kNaN, 1.0},
                          {0.0, kNaN, qdSingle(0.05f)},
                          {-3.0, kNaN, qdSingle(0.05f)},
                          {kNaN, kNaN, qdSingle(0.05f)},
                          {20.0, kNaN, 16.0},
                          {2.0, 0.75, 0.75}};
    for (const Case& c : cases) {
        SamplerRig rig;
        rig.op.setActive(true);
        rig.op.setInputScale(4, 0.5); // applied only with a mapped control value
        if (!std::isnan(c.control))
            rig.mapControl(4, c.control);
        rig.rate = c.rate;
        rig.render(16);
        EXPECT_NEAR(rig.op.getPlaybackRate(), c.expected, 1e-9) << c.rate; // controls hold 31-bit values
    }
    // Rate 2 plays every second frame.
    SamplerRig rig;
    rig.op.setActive(true);
    rig.trigger = 1.0;
    rig.render(999);
    rig.trigger = 0.0;
    rig.render(1);
    rig.rate = 2.0;
    const std::vector<double> out = rig.render(256);
    for (size_t i = 0; i < out.size(); ++i)
        ASSERT_EQ(out[i], static_cast<double>(2 * i + 1));
}

TEST(QDOpSampler, InactiveResetAndClone)
{
    SamplerRig rig;
    rig.trigger = 1.0;
    EXPECT_EQ(test::peak(rig.render(256)), 0.0) << "inactive: no buffer, silence";
    rig.op.reset(); // makes a looper, still no buffer
    EXPECT_EQ(test::peak(rig.render(256)), 0.0);

    rig.op.setActive(true);
    ASSERT_EQ(rig.op.setRealParameter(0, 1.5), QD_OK);
    rig.render(300);
    rig.trigger = 0.0;
    rig.render(1);
    rig.render(100); // playing
    // A copy starts inactive with the settings and none of the recording; activated, it records its own.
    std::unique_ptr<QDOpSampler> copy(rig.op.clone());
    EXPECT_FALSE(copy->isActive());
    EXPECT_EQ(copy->getRealParameter(0), 1.5);
    EXPECT_EQ(copy->getLooper(), nullptr);
    const std::vector<double> sourceOut = rig.render(256);
    EXPECT_GT(test::peak(sourceOut), 0.0);
    std::vector<double> fromCopy(256, -9.0);
    const std::vector<double> ramp = test::makeRamp(256, 1.0), zeros(256, 0.0), ones(256, 1.0);
    const double* recordInputs[5] = {ramp.data(), ones.data(), zeros.data(), ones.data(), ones.data()};
    const double* playInputs[5] = {zeros.data(), zeros.data(), zeros.data(), ones.data(), ones.data()};
    double* outputs[1] = {fromCopy.data()};
    copy->render(5, playInputs, 1, outputs, 256, nullptr);
    EXPECT_EQ(test::peak(fromCopy), 0.0);
    copy->setActive(true);
    rig.op.setActive(false); // frees the source's buffer
    copy->render(5, recordInputs, 1, outputs, 256, nullptr);
    copy->render(5, playInputs, 1, outputs, 256, nullptr); // ends the recording (recording zeros)
    copy->render(5, playInputs, 1, outputs, 256, nullptr);
    EXPECT_EQ(fromCopy, ramp) << "the copy plays what it recorded itself";

    // reset clears the recordable part; the looper keeps its buffer, now zeros.
    copy->reset();
    copy->render(5, playInputs, 1, outputs, 256, nullptr);
    EXPECT_EQ(test::peak(fromCopy), 0.0);
    EXPECT_EQ(copy->getRecordedLength(), 0);
}

TEST(QDOpSampler, RoundTripAndShortPayload)
{
    QDRenderEngineAttributes registry;
    QDOperatorRegistry::registerAll(registry);
    QDOpSampler op(&registry);
    ASSERT_EQ(op.setRealParameter(0, 4.5), QD_OK);
    op.setInputScale(4, 2.0);
    op.setInputControlIndex(2, 7);
    std::unique_ptr<QDOperator> reloaded = qdStoreAndReload(op, registry);
    ASSERT_NE(reloaded, nullptr);
    qdExpectSameStoredState(op, *reloaded);
    EXPECT_EQ(reloaded->getRealParameter(0), 4.5);
    // A short payload keeps the default's missing bytes (still a capacity in range).
    const std::vector<uint8_t> shortPayload = {0x00, 0x00, 0x00};
    QDOpSampler fromShort(&registry, qdOperatorChunk(0xA70011, &shortPayload));
    EXPECT_EQ(fromShort.getRealParameter(0), 2.0);
}

} // namespace
