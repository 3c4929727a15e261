// The stored form of a layer ("ptch"): the byte layout of a small patch, write -> read -> write round
// trips over every operator class, layers with empty slots that must reload wired to the same
// operators, and damaged input that answers its code and leaves the layer playing as it was.
#include "QDOpConstantPcm.h"
#include "QDOpOutput.h"
#include "QDOpPassThrough.h"
#include "QDOperatorChunkIds.h"
#include "QDOperatorClassIds.h"
#include "QDOperatorRegistry.h"
#include "QDOperatorTestUtils.h"
#include "QDPolyPatch.h"
#include "QDRenderEngineAttributes.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace quendra;

namespace {

constexpr int32_t kBlock = QDPolyPatch::kBlockLength;
constexpr uint32_t kPatch = QDRiffPacker::fourCC("ptch");
constexpr uint32_t kRoute = QDRiffPacker::fourCC("rout");

class PatchChunk : public ::testing::Test {
protected:
    // All voices in these tests are built on these attributes, so the operator classes are
    // registered before a test adds or loads anything.
    PatchChunk() { QDOperatorRegistry::registerAll(attributes); }

    // An empty layer writes no tree, which comes back as an empty vector; callers that need bytes
    // check for that first.
    std::vector<uint8_t> packLayer(QDPolyPatch& voice, int32_t layer)
    {
        const QDSmartPtr<QDRiffPacker> tree = voice.writeLayerRiff(layer);
        return tree.isEmpty() ? std::vector<uint8_t>() : qdPackChunk(tree);
    }

    QDResult loadBytes(QDPolyPatch& voice, const std::vector<uint8_t>& bytes, int32_t layer)
    {
        // Wrapping the bytes in a data block sends loadLayer down its unpacking path, while
        // DamagedPatches::loadTree hands it a finished tree. An empty vector becomes a block of
        // length 0.
        QDSmartPtr<QDObject> block(new QDDataBlock(bytes.data(), static_cast<int32_t>(bytes.size())));
        return voice.loadLayer(block, layer);
    }

    // Plan from the layer's output operator, activation, layer on, a note; then `blocks` blocks of
    // channel 0.
    std::vector<double> play(QDPolyPatch& voice, int32_t layer, int32_t blocks)
    {
        // Original and reloaded voices go through exactly these steps, so a difference in their
        // samples can only come from the patch itself.
        voice.buildNetworkInfo(layer, voice.getOutputOperatorIndex(layer));
        if (!voice.isActive())
            voice.setActive(true);
        voice.refreshLayer(layer);
        voice.setLayerOn(layer, 0, true);
        voice.noteOn(60, 1.0);
        return renderBlocks(voice, blocks);
    }

    // Renders without any setup or new note, so calling it again continues the sound where the
    // last block ended. Block b starts at index b * kBlock of the result.
    std::vector<double> renderBlocks(QDPolyPatch& voice, int32_t blocks)
    {
        std::vector<double> out;
        std::array<std::vector<double>, 2> channels{std::vector<double>(kBlock), std::vector<double>(kBlock)};
        double* pointers[2] = {channels[0].data(), channels[1].data()};
        for (int32_t b = 0; b < blocks; ++b) {
            voice.render(0, nullptr, 2, pointers, kBlock, 0);
            out.insert(out.end(), channels[0].begin(), channels[0].end());
            // Both channels are cleared after the copy, so each block holds only its own output
            // even if render adds to what is already in the buffers.
            std::fill(channels[0].begin(), channels[0].end(), 0.0);
            std::fill(channels[1].begin(), channels[1].end(), 0.0);
        }
        return out;
    }

    int64_t add(QDPolyPatch& voice, int32_t layer, uint32_t classId)
    {
        return voice.addOperator(layer, classId, QDSmartPtr<QDDataBlock>());
    }

