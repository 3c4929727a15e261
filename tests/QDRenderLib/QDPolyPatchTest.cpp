// The voice: layers bound to block buffers, feedback through the alternating banks, unrouted inputs,
// layer states and fades, activation, swaps, notes and the allocation-free block path.
#include "QDAllocationCounter.h"
#include "QDOpConstantPcm.h"
#include "QDOpPassThrough.h"
#include "QDOperatorClassIds.h"
#include "QDPolyPatch.h"
#include "QDPolyPatchInfo.h"
#include "QDProbeOperator.h"
#include "QDRenderEngineAttributes.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

using namespace quendra;

namespace {

// Renders small hand-built layers block by block and compares samples, call counts and states.
// Operators and routes go in first; play then builds the plan from the root, activates the voice
// if needed, refreshes the layer and switches it on, and renderBlock produces one block. Output
// operators are probes that carry the output class id, while small local operators supply an
// impulse and a sum. Expected levels such as 0.5 or 0.375 have exact binary values, so plain
// equality works for them.
constexpr int32_t kBlock = QDPolyPatch::kBlockLength;

// Writes 1.0 at the first sample it ever renders and 0.0 everywhere else.
class ImpulseOperator : public QDOperator {
public:
    // The output count comes first here and the input count second; the probe's constructor takes
    // them the other way round.
    explicit ImpulseOperator(QDRenderEngineAttributes* owner) : QDOperator(owner) { setOperatorPortCounts(1, 0); }
    const char* getClassName() const override { return "ImpulseOperator"; }
    void render(int32_t inputCount, const double* const* inputs, int32_t outputCount, double* const* outputs,
                int32_t sampleCount, const QDNodeExecDesc* execDesc) override
    {
        // The whole block is written each time, so an impulse left in a reused buffer by an
        // earlier block cannot sound again.
        std::fill(outputs[0], outputs[0] + sampleCount, 0.0);
        if (!fired && sampleCount > 0)
            outputs[0][0] = 1.0;
        fired = true;
        QDOperator::render(inputCount, inputs, outputCount, outputs, sampleCount, execDesc);
    }
    bool fired = false;
};

// Output 0 = input 0 + input 1.
class AdderOperator : public QDOperator {
public:
    explicit AdderOperator(QDRenderEngineAttributes* owner) : QDOperator(owner) { setOperatorPortCounts(1, 2); }
    const char* getClassName() const override { return "AdderOperator"; }
    void render(int32_t inputCount, const double* const* inputs, int32_t outputCount, double* const* outputs,
                int32_t sampleCount, const QDNodeExecDesc* execDesc) override
    {
        // Neither input needs a null check, because an input without a route is given the silence
        // buffer.
        for (int32_t i = 0; i < sampleCount; ++i)
            outputs[0][i] = inputs[0][i] + inputs[1][i];
        QDOperator::render(inputCount, inputs, outputCount, outputs, sampleCount, execDesc);
    }
};

// One voice with two output channels, rendered block by block into `channels`.
class PolyPatchFixture : public ::testing::Test {
protected:
    PolyPatchFixture() : voice(&attributes)
    {
        for (int32_t c = 0; c < 2; ++c)
            channelPointers[c] = channels[c].data();
    }

    int32_t add(int32_t layer, QDOperator* op)
    {
        voice.addNode(layer, op);
        return voice.getNodeCount(layer) - 1;
    }

    QDProbeOperator* addOutputProbe(int32_t layer)
    {
        auto* probe = new QDProbeOperator(&attributes, 1, 0);
        // The class id is what makes the voice treat a probe as an output operator and hand it the
        // renderer's channels.
        probe->classId = QDOperatorClassIds::kOutput;
        add(layer, probe);
        return probe;
    }

    // Plan from the root, activation of the voice and the layer, layer switched on.
    void play(int32_t layer, int32_t root)
    {
        ASSERT_FALSE(voice.buildNetworkInfo(layer, root).isEmpty());
        if (!voice.isActive())
            voice.setActive(true);
        // Refreshing binds the layer to its plan and buffers, so it comes after the plan and the
        // activation and before switching on.
        voice.refreshLayer(layer);
        voice.setLayerOn(layer, 0, true);
        ASSERT_TRUE(voice.isLayerOn(layer));
    }

