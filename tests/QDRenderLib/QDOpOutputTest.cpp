// The output operator: stored block decoding and wrapping, input groups, the gate (level per block,
// rise, release, finished), unpanned and panned mixing into the renderer's channels, older stored
// layouts, clones, and a whole voice playing a note through oscillator -> output.
#include "QDOpConstantPcm.h"
#include "QDOpOscillator.h"
#include "QDOpOutput.h"
#include "QDOperatorRegistry.h"
#include "QDOperatorTestUtils.h"
#include "QDRenderEngineAttributes.h"
#include "QDSignalTestUtils.h"
#include "QDTestVoice.h"
#include "QDMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

using namespace quendra;

namespace {

// Checks one operator from two sides. The plain tests load, set and read back its stored block,
// while the fixture tests push constant inputs through render and compare single samples or levels
// with values worked out by hand. A render adds something only after setActive(true), and the
// level starts at 0 until a note or a rise lifts it. The compressor delays sound by 32 samples, so
// the checks look past the start of a block or render one more block. Exact comparisons are used
// where the test repeats the same double arithmetic, and tolerances elsewhere.
constexpr double kSingle005 = qdSingle(0.05f);
// The 0.05 s here is the single-precision value: with an exact 0.05 the quotient would be
// 0.1160997732, which EXPECT_DOUBLE_EQ would tell apart. At this step a full rise or fall takes
// 8.6 blocks, so the ninth block is the one that clamps.
constexpr double kDefaultStep = 0.11609977151260897; // 256 / (0.05 s x 44100 Hz)
// The volume range 0.001 to 1.0 spans 0.999 and is spread over 2147483647 steps, so one code is
// worth about 4.65e-10.
constexpr double kCodeStep = 0.999 / 2147483647.0;   // one volume code

using Block = QDOpOutput::AttributeBlock;

// The volume is taken unsigned so that tables can spell codes such as 0xFFFFFFFF, which lands in
// the signed field as -1. That sign matters for how the code wraps.
Block makeBlock(double rise, double release, int32_t groups, uint32_t volume, uint32_t rollOff, uint32_t threshold)
{
    Block block;
    block.riseTime = rise;
    block.releaseTime = release;
    block.panGroupCount = groups;
    block.volumeCode = static_cast<int32_t>(volume);
    block.rollOffCode = rollOff;
    block.thresholdCode = threshold;
    block.evolByte = 1;
    return block;
}

// This is a reference through the operator's own pointer, not a copy. A test that compares before
// and after has to take a Block by value first.
const Block& blockOf(QDOpOutput& op) { return *static_cast<const Block*>(op.getAttributeBlock()); }

// Two renderer channels of 256 samples and constant input blocks for the operator's ports.
class OutputFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (auto& block : inputBlocks_)
            block.assign(256, 0.0);
        for (int32_t i = 0; i < 16; ++i)
            inputs_[i] = inputBlocks_[static_cast<size_t>(i)].data();
    }
    // Assigning the same 256 samples reuses the vector's storage, so the pointers taken in SetUp
    // stay valid. Another length could reallocate and leave inputs_ dangling.
    void setInput(int32_t port, double value) { inputBlocks_[static_cast<size_t>(port)].assign(256, value); }
    // One block into the channels, which are first filled with `prefill`.
    void renderBlock(QDOpOutput& op, double prefill = 0.0, int32_t channels = 2)
    {
        // Every buffer is refilled on each call, so a test sees what this one block added and
        // nothing from earlier blocks.
        for (auto& c : channelBlocks_)
            c.assign(256, prefill);
        // Four pointers are passed whatever the channel count, so a test can offer the operator
        // more channels than it has compressors for.
        double* out[4] = {channelBlocks_[0].data(), channelBlocks_[1].data(), channelBlocks_[2].data(),
                          channelBlocks_[3].data()};
        op.render(op.getPortCount(QD_PORT_INPUT), inputs_, channels, out, 256, nullptr);
    }
    const std::vector<double>& channel(int32_t c) const { return channelBlocks_[static_cast<size_t>(c)]; }

    QDRenderEngineAttributes attributes_;
    // Sixteen inputs cover the largest layout, which is 13 ports: the mono input and three groups
    // of four.
    std::vector<double> inputBlocks_[16];
    const double* inputs_[16] = {};
    std::vector<double> channelBlocks_[4];
};

