// Patch parameters of a voice: names and descriptions per layer, which parameters are used,
// consolidation, and automatic mapping of routed inputs.
#include "QDControlValue.h"
#include "QDOpConstantPcm.h"
#include "QDOpOutput.h"
#include "QDOpPassThrough.h"
#include "QDPolyPatch.h"
#include "QDRenderEngineAttributes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace quendra;

namespace {

// Runs patch parameter operations on chains of pass-through operators and reads back the control
// index of each wire's input, which is where a mapping is stored. The fixture gives the voice a
// table of control values, and buildChain lays a chain into an empty layer, since it addresses
// operators by fixed slots. The mapping tests set indices or scales by hand, call one operation
// and compare the wires, wire 0 first. Two of them repeat the call without a table, when
// consolidation does nothing but automatic mapping can still unmap.
class PatchParameters : public ::testing::Test {
protected:
    PatchParameters() : voice(&attributes)
    {
        // The vector gets its final size before addresses are taken; growing it afterwards could
        // move the elements and leave the table pointing at freed memory.
        controls.resize(QDPolyPatch::kPatchParameterCount);
        for (QDControlValue& control : controls)
            table.append(&control);
        voice.setPatchParameterControls(&table);
    }

    // A chain source -> wire n-1 -> ... -> wire 0 -> output in `layer`; answers the wires, wire 0
    // nearest the output.
    std::vector<QDOpPassThrough*> buildChain(int32_t layer, int32_t wires)
    {
        // Slots must start at 0 and there must be at least one wire. With three wires the source
        // is slot 0, the wires are slots 1 to 3 and the output is slot 4, and the routes run 0 to
        // 3, 3 to 2, 2 to 1 and 1 to 4.
        voice.addNode(layer, new QDOpConstantPcm(&attributes));
        std::vector<QDOpPassThrough*> chain;
        for (int32_t w = 0; w < wires; ++w) {
            chain.push_back(new QDOpPassThrough(&attributes));
            voice.addNode(layer, chain.back());
        }
        voice.addNode(layer, new QDOpOutput(&attributes));
        const int32_t out = wires + 1;
        // Slot of wire w is w + 1; the source feeds the last wire.
        voice.addRoute(layer, 0, 0, wires, 0, false);
        for (int32_t w = wires; w > 1; --w)
            voice.addRoute(layer, w, 0, w - 1, 0, false);
        voice.addRoute(layer, 1, 0, out, 0, false);
        voice.buildNetworkInfo(layer, out);
        return chain;
    }

    std::vector<int32_t> controlIndices(const std::vector<QDOpPassThrough*>& chain) const
    {
        std::vector<int32_t> indices;
        for (const QDOpPassThrough* wire : chain)
            indices.push_back(wire->getInputControlIndex(0));
        return indices;
    }

