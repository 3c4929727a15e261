// Editing a layer of a voice: adding and removing operators, routes by operator id, input counts,
// parameters, completing a layer, and the bookkeeping of the layer's output operator after each edit.
#include "QDOperatorClassIds.h"
#include "QDOperatorRegistry.h"
#include "QDPolyPatch.h"
#include "QDRenderEngineAttributes.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace quendra;

namespace {

// Checks that edits to one layer give the right answer and leave operators, routes and the
// recorded output slot consistent. Operators are named by id, which stays the same when others are
// removed, while slots are positions that move down, so the tests convert between the two through
// the voice. The table tests build a new voice for each row, run one edit or completion and
// compare the state with the row. One further test renders first and then edits, to see what
// becomes of the buffers and a running fade.
constexpr int32_t kLayer = 3;

// Layer 3 holds oscillator (0) -> sum (1) -> output (2), built through the editing operations.
struct EditedVoice {
    EditedVoice() : voice(&attributes)
    {
        oscillator = voice.addOperator(kLayer, QDOperatorClassIds::kOscillator, {});
        sum = voice.addOperator(kLayer, QDOperatorClassIds::kSum, {});
        output = voice.addOperator(kLayer, QDOperatorClassIds::kOutput, {});
        EXPECT_EQ(voice.addRouteById(kLayer, oscillator, 0, sum, 0), QD_OK);
        EXPECT_EQ(voice.addRouteById(kLayer, sum, 0, output, 0), QD_OK);
    }

    int32_t slotOf(int64_t id) const { return voice.findNodeIndexById(kLayer, id); }
    // Looks the slot up from the id on each pass, so the count stays right after a removal has
    // shifted the slots. A route that matches both slot and port adds 1.
    int32_t routesInto(int64_t id, int32_t port) const
    {
        int32_t count = 0;
        for (int32_t i = 0; i < voice.getRouteCount(kLayer); ++i) {
            const QDNetRoute* route = voice.getRoute(kLayer, i);
            count += route->getDestinationNode() == slotOf(id) && route->getDestinationPort() == port;
        }
        return count;
    }