TEST(QDOpOutput, DefaultsAndDescription)
{
    QDRenderEngineAttributes attributes;
    QDOpOutput op(&attributes);
    EXPECT_EQ(op.getClassId(), 0xA70006u);
    EXPECT_EQ(op.getAttributeBlockSize(), 40);
    EXPECT_EQ(op.getRealParameter(0), kSingle005);
    EXPECT_EQ(op.getRealParameter(1), kSingle005);
    // This is one code below the top of the range: 1.0 - 4.65e-10, matching the code 2147483646
    // checked below.
    EXPECT_NEAR(op.getVolumeFactor(), 0.9999999995348043, 1e-15);
    EXPECT_NEAR(op.getThresholdFactor(), 0.4559999831756577, 1e-12);
    EXPECT_EQ(blockOf(op).volumeCode, 2147483646);
    EXPECT_EQ(blockOf(op).evolByte, 1);
    EXPECT_FALSE(op.isInputMappable(1));

    const char* descriptions[] = {"The time in seconds for this output to rise to full volume.",
                                  "The time in seconds for this output to decay to zero.",
                                  "Volume scaling factor before compression and mixdown.",
                                  "Length of time for peak ducking to smooth out.",
                                  "Threshold at which compression becomes active."};
    const double minima[] = {kSingle005, kSingle005, qdSingle(0.001f), 0.0, 0.1};
    const double maxima[] = {10.0, 10.0, 1.0, 4.0, qdSingle(0.99f)};
    for (int32_t i = 0; i < 5; ++i) {
        EXPECT_STREQ(op.getParameterDescription(i), descriptions[i]);
        EXPECT_EQ(op.getRealParameterRange(i).minimum, minima[i]);
        // A range holds a minimum and a span, so the maximum is their sum: for the rise time 0.05
        // + 9.95 = 10. The sum may round, hence DOUBLE_EQ instead of EQ.
        EXPECT_DOUBLE_EQ(op.getRealParameterRange(i).minimum + op.getRealParameterRange(i).span, maxima[i]);
        EXPECT_FALSE(op.hasRealParameterDefault(i));
    }
    // Index 5 is one past the last real parameter and answers an empty range. The integer range
    // starts at -1 because there is no integer parameter.
    EXPECT_EQ(op.getRealParameterRange(5).span, 0.0);
    EXPECT_EQ(op.getIntegerParameterRange(0).start, -1);
}