    // Declared before voice and so destroyed after it, as are the controls and the table, because
    // the voice was given pointers to them.
    QDRenderEngineAttributes attributes;
    std::vector<QDControlValue> controls;
    QDVector<QDControlValue*> table;
    QDPolyPatch voice;
};

TEST_F(PatchParameters, TextsAreCutAndKeptPerLayer)
{
    const std::string longName(30, 'n');
    const std::string longDescription(200, 'd');
    // The 30 and 200 characters come back as 18 and 128, and cutting them is not an error: the
    // call still answers QD_OK.
    EXPECT_EQ(voice.setPatchParameterText(1, 4, longName.data(), 30, longDescription.data(), 200), QD_OK);
    EXPECT_STREQ(voice.getPatchParameterName(1, 4)->getText(), std::string(18, 'n').c_str());
    EXPECT_EQ(voice.getPatchParameterDescription(1, 4)->length(), 128);
    EXPECT_EQ(voice.getPatchParameterName(0, 4)->length(), 0) << "each layer has its own texts";

    EXPECT_EQ(voice.setPatchParameterText(1, 5, "Cutoff", 6, nullptr, 10), QD_OK);
    EXPECT_EQ(voice.getPatchParameterDescription(1, 5)->length(), 0) << "a null text is empty";
    // Valid parameters are 0 to 15, so these are the nearest bad values on either side.
    for (int32_t bad : {-1, 16}) {
        EXPECT_EQ(voice.setPatchParameterText(1, bad, "x", 1, "y", 1), QD_BAD_PATCH_PARAMETER) << bad;
        EXPECT_TRUE(voice.getPatchParameterName(1, bad).isEmpty());
        EXPECT_TRUE(voice.getPatchParameterDescription(1, bad).isEmpty());
    }

    voice.swapLayers(1, 3);
    EXPECT_STREQ(voice.getPatchParameterName(3, 5)->getText(), "Cutoff");
    EXPECT_EQ(voice.getPatchParameterName(1, 5)->length(), 0);
    voice.clearLayer(3);
    EXPECT_EQ(voice.getPatchParameterName(3, 5)->length(), 0) << "clearing a layer empties its texts";
}

struct ConsolidationCase {
    const char* name;
    std::vector<int32_t> before; // control index of each wire, -1 unmapped
    std::vector<int32_t> after;
};

TEST_F(PatchParameters, ConsolidationRenumbersUsedParametersWithoutGaps)
{
    // New numbers follow the ascending order of the old ones, not the position in the chain: in 7,
    // 3, 7 parameter 3 becomes 0 and 7 becomes 1, so the wires read 1, 0, 1. Unmapped inputs stay
    // at -1.
    const std::vector<ConsolidationCase> cases = {
        {"2 and 5 become 0 and 1", {2, 5, -1}, {0, 1, -1}},
        {"0 and 1 stay", {1, 0, -1}, {1, 0, -1}},
        {"shared and out of order", {7, 3, 7}, {1, 0, 1}},
        {"the last parameter moves to the first", {-1, 15, -1}, {-1, 0, -1}},
    };
    for (const ConsolidationCase& c : cases) {
        SCOPED_TRACE(c.name);
        voice.clearLayer(0);
        std::vector<QDOpPassThrough*> chain = buildChain(0, 3);
        for (size_t w = 0; w < chain.size(); ++w)
            chain[w]->setInputControlIndex(0, c.before[w]);
        voice.consolidatePatchParameters(0);
        EXPECT_EQ(controlIndices(chain), c.after);
    }

    voice.setPatchParameterControls(nullptr);
    voice.clearLayer(0);
    std::vector<QDOpPassThrough*> chain = buildChain(0, 2);
    chain[0]->setInputControlIndex(0, 4);
    voice.consolidatePatchParameters(0);
    EXPECT_EQ(controlIndices(chain), (std::vector<int32_t>{4, -1})) << "no control table: nothing changes";
}

TEST_F(PatchParameters, UseCountsOnlyLayersThatAreOnBelowTheScratchLayer)
{
    for (int32_t layer : {0, 1, 3}) {
        std::vector<QDOpPassThrough*> chain = buildChain(layer, 1);
        // Layers 0, 1 and 3 use parameters 4, 5 and 7, so each answer below points to one layer.
        chain[0]->setInputControlIndex(0, layer + 4);
    }
    voice.setActive(true);
    for (int32_t layer : {0, 1, 3}) {
        voice.refreshLayer(layer);
        voice.setLayerOn(layer, 0, true);
    }
    voice.setLayerOn(1, 0, false);
    // The question about a single layer ignores whether that layer is on.
    EXPECT_TRUE(voice.isPatchParameterUsedInLayer(1, 5));
    EXPECT_TRUE(voice.isPatchParameterUsed(4));
    EXPECT_FALSE(voice.isPatchParameterUsed(5)) << "layer 1 is off";
    EXPECT_FALSE(voice.isPatchParameterUsed(7)) << "the scratch layer is never counted";
    EXPECT_TRUE(voice.isPatchParameterUsedInLayer(3, 7));
}

TEST_F(PatchParameters, AutomaticMappingNearestTheOutputFirst)
{
    std::vector<QDOpPassThrough*> chain = buildChain(0, 3);
    chain[1]->setInputScale(0, 0.01);
    chain[1]->setInputControlIndex(0, 5);
    chain[2]->setInputControlIndex(0, 9);
    // Numbers are given out from the output backwards. Wire 0 gets 0, wire 1 is skipped for its
    // small scale and uses up no number, so wire 2 gets 1.
    voice.autoMapPatchParameters(0);
    EXPECT_EQ(controlIndices(chain), (std::vector<int32_t>{0, -1, 1}))
        << "a near-zero scale loses its mapping whatever it had";

    chain[1]->setInputScale(0, 0.05); // the single-precision 0.05 lies just above this double
    chain[1]->setInputControlIndex(0, 6);
    voice.autoMapPatchParameters(0);
    EXPECT_EQ(chain[1]->getInputControlIndex(0), -1);
}

TEST_F(PatchParameters, AutomaticMappingStopsAtTheTableLength)
{
    std::vector<QDOpPassThrough*> chain = buildChain(0, 20);
    for (QDOpPassThrough* wire : chain)
        wire->setInputControlIndex(0, 3);
    voice.autoMapPatchParameters(0);
    std::vector<int32_t> expected;
    for (int32_t w = 0; w < 16; ++w)
        expected.push_back(w);
    expected.insert(expected.end(), 4, 3); // the four farthest keep their mapping
    EXPECT_EQ(controlIndices(chain), expected);

    voice.setPatchParameterControls(nullptr);
    // Wire 1 still holds 1 from the first run, and that is what the last check finds unchanged.
    chain[0]->setInputScale(0, 0.0);
    voice.autoMapPatchParameters(0);
    EXPECT_EQ(chain[0]->getInputControlIndex(0), -1) << "without a table inputs are still unmapped";
    EXPECT_EQ(chain[1]->getInputControlIndex(0), 1) << "but none is mapped";
}

TEST_F(PatchParameters, APendingMappingRunsAtTheNextRefreshOnly)
{
    std::vector<QDOpPassThrough*> chain = buildChain(0, 2);
    chain[0]->setInputControlIndex(0, 8);
    // The refresh consumes the flag: it maps the chain once and resets the flag to 0, so an index
    // set by hand afterwards survives the next refresh.
    voice.setAutoMapPending(1);
    voice.refreshLayer(0);
    EXPECT_EQ(controlIndices(chain), (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(voice.getAutoMapPending(), 0);
    chain[0]->setInputControlIndex(0, 8);
    voice.refreshLayer(0);
    EXPECT_EQ(chain[0]->getInputControlIndex(0), 8);
}

} // namespace
