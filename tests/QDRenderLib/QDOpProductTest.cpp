// The product operator: routed inputs multiplied sample by sample (unrouted ones left out), gains
// from scales and mapped controls, variable inputs and the stored round trip.
#include "QDOpConstantPcm.h"
#include "QDOpProduct.h"
#include "QDOperatorRegistry.h"
#include "QDOperatorTestUtils.h"
#include "QDRenderEngineAttributes.h"
#include "QDSignalTestUtils.h"
#include "QDTestVoice.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace quendra;

namespace {

// constant(3) -> input 0, sine -> input 2 (when routed); input 1 never routed.
TEST(QDOpProduct, UnroutedInputsAreLeftOut)
{
    // Checks the product in two settings. A test voice supplies the routing, which decides which
    // inputs take part, while direct render calls with hand-made buffers test the gains sample by
    // sample. Each factor is an input times its scale times its mapped control, so the expected
    // values are plain products. A voice must be prepared after its connections change, and a
    // control must be mapped before activation.
    QDRenderEngineAttributes attributes;
    QDTestVoice voice(attributes);
    auto* three = new QDOpConstantPcm(&attributes);
    ASSERT_EQ(three->setRealParameter(0, 3.0), QD_OK);
    auto* five = new QDOpConstantPcm(&attributes);
    ASSERT_EQ(five->setRealParameter(0, 5.0), QD_OK);
    auto* product = new QDOpProduct(&attributes);
    ASSERT_TRUE(product->setPortCount(QD_PORT_INPUT, 3));
    product->setInputScale(0, 0.5);
    product->setInputScale(2, 2.0);
    const int32_t a = voice.add(three);
    const int32_t b = voice.add(five);
    const int32_t p = voice.add(product);
    ASSERT_TRUE(voice.connect(a, 0, p, 0));
    voice.setRoot(p);
    ASSERT_TRUE(voice.prepare());
    voice.renderBlock();
    // 3 x 0.5 = 1.5. If the unrouted inputs counted as 0 the product would be silent, and if their
    // scales counted the result would be 3.0.
    for (int32_t k : {0, 100, 255})
        EXPECT_EQ(voice.getOutputBlock(p, 0)[k], 1.5) << "input 0 x its gain only";

    ASSERT_TRUE(voice.connect(b, 0, p, 2));
    // The new connection is followed by another prepare before rendering. Input 1 is still
    // unrouted and still has no effect.
    ASSERT_TRUE(voice.prepare());
    voice.renderBlock();
    EXPECT_EQ(voice.getOutputBlock(p, 0)[17], 1.5 * 10.0) << "3 x 0.5 x 5 x 2";
}

TEST(QDOpProduct, GainsAndMappedControl)
{
    QDRenderEngineAttributes attributes;
    QDControlValue control;
    QDVector<QDControlValue*> table;
    table.append(&control);
    QDOpProduct op(&attributes);
    ASSERT_TRUE(op.setPortCount(QD_PORT_INPUT, 2));
    op.setControlValueTable(&table);
    op.setInputControlIndex(1, 0);
    op.setInputScale(1, 4.0);
    op.setActive(true);
    // Activation resolves index 0 to the table's entry, which is why the table and the index are
    // set first.
    EXPECT_EQ(op.getInputTrack(1).source, &control);

    const std::vector<double> sine = test::makeSine(1000.0, 44100.0, 256);
    const std::vector<double> two(256, 2.0);
    const double* inputs[2] = {sine.data(), two.data()};
    std::vector<double> out(256);
    double* outputs[1] = {out.data()};
    qdSetControl(control, 0.5);
    // This block brings the remembered control to 0.5; its output is overwritten by the next
    // render and not checked.
    op.render(2, inputs, 1, outputs, 256, nullptr);
    qdSetControl(control, 1.0);
    op.render(2, inputs, 1, outputs, 256, nullptr); // gain of input 1 ramps from 0.5 x 4 to 1.0 x 4
    // At sample 64 the control has come a quarter of the way from 0.5 to 1.0, so the gain is 2 x 4
    // x 0.625 = 5 times the sine.
    for (int32_t k : {0, 64, 255})
        EXPECT_NEAR(out[k], sine[k] * 2.0 * 4.0 * (0.5 + 0.5 * k / 256.0), 1e-8) << k; // controls hold 31-bit values
    op.render(2, inputs, 1, outputs, 256, nullptr);
    // The ramp is over, leaving a steady 2 x 4 = 8. The tolerance allows for sine samples that
    // miss the exact crest.
    EXPECT_NEAR(test::peak(out), 8.0, 0.01);

    op.setActive(false);
    EXPECT_EQ(op.getInputTrack(1).source, nullptr) << "deactivation unbinds";
}

TEST(QDOpProduct, PortsAndRoundTrip)
{
    QDRenderEngineAttributes attributes;
    QDOperatorRegistry::registerAll(attributes);
    QDOpProduct op(&attributes);
    EXPECT_EQ(op.getClassId(), 0xA70007u);
    EXPECT_EQ(op.getIntegerParameterRange(0).start, -1);
    EXPECT_EQ(op.getIntegerParameterRange(0).length, 0);
    EXPECT_EQ(op.setIntegerParameter(0, 2), QD_REJECTED);
    // The count must lie in 1..16. Both neighbours of that range are refused, and at 16 no port
    // can be added.
    EXPECT_FALSE(op.setPortCount(QD_PORT_INPUT, 0)) << "no operator without inputs";
    EXPECT_FALSE(op.setPortCount(QD_PORT_INPUT, 17));
    ASSERT_TRUE(op.setPortCount(QD_PORT_INPUT, 16));
    EXPECT_FALSE(op.canAddPort(QD_PORT_INPUT));
    EXPECT_STREQ(op.getPortName(QD_PORT_INPUT, 15)->getText(), "Product Input Signal #15 ");

    ASSERT_TRUE(op.setPortCount(QD_PORT_INPUT, 7));
    // The scales run from -1 to 5, with a negative one and a zero among them. The control indices
    // run backwards, so mixed-up ports would show after the reload.
    for (int32_t i = 0; i < 7; ++i) {
        op.setInputScale(i, -1.0 + i);
        op.setInputControlIndex(i, 6 - i);
    }
    const std::unique_ptr<QDOperator> back = qdStoreAndReload(op, attributes);
    ASSERT_NE(back, nullptr);
    qdExpectSameStoredState(op, *back);
    EXPECT_EQ(back->getPortCount(QD_PORT_INPUT), 7);

    std::vector<uint8_t> stored(4);
    const int32_t zero = 0;
    std::memcpy(stored.data(), &zero, 4);
    // A stored count of 0 is below the minimum of 1 and is raised by the span of the range, 16 - 1
    // = 15, rather than clamped to 1.
    EXPECT_EQ(QDOpProduct(&attributes, qdOperatorChunk(0xA70007, &stored)).getPortCount(QD_PORT_INPUT), 15);
}

} // namespace