    QDRenderEngineAttributes attributes;
    // Members are initialised in declaration order, so this fills the registry after attributes
    // exists and before voice is constructed, and the additions in the constructor body find their
    // classes. The value true is a by-product that nobody reads.
    bool registeredOnce = (QDOperatorRegistry::registerAll(attributes), true);
    QDPolyPatch voice;
    int64_t oscillator = 0;
    int64_t sum = 0;
    int64_t output = 0;
};

struct EditCase {
    const char* name;
    // One int64_t serves both kinds of operation: additions answer the new id, or 0 when refused,
    // and the others answer a status code.
    std::function<int64_t(EditedVoice&)> edit; // answers the operation's answer
    int64_t answer;                            // -1: any non-zero id
    int32_t outputIndex;                       // after the edit
    int32_t nodeCount;
    int32_t routeCount;
};

TEST(QDPolyPatchEdit, EditsAnswerAndKeepTheOutputOperatorIndex)
{
    const int64_t kAnyId = -1;
    // Each row starts from output slot 2, three nodes and two routes, and its last three numbers
    // are what the edit leaves. Removing the oscillator takes the route into the sum with it and
    // shifts the output down, giving 1, 2, 1. Removing the output operator drops the other route
    // and gives -1, 2, 1. A refused edit must leave 2, 3, 2.
    const std::vector<EditCase> cases = {
        {"add an operator", [](EditedVoice& v) { return v.voice.addOperator(kLayer, QDOperatorClassIds::kBiquad, {}); },
         kAnyId, 2, 4, 2},
        {"a second output operator is refused",
         [](EditedVoice& v) { return v.voice.addOperator(kLayer, QDOperatorClassIds::kOutput, {}); }, 0, 2, 3, 2},
        {"a class the registry does not know",
         [](EditedVoice& v) { return v.voice.addOperator(kLayer, QDOperatorClassIds::kUnknown, {}); }, 0, 2, 3, 2},
        {"remove the operator before the output one",
         [](EditedVoice& v) { return v.voice.removeOperator(kLayer, v.oscillator); }, QD_OK, 1, 2, 1},
        {"remove the output operator", [](EditedVoice& v) { return v.voice.removeOperator(kLayer, v.output); }, QD_OK,
         -1, 2, 1},
        {"an output operator is accepted again once the old one is gone",
         [](EditedVoice& v) {
             // The two operators left fill slots 0 and 1, so the new output operator lands in slot
             // 2 and the node count returns to 3. The route from the sum went with the old one and
             // is not restored, which leaves one route.
             v.voice.removeOperator(kLayer, v.output);
             return v.voice.addOperator(kLayer, QDOperatorClassIds::kOutput, {});
         },
         kAnyId, 2, 3, 1},
        {"remove an unknown id", [](EditedVoice& v) { return v.voice.removeOperator(kLayer, 12345); }, QD_OK, 2, 3, 2},
        {"a route into a used input replaces the old one",
         [](EditedVoice& v) { return v.voice.addRouteById(kLayer, v.oscillator, 0, v.output, 0); }, QD_OK, 2, 3, 2},
        {"a route into an input the destination lacks",
         [](EditedVoice& v) { return v.voice.addRouteById(kLayer, v.oscillator, 0, v.output, 40); }, QD_FAILED, 2, 3,
         2},
        {"a route from an output the source lacks",
         [](EditedVoice& v) { return v.voice.addRouteById(kLayer, v.sum, 1, v.output, 0); }, QD_FAILED, 2, 3, 2},
        {"a route naming an unknown operator",
         [](EditedVoice& v) { return v.voice.addRouteById(kLayer, 777, 0, v.output, 0); }, QD_OK, 2, 3, 2},
        {"disconnect a connected input", [](EditedVoice& v) { return v.voice.disconnectInput(kLayer, v.sum, 0); },
         QD_OK, 2, 3, 1},
        {"disconnect an unconnected input",
         [](EditedVoice& v) { return v.voice.disconnectInput(kLayer, v.oscillator, 0); }, QD_OK, 2, 3, 2},
        {"disconnect on an unknown operator", [](EditedVoice& v) { return v.voice.disconnectInput(kLayer, 9, 0); },
         QD_UNKNOWN_ID, 2, 3, 2},
        {"more inputs for a sum", [](EditedVoice& v) { return v.voice.setOperatorInputCount(kLayer, v.sum, 5); }, QD_OK,
         2, 3, 2},
        {"more inputs for an oscillator",
         [](EditedVoice& v) { return v.voice.setOperatorInputCount(kLayer, v.oscillator, 5); }, QD_FAILED, 2, 3, 2},
        {"input count of an unknown operator",
         [](EditedVoice& v) { return v.voice.setOperatorInputCount(kLayer, 9, 5); }, QD_UNKNOWN_ID, 2, 3, 2},
        {"a real parameter accepted",
         [](EditedVoice& v) {
             const double phase = 1.0;
             return v.voice.setOperatorParameter(kLayer, v.oscillator, 1, QD_PARAMETER_REAL, &phase, {});
         },
         QD_OK, 2, 3, 2},
        {"a real parameter rejected",
         [](EditedVoice& v) {
             // Same operator, index and type as in the accepted case, so the value -5.0 alone
             // causes the refusal.
             const double phase = -5.0;
             return v.voice.setOperatorParameter(kLayer, v.oscillator, 1, QD_PARAMETER_REAL, &phase, {});
         },
         QD_REJECTED, 2, 3, 2},
        {"a parameter type that does not exist",
         [](EditedVoice& v) {
             const int32_t value = 0;
             return v.voice.setOperatorParameter(kLayer, v.oscillator, 0, 5, &value, {});
         },
         QD_UNKNOWN_TYPE, 2, 3, 2},
        {"a parameter of an unknown operator",
         [](EditedVoice& v) {
             // The same bad type code goes unreported when the operator is unknown: the call
             // answers QD_OK, unlike disconnectInput and setOperatorInputCount, which answer
             // QD_UNKNOWN_ID for id 9.
             const int32_t value = 0;
             return v.voice.setOperatorParameter(kLayer, 9, 0, 5, &value, {});
         },
         QD_OK, 2, 3, 2},
        {"a value array longer than its data",
         [](EditedVoice& v) {
             // Four values are announced, but the 16 bytes of the block hold two doubles, so
             // believing the count would mean reading past the end.
             const int32_t count = 4;
             QDSmartPtr<QDDataBlock> data(new QDDataBlock(std::vector<double>{1.0, 2.0}.data(), 16));
             return v.voice.setOperatorParameter(kLayer, v.oscillator, 0, QD_PARAMETER_VALUE_ARRAY, &count, data);
         },
         QD_REJECTED, 2, 3, 2},
    };
    for (const EditCase& editCase : cases) {
        SCOPED_TRACE(editCase.name);
        EditedVoice v;
        ASSERT_NE(v.oscillator, 0);
        ASSERT_EQ(v.voice.getOutputOperatorIndex(kLayer), 2);
        const int64_t answer = editCase.edit(v);
        if (editCase.answer == kAnyId)
            EXPECT_NE(answer, 0);
        else
            EXPECT_EQ(answer, editCase.answer);
        const int32_t out = v.voice.getOutputOperatorIndex(kLayer);
        EXPECT_EQ(out, editCase.outputIndex);
        // With -1 there is no node to look at. Otherwise the recorded slot must also hold the
        // right class, since a number that matches the table could still name a different
        // operator.
        if (out >= 0) {
            ASSERT_NE(v.voice.getNode(kLayer, out), nullptr);
            EXPECT_TRUE(v.voice.getNode(kLayer, out)->isA("QDOpOutput")) << "the index names the output operator";
        }
        EXPECT_EQ(v.voice.getNodeCount(kLayer), editCase.nodeCount);
        EXPECT_EQ(v.voice.getRouteCount(kLayer), editCase.routeCount);
    }
}

TEST(QDPolyPatchEdit, RoutesFollowRemovalAndReplacement)
{
    EditedVoice v;
    ASSERT_EQ(v.voice.addRouteById(kLayer, v.oscillator, 0, v.output, 0), QD_OK);
    EXPECT_EQ(v.routesInto(v.output, 0), 1) << "replaced, not added";
    EXPECT_EQ(v.voice.findRouteToInput(kLayer, 2, 0)->getSourceNode(), 0);

    // The oscillator is now the source of both routes, to the sum and to the output operator, so
    // removing it empties the route list. The sum moves to slot 0 and the output operator to slot
    // 1, while their ids stay valid.
    v.voice.removeOperator(kLayer, v.oscillator);
    ASSERT_EQ(v.voice.getRouteCount(kLayer), 0) << "every route touching the operator goes with it";
    EXPECT_EQ(v.slotOf(v.output), 1);
    EXPECT_EQ(v.voice.addRouteById(kLayer, v.sum, 0, v.output, 0), QD_OK);
    EXPECT_EQ(v.voice.findRouteToInput(kLayer, 1, 0)->getSourceNode(), 0) << "slots moved down";
}

TEST(QDPolyPatchEdit, AttributeBlockOfANewOperator)
{
    EditedVoice v;
    const double value = 3.5;
    QDSmartPtr<QDDataBlock> block(new QDDataBlock(&value, sizeof value));
    const int64_t id = v.voice.addOperator(kLayer, QDOperatorClassIds::kConstantPcm, block);
    ASSERT_NE(id, 0);
    auto* op = dynamic_cast<QDOperator*>(v.voice.findNodeById(kLayer, id));
    ASSERT_NE(op, nullptr);
    EXPECT_EQ(op->getRealParameter(0), 3.5);
    EXPECT_NE(id, v.oscillator) << "every new operator has a fresh id";
}

TEST(QDPolyPatchEdit, EditsSilenceTheLayersBuffers)
{
    EditedVoice v;
    v.voice.buildNetworkInfo(kLayer, 2);
    v.voice.setActive(true);
    v.voice.refreshLayer(kLayer);
    // Without a note the voice counts as idle, and the four-block fade requested below would end
    // at once, leaving the edit nothing to cancel.
    v.voice.noteOn(60, 1.0);
    v.voice.setLayerOn(kLayer, 0, true);
    std::vector<double> left(256), right(256);
    double* channels[2] = {left.data(), right.data()};
    v.voice.render(0, nullptr, 2, channels, 256, 0);
    // The pointer into the sum's output buffer is kept across the edit, so the later check sees
    // whether that same memory was cleared.
    const double* sumBlock = v.voice.getLatestOutputBlock(kLayer, 1, 0);
    ASSERT_NE(sumBlock, nullptr);
    EXPECT_NE(sumBlock[100], 0.0);
    v.voice.setLayerOn(kLayer, 4, false);
    ASSERT_EQ(v.voice.getLayerFade(kLayer).fading, 1);

    EXPECT_EQ(v.voice.disconnectInput(kLayer, v.sum, 0), QD_OK);
    EXPECT_EQ(sumBlock[100], 0.0) << "no stale block passes through a changed route";
    EXPECT_EQ(v.voice.getLayerFade(kLayer).fading, 0);
    EXPECT_EQ(v.voice.getLayerFade(kLayer).remainingBlocks, -1);
}

struct CompleteCase {
    const char* name;
    std::vector<uint32_t> classes; // appended after the output operator (slot 0)
    // Source slot, source output, destination slot and destination input, in the order addRoute
    // takes them. The appended operators start at slot 1.
    std::vector<std::array<int32_t, 4>> routes;
    int32_t wanted;
    bool result;
    int32_t outputSource; // slot routed into input 0 of the output operator; -1 none, -2 not checked
    int32_t routeCount;   // routes of the layer afterwards
};

TEST(QDPolyPatchEdit, CompletingALayer)
{
    using Ids = std::vector<uint32_t>;
    const uint32_t osc = QDOperatorClassIds::kOscillator;
    const uint32_t constant = QDOperatorClassIds::kConstantPcm;
    const uint32_t wire = QDOperatorClassIds::kPassThrough;
    // Joining four nodes to one root takes three routes, existing ones included, hence the 3
    // beside a wanted 4 and the 2 beside a wanted 3. A constant has no input to carry the chain
    // on, so the oscillator in slot 2 is chosen to feed the output. The last row fails, yet the
    // route made on the way stays.
    const std::vector<CompleteCase> cases = {
        {"two nodes: refused at once", Ids{osc}, {}, 2, false, -1, 0},
        {"a source without inputs is skipped for the next candidate", Ids{constant, osc, wire}, {}, 4, true, 2, 3},
        {"a fed output connects the rest", Ids{osc, constant}, {{1, 0, 0, 0}}, 3, true, -2, 2},
        {"the signal input of the second pan group counts as fed", Ids{osc, constant}, {{1, 0, 0, 5}}, 3, true, -2, 2},
        {"an unfed pan position input does not", Ids{constant, osc, wire}, {{1, 0, 0, 2}}, 4, true, 2, 3},
        {"more wanted than the layer holds", Ids{osc, wire}, {}, 5, false, 1, 1},
    };
    for (const CompleteCase& c : cases) {
        SCOPED_TRACE(c.name);
        QDRenderEngineAttributes attributes;
        QDOperatorRegistry::registerAll(attributes);
        QDPolyPatch voice(&attributes);
        // The layer is empty, so with the true flag the call creates an output operator, which
        // lands in slot 0.
        ASSERT_EQ(voice.findOutputOperator(0, true), 0);
        ASSERT_TRUE(voice.getNode(0, 0)->setPortCount(QD_PORT_INPUT, 9)); // two pan groups
        for (uint32_t id : c.classes)
            ASSERT_NE(voice.addOperator(0, id, {}), 0);
        for (const auto& r : c.routes)
            ASSERT_NE(voice.addRoute(0, r[0], r[1], r[2], r[3], false), nullptr);
        voice.setActive(true);
        EXPECT_EQ(voice.completeLayer(0, 0, c.wanted, false), c.result);
        const QDNetRoute* into = voice.findRouteToInput(0, 0, 0);
        if (c.outputSource != -2) {
            EXPECT_EQ(into != nullptr ? into->getSourceNode() : -1, c.outputSource);
        }
        EXPECT_EQ(voice.getRouteCount(0), c.routeCount);
        // A route count does not show where the routes lead, so the plan is built from the output
        // operator and must reach the wanted number of nodes.
        if (c.result) {
            voice.buildNetworkInfo(0, 0);
            EXPECT_EQ(voice.getNetworkInfo(0)->getNodeCount(), c.wanted);
        }
    }
}

} // namespace