    void renderBlock()
    {
        // Cleared before each call, so a layer that does not render shows up as zeros and not as
        // the previous block.
        for (auto& c : channels)
            c.fill(0.0);
        voice.render(0, nullptr, 2, channelPointers.data(), kBlock, 0);
    }

    // Channel 0 of `blocks` whole blocks.
    std::vector<double> renderBlocks(int32_t blocks)
    {
        // Sample s of block b ends up at index b times kBlock plus s, so with blocks of 256 the
        // third block starts at 512.
        std::vector<double> out;
        for (int32_t b = 0; b < blocks; ++b) {
            renderBlock();
            out.insert(out.end(), channels[0].begin(), channels[0].end());
        }
        return out;
    }

    QDRenderEngineAttributes attributes;
    QDPolyPatch voice;
    std::array<std::array<double, kBlock>, 2> channels{};
    std::array<double*, 2> channelPointers{};
};

// Impulse -> adder (input 0); adder -> pass-through -> adder (input 1) closes the loop; the adder
// feeds an output probe. Answers the impulse operator.
ImpulseOperator* buildFeedbackLoop(QDPolyPatch& voice, QDRenderEngineAttributes& attributes, int32_t layer,
                                   int32_t& root)
{
    // The layer must be empty, because the routes name fixed slots: impulse 0, adder 1, wire 2,
    // probe 3.
    auto* impulse = new ImpulseOperator(&attributes);
    voice.addNode(layer, impulse);
    voice.addNode(layer, new AdderOperator(&attributes));
    auto* wire = new QDOpPassThrough(&attributes);
    wire->setInputScale(0, 0.5); // every trip round the loop halves the impulse
    voice.addNode(layer, wire);
    auto* probe = new QDProbeOperator(&attributes, 1, 0);
    probe->classId = QDOperatorClassIds::kOutput;
    voice.addNode(layer, probe);
    EXPECT_NE(voice.addRoute(layer, 0, 0, 1, 0, false), nullptr);
    EXPECT_NE(voice.addRoute(layer, 1, 0, 2, 0, false), nullptr);
    // This route closes the loop. With it no order puts each source ahead of its reader, so one
    // route round the loop must take its data from the previous block.
    EXPECT_NE(voice.addRoute(layer, 2, 0, 1, 1, false), nullptr);
    EXPECT_NE(voice.addRoute(layer, 1, 0, 3, 0, false), nullptr);
    root = 3;
    return impulse;
}

std::vector<int32_t> nonZeroSamples(const std::vector<double>& signal)
{
    std::vector<int32_t> at;
    for (size_t i = 0; i < signal.size(); ++i)
        if (signal[i] != 0.0)
            at.push_back(static_cast<int32_t>(i));
    return at;
}

TEST_F(PolyPatchFixture, FeedbackLoopReturnsAnImpulseExactlyOneBlockLater)
{
    int32_t root = -1;
    buildFeedbackLoop(voice, attributes, 0, root);
    play(0, root);
    // Impulse, adder and wire have one output each; the probe has none and needs no buffer.
    EXPECT_EQ(voice.getLayerBufferLength(0), 3 * QDPolyPatch::kBufferLength) << "one buffer per output";

    // The impulse leaves the adder at 1.0 in block 0, passes the 0.5 scale once per trip and
    // returns as 0.5, 0.25 and 0.125 at the start of blocks 1, 2 and 3.
    const std::vector<double> out = renderBlocks(4);
    EXPECT_EQ(nonZeroSamples(out), (std::vector<int32_t>{0, 256, 512, 768}))
        << "the loop's first block reads zeros, then every block reads the block before";
    EXPECT_EQ(out[0], 1.0);
    EXPECT_EQ(out[256], 0.5);
    EXPECT_EQ(out[512], 0.25) << "read from the block just before, not from an older one";
    EXPECT_EQ(out[768], 0.125);
}

TEST_F(PolyPatchFixture, BankFlipsWhileEveryLayerIsOffKeepTheBanksConsistent)
{
    int32_t root = -1;
    buildFeedbackLoop(voice, attributes, 0, root);
    play(0, root);
    // Switched off before the first block, so the impulse has not fired yet and is still to come
    // after the silence.
    voice.setLayerOn(0, 0, false);
    EXPECT_FALSE(voice.isLayerOn(0));

    const int32_t bankBefore = voice.getBank();
    // Three flips leave the voice on the other bank than it started on; an even number would lead
    // back to the same one and hide a missing flip.
    const std::vector<double> silent = renderBlocks(3);
    EXPECT_EQ(nonZeroSamples(silent), std::vector<int32_t>{}) << "nothing is added while every layer is off";
    EXPECT_NE(voice.getBank(), bankBefore) << "the bank still flips on every block";

    voice.setLayerOn(0, 0, true);
    const std::vector<double> out = renderBlocks(3);
    EXPECT_EQ(nonZeroSamples(out), (std::vector<int32_t>{0, 256, 512}))
        << "after an odd number of silent blocks the loop still reads exactly one block back";
    EXPECT_EQ(out[512], 0.25);
}

TEST_F(PolyPatchFixture, SameBlockRoutesAndUnroutedInputs)
{
    auto* constant = new QDOpConstantPcm(&attributes);
    const int32_t c = add(0, constant);
    // Three inputs and one output. Input 1 alone gets a route, so inputs 0 and 2 show what an
    // unrouted input is given.
    auto* probe = new QDProbeOperator(&attributes, 3, 1);
    const int32_t p = add(0, probe);
    auto* out = addOutputProbe(0);
    voice.addRoute(0, c, 0, p, 1, false);
    voice.addRoute(0, p, 0, 2, 0, false);
    play(0, 2);

    // The bank flips with each block, so two passes cover both. The constant changes from 0.5 to
    // 1.0 between them, which would expose a value read one block late.
    for (int32_t block = 1; block <= 2; ++block) {
        constant->setRealParameter(0, 0.5 * block);
        renderBlock();
        ASSERT_EQ(probe->inputBlocks.size(), 3u);
        EXPECT_EQ(probe->firstInputSamples[1], 0.5 * block) << "a source earlier in the order: this block";
        EXPECT_EQ(probe->inputBlocks[0], attributes.getSilenceBuffer()) << "unrouted, bank " << voice.getBank();
        EXPECT_EQ(probe->inputBlocks[2], attributes.getSilenceBuffer());
    }
    EXPECT_EQ(out->lastOutputCount, 2) << "the renderer's channels stand in for the output operator's outputs";
    EXPECT_EQ(voice.getLatestOutputBlock(0, c, 0)[255], 1.0);
}

struct FadeCase {
    const char* name;
    int32_t firstFade;                     // blocks
    int32_t blocksBeforeSecond;            // blocks rendered under the first fade before the second request
    int32_t secondFade;                    // 0: none
    // The final 0.0 belongs to the block rendered after the layer has gone off.
    std::vector<double> gainsAtBlockStart; // channel 0 at sample 0 of every block from the first fade on
};

TEST_F(PolyPatchFixture, FadesFollowTheirGainsAndTheRulesForASecondRequest)
{
    // After one block of the four-block fade the level is 0.75 with three blocks left. A request
    // for 10 is longer and changes nothing; a request for 2 is shorter, so the fall from 0.75
    // takes two blocks, by 0.375 each.
    const std::vector<FadeCase> cases = {
        {"four blocks", 4, 0, 0, {1.0, 0.75, 0.5, 0.25, 0.0}},
        {"a longer second fade keeps the remainder", 4, 1, 10, {1.0, 0.75, 0.5, 0.25, 0.0}},
        {"a shorter second fade goes on from the present level", 4, 1, 2, {1.0, 0.75, 0.375, 0.0}},
    };
    for (const FadeCase& fadeCase : cases) {
        SCOPED_TRACE(fadeCase.name);
        QDPolyPatch fresh(&attributes);
        auto* constant = new QDOpConstantPcm(&attributes); // 1.0
        fresh.addNode(0, constant);
        auto* probe = new QDProbeOperator(&attributes, 1, 0);
        probe->classId = QDOperatorClassIds::kOutput;
        fresh.addNode(0, probe);
        fresh.addRoute(0, 0, 0, 1, 0, false);
        fresh.buildNetworkInfo(0, 1);
        fresh.setActive(true);
        fresh.refreshLayer(0);
        fresh.setLayerOn(0, 0, true);
        // The fade needs a playing voice to advance; on an idle one setLayerOn would switch the
        // layer off at once.
        fresh.noteOn(60, 1.0);

        std::vector<double> starts;
        std::vector<double> ends;
        auto block = [&] {
            for (auto& c : channels)
                c.fill(0.0);
            fresh.render(0, nullptr, 2, channelPointers.data(), kBlock, 0);
            starts.push_back(channels[0][0]);
            ends.push_back(channels[0][kBlock - 1]);
        };
        fresh.setLayerOn(0, fadeCase.firstFade, false);
        for (int32_t b = 0; b < fadeCase.blocksBeforeSecond; ++b)
            block();
        if (fadeCase.secondFade > 0)
            fresh.setLayerOn(0, fadeCase.secondFade, false);
        // The loop ends when the fade itself switches the layer off; the extra block after it must
        // be silent.
        while (fresh.isLayerOn(0))
            block();
        block();
        EXPECT_EQ(starts, fadeCase.gainsAtBlockStart);
        EXPECT_EQ(fresh.getLayerState(0), QDPolyPatch::PATCH_OFF);
        EXPECT_EQ(fresh.getLayerFade(0).fading, 0);
        EXPECT_EQ(fresh.getLayerFade(0).remainingBlocks, -1);
        // The ramp ends one sample short of the next block's start level.
        const double lastStep = fadeCase.gainsAtBlockStart[fadeCase.gainsAtBlockStart.size() - 2];
        EXPECT_NEAR(ends[ends.size() - 2], lastStep * 1.0 / kBlock, 1e-12);
    }
}

TEST_F(PolyPatchFixture, SwitchingOnDuringAFadeRestoresFullLevelAndALaterFadeStartsFromOne)
{
    add(0, new QDOpConstantPcm(&attributes));
    addOutputProbe(0);
    voice.addRoute(0, 0, 0, 1, 0, false);
    play(0, 1);
    voice.noteOn(60, 1.0);
    voice.setLayerOn(0, 4, false);
    renderBlock();
    renderBlock();
    // Two of four blocks have run and the level is down to 0.5. Switching on drops the fade, so
    // the next one starts from 1.0 and falls 0.5 per block, reaching 0.75 at sample 128.
    voice.setLayerOn(0, 0, true);
    renderBlock();
    EXPECT_EQ(channels[0][0], 1.0);
    EXPECT_EQ(channels[0][kBlock - 1], 1.0);
    voice.setLayerOn(0, 2, false);
    renderBlock();
    EXPECT_EQ(channels[0][0], 1.0);
    EXPECT_EQ(channels[0][128], 0.75);
    renderBlock();
    EXPECT_EQ(channels[0][0], 0.5);
    EXPECT_FALSE(voice.isLayerOn(0));
}

TEST_F(PolyPatchFixture, AVoiceThatIsNotPlayingEndsFadesAtOnce)
{
    add(0, new QDOpConstantPcm(&attributes));
    addOutputProbe(0);
    voice.addRoute(0, 0, 0, 1, 0, false);
    play(0, 1);
    // play sends no note, so the voice is active but not playing.
    ASSERT_FALSE(voice.isPlaying());
    voice.setLayerOn(0, 8, false);
    EXPECT_FALSE(voice.isLayerOn(0)) << "an idle voice is never rendered, so its fade could never advance";

    voice.setLayerOn(0, 0, true);
    voice.noteOn(60, 1.0);
    voice.setLayerOn(0, 8, false);
    renderBlock();
    EXPECT_TRUE(voice.isLayerOn(0));
    voice.resetLayerStates(); // the part ended: back to the free list mid-fade
    EXPECT_FALSE(voice.isPlaying());
    EXPECT_FALSE(voice.isLayerOn(0));
    EXPECT_EQ(voice.getLayerFade(0).remainingBlocks, -1);
}

TEST_F(PolyPatchFixture, ALayerWithoutAPlanCountsAsOff)
{
    voice.setActive(true);
    voice.resetLayerStates();
    // The request has no effect because the layer has no plan, even though the voice is active.
    voice.setLayerOn(3, 0, true);
    for (int32_t layer = 0; layer < 4; ++layer)
        EXPECT_FALSE(voice.isLayerOn(layer)) << layer;

    add(3, new QDOpConstantPcm(&attributes));
    addOutputProbe(3);
    voice.addRoute(3, 0, 0, 1, 0, false);
    play(3, 1);
    voice.clearLayer(3);
    EXPECT_TRUE(voice.getNetworkInfo(3).isEmpty()) << "clearing drops the plan";
    EXPECT_FALSE(voice.isLayerOn(3));
    EXPECT_EQ(voice.getLayerBufferLength(3), 0);
    const double* silence = attributes.getSilenceBuffer();
    renderBlock();
    EXPECT_EQ(attributes.getSilenceBuffer(), silence);
    EXPECT_EQ(channels[0][0], 0.0);
}

TEST_F(PolyPatchFixture, DeactivationKeepsWhichLayersPlayed)
{
    for (int32_t layer : {0, 1, 2}) {
        add(layer, new QDOpConstantPcm(&attributes));
        addOutputProbe(layer);
        voice.addRoute(layer, 0, 0, 1, 0, false);
        play(layer, 1);
    }
    voice.setLayerOn(1, 0, false);
    renderBlock();
    EXPECT_EQ(channels[0][0], 1.0) << "each playing probe overwrites the channel";

    voice.setActive(false);
    EXPECT_EQ(voice.getLayerBufferLength(0), 0);
    EXPECT_EQ(voice.getLayerFade(0).channelBuffers[0], nullptr);
    // Activation alone brings back the layers that were on and gives them buffers again. Layer 1
    // was off, so it stays off with a buffer length of 0.
    voice.setActive(true);
    EXPECT_TRUE(voice.isLayerOn(0));
    EXPECT_FALSE(voice.isLayerOn(1));
    EXPECT_TRUE(voice.isLayerOn(2));
    EXPECT_FALSE(voice.isLayerOn(3));
    EXPECT_GT(voice.getLayerBufferLength(2), 0);
    EXPECT_EQ(voice.getLayerBufferLength(1), 0);
    EXPECT_NE(voice.getLayerFade(2).channelBuffers[1], nullptr);
}

TEST_F(PolyPatchFixture, SwappedLayersTakeTheirBindingsAlong)
{
    auto* constant = new QDOpConstantPcm(&attributes);
    add(0, constant);
    auto* probe = addOutputProbe(0);
    voice.addRoute(0, 0, 0, 1, 0, false);
    play(0, 1);
    constant->setRealParameter(0, 0.5);
    // No refresh follows the swap, so the plan, the buffers and the on state must all have moved
    // with the layer for the probe to be rendered.
    voice.swapLayers(0, 3);
    EXPECT_FALSE(voice.isLayerOn(0));
    EXPECT_TRUE(voice.isLayerOn(3));
    EXPECT_EQ(voice.getOutputOperatorIndex(3), -1) << "never recorded for a layer built by hand";
    renderBlock();
    EXPECT_EQ(probe->renderCount, 1);
    EXPECT_EQ(channels[0][10], 0.5);
}

TEST_F(PolyPatchFixture, NotesReleaseAndFinishedFollowTheRenderedOperators)
{
    auto* a = new QDProbeOperator(&attributes, 0, 1);
    auto* unreachable = new QDProbeOperator(&attributes, 0, 1);
    add(0, a);
    // No route leads from this operator to the root, so the plan leaves it out and it is not
    // rendered.
    add(0, unreachable);
    auto* out = addOutputProbe(0);
    voice.addRoute(0, 0, 0, 2, 0, false);
    EXPECT_TRUE(voice.isFinished()) << "a voice with empty layers is finished";
    play(0, 2);
    // Added after play to a layer that is never switched on. The release reaches it all the same,
    // while the note does not.
    auto* scratch = new QDProbeOperator(&attributes, 0, 1);
    add(3, scratch);

    voice.noteOn(60, 0.5);
    EXPECT_EQ(a->notes.size(), 1u);
    EXPECT_EQ(unreachable->notes.size(), 1u) << "every operator of a playing layer";
    EXPECT_EQ(scratch->notes.size(), 0u) << "layers that are off get no notes";
    a->finished = false;
    unreachable->finished = false;
    EXPECT_FALSE(voice.isFinished());
    voice.noteOff();
    EXPECT_EQ(out->releaseCalls, 1);
    EXPECT_EQ(scratch->releaseCalls, 1);
    a->finished = true;
    EXPECT_TRUE(voice.isFinished()) << "an operator that is never rendered cannot hold the voice";
}

TEST_F(PolyPatchFixture, DeletingAnOperatorOfABoundLayerSilencesItUntilRefreshed)
{
    add(0, new QDOpConstantPcm(&attributes));
    add(0, new QDOpPassThrough(&attributes));
    addOutputProbe(0);
    voice.addRoute(0, 0, 0, 1, 0, false);
    voice.addRoute(0, 1, 0, 2, 0, false);
    play(0, 2);
    // Removing slot 1 takes both routes along and moves the output probe from slot 2 to slot 1,
    // which is why the new plan uses 1 as its root.
    voice.removeNodes(0, QDIRange(1, 1), true);
    EXPECT_FALSE(voice.isLayerBound(0));
    renderBlock(); // would call the deleted operator through the stale plan
    EXPECT_EQ(channels[0][0], 0.0);
    voice.buildNetworkInfo(0, 1);
    voice.refreshLayer(0);
    renderBlock();
    EXPECT_EQ(channels[0][0], 0.0) << "the output probe now has no route";
}

TEST_F(PolyPatchFixture, PlansAreMadeOfTheVoicesOwnRecords)
{
    add(0, new QDOpConstantPcm(&attributes));
    addOutputProbe(0);
    voice.addRoute(0, 0, 0, 1, 0, false);
    const QDSmartPtr<QDNetworkInfo> plan = voice.buildNetworkInfo(0, 1);
    EXPECT_STREQ(plan->getClassName(), "QDPolyPatchInfo");
    QDSmartPtr<QDNetworkInfo> copy(static_cast<QDNetworkInfo*>(plan->clone()));
    ASSERT_EQ(copy->getNodeCount(), 2);
    for (int32_t r = 0; r < 2; ++r) {
        // The cast shows that the copy, too, is made of the voice's own record type and not of
        // plain base records.
        const auto* record = dynamic_cast<const QDOpExecDesc*>(copy->getNodeExecDesc(r));
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->op, nullptr) << "a copy starts unbound";
    }
    EXPECT_EQ(copy->getNodeExecDesc(1)->getNode(), 1) << "the root last";
}

TEST_F(PolyPatchFixture, RenderingAllocatesNothing)
{
    int32_t root = -1;
    buildFeedbackLoop(voice, attributes, 0, root);
    play(0, root);
    voice.noteOn(60, 1.0);
    renderBlock();
    voice.setLayerOn(0, 3, false);
    const int64_t before = test::qdAllocationCount();
    // Four blocks against a fade of three cover the ramp, the moment the layer goes off and a
    // block with nothing to render. The first block was rendered before the count was taken.
    for (int32_t b = 0; b < 4; ++b)
        voice.render(0, nullptr, 2, channelPointers.data(), kBlock, 0);
    EXPECT_EQ(test::qdAllocationCount(), before);
}

} // namespace