// What stored codes decode to, through the wrapping of setAttributes.
TEST(QDOpOutput, DecodeTable)
{
    QDRenderEngineAttributes attributes;
    struct Case {
        uint32_t volume, rollOff, threshold;
        double volumeFactor, rollOffSeconds, thresholdFactor;
    };
    // A code outside 0..2147483647 is moved by 2147483647, not masked. The signed volume -1
    // becomes 2147483646, just under 1.0; masking the top bit would give exactly 1.0. The unsigned
    // threshold 0xB3333300 is 3006477056, which becomes 858993409, and 0.1 + 0.89 x 0.4 is about
    // 0.456. The third row shows that the top code itself is kept and does not wrap to 0.
    const Case cases[] = {
        {0xFFFFFFFF, 0x79999980, 0xB3333300, 0.9999999995348043, 3.799999954085797, 0.4559999831756577},
        {0x00000000, 0x00000000, 0x00000000, qdSingle(0.001f), 0.0, 0.1},
        {0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 1.0, 4.0, qdSingle(0.99f)},
        {0x40000000, 0x40000000, 0x59999980, 0.5005000000232819, 2.0, 0.7229999963562004},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.volume);
        QDOpOutput op(&attributes);
        const Block block = makeBlock(1.0, 2.0, 1, c.volume, c.rollOff, c.threshold);
        op.setAttributes(&block);
        EXPECT_NEAR(op.getVolumeFactor(), c.volumeFactor, 1e-9);
        EXPECT_NEAR(op.getRollOffSeconds(), c.rollOffSeconds, 1e-8);
        EXPECT_NEAR(op.getThresholdFactor(), c.thresholdFactor, 1e-9);
        // The parameter getters must agree with the factor getters for the same stored code, since
        // both describe one setting.
        EXPECT_NEAR(op.getRealParameter(2), c.volumeFactor, 1e-9);
        EXPECT_NEAR(op.getRealParameter(3), c.rollOffSeconds, 1e-8);
        EXPECT_NEAR(op.getRealParameter(4), c.thresholdFactor, 1e-9);
        EXPECT_LE(blockOf(op).rollOffCode, 0x7FFFFFFFu) << "written codes lie in 0..2147483647";
        EXPECT_LE(blockOf(op).thresholdCode, 0x7FFFFFFFu);
        EXPECT_GE(blockOf(op).volumeCode, 0);
    }

    QDOpOutput op(&attributes);
    op.setAttributes(nullptr); // all 40 bytes zero
    // A time of 0 lies below the 0.05 minimum and is raised by the span of the range, 10 - 0.05 =
    // 9.95, rather than clamped to the minimum.
    EXPECT_NEAR(op.getRealParameter(0), 9.949999999254942, 1e-12);
    EXPECT_NEAR(op.getRealParameter(1), 9.949999999254942, 1e-12);
    EXPECT_EQ(op.getPortCount(QD_PORT_INPUT), 1);
    EXPECT_EQ(op.getVolumeFactor(), qdSingle(0.001f));
    EXPECT_EQ(op.getRollOffSeconds(), 0.0);
    EXPECT_EQ(op.getThresholdFactor(), 0.1);
    const Block longRise = makeBlock(12.0, 0.5, 3, 0, 0, 0);
    op.setAttributes(&longRise);
    // 12 s is above the maximum of 10 and comes down by the same span: 12 - 9.95 = 2.05. The
    // release of 0.5 is in range and stays exact.
    EXPECT_NEAR(op.getRealParameter(0), 2.050000000745058, 1e-12);
    EXPECT_EQ(op.getRealParameter(1), 0.5);
    EXPECT_EQ(op.getPortCount(QD_PORT_INPUT), 13);
    const Block fourGroups = makeBlock(1.0, 1.0, 4, 0, 0, 0);
    op.setAttributes(&fourGroups);
    // The count also moves by its span, 4 - 3 = 1. A remainder by 4 would have given 0 groups and
    // a single port.
    EXPECT_EQ(blockOf(op).panGroupCount, 1) << "4 wraps into 0..3";
    EXPECT_EQ(op.getPortCount(QD_PORT_INPUT), 5);
}

TEST(QDOpOutput, CodesInsideTheirRangeAreKeptOnEveryReload)
{
    // Re-encoding a decoded code by truncation can lower it by one step, so a stored patch would
    // change each time it is loaded and saved again.
    QDRenderEngineAttributes attributes;
    // The codes include both neighbours of the range's ends and values in between, where a round
    // trip through double is likeliest to lose a step.
    for (uint32_t code : {0x000B1F08u, 0x12345679u, 0x00000001u, 0x7FFFFFFEu}) {
        SCOPED_TRACE(code);
        QDOpOutput op(&attributes);
        // One code goes into all three fields because their spans differ (0.999, 4 and 0.89), so
        // each field rounds differently when decoded.
        const Block block = makeBlock(1.0, 2.0, 1, code, code, code);
        op.setAttributes(&block);
        for (int reload = 0; reload < 3; ++reload) {
            EXPECT_EQ(blockOf(op).volumeCode, static_cast<int32_t>(code));
            EXPECT_EQ(blockOf(op).rollOffCode, code);
            EXPECT_EQ(blockOf(op).thresholdCode, code);
            // A copy is handed back, as a load from storage would do, so the operator never reads
            // from the block it is writing. Repeating the loop shows a loss that builds up by one
            // step per load.
            const Block stored = blockOf(op);
            op.setAttributes(&stored);
        }
    }
}

