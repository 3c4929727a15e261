// The pass-through operator: output = input x scale x mapped control value, the control ramped
// linearly across each block from the previous block's value.
#include "QDOpPassThrough.h"
#include "QDOperatorClassFactory.h"
#include "QDOperatorTestUtils.h"
#include "QDRenderEngineAttributes.h"
#include "QDSignalTestUtils.h"

#include <gtest/gtest.h>

#include <vector>

using namespace quendra;

namespace {

// Feeds one input block through the operator and reads the gain off the output, with and without a
// control value. The control reaches the operator through a table of pointers, so a test changes
// it between blocks without mapping it again. Table and index must be set before activation,
// because that is when the operator looks up its control. The operator remembers the value reached
// by the last block, so the order of the run calls matters.
class PassThroughFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        input_ = test::makeSine(1000.0, 44100.0, 256);
        table_.append(&control_);
    }
    // One block of n samples through the operator.
    std::vector<double> run(QDOpPassThrough& op, int32_t n = 256)
    {
        // The sentinel -9.0 lies outside what the tests expect as output, and the buffer keeps 256
        // samples even when n is smaller, so a write past the block is visible.
        std::vector<double> out(256, -9.0);
        const double* inputs[1] = {input_.data()};
        double* outputs[1] = {out.data()};
        op.render(1, inputs, 1, outputs, n, nullptr);
        return out;
    }
    // Maps input 0 of `op` onto the control value and activates it, as a voice does.
    void mapAndActivate(QDOpPassThrough& op)
    {
        op.setControlValueTable(&table_);
        op.setInputControlIndex(0, 0);
        // Activation comes last because it binds the input to the control; an index set later
        // stays unbound until the next activation.
        op.setActive(true);
    }

    QDRenderEngineAttributes attributes_;
    std::vector<double> input_;
    QDControlValue control_;
    QDVector<QDControlValue*> table_;
};

TEST_F(PassThroughFixture, ScaleWithoutControl)
{
    QDOpPassThrough op(&attributes_);
    op.setActive(true);
    std::vector<double> out = run(op);
    // Scales of 1 and 0.5 multiply without rounding, so the samples can be compared exactly.
    for (size_t i = 0; i < 256; ++i)
        ASSERT_EQ(out[i], input_[i]) << i;
    op.setInputScale(0, 0.5);
    out = run(op);
    for (size_t i = 0; i < 256; ++i)
        ASSERT_EQ(out[i], 0.5 * input_[i]) << i;
    out = run(op, 17);
    EXPECT_EQ(out[16], 0.5 * input_[16]);
    EXPECT_EQ(out[17], -9.0) << "nothing past the block";
}

TEST_F(PassThroughFixture, MappedControlRampsAcrossTheBlock)
{
    QDOpPassThrough op(&attributes_);
    op.setInputScale(0, 2.0);
    qdSetControl(control_, 0.0);
    mapAndActivate(op);
    // With an input of ones, the output samples are the gain itself.
    std::fill(input_.begin(), input_.end(), 1.0);
    std::vector<double> out = run(op);
    EXPECT_EQ(out[0], 0.0);
    EXPECT_EQ(out[255], 0.0);

    qdSetControl(control_, 1.0);
    out = run(op);
    // The gain goes from 0 to 1.0 x 2.0 over 256 samples. Sample 128 is therefore 1.0 and sample
    // 255 is 1.9921875; the full 2.0 arrives with the next block.
    const double step = 2.0 / 256.0;
    EXPECT_EQ(out[0], 0.0);
    EXPECT_NEAR(out[128], 128 * step, 1e-12);
    EXPECT_NEAR(out[255], 2.0 - step, 1e-12) << "one step short of 1.0 x scale";

    out = run(op);
    for (size_t i = 0; i < 256; ++i)
        ASSERT_EQ(out[i], 2.0) << "steady control: constant gain";

    // The control still stands at 1.0, so a first sample of 0 shows that reset cleared the
    // remembered value and not the control.
    op.reset();
    out = run(op);
    EXPECT_EQ(out[0], 0.0) << "after reset the ramp starts from 0";
    EXPECT_NEAR(out[255], 2.0 - step, 1e-12);
}

TEST_F(PassThroughFixture, UnboundIndexLeavesTheScale)
{
    QDOpPassThrough op(&attributes_);
    qdSetControl(control_, 0.25);
    op.setControlValueTable(&table_);
    // The table has one entry, so index 1 finds nothing. The control's 0.25 must not be applied,
    // and the input passes at its plain scale of 1.
    op.setInputControlIndex(0, 1); // past the table
    op.setActive(true);
    std::vector<double> out = run(op);
    EXPECT_EQ(out[10], input_[10]);
    EXPECT_EQ(op.getInputTrack().source, nullptr);
    // The index is valid now, so the source stays null because of the deactivation and not because
    // of the lookup.
    op.setInputControlIndex(0, 0);
    op.setActive(false); // deactivation does not bind
    EXPECT_EQ(op.getInputTrack().source, nullptr);
}

TEST_F(PassThroughFixture, CloneOwnsItsTrack)
{
    QDOpPassThrough op(&attributes_);
    qdSetControl(control_, 1.0);
    mapAndActivate(op);
    // The clone is taken after activation and renders without being activated itself, so it must
    // carry the binding over.
    std::unique_ptr<QDOpPassThrough> copy(op.clone());
    std::fill(input_.begin(), input_.end(), 1.0);
    run(*copy);
    run(*copy);
    EXPECT_EQ(copy->getInputTrack().current, 1.0);
    EXPECT_EQ(op.getInputTrack().current, 0.0) << "the source's track did not move";
    const std::vector<double> out = run(op);
    // The source starts its own ramp from 0, although the clone has already reached 1.0.
    EXPECT_EQ(out[0], 0.0);
}

TEST(QDOpPassThrough, DescriptionAndRoundTrip)
{
    QDRenderEngineAttributes attributes;
    attributes.registerOperatorFactory(0xA7000B, new QDOperatorClassFactory<QDOpPassThrough>());
    QDOpPassThrough op(&attributes);
    EXPECT_EQ(op.getClassId(), 0xA7000Bu);
    EXPECT_TRUE(op.isA("QDOpWire"));
    EXPECT_TRUE(op.isInputMappable(0));
    EXPECT_FALSE(op.setPortCount(QD_PORT_INPUT, 2));
    EXPECT_EQ(op.getAttributeBlock(), nullptr);
    EXPECT_EQ(op.getAttributeBlockSize(), 0);
    EXPECT_EQ(op.getEnumerationOptionCount(0), 0);
    EXPECT_EQ(op.getIntegerParameterRange(0).start, 0);

    op.setInputScale(0, 0.3);
    op.setInputControlIndex(0, 12);
    const QDSmartPtr<QDRiffPacker> chunk = op.writeRiff();
    int32_t stored = 0;
    // The class chunk begins with the 4-byte id, which is how a reload picks the factory
    // registered above.
    std::memcpy(&stored, chunk->findChild(QDOperatorChunkIds::kClass, 0)->getConstData(), 4);
    EXPECT_EQ(stored, 0xA7000B) << "stored by class id although its class name is QDOpWire";
    const std::unique_ptr<QDOperator> back = qdStoreAndReload(op, attributes);
    ASSERT_NE(back, nullptr);
    qdExpectSameStoredState(op, *back);
}

} // namespace
