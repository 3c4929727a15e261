// The sum operator: inputs x scale x mapped control (ramped), the RMS limiter on known blocks, the
// stored input count wrapped into 1..16, variable inputs, clones and the stored round trip.
#include "QDOpSum.h"
#include "QDOperatorRegistry.h"
#include "QDOperatorTestUtils.h"
#include "QDRenderEngineAttributes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace quendra;

namespace {

// Feeds the sum operator constant 256-sample blocks and compares its output with values worked out
// in closed form. The fixture owns sixteen input blocks, one control value and the table that
// points at it; a test configures an operator, fills blocks with setInput and calls run, which
// renders one block and returns the output. Limiter gain and control tracks live in the operator
// and carry over from one run to the next, so the order of calls within a test decides the
// expected numbers.
class SumFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (int32_t i = 0; i < 16; ++i) {
            blocks_[i].assign(256, 0.0);
            inputs_[i] = blocks_[i].data();
        }
        table_.append(&control_);
    }
    // Assigning 256 samples fits the capacity reserved in SetUp, so the block does not move and
    // its pointer in inputs_ stays valid. A longer block could reallocate and leave that pointer
    // dangling.
    void setInput(int32_t port, double value) { blocks_[port].assign(256, value); }
    // The -9.0 fill shows which samples the operator left unwritten. n must not exceed 256, the
    // length of every input and output block.
    std::vector<double> run(QDOpSum& op, int32_t n = 256)
    {
        std::vector<double> out(256, -9.0);
        double* outputs[1] = {out.data()};
        op.render(op.getPortCount(QD_PORT_INPUT), inputs_, 1, outputs, n, nullptr);
        return out;
    }

    QDRenderEngineAttributes attributes_;
    std::vector<double> blocks_[16];
    const double* inputs_[16] = {};
    QDControlValue control_;
    QDVector<QDControlValue*> table_;
};

// 20000 + 20000: RMS 40000, gain 0.8192, reached by a ramp over the first block and held after it.
TEST_F(SumFixture, LimiterKnownBlocks)
{
    QDOpSum op(&attributes_);
    ASSERT_TRUE(op.setPortCount(QD_PORT_INPUT, 2));
    op.setActive(true);
    setInput(0, 20000.0);
    setInput(1, 20000.0);
    std::vector<double> out = run(op);
    // The target gain is 32768 / 40000 = 0.8192. The ramp starts at 1 and ends just short of the
    // target: out[0] = 40000, out[128] = 36384, out[255] = 32796.25.
    for (int32_t k = 0; k < 256; ++k)
        ASSERT_NEAR(out[k], 40000.0 * (1.0 + k * (0.8192 - 1.0) / 256.0), 1e-9) << k;
    EXPECT_NEAR(op.getLimiterGain(), 0.8192, 1e-15);
    for (int32_t block = 0; block < 2; ++block) {
        out = run(op);
        for (int32_t k = 0; k < 256; ++k)
            ASSERT_NEAR(out[k], 32768.0, 1e-9) << k;
    }

    // An all-zero block changes nothing; a quiet block recovers to 1 over one block, then passes.
    setInput(0, 0.0);
    setInput(1, 0.0);
    out = run(op);
    EXPECT_EQ(out[100], 0.0);
    EXPECT_NEAR(op.getLimiterGain(), 0.8192, 1e-15);
    setInput(0, 100.0);
    out = run(op);
    // Recovery starts from the gain held through the silent block: 81.92 at sample 0 and about
    // 99.93 at sample 255.
    EXPECT_NEAR(out[0], 100.0 * 0.8192, 1e-9);
    EXPECT_NEAR(out[255], 100.0 * (0.8192 + 255.0 * (1.0 - 0.8192) / 256.0), 1e-9);
    EXPECT_EQ(op.getLimiterGain(), 1.0);
    out = run(op);
    EXPECT_EQ(out[0], 100.0);
    EXPECT_EQ(out[255], 100.0);

    op.reset();
    EXPECT_EQ(op.getLimiterGain(), 1.0);
}

TEST_F(SumFixture, ScalesAndMappedControl)
{
    QDOpSum op(&attributes_);
    ASSERT_TRUE(op.setPortCount(QD_PORT_INPUT, 3));
    op.setInputScale(1, 2.0);
    op.setInputScale(2, -0.5);
    op.setControlValueTable(&table_);
    // Input 0 follows table entry 0, which is control_. Table and index are both set before
    // activation, and the tracks are checked right after it.
    op.setInputControlIndex(0, 0);
    op.setActive(true);
    EXPECT_EQ(op.getInputTrack(0).source, &control_);
    EXPECT_EQ(op.getInputTrack(1).source, nullptr);
    setInput(0, 1.0);
    setInput(1, 10.0);
    setInput(2, 4.0);
    qdSetControl(control_, 0.5);
    run(op); // from 0 to 0.5
    qdSetControl(control_, 1.0);
    const std::vector<double> out = run(op); // input 0's gain ramps from 0.5 to 1.0
    // Inputs 1 and 2 add a constant 10 x 2 - 4 x 0.5 = 18, so sample 0 is 18.5, sample 128 is
    // 18.75 and sample 255 lies just under 19.
    for (int32_t k : {0, 128, 255})
        EXPECT_NEAR(out[k], (0.5 + 0.5 * k / 256.0) + 20.0 - 2.0, 1e-9) << k; // controls hold 31-bit values
    const std::vector<double> steady = run(op);
    EXPECT_EQ(steady[7], 19.0);

    // Blocks of any length, nothing written past them.
    const std::vector<double> shortBlock = run(op, 17);
    EXPECT_EQ(shortBlock[16], 19.0);
    EXPECT_EQ(shortBlock[17], -9.0);

    // A switched-off operator keeps no pointers to control values.
    op.setActive(false);
    EXPECT_EQ(op.getInputTrack(0).source, nullptr);
}