TEST(QDOpOutput, Setters)
{
    QDRenderEngineAttributes attributes;
    QDOpOutput op(&attributes);
    struct Case {
        int32_t index;
        double value;
        QDResult expected;
    };
    // The maxima 1.0, 10.0, 4.0 and 0.99 are refused, so the upper end is exclusive here. The
    // double 0.05 is refused as well: it is slightly less than the single-precision minimum of
    // 0.0500000007. NaN and indices outside 0..4 get the same result code.
    const Case cases[] = {
        {2, 1.0, 24},
        {2, 0.0, 24},
        {0, 10.0, 24},
        {0, 0.05, 24},
        {4, qdSingle(0.99f), 24},
        {3, 4.0, 24},
        {5, 0.5, 24},
        {-1, 0.5, 24},
        {1, std::numeric_limits<double>::quiet_NaN(), 24},
        {2, 0.5, QD_OK},
        {0, 1.5, QD_OK},
        {1, 9.99, QD_OK},
        {3, 0.25, QD_OK},
        {4, 0.6, QD_OK},
    };
    for (const Case& c : cases) {
        // Taken by value before each call, so that a refused call can be compared byte for byte
        // with what was there.
        const Block before = blockOf(op);
        EXPECT_EQ(op.setRealParameter(c.index, c.value), c.expected) << c.index << " " << c.value;
        // The tolerance is one step of the widest coded range, the roll-off's 4 s, or about
        // 1.9e-9. It therefore covers the finer volume and threshold steps too.
        if (c.expected == QD_OK)
            EXPECT_NEAR(op.getRealParameter(c.index), c.value, 4.0 / 2147483647.0) << "within one code step";
        else
            EXPECT_EQ(std::memcmp(&before, &blockOf(op), sizeof before), 0) << "nothing changes";
    }
    // The volume was set before the times, the roll-off and the threshold, so this shows that
    // later setters leave it alone.
    EXPECT_NEAR(op.getRealParameter(2), 0.5, kCodeStep);
    // Integer and boolean setters answer QD_OK even for an index that names nothing, and the
    // matching getters answer 0 and false.
    EXPECT_EQ(op.setIntegerParameter(7, 3), QD_OK);
    EXPECT_EQ(op.setBooleanParameter(7, true), QD_OK);
    EXPECT_FALSE(op.getBooleanParameter(0));
    EXPECT_EQ(op.getIntegerParameter(0), 0);
}

TEST(QDOpOutput, PortCountsAndNames)
{
    QDRenderEngineAttributes attributes;
    QDOpOutput op(&attributes);
    struct Case {
        int32_t kind, request;
        bool expected;
        int32_t inputsAfter;
    };
    // The rows run in order on one operator, so each starts from the count the previous row left.
    // A request is raised to the next 4k + 1, then refused above 13; 6 becomes 9, while 14 becomes
    // 17 and fails. The answer is true only when the count changes, which is why asking for the
    // current 5 gives false.
    const Case cases[] = {
        {QD_PORT_INPUT, 5, false, 5},  // unchanged
        {QD_PORT_INPUT, 6, true, 9},   // raised to 4k + 1
        {QD_PORT_INPUT, 14, false, 9}, // raised to 17
        {QD_PORT_INPUT, 16, false, 9}, {QD_PORT_OUTPUT, 1, false, 9}, {QD_PORT_INPUT, -3, false, 9},
        {QD_PORT_INPUT, 0, true, 1},   {QD_PORT_INPUT, 13, true, 13},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(op.setPortCount(c.kind, c.request), c.expected) << c.request;
        EXPECT_EQ(op.getPortCount(QD_PORT_INPUT), c.inputsAfter) << c.request;
        EXPECT_EQ(blockOf(op).panGroupCount, (c.inputsAfter - 1) / 4);
    }
    EXPECT_FALSE(op.canAddPort(QD_PORT_INPUT)) << "three groups";
    ASSERT_TRUE(op.setPortCount(QD_PORT_INPUT, 9));
    EXPECT_TRUE(op.canAddPort(QD_PORT_INPUT));
    EXPECT_FALSE(op.canAddPort(QD_PORT_OUTPUT));

    // Group k starts at port 4k + 1 and takes four ports: the signal, its pan position and two
    // unused ones.
    const char* expected[] = {"Mono Mix Input", "CH 0 Panned Mix Input", "CH 0 Left-Right Pan Pos", "CH 0 Unused",
                              "CH 0 Unused",    "CH 1 Panned Mix Input", "CH 1 Left-Right Pan Pos", "CH 1 Unused",
                              "CH 1 Unused"};
    for (int32_t i = 0; i < 9; ++i)
        EXPECT_STREQ(op.getPortName(QD_PORT_INPUT, i)->getText(), expected[i]);
    EXPECT_TRUE(op.getPortName(QD_PORT_INPUT, 9).isEmpty());
    EXPECT_TRUE(op.getPortName(QD_PORT_OUTPUT, 0).isEmpty());
}