    QDRenderEngineAttributes attributes;
};

TEST_F(PatchChunk, ThreeOperatorsAtByteLevel)
{
    QDPolyPatch voice(&attributes);
    add(voice, 0, QDOperatorClassIds::kConstantPcm);
    add(voice, 0, QDOperatorClassIds::kPassThrough);
    add(voice, 0, QDOperatorClassIds::kOutput);
    // Operators are named by slot here, not by id: slot 0 port 0 feeds slot 1 port 0, and slot 1
    // feeds slot 2.
    voice.addRoute(0, 0, 0, 1, 0, false);
    voice.addRoute(0, 1, 0, 2, 0, false);
    voice.setPatchParameterText(0, 2, "Drive", 5, "", 0);

    const QDSmartPtr<QDRiffPacker> tree = voice.writeLayerRiff(0);
    ASSERT_FALSE(tree.isEmpty());
    EXPECT_EQ(tree->getChunkId(), kPatch);
    // The six children are the version, the names, the descriptions and one chunk for each of the
    // three operators, in that order; the operators therefore start at child 3.
    ASSERT_EQ(tree->getChildCount(), 6);
    const QDSmartPtr<QDRiffPacker> version = tree->childAt(0);
    EXPECT_EQ(version->getChunkId(), QDRiffPacker::fourCC("ver "));
    ASSERT_EQ(version->getDataLength(), 16);
    int32_t numbers[4];
    std::memcpy(numbers, version->getConstData(), 16);
    EXPECT_EQ(std::vector<int32_t>(numbers, numbers + 4), (std::vector<int32_t>{1, 4, 0, 1}));
    const QDSmartPtr<QDRiffPacker> names = tree->childAt(1);
    EXPECT_EQ(names->getChunkId(), QDRiffPacker::fourCC("vana"));
    // All sixteen names are written although only one is set, because a text's position is its
    // parameter number. Leaving out the empty ones would move "Drive" from 2 to 0.
    EXPECT_EQ(names->countChildren(QDRiffPacker::fourCC("name")), 16);
    EXPECT_EQ(names->childAt(2)->getChildCount(), 1) << "a text is a \"str \" child";
    EXPECT_EQ(names->childAt(3)->getChildCount(), 0) << "an empty text has none";
    EXPECT_EQ(tree->childAt(2)->countChildren(QDRiffPacker::fourCC("desc")), 16);

    // A route is stored in the operator it leads into, so the first operator has none. The third
    // number is the source slot minus the operator's own: 0 - 1 and 1 - 2 both give -1.
    const std::vector<std::vector<int32_t>> expectedRoutes = {{}, {0, 0, -1, 0, 0, 0}, {0, 0, -1, 0, 0, 0}};
    for (int32_t k = 0; k < 3; ++k) {
        const QDSmartPtr<QDRiffPacker> op = tree->childAt(3 + k);
        EXPECT_EQ(op->getChunkId(), QDOperatorChunkIds::kOperator);
        std::vector<int32_t> fields;
        // An operator without a route chunk leaves fields empty, which matches the empty first
        // entry of the expected list.
        if (const QDSmartPtr<QDRiffPacker> route = op->findChild(kRoute, 0); !route.isEmpty()) {
            ASSERT_EQ(route->getDataLength(), 24);
            fields.resize(6);
            std::memcpy(fields.data(), route->getConstData(), 24);
            EXPECT_EQ(op->childAt(op->getChildCount() - 1)->getChunkId(), kRoute) << "after the operator's own";
        }
        EXPECT_EQ(fields, expectedRoutes[static_cast<size_t>(k)]) << k;
    }
}

TEST_F(PatchChunk, EveryOperatorClassRoundTripsByteIdentically)
{
    QDPolyPatch voice(&attributes);
    // Layer 1 is skipped so that it stays empty for the last check, and two filled layers show
    // that each is written from its own contents.
    for (int32_t layer : {0, 2}) {
        std::vector<int64_t> ids;
        for (const QDOperatorClassInfo& info : kQDOperatorClassTable)
            ids.push_back(add(voice, layer, info.classId));
        ASSERT_EQ(voice.getNodeCount(layer), 26);
        // Each slot k takes its input from slot (k + 7) % 26, so slot 0 listens to 7 and slot 19
        // to 0. As 7 and 26 share no factor, the steps form one single ring through all slots.
        const int32_t n = voice.getNodeCount(layer);
        // A ring of routes through every operator with inputs, including loops back to earlier slots.
        for (int32_t k = 0; k < n; ++k)
            voice.addRoute(layer, (k + 7) % n, 0, k, 0, true);
        // Slot 3 already takes slot 10 on input 0; this asks for slot 25 on input 1 as well, so
        // that an operator with more than one route is covered.
        voice.addRoute(layer, n - 1, 0, 3, 1, true);
        voice.setNode(layer, 5, nullptr); // an empty slot
        // Sets texts 0, 5, 10 and 15 and leaves the rest empty. The layer number goes into the
        // name, so text 5 is "P5" on layer 0 and "P7" on layer 2, and a mix-up of layers would
        // show.
        for (int32_t i = 0; i < 16; i += 5) {
            const std::string name = "P" + std::to_string(i + layer);
            voice.setPatchParameterText(layer, i, name.data(), static_cast<int32_t>(name.size()), "about it", 8);
        }
        dynamic_cast<QDOperator*>(voice.getNode(layer, 3))->setInputControlIndex(0, 4);
    }

    for (int32_t layer : {0, 2}) {
        SCOPED_TRACE(layer);
        const std::vector<uint8_t> first = packLayer(voice, layer);
        ASSERT_FALSE(first.empty());
        QDPolyPatch copy(&attributes);
        // Loading into layer 1 of a new voice, whichever layer the bytes came from, shows that the
        // stored form is not bound to a layer number.
        ASSERT_EQ(loadBytes(copy, first, 1), QD_OK);
        EXPECT_EQ(copy.getNodeCount(1), 25) << "the empty slot is not stored";
        // Slot 0 lies before the emptied slot 5, so its index stays the same; the operators behind
        // the hole each move down by one.
        EXPECT_EQ(copy.getOutputOperatorIndex(1), 0);
        EXPECT_EQ(copy.getNode(1, 0)->getUniqueId(), voice.getNode(layer, 0)->getUniqueId()) << "ids travel";
        EXPECT_STREQ(copy.getPatchParameterName(1, 5)->getText(), ("P" + std::to_string(5 + layer)).c_str());
        // The hole is already closed in the first set of bytes, so writing the copy has nothing
        // left to close and must give the same bytes, route offsets included.
        EXPECT_EQ(packLayer(copy, 1), first);
    }
    EXPECT_TRUE(voice.writeLayerRiff(1).isEmpty()) << "an empty layer writes no tree";
}

TEST_F(PatchChunk, EmptySlotsReloadWiredToTheSameOperators)
{
    QDPolyPatch original(&attributes);
    QDSmartPtr<QDDataBlock> none;
    auto constant = [&](double value) {
        const int64_t id = add(original, 0, QDOperatorClassIds::kConstantPcm);
        // The value is passed by address together with its type, and the empty block fills the
        // argument that a real parameter does not use.
        original.setOperatorParameter(0, id, 0, QD_PARAMETER_REAL, &value, none);
        return id;
    };
    constant(0.25);                                     // slot 0
    // The level 9.0 is far from the others, so any trace of this operator in the output would be
    // plain to see.
    constant(9.0);                                      // slot 1, emptied below
    // After the reload this operator sits at slot 1, right beside the one that should be heard. A
    // route that is off by one would play 0.5 instead of 0.25.
    constant(0.5);                                      // slot 2, unrouted
    add(original, 0, QDOperatorClassIds::kPassThrough); // slot 3
    add(original, 0, QDOperatorClassIds::kOutput);      // slot 4
    // Counted in slots this route reaches back 3, from slot 3 to slot 0. Once the hole is closed
    // the pass-through sits at slot 2, so the stored offset has to be -2; an offset of -3 would
    // point before the first operator.
    original.addRoute(0, 0, 0, 3, 0, false);            // spans the empty slot
    original.addRoute(0, 3, 0, 4, 0, false);
    original.setNode(0, 1, nullptr);
    // Emptying slot 1 does not move the others, so the output stays at 4 here. The reloaded layer
    // holds four operators and has it at 3.
    ASSERT_EQ(original.getOutputOperatorIndex(0), 4);

    QDPolyPatch reloaded(&attributes);
    ASSERT_EQ(loadBytes(reloaded, packLayer(original, 0), 0), QD_OK);
    ASSERT_EQ(reloaded.getOutputOperatorIndex(0), 3);
    const std::vector<double> expected = play(original, 0, 4);
    const std::vector<double> actual = play(reloaded, 0, 4);
    // Guards the comparison below: two silent voices would also be equal. Index 3 * kBlock is the
    // first sample of the fourth block.
    EXPECT_GT(expected[3 * kBlock], 0.0);
    // Exact equality is right here, because both voices should do the same arithmetic on the same
    // values.
    EXPECT_EQ(actual, expected);
}

TEST_F(PatchChunk, NamesAreCutToTheirLimitAndDescriptionsKeptWhole)
{
    // The tree is built by hand to hold texts over the limit, with one name and one description
    // only. It has no version and no operators, and still loads with QD_OK.
    QDSmartPtr<QDRiffPacker> tree(new QDRiffPacker(kPatch));
    QDSmartPtr<QDRiffPacker> names(new QDRiffPacker(QDRiffPacker::fourCC("vana")));
    QDSmartPtr<QDRiffPacker> descriptions(new QDRiffPacker(QDRiffPacker::fourCC("vade")));
    names->addChild(QDString(std::string(30, 'n').c_str()).writeRiff(QDRiffPacker::fourCC("name")));
    descriptions->addChild(QDString(std::string(200, 'd').c_str()).writeRiff(QDRiffPacker::fourCC("desc")));
    tree->addChild(names);
    tree->addChild(descriptions);
    QDPolyPatch voice(&attributes);
    ASSERT_EQ(voice.readLayerRiff(tree, 0), QD_OK);
    // The 30 characters are cut to 18, while the description of 200 passes through uncut.
    EXPECT_EQ(voice.getPatchParameterName(0, 0)->length(), 18);
    EXPECT_EQ(voice.getPatchParameterDescription(0, 0)->length(), 200);
    EXPECT_EQ(voice.getPatchParameterName(0, 1)->length(), 0) << "missing children read as empty";
    EXPECT_EQ(voice.getNodeCount(0), 0);
}

struct DamageCase {
    const char* name;
    // The fixture comes in as PatchChunk because DamagedPatches is declared further down. Cases
    // cast it back, which is valid only because the test passes its own DamagedPatches object. The
    // tree is shared, not copied, so a case edits it in place.
    std::function<QDResult(PatchChunk&, QDPolyPatch&, QDSmartPtr<QDRiffPacker>)> load;
    QDResult expected;
};

class DamagedPatches : public PatchChunk {
public:
    // A valid patch: constant -> pass-through -> output, as a tree.
    QDSmartPtr<QDRiffPacker> goodTree()
    {
        // The source voice ends with this function, and the returned tree has to stand on its own
        // afterwards.
        QDPolyPatch source(&attributes);
        add(source, 0, QDOperatorClassIds::kConstantPcm);
        add(source, 0, QDOperatorClassIds::kPassThrough);
        add(source, 0, QDOperatorClassIds::kOutput);
        source.addRoute(0, 0, 0, 1, 0, false);
        source.addRoute(0, 1, 0, 2, 0, false);
        return source.writeLayerRiff(0);
    }
    // The inherited helper is protected and the lambdas in the table are outside callers, so they
    // need this public way in.
    QDResult loadPacked(QDPolyPatch& voice, const std::vector<uint8_t>& bytes) { return loadBytes(voice, bytes, 0); }
    QDResult loadTree(QDPolyPatch& voice, const QDSmartPtr<QDRiffPacker>& tree)
    {
        return voice.loadLayer(QDSmartPtr<QDObject>(tree), 0);
    }
    // Overwrites the six numbers of an existing route in place. op counts operator chunks from 0
    // and must name one that has a route: 1 or 2 in goodTree, as the constant at 0 has none.
    static void setRoute(const QDSmartPtr<QDRiffPacker>& tree, int32_t op, std::array<int32_t, 6> fields)
    {
        QDSmartPtr<QDRiffPacker> route = tree->findChild(QDOperatorChunkIds::kOperator, op)->findChild(kRoute, 0);
        std::memcpy(route->getData(), fields.data(), 24);
    }
};

TEST_F(DamagedPatches, AnswerTheirCodeAndLeaveTheLayerPlaying)
{
    using T = QDSmartPtr<QDRiffPacker>;
    const std::vector<DamageCase> cases = {
        {"truncated bytes",
         [](PatchChunk& f, QDPolyPatch& v, T good) {
             std::vector<uint8_t> bytes = qdPackChunk(good);
             // The header at the front survives the cut and still states the full size, so the
             // reader is promised twice the data it gets.
             bytes.resize(bytes.size() / 2);
             return static_cast<DamagedPatches&>(f).loadPacked(v, bytes);
         },
         QD_MALFORMED},
        {"a size field far beyond the data",
         [](PatchChunk& f, QDPolyPatch& v, T good) {
             std::vector<uint8_t> bytes = qdPackChunk(good);
             // The size follows the four-byte chunk id, at bytes 4 to 7. This value is still
             // positive as a signed 32-bit number, so a check for negative sizes alone would not
             // stop it.
             const uint32_t huge = 0x7FFFFFF0u;
             std::memcpy(bytes.data() + 4, &huge, 4);
             return static_cast<DamagedPatches&>(f).loadPacked(v, bytes);
         },
         QD_MALFORMED},
        {"no bytes", [](PatchChunk& f, QDPolyPatch& v, T) { return static_cast<DamagedPatches&>(f).loadPacked(v, {}); },
         QD_MALFORMED},
        {"an empty source", [](PatchChunk&, QDPolyPatch& v, T) { return v.loadLayer(QDSmartPtr<QDObject>(), 0); },
         QD_MALFORMED},
        {"a tree of another kind",
         [](PatchChunk& f, QDPolyPatch& v, T good) {
             good->setChunkId(QDRiffPacker::fourCC("prst"));
             return static_cast<DamagedPatches&>(f).loadTree(v, good);
         },
         QD_MALFORMED},
        {"another kind of object",
         [](PatchChunk&, QDPolyPatch& v, T) {
             // A route is a valid object, but neither bytes nor a tree, so it answers
             // QD_WRONG_KIND. An empty source, in contrast, answers QD_MALFORMED.
             return v.loadLayer(QDSmartPtr<QDObject>(new QDNetRoute(0, 0, 1, 0)), 0);
         },
         QD_WRONG_KIND},
        {"a newer version",
         [](PatchChunk& f, QDPolyPatch& v, T good) {
             // Only the second number matters for the refusal: a written patch carries 4 there and
             // this one carries 5.
             const int32_t newer[4] = {1, 5, 0, 0};
             std::memcpy(good->findChild(QDRiffPacker::fourCC("ver "))->getData(), newer, 16);
             return static_cast<DamagedPatches&>(f).loadTree(v, good);
         },
         QD_BAD_VERSION},
        {"a version too short to read",
         [](PatchChunk& f, QDPolyPatch& v, T good) {
             // The version chunk has to shrink to 8 bytes, so a new tree is built around the short
             // one and the loop copies the other children from index 1 on.
             T tree(new QDRiffPacker(kPatch));
             const int32_t shortVersion[2] = {1, 4};
             tree->addChild(T(new QDRiffPacker(QDRiffPacker::fourCC("ver "), shortVersion, 8)));
             for (int32_t i = 1; i < good->getChildCount(); ++i)
                 tree->addChild(good->childAt(i));
             return static_cast<DamagedPatches&>(f).loadTree(v, tree);
         },
         QD_MALFORMED},
        {"an operator without a class",
         [](PatchChunk& f, QDPolyPatch& v, T good) {
             good->addChild(T(new QDRiffPacker(QDOperatorChunkIds::kOperator)));
             return static_cast<DamagedPatches&>(f).loadTree(v, good);
         },
         QD_MALFORMED},
        {"an operator class nobody knows",
         [](PatchChunk& f, QDPolyPatch& v, T good) {
             // The unknown class comes after three good operators. A loader that replaced the
             // layer piece by piece would have changed it by the time it failed, and the checks
             // after the load would notice.
             good->addChild(qdOperatorChunk(0xA7001C));
             return static_cast<DamagedPatches&>(f).loadTree(v, good);
         },
         QD_MALFORMED},
        {"routes to missing operators and ports are wrapped in",
         [](PatchChunk& f, QDPolyPatch& v, T good) {
             // Adding the operator's slot 1 to 2147483647 does not fit in 32 bits, and the next
             // line uses the lowest 32-bit value, so the offset arithmetic is tried at both ends.
             DamagedPatches::setRoute(good, 1, {0, 0, 2147483647, -7, 99, 0});
             DamagedPatches::setRoute(good, 2, {0, 0, -2147483647 - 1, 5, -3, 0});
             const QDResult result = static_cast<DamagedPatches&>(f).loadTree(v, good);
             // Whatever the stored numbers were, each route must end on one of the three
             // operators, slots 0 to 2, and on port 0 at both ends.
             for (int32_t i = 0; i < v.getRouteCount(0); ++i) {
                 const QDNetRoute* route = v.getRoute(0, i);
                 EXPECT_LT(route->getSourceNode(), 3);
                 EXPECT_GE(route->getSourceNode(), 0);
                 EXPECT_EQ(route->getSourcePort(), 0);
                 EXPECT_EQ(route->getDestinationPort(), 0);
             }
             return result;
         },
         QD_OK},
        {"short routes and short flags are ignored",
         [](PatchChunk& f, QDPolyPatch& v, T good) {
             // A route needs 24 bytes and this one has 10. It is added beside the good route, so
             // the count must stay at the two real routes.
             good->findChild(QDOperatorChunkIds::kOperator, 2)->addChild(T(new QDRiffPacker(kRoute, 10)));
             good->addChild(T(new QDRiffPacker(QDRiffPacker::fourCC("puse"), 2)));
             const QDResult result = static_cast<DamagedPatches&>(f).loadTree(v, good);
             EXPECT_EQ(v.getRouteCount(0), 2);
             EXPECT_EQ(v.getAutoMapPending(), 0);
             return result;
         },
         QD_OK},
    };
    for (const DamageCase& damage : cases) {
        SCOPED_TRACE(damage.name);
        QDPolyPatch voice(&attributes);
        // Every case gets a new voice and its own tree, since the cases edit the tree they are
        // given and some replace the layer.
        ASSERT_EQ(voice.readLayerRiff(goodTree(), 0), QD_OK);
        auto* constant = dynamic_cast<QDOpConstantPcm*>(voice.getNode(0, 0));
        ASSERT_NE(constant, nullptr);
        // Gives the running layer a clear level to listen for, set on the live operator only and
        // not in the tree that the case is about to damage.
        constant->setRealParameter(0, 0.5);
        const std::vector<double> before = play(voice, 0, 2);
        const QDResult result = damage.load(*this, voice, goodTree());
        EXPECT_EQ(result, damage.expected);
        // A successful load replaces the layer, so the old operator pointer and level no longer
        // apply, and the checks below are for refused loads only.
        if (result == QD_OK)
            continue;
        EXPECT_EQ(voice.getNode(0, 0), constant) << "the layer keeps its operators";
        EXPECT_TRUE(voice.isLayerOn(0));
        // No new note and no new setup: this block is heard only if the refused load left the
        // playing state alone.
        const std::vector<double> after = renderBlocks(voice, 1);
        // Makes sure that there was sound before the load; otherwise the comparison below would
        // also accept silence followed by silence.
        EXPECT_GT(before[2 * kBlock - 1], 0.1);
        EXPECT_NEAR(after[kBlock - 1], before[2 * kBlock - 1], 0.05) << "and goes on playing";
    }
}

} // namespace
