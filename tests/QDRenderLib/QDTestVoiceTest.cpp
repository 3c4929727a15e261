// The test voice that operator tests render through: plan order, alternating buffer banks (feedback
// inputs read the previous block), the zero block for unrouted inputs, the output and input
// operators' special arguments, notes, release and the finished test.
#include "QDOpConstantPcm.h"
#include "QDOpPassThrough.h"
#include "QDOperatorClassIds.h"
#include "QDProbeOperator.h"
#include "QDRenderEngineAttributes.h"
#include "QDTestVoice.h"

#include <gtest/gtest.h>

using namespace quendra;

namespace {

// The root feeds its own output into its second input and leaves its third input unconnected, so
// one render shows three kinds of input side by side.
TEST(QDTestVoice, FeedbackInputReadsThePreviousBlock)
{
    QDRenderEngineAttributes attributes;
    QDTestVoice voice(attributes);
    auto* constant = new QDOpConstantPcm(&attributes);
    auto* root = new QDProbeOperator(&attributes, 3, 1);
    const int32_t c = voice.add(constant);
    const int32_t r = voice.add(root);
    ASSERT_TRUE(voice.connect(c, 0, r, 0));
    ASSERT_TRUE(voice.connect(r, 0, r, 1)); // the root's own output, one block late
    voice.setRoot(r);
    ASSERT_TRUE(voice.prepare());
    EXPECT_EQ(voice.getPlan()->getNodeCount(), 2);

    // Every block sends a new constant, so a stale bank shows up as a wrong number: in block 3 the
    // first input reads 3 and the second reads the 2 that the root put out in block 2. Block 1
    // expects 0 there, so the previous bank must start zeroed.
    for (int block = 1; block <= 4; ++block) {
        constant->setRealParameter(0, block);
        voice.renderBlock();
        ASSERT_EQ(root->firstInputSamples.size(), 3u);
        EXPECT_EQ(root->firstInputSamples[0], block) << "routed: this block";
        EXPECT_EQ(root->firstInputSamples[1], block - 1) << "feedback: the block before";
        EXPECT_EQ(root->inputBlocks[2], attributes.getSilenceBuffer()) << "unrouted: the zero block";
    }
    // Sample 255 ends a 256-sample block, so the probe's copy has to cover the block and not just
    // its start.
    EXPECT_EQ(voice.getOutputBlock(r, 0)[255], 4.0);
}

TEST(QDTestVoice, OutputAndInputOperatorsGetTheirSpecialBuffers)
{
    QDRenderEngineAttributes attributes;
    QDTestVoice voice(attributes, 2);
    // The channels have opposite signs, so a swap of the two would change the samples checked
    // below.
    std::vector<double> host0(256, 0.5), host1(256, -0.5);
    const double* host[2] = {host0.data(), host1.data()};
    voice.setHostInput(2, host);

    auto* input = new QDProbeOperator(&attributes, 0, 1);
    // The class id is changed before add, and it is what makes the voice pass two host channels to
    // a probe built with no inputs.
    input->classId = QDOperatorClassIds::kInput;
    auto* wire = new QDOpPassThrough(&attributes);
    auto* output = new QDProbeOperator(&attributes, 1, 0);
    output->classId = QDOperatorClassIds::kOutput;
    const int32_t i = voice.add(input);
    const int32_t w = voice.add(wire);
    const int32_t o = voice.add(output);
    voice.connect(i, 0, w, 0);
    voice.connect(w, 0, o, 0);
    voice.setRoot(o);
    ASSERT_TRUE(voice.prepare());
    wire->setInputScale(0, 4.0);
    voice.renderBlock();
    EXPECT_EQ(input->lastInputCount, 2) << "the host channels stand in for the inputs";
    EXPECT_EQ(input->firstInputSamples, (std::vector<double>{0.5, -0.5}));
    EXPECT_EQ(output->lastOutputCount, 2) << "the renderer's channels stand in for the outputs";
    EXPECT_EQ(voice.channel(0)[100], 2.0);  // host 0 (copied by the input probe) x 4
    EXPECT_EQ(voice.channel(1)[100], 0.25); // the probe fills channels without an input
}

TEST(QDTestVoice, NotesReleaseAndFinished)
{
    QDRenderEngineAttributes attributes;
    QDTestVoice voice(attributes);
    auto* a = new QDProbeOperator(&attributes, 0, 1);
    auto* b = new QDProbeOperator(&attributes, 1, 1);
    auto* unreachable = new QDProbeOperator(&attributes, 0, 1);
    // Operators are numbered from 0 in the order they are added; connect and setRoot below use
    // these numbers directly.
    voice.add(a);
    voice.add(b);
    voice.add(unreachable);
    voice.connect(0, 0, 1, 0);
    voice.setRoot(1);
    ASSERT_TRUE(voice.prepare());
    EXPECT_EQ(voice.getPlan()->getNodeCount(), 2);
    EXPECT_EQ(a->activeCalls, std::vector<bool>{true});

    voice.noteEvent(60, 0.8);
    voice.noteEvent(60, 0.0);
    // Notes go to the added operators and not just to the plan: the third probe is unconnected and
    // still has to receive both events.
    for (QDProbeOperator* p : {a, b, unreachable}) {
        ASSERT_EQ(p->notes.size(), 2u);
        EXPECT_EQ(p->notes[0].key, 60);
        EXPECT_EQ(p->notes[1].velocity, 0.0);
    }
    b->finished = false;
    EXPECT_FALSE(voice.isFinished());
    voice.release();
    EXPECT_EQ(a->releaseCalls, 1);
    EXPECT_EQ(unreachable->releaseCalls, 1);
    b->finished = true;
    EXPECT_TRUE(voice.isFinished());
    voice.renderBlock();
    EXPECT_EQ(unreachable->renderCount, 0) << "operators outside the plan are not rendered";
    EXPECT_EQ(a->renderCount, 1);
}

TEST(QDTestVoice, RenderCollectsWholeBlocks)
{
    QDRenderEngineAttributes attributes;
    QDTestVoice voice(attributes, 1);
    auto* constant = new QDOpConstantPcm(&attributes);
    auto* output = new QDProbeOperator(&attributes, 1, 0);
    output->classId = QDOperatorClassIds::kOutput;
    voice.add(constant);
    voice.add(output);
    voice.connect(0, 0, 1, 0);
    voice.setRoot(1);
    ASSERT_TRUE(voice.prepare());
    // Two blocks give 512 samples and three give 768, so 600 take three renders and the surplus
    // 168 samples are dropped.
    const std::vector<double> rendered = voice.render(600);
    ASSERT_EQ(rendered.size(), 600u);
    EXPECT_EQ(output->renderCount, 3);
    // Index 599 is sample 87 of the third block; 1.0 is the constant's initial value, as the test
    // never sets its parameter.
    EXPECT_EQ(rendered[599], 1.0);

    QDTestVoice empty(attributes);
    EXPECT_FALSE(empty.prepare()) << "no root: no plan";
}

} // namespace