// Level per block: rises by 256 / (rise x rate) to 1, falls after the release to exactly 0 (never
// below), and each block ramps from the previous level to the new one.
TEST_F(OutputFixture, GateTiming)
{
    // No note is sent here, because a note would put the level straight to 1 and leave no rise to
    // measure.
    QDOpOutput op(&attributes_);
    op.setActive(true);
    EXPECT_DOUBLE_EQ(op.getLevelRiseStep(), kDefaultStep);
    EXPECT_DOUBLE_EQ(op.getLevelFallStep(), kDefaultStep);
    setInput(0, 0.1); // below the compressor's threshold: the compressor only delays by 32 samples
    const double volume = op.getVolumeFactor();

    // The last sample of a block is input sample 223 of that block, after the compressor's delay.
    const auto expectedLast = [&](double from, double to) {
        // The gain ramps by 1/256 of the change per sample, and the last output sample is input
        // sample 255 - 32 = 223. In the first block that gives 0.1 x volume x 0.1161 x 223 / 256,
        // about 0.0101.
        return 0.1 * volume * (from + 223.0 * (to - from) / 256.0);
    };

    double level = 0.0;
    // Eight steps reach 0.929 and the ninth clamps to 1. The two further blocks show that the
    // level then holds.
    for (int32_t block = 1; block <= 11; ++block) {
        const double next = std::min(level + kDefaultStep, 1.0);
        renderBlock(op);
        EXPECT_EQ(op.getOutputLevel(), next) << "block " << block;
        EXPECT_NEAR(channel(0)[255], expectedLast(level, next), 1e-15) << "block " << block;
        EXPECT_EQ(channel(1)[255], channel(0)[255]) << "unpanned: every channel";
        EXPECT_EQ(op.getOutputLevel() == 1.0, block >= 9) << "nine blocks to full level, block " << block;
        level = next;
    }
    EXPECT_FALSE(op.isVoiceFinished()) << "never finished without a release";

    op.releaseVoice();
    // The fall mirrors the rise: after eight blocks 0.071 is left, and the ninth would go below 0
    // without the clamp. Finished is asked before each render, so it must stay false until that
    // ninth block is done.
    for (int32_t block = 1; block <= 9; ++block) {
        EXPECT_FALSE(op.isVoiceFinished()) << "block " << block;
        const double next = std::max(level - kDefaultStep, 0.0);
        renderBlock(op);
        EXPECT_EQ(op.getOutputLevel(), next) << "block " << block;
        EXPECT_NEAR(channel(0)[255], expectedLast(level, next), 1e-15) << "block " << block;
        // The input is positive, so a negative sample could come only from a gain that dropped
        // below zero.
        EXPECT_GE(*std::min_element(channel(0).begin(), channel(0).end()), 0.0) << "never phase-inverted";
        level = next;
    }
    EXPECT_EQ(op.getOutputLevel(), 0.0);
    EXPECT_TRUE(op.isVoiceFinished()) << "released for nine blocks";
    // The first of these blocks still carries the last 32 delayed samples. The second overwrites
    // the buffers and is the one checked for silence.
    renderBlock(op); // the compressor's delayed tail
    renderBlock(op);
    EXPECT_EQ(test::peak(channel(0)), 0.0);
    EXPECT_EQ(op.getOutputLevel(), 0.0);
}

TEST_F(OutputFixture, NotesReleaseAndReset)
{
    QDOpOutput op(&attributes_);
    op.setActive(true);
    op.noteEvent(60, 0.0); // a note-off opens the gate too
    // A note sets the level to 1 at once, without the rise, and it does so even at velocity 0.
    EXPECT_EQ(op.getOutputLevel(), 1.0);
    op.releaseVoice();
    renderBlock(op);
    EXPECT_NEAR(op.getOutputLevel(), 1.0 - kDefaultStep, 1e-15);
    op.startVoice(0.7); // back to full level, still released
    EXPECT_EQ(op.getOutputLevel(), 1.0);
    renderBlock(op);
    EXPECT_NEAR(op.getOutputLevel(), 1.0 - kDefaultStep, 1e-15) << "falls again: the release stays";
    op.reset();
    EXPECT_EQ(op.getReleaseCount(), 0);
    renderBlock(op);
    // Before this block the level was 0.884, and one rise step brings it to 1. Had reset cleared
    // the level, the result would be 0.116.
    EXPECT_EQ(op.getOutputLevel(), 1.0) << "reset: no longer released, level kept";

    QDOpOutput silent(&attributes_);
    silent.setActive(true);
    // Level 0 alone does not finish a voice. Otherwise a voice that has not yet risen would end
    // before its first block.
    EXPECT_FALSE(silent.isVoiceFinished());
    silent.releaseVoice();
    EXPECT_TRUE(silent.isVoiceFinished()) << "level 0 and released";
}