TEST_F(SumFixture, StoredCountsAndPorts)
{
    struct Case {
        int32_t stored, inputs;
    };
    // Counts outside 1..16 move by 15: 17 - 15 = 2, 0 + 15 = 15, -1 + 15 = 14. 16 stays as it is,
    // and INT32_MIN ends at 1.
    const Case cases[] = {{0, 15}, {17, 2}, {16, 16}, {1, 1}, {-1, 14}, {INT32_MIN, 1}};
    for (const Case& c : cases) {
        std::vector<uint8_t> payload(4);
        std::memcpy(payload.data(), &c.stored, 4);
        QDOpSum op(&attributes_, qdOperatorChunk(0xA70009, &payload));
        EXPECT_EQ(op.getPortCount(QD_PORT_INPUT), c.inputs) << c.stored;
        // The attribute block holds the wrapped count, not the stored one.
        EXPECT_EQ(*static_cast<int32_t*>(op.getAttributeBlock()), c.inputs);
    }
    const std::vector<uint8_t> empty;
    EXPECT_EQ(QDOpSum(&attributes_, qdOperatorChunk(0xA70009, &empty)).getPortCount(QD_PORT_INPUT), 1);

    QDOpSum op(&attributes_);
    struct PortCase {
        int32_t kind, count;
        bool expected;
        int32_t inputsAfter;
    };
    // The rows run in order on one operator, so inputsAfter depends on the rows before. A new
    // operator already has one input, and a refused count leaves the previous one in place.
    const PortCase portCases[] = {
        {QD_PORT_INPUT, 1, false, 1},   {QD_PORT_INPUT, 15, true, 15}, {QD_PORT_INPUT, 16, true, 16},
        {QD_PORT_INPUT, 17, false, 16}, {QD_PORT_INPUT, 0, false, 16}, {QD_PORT_INPUT, -2, false, 16},
        {QD_PORT_OUTPUT, 2, false, 16}, {QD_PORT_INPUT, 4, true, 4},
    };
    for (const PortCase& c : portCases) {
        EXPECT_EQ(op.setPortCount(c.kind, c.count), c.expected) << c.count;
        EXPECT_EQ(op.getPortCount(QD_PORT_INPUT), c.inputsAfter) << c.count;
        EXPECT_EQ(*static_cast<int32_t*>(op.getAttributeBlock()), c.inputsAfter);
    }
    EXPECT_EQ(op.getPortCount(QD_PORT_OUTPUT), 1);
    EXPECT_TRUE(op.canAddPort(QD_PORT_INPUT));
    EXPECT_FALSE(op.canAddPort(QD_PORT_OUTPUT));
    EXPECT_STREQ(op.getPortName(QD_PORT_INPUT, 3)->getText(), "Mixer Input Signal #3 ");
    // With four inputs the valid indexes are 0..3, so index 4 has an empty name.
    EXPECT_TRUE(op.getPortName(QD_PORT_INPUT, 4).isEmpty());
    EXPECT_TRUE(op.isInputMappable(2));

    EXPECT_EQ(op.getClassId(), 0xA70009u);
    EXPECT_EQ(op.getAttributeBlockSize(), 4);
    EXPECT_EQ(op.getIntegerParameterRange(0).start, 0);
    EXPECT_EQ(op.getIntegerParameterRange(0).length, 0);
    EXPECT_EQ(op.setIntegerParameter(0, 3), QD_REJECTED);
    EXPECT_EQ(op.getPortCount(QD_PORT_INPUT), 4);
}

TEST_F(SumFixture, CloneAndRoundTrip)
{
    QDOperatorRegistry::registerAll(attributes_);
    QDOpSum op(&attributes_);
    ASSERT_TRUE(op.setPortCount(QD_PORT_INPUT, 5));
    for (int32_t i = 0; i < 5; ++i) {
        op.setInputScale(i, 1.5 + i);
        // Input 1 gets index 0, the only entry of table_, which is why the clone checks below look
        // at input 1.
        op.setInputControlIndex(i, i - 1);
    }
    const std::unique_ptr<QDOperator> back = qdStoreAndReload(op, attributes_);
    ASSERT_NE(back, nullptr);
    qdExpectSameStoredState(op, *back);

    // The clone follows the control with its own tracks.
    op.setControlValueTable(&table_);
    op.setActive(true);
    // The control changes after op was activated, so a track can reach 0.5 only by rendering. Only
    // the clone renders, and op's track must stay at 0.
    qdSetControl(control_, 0.5);
    std::unique_ptr<QDOpSum> copy(op.clone());
    setInput(1, 1.0);
    run(*copy);
    EXPECT_EQ(copy->getInputTrack(1).current, control_.getCurrentValue());
    EXPECT_EQ(op.getInputTrack(1).current, 0.0);
}

} // namespace