// A group with pan 0.25 and no control mapped: left sqrt(0.75), right sqrt(0.25) of the source.
TEST_F(OutputFixture, StereoPanLevels)
{
    QDOpOutput op(&attributes_);
    op.setActive(true);
    op.noteEvent(60, 1.0);
    // Port 1 is the first group's signal and port 2 its pan position. The mono input stays at 0,
    // so what is heard comes from the group.
    setInput(1, 0.2);
    setInput(2, 0.25);
    renderBlock(op);
    renderBlock(op);
    const double volume = op.getVolumeFactor();
    // The squares of the two gains add up to 1, so the total power does not depend on the
    // position: 0.75 + 0.25. The left gain is about 0.866 and the right 0.5.
    EXPECT_NEAR(channel(0)[100], 0.2 * std::sqrt(0.75) * volume, 2e-4);
    EXPECT_NEAR(channel(1)[100], 0.2 * 0.5 * volume, 2e-4);
    // Volume and source level cancel in the ratio, leaving sqrt(0.75 / 0.25) = sqrt(3).
    EXPECT_NEAR(test::toDb(channel(0)[200] / channel(1)[200]), test::toDb(std::sqrt(3.0)), 0.02);

    // A control value mapped on the group's signal input scales its gain from the next block on.
    QDControlValue gain;
    QDVector<QDControlValue*> table;
    // The table stores the pointer, so gain has to outlive the operators that use it.
    table.append(&gain);
    qdSetControl(gain, 0.5);
    QDOpOutput mapped(&attributes_);
    mapped.setControlValueTable(&table);
    mapped.setInputControlIndex(1, 0);
    mapped.setActive(true);
    mapped.noteEvent(60, 1.0);
    for (int32_t block = 0; block < 3; ++block)
        renderBlock(mapped);
    // Source 0.2 x control 0.5 x right pan gain 0.5 gives 0.05 before the volume. The earlier
    // blocks let the mapped gain settle.
    EXPECT_NEAR(channel(1)[100], 0.5 * 0.2 * 0.5 * volume, 2e-4);
}

TEST_F(OutputFixture, TwoOutputsAddIntoPrefilledBuffers)
{
    QDOpOutput first(&attributes_);
    QDOpOutput second(&attributes_);
    for (QDOpOutput* op : {&first, &second}) {
        op->setActive(true);
        op->noteEvent(60, 1.0);
    }
    setInput(0, 0.1);
    // This first fill gives the vectors their storage before data() is taken. The refills in the
    // loop keep the length, so the pointers in out remain valid.
    for (auto& c : channelBlocks_)
        c.assign(256, 0.5);
    double* out[2] = {channelBlocks_[0].data(), channelBlocks_[1].data()};
    for (int32_t block = 0; block < 2; ++block) {
        for (auto& c : channelBlocks_)
            c.assign(256, 0.5);
        first.render(5, inputs_, 2, out, 256, nullptr);
        second.render(5, inputs_, 2, out, 256, nullptr);
    }
    const double each = 0.1 * first.getVolumeFactor();
    // With each output adding about 0.1, the sum is 0.7. An operator that overwrote instead of
    // adding would give 0.1 or 0.2.
    for (int32_t c = 0; c < 2; ++c)
        EXPECT_NEAR(channel(c)[128], 0.5 + 2.0 * each, 1e-12);
}

TEST_F(OutputFixture, ChannelsBeyondItsBuffersAndInactive)
{
    QDOpOutput op(&attributes_);
    setInput(0, 0.1);
    renderBlock(op, 0.25); // never activated: no buffers, adds nothing
    EXPECT_EQ(channel(0)[200], 0.25);
    op.setActive(true); // the owner has 2 channels
    EXPECT_EQ(op.getCompressorCount(), 2);
    op.noteEvent(60, 1.0);
    renderBlock(op, 0.25, 4);
    EXPECT_GT(channel(1)[200], 0.25);
    EXPECT_EQ(channel(2)[200], 0.25) << "no compressor for channel 2: left alone";
    EXPECT_EQ(channel(3)[200], 0.25);

    attributes_.setOutputChannelCount(12);
    // Activating again while active rebuilds the compressors for the owner's new channel count,
    // here 12 cut down to 8.
    op.setActive(true);
    EXPECT_EQ(op.getCompressorCount(), 8) << "at most eight channels";
    op.setActive(false);
    EXPECT_EQ(op.getCompressorCount(), 0);
    renderBlock(op, 0.25);
    EXPECT_EQ(channel(0)[200], 0.25);

    // A parameter change on an active operator keeps its compressors.
    attributes_.setOutputChannelCount(2);
    op.setActive(true);
    ASSERT_EQ(op.setRealParameter(2, 0.5), QD_OK);
    EXPECT_EQ(op.getCompressorCount(), 2);
}

TEST(QDOpOutput, OlderStoredLayouts)
{
    QDRenderEngineAttributes attributes;
    // Builds an operator chunk around a raw payload and adds a version child, since the version
    // decides how the payload is read.
    const auto chunkWith = [](const std::vector<uint8_t>& payload, int32_t minor, int32_t maintenance) {
        QDSmartPtr<QDRiffPacker> chunk = qdOperatorChunk(0xA70006, &payload);
        const int32_t version[4] = {0, minor, maintenance, 0};
        chunk->addChild(qdDataChunk(QDOperatorChunkIds::kVersion, version, sizeof version));
        return chunk;
    };
    // In this layout the group count sits at byte 0 and one time in seconds at byte 16. That
    // single time serves as both rise and release.
    std::vector<uint8_t> old(24, 0);
    const int32_t groups = 2;
    const double seconds = 0.5;
    std::memcpy(old.data(), &groups, 4);
    std::memcpy(old.data() + 16, &seconds, 8);

    QDOpOutput legacy(&attributes, chunkWith(old, 95, 0)); // 0.95: the older layout
    EXPECT_EQ(legacy.getPortCount(QD_PORT_INPUT), 9);
    EXPECT_EQ(legacy.getRealParameter(0), 0.5);
    EXPECT_EQ(legacy.getRealParameter(1), 0.5);
    // The older layout has no volume or threshold of its own here, and what it gets differs from a
    // new operator: exactly full volume instead of one code less, and a threshold of 0.723 instead
    // of 0.456.
    EXPECT_NEAR(legacy.getVolumeFactor(), 1.0, 1e-12);
    EXPECT_NEAR(legacy.getRollOffSeconds(), 3.799999954085797, 1e-9);
    EXPECT_NEAR(legacy.getThresholdFactor(), 0.7229999963562004, 1e-9);

    const std::vector<uint8_t> empty;
    // These bytes are the low three of a little-endian group count. The missing fourth comes from
    // the default count of 1, whose high byte is 0, so the count reads as 2 and gives 9 ports.
    // With no bytes the default group gives 5.
    const std::vector<uint8_t> three = {2, 0, 0};
    for (const std::vector<uint8_t>* payload : {&empty, &three}) {
        QDOpOutput fromShort(&attributes, chunkWith(*payload, 95, 0)); // read safely, completed by defaults
        EXPECT_EQ(fromShort.getRealParameter(0), kSingle005);
        EXPECT_EQ(fromShort.getPortCount(QD_PORT_INPUT), payload->empty() ? 5 : 9);
    }
    QDOpOutput tooOld(&attributes, chunkWith(old, 9, 2)); // 0.9.2: nothing read
    EXPECT_EQ(std::memcmp(tooOld.getAttributeBlock(), QDOpOutput(&attributes).getAttributeBlock(), 40), 0);

    uint8_t swapped[24] = {};
    // The swapped layout puts the time at byte 8 and the group count at byte 16.
    std::memcpy(swapped + 8, &seconds, 8);
    std::memcpy(swapped + 16, &groups, 4);
    QDOpOutput other(&attributes);
    other.setLegacyAttributesSwapped(swapped);
    EXPECT_EQ(other.getPortCount(QD_PORT_INPUT), 9);
    EXPECT_EQ(other.getRealParameter(1), 0.5);
}

TEST_F(OutputFixture, CloneAndRoundTrip)
{
    // Reloading creates the operator from its stored class id, so the factories must be registered
    // first.
    QDOperatorRegistry::registerAll(attributes_);
    QDOpOutput op(&attributes_);
    ASSERT_TRUE(op.setPortCount(QD_PORT_INPUT, 13));
    ASSERT_EQ(op.setRealParameter(0, 1.5), QD_OK);
    ASSERT_EQ(op.setRealParameter(2, 0.5), QD_OK);
    ASSERT_EQ(op.setRealParameter(4, 0.8), QD_OK);
    // Each port gets its own scale, and the control index cycles through -1, 0 and 1, so a port
    // stored in the wrong place or an unmapped one that is lost would show.
    for (int32_t i = 0; i < 13; ++i) {
        op.setInputScale(i, 0.25 * i);
        op.setInputControlIndex(i, i % 3 - 1);
    }
    const std::unique_ptr<QDOperator> back = qdStoreAndReload(op, attributes_);
    ASSERT_NE(back, nullptr);
    qdExpectSameStoredState(op, *back);
    EXPECT_EQ(back->getRealParameter(0), 1.5);

    // The clone of an active operator owns its compressors: both render alike, and deactivating
    // the clone leaves the source's intact.
    op.setActive(true);
    op.noteEvent(60, 1.0);
    setInput(0, 0.9); // loud enough to compress
    // Rendering before cloning gives the compressors a history, so the clone has to copy their
    // running state and not just the settings.
    renderBlock(op);
    std::unique_ptr<QDOpOutput> copy(op.clone());
    EXPECT_EQ(copy->getCompressorCount(), 2);
    renderBlock(*copy);
    const std::vector<double> fromCopy = channel(0);
    renderBlock(op);
    // The clone rendered first. Had the two shared compressors, the source would start from a
    // state already moved on and the samples would differ.
    EXPECT_EQ(channel(0), fromCopy);
    copy->setActive(false);
    renderBlock(op);
    EXPECT_GT(test::peak(channel(0)), 0.1);
}

// A note through constant -> oscillator -> output in the test voice: the spectrum peaks at the
// note's frequency, and after the release the voice finishes and falls silent.
TEST(QDOpOutputVoice, NotePlaysAndFallsSilentAfterRelease)
{
    QDRenderEngineAttributes attributes;
    QDTestVoice voice(attributes);
    auto* pitch = new QDOpConstantPcm(&attributes);
    ASSERT_EQ(pitch->setRealParameter(0, 440.0), QD_OK); // key 69
    const int32_t p = voice.add(pitch);
    const int32_t osc = voice.add(new QDOpOscillator(&attributes));
    const int32_t out = voice.add(new QDOpOutput(&attributes));
    ASSERT_TRUE(voice.connect(p, 0, osc, 0));
    ASSERT_TRUE(voice.connect(osc, 0, out, 0));
    voice.setRoot(out);
    ASSERT_TRUE(voice.prepare());

    voice.noteEvent(69, 1.0);
    const std::vector<double> played = voice.render(16384);
    // The first 16 blocks are dropped, so that the start of the note does not disturb the
    // measurements.
    const std::vector<double> tail(played.begin() + 4096, played.end());
    // The spectrum can place the peak only to within one bin, 44100 / 4096 or about 10.8 Hz. The
    // zero crossings then narrow it to 0.5 Hz.
    EXPECT_NEAR(test::peakFrequency(tail.data(), 4096, 44100.0), 440.0, 44100.0 / 4096.0);
    EXPECT_NEAR(test::zeroCrossingFrequency(tail, 44100.0), 440.0, 0.5);
    EXPECT_GT(test::rms(tail), 0.3);
    EXPECT_FALSE(voice.isFinished());

    voice.noteEvent(69, 0.0);
    voice.release();
    int32_t blocks = 0;
    // The limit of 100 ends the loop if the voice never finishes. Calling release again after each
    // block does not restart the fall, or the count would not stop at 9.
    while (!voice.isFinished() && blocks < 100) {
        voice.renderBlock();
        voice.release();
        ++blocks;
    }
    // 0.05 s is 2205 samples, or 8.6 blocks of 256, so the level reaches 0 in the ninth.
    EXPECT_EQ(blocks, 9) << "0.05 s of release";
    voice.renderBlock(); // the compressor's delayed tail
    EXPECT_EQ(test::peak(voice.render(1024)), 0.0);
}

} // namespace
