// Editing a network: adding, replacing and removing routes; setting, moving, removing and
// compacting node slots; pruning, validation, queries, copies and the node-input utilities.
#include "QDNetwork.h"
#include "QDNetTestNodes.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <ostream>

using namespace quendra;
using namespace quendra::test;

namespace {

// ---------------------------------------------------------------------------------------------
// addRoute

// Layer 0: slot 0 (2 in, 2 out), slot 1 (1 in, 1 out), slot 2 (source only), slot 3 empty,
// slot 4 (sink only).
std::unique_ptr<QDNetwork> makeRouteFixture()
{
    auto network = std::make_unique<QDNetwork>(1);
    network->addNode(0, new TestNode(2, 2, "a"));
    network->addNode(0, new TestNode(1, 1, "b"));
    network->addNode(0, new TestNode(0, 1, "src"));
    // Index 3 equals the slot count at this point, so the null is appended as an empty slot. The
    // next addNode then appends as slot 4 instead of filling the gap, and the table below relies
    // on both positions.
    network->setNode(0, 3, nullptr);
    network->addNode(0, new TestNode(1, 0, "sink"));
    return network;
}

// One addRoute call and its outcome. Both sets of ends are ordered source slot, source port,
// destination slot, destination port.
struct AddRouteCase {
    const char* name;
    int32_t layer;
    RouteEnds ends;
    bool wrap;
    std::optional<RouteEnds> made; // the route's ends, or nothing when refused
};

// Wrapping is a modulo by the count at that position. With five slots, slot 7 becomes 2 and slot 5
// becomes 0; on the two ports of slot 0, port 2 becomes 0 and port 5 becomes 1. Negative values
// are refused even with wrap on: -5 is a multiple of the slot count and would otherwise pass as
// slot 0. A node with no ports on the needed side is refused too, as there is nothing to wrap
// into. An empty slot is accepted only with wrap, and its port 5 stays as given because no node
// supplies a port count.
const AddRouteCase kAddRouteCases[] = {
    {"plain", 0, {1, 0, 0, 1}, false, RouteEnds{1, 0, 0, 1}},
    {"plainWithWrap", 0, {1, 0, 0, 1}, true, RouteEnds{1, 0, 0, 1}},
    {"sourcePortPastEnd", 0, {0, 2, 1, 0}, false, std::nullopt},
    {"sourcePortWraps", 0, {0, 2, 1, 0}, true, RouteEnds{0, 0, 1, 0}},
    {"destinationPortWraps", 0, {1, 0, 0, 5}, true, RouteEnds{1, 0, 0, 1}},
    {"destinationPortPastEnd", 0, {1, 0, 0, 2}, false, std::nullopt},
    {"slotPastEnd", 0, {7, 0, 0, 0}, false, std::nullopt},
    {"slotWrapsModuloSlotCount", 0, {7, 0, 0, 0}, true, RouteEnds{2, 0, 0, 0}},
    {"destinationSlotWraps", 0, {1, 0, 5, 0}, true, RouteEnds{1, 0, 0, 0}},
    {"negativeSlot", 0, {-1, 0, 0, 0}, false, std::nullopt},
    {"negativeSlotWithWrap", 0, {-1, 0, 0, 0}, true, std::nullopt},
    {"negativeSlotMultipleOfCount", 0, {-5, 0, 0, 0}, true, std::nullopt},
    {"negativePort", 0, {1, -1, 0, 0}, false, std::nullopt},
    {"negativePortWithWrap", 0, {1, -1, 0, 0}, true, std::nullopt},
    {"negativeDestinationPortWithWrap", 0, {1, 0, 0, -2}, true, std::nullopt},
    {"emptySlot", 0, {3, 0, 0, 0}, false, std::nullopt},
    {"emptySlotWithWrapKeepsPorts", 0, {3, 5, 0, 0}, true, RouteEnds{3, 5, 0, 0}},
    {"destinationWithoutInputs", 0, {1, 0, 2, 0}, true, std::nullopt},
    {"sourceWithoutOutputs", 0, {4, 0, 0, 0}, true, std::nullopt},
    {"sourceWithoutOutputsNoWrap", 0, {4, 0, 0, 0}, false, std::nullopt},
    {"layerPastEnd", 1, {1, 0, 0, 0}, true, std::nullopt},
    {"negativeLayer", -1, {1, 0, 0, 0}, false, std::nullopt},
};

// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// the struct. Without it a failing case would be printed as raw bytes.
void PrintTo(const AddRouteCase& c, std::ostream* out) { *out << c.name; }

class QDNetworkAddRoute : public ::testing::TestWithParam<AddRouteCase> {};

} // namespace

TEST_P(QDNetworkAddRoute, MakesOrRefuses)
{
    const AddRouteCase& c = GetParam();
    auto network = makeRouteFixture();
    const QDNetRoute* route = network->addRoute(c.layer, c.ends[0], c.ends[1], c.ends[2], c.ends[3], c.wrap);
    if (!c.made) {
        EXPECT_EQ(route, nullptr);
        // Layer 0 is checked even for the cases that name a bad layer, so a route that strayed
        // into the only real layer would show up.
        EXPECT_EQ(network->getRouteCount(0), 0);
        return;
    }
    ASSERT_NE(route, nullptr);
    EXPECT_EQ(routesOf(*network, 0), std::vector<RouteEnds>{*c.made});
    // The returned pointer must be the stored route itself, not a separate object with equal ends.
    EXPECT_EQ(network->getRoute(0, 0), route);
}

// The case name becomes part of the test name, so names in the table must be unique and hold only
// characters GoogleTest accepts there.
INSTANTIATE_TEST_SUITE_P(Table, QDNetworkAddRoute, ::testing::ValuesIn(kAddRouteCases),
                         [](const auto& info) { return std::string(info.param.name); });

// An input takes one route at a time, while an output may feed several: 2.0 feeds both inputs of
// slot 0 here.
TEST(QDNetwork, AddRouteReplacesTheRouteIntoTheSameInput)
{
    auto network = makeRouteFixture();
    ASSERT_NE(network->addRoute(0, 1, 0, 0, 0, false), nullptr);
    ASSERT_NE(network->addRoute(0, 2, 0, 0, 1, false), nullptr);
    ASSERT_NE(network->addRoute(0, 2, 0, 0, 0, false), nullptr); // replaces 1.0 -> 0.0
    // The replaced route is taken out and the new one goes to the end of the list, so the route
    // into input 1 now comes first.
    EXPECT_EQ(routesOf(*network, 0), (std::vector<RouteEnds>{{2, 0, 0, 1}, {2, 0, 0, 0}}));

    // A refused route leaves the existing one alone.
    EXPECT_EQ(network->addRoute(0, 1, 5, 0, 0, false), nullptr);
    EXPECT_EQ(network->getRouteCount(0), 2);

    // A wrapped input that lands on an existing one replaces it too.
    ASSERT_NE(network->addRoute(0, 1, 0, 0, 2, true), nullptr);
    // Input 2 on a node with two inputs wraps to 0, so the comparison with existing routes has to
    // use the wrapped port. The route 2.0 -> 0.0 goes and 1.0 -> 0.0 is appended.
    EXPECT_EQ(routesOf(*network, 0), (std::vector<RouteEnds>{{2, 0, 0, 1}, {1, 0, 0, 0}}));
}

// Two identical routes can only be set up through appendRawRoute, since addRoute would replace the
// first with the second.
TEST(QDNetwork, RemoveRouteDeletesTheNewestMatchOncePerCall)
{
    RawNetwork network(1);
    network.addNode(0, new TestNode(1, 1));
    network.addNode(0, new TestNode(1, 1));
    QDNetRoute* older = network.appendRawRoute(0, {0, 0, 1, 0});
    network.appendRawRoute(0, {0, 0, 1, 0});

    // The same two slots with source and destination exchanged are no match, and neither is a
    // layer that does not exist.
    EXPECT_FALSE(network.removeRoute(0, 1, 0, 0, 0));
    EXPECT_FALSE(network.removeRoute(3, 0, 0, 1, 0));
    EXPECT_EQ(network.getRouteCount(0), 2);

    EXPECT_TRUE(network.removeRoute(0, 0, 0, 1, 0));
    ASSERT_EQ(network.getRouteCount(0), 1);
    // Both routes have equal ends, so only the pointer shows which one is left.
    EXPECT_EQ(network.getRoute(0, 0), older);
    EXPECT_TRUE(network.removeRoute(0, 0, 0, 1, 0));
    EXPECT_FALSE(network.removeRoute(0, 0, 0, 1, 0));
    EXPECT_EQ(network.getRouteCount(0), 0);
}

// ---------------------------------------------------------------------------------------------
// removeNodes

namespace {

// Four nodes A..D (one input, one output each) wired in a ring A->B->C->D->A.
std::unique_ptr<QDNetwork> makeRing(EventLog* log)
{
    // The log may be null for tests that do not look at events. When one is given it must outlive
    // the network, because destroying the network deletes its nodes and they still write to it.
    auto network = std::make_unique<QDNetwork>(1);
    for (const char* tag : {"A", "B", "C", "D"})
        network->addNode(0, new TestNode(1, 1, tag, log));
    network->addRoute(0, 0, 0, 1, 0, false);
    network->addRoute(0, 1, 0, 2, 0, false);
    network->addRoute(0, 2, 0, 3, 0, false);
    network->addRoute(0, 3, 0, 0, 0, false);
    return network;
}

// The range to remove and the layer expected afterwards. An empty slot is written "-", and deleted
// lists the events in the order they must occur.
struct RemoveNodesCase {
    const char* name;
    int64_t start;
    int64_t length;
    bool removeSlots;
    std::vector<std::string> slots;
    std::vector<RouteEnds> routes;
    EventLog deleted;
};

// This vector is copied into the table below during static initialisation, so it has to be defined
// before that table.
const std::vector<RouteEnds> kRing = {{0, 0, 1, 0}, {1, 0, 2, 0}, {2, 0, 3, 0}, {3, 0, 0, 0}};

// Routes touching a removed node go, and the others are renumbered only if the slots go too.
// Removing slots 1 and 2 leaves just D->A: D moves from slot 3 to slot 1, giving {1,0,0,0}, while
// with the slots kept it stays {3,0,0,0}. Nodes are deleted from the highest slot down. A range
// that does not fit is refused whole rather than clipped: start 3 with length 2 would end at 5 in
// a layer of four, so D survives.
const RemoveNodesCase kRemoveNodesCases[] = {
    {"middleWithSlots", 1, 2, true, {"A", "D"}, {{1, 0, 0, 0}}, {"C:delete", "B:delete"}},
    {"middleKeepingSlots", 1, 2, false, {"A", "-", "-", "D"}, {{3, 0, 0, 0}}, {"C:delete", "B:delete"}},
    {"firstWithSlots", 0, 1, true, {"B", "C", "D"}, {{0, 0, 1, 0}, {1, 0, 2, 0}}, {"A:delete"}},
    {"lastWithSlots", 3, 1, true, {"A", "B", "C"}, {{0, 0, 1, 0}, {1, 0, 2, 0}}, {"D:delete"}},
    {"everything", 0, 4, true, {}, {}, {"D:delete", "C:delete", "B:delete", "A:delete"}},
    {"lengthZero", 1, 0, true, {"A", "B", "C", "D"}, kRing, {}},
    {"rangePastEnd", 3, 2, true, {"A", "B", "C", "D"}, kRing, {}},
    {"negativeStart", -1, 2, false, {"A", "B", "C", "D"}, kRing, {}},
    {"negativeLength", 2, -1, true, {"A", "B", "C", "D"}, kRing, {}},
    {"startAtEnd", 4, 1, true, {"A", "B", "C", "D"}, kRing, {}},
};

void PrintTo(const RemoveNodesCase& c, std::ostream* out) { *out << c.name; }

class QDNetworkRemoveNodes : public ::testing::TestWithParam<RemoveNodesCase> {};

} // namespace

TEST_P(QDNetworkRemoveNodes, RemovesRangeAndRenumbers)
{
    const RemoveNodesCase& c = GetParam();
    // Declared before the network so that it is destroyed after it; the nodes still alive at the
    // end of the test log their deletion.
    EventLog log;
    auto network = makeRing(&log);
    network->removeNodes(0, QDIRange(c.start, c.length, true), c.removeSlots);
    EXPECT_EQ(slotsOf(*network, 0), c.slots);
    EXPECT_EQ(routesOf(*network, 0), c.routes);
    // Compared while the network still exists, so the log holds only the deletions made by
    // removeNodes.
    EXPECT_EQ(log, c.deleted);
}

INSTANTIATE_TEST_SUITE_P(Table, QDNetworkRemoveNodes, ::testing::ValuesIn(kRemoveNodesCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(QDNetwork, RemoveNodesOnABadLayerChangesNothing)
{
    auto network = makeRing(nullptr);
    network->removeNodes(1, QDIRange(0, 1, true), true);
    network->removeNodes(-1, QDIRange(0, 1, true), true);
    EXPECT_EQ(slotsOf(*network, 0), (std::vector<std::string>{"A", "B", "C", "D"}));
    EXPECT_EQ(routesOf(*network, 0), kRing);
}

// ---------------------------------------------------------------------------------------------
// setNode, moveNode, compactLayer

TEST(QDNetwork, SetNodeReplacesAndDropsRoutesTheNewNodeCannotTake)
{
    EventLog log;
    QDNetwork network(1);
    network.addNode(0, new TestNode(2, 2, "A", &log));
    network.addNode(0, new TestNode(2, 2, "B", &log));
    network.addRoute(0, 0, 0, 1, 0, false);
    network.addRoute(0, 0, 1, 1, 1, false);
    network.addRoute(0, 1, 1, 0, 1, false);

    // B becomes a node with one input and two outputs: its input 1 goes.
    network.setNode(0, 1, new TestNode(1, 2, "C", &log));
    EXPECT_EQ(log, EventLog{"B:delete"});
    // C still has output 1, so the route from 1.1 to 0.1 survives the change of node. Only the
    // route into the lost input is dropped.
    EXPECT_EQ(routesOf(network, 0), (std::vector<RouteEnds>{{0, 0, 1, 0}, {1, 1, 0, 1}}));

    // Storing the node that is already there keeps it alive.
    network.setNode(0, 1, network.getNode(0, 1));
    EXPECT_EQ(log, EventLog{"B:delete"});
    EXPECT_EQ(slotsOf(network, 0), (std::vector<std::string>{"A", "C"}));

    // A null empties the slot and takes every route of it.
    network.setNode(0, 1, nullptr);
    EXPECT_EQ(slotsOf(network, 0), (std::vector<std::string>{"A", "-"}));
    EXPECT_EQ(network.getRouteCount(0), 0);

    // Past the end appends, a null included; a negative slot is refused.
    network.setNode(0, 9, new TestNode(0, 1, "D", &log));
    network.setNode(0, 9, nullptr);
    auto* refused = new TestNode(0, 1, "E");
    network.setNode(0, -1, refused);
    // A refused node is not taken over by the network, so the caller still owns it and has to
    // delete it.
    delete refused;
    EXPECT_EQ(slotsOf(network, 0), (std::vector<std::string>{"A", "-", "D", "-"}));
}

TEST(QDNetwork, MoveNode)
{
    EventLog log;
    auto network = makeRing(&log);
    network->moveNode(0, 0, 2); // C and its routes go; A's routes follow it to slot 2
    EXPECT_EQ(log, EventLog{"C:delete"});
    EXPECT_EQ(slotsOf(*network, 0), (std::vector<std::string>{"-", "B", "A", "D"}));
    // B->C and C->D vanish with C. In the remaining routes slot 0 is rewritten to 2, so A->B
    // becomes {2,0,1,0} and D->A becomes {3,0,2,0}, in their old order.
    EXPECT_EQ(routesOf(*network, 0), (std::vector<RouteEnds>{{2, 0, 1, 0}, {3, 0, 2, 0}}));

    // Onto itself, past the end, from or to a negative slot or on a bad layer: nothing.
    log.clear();
    // Each triple is layer, from, to. The layer has four slots, so 4 is the first index past the
    // end; unlike setNode, moveNode does not append there.
    for (auto [layer, from, to] : {std::array{0, 1, 1}, std::array{0, 1, 4}, std::array{0, 5, 1}, std::array{0, -1, 1},
                                   std::array{0, 1, -1}, std::array{1, 1, 2}})
        network->moveNode(layer, from, to);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(slotsOf(*network, 0), (std::vector<std::string>{"-", "B", "A", "D"}));
    EXPECT_EQ(routesOf(*network, 0), (std::vector<RouteEnds>{{2, 0, 1, 0}, {3, 0, 2, 0}}));
}

TEST(QDNetwork, CompactLayerFillsGapsFromTheEnd)
{
    struct Case {
        std::vector<std::string> before; // "-" = empty slot
        std::vector<std::string> after;
    };
    // The first gap takes the last node, and trailing empty slots are cut off, so the order of
    // nodes is not kept. In the last case C moves from slot 4 to 0, then B from slot 3 to 2,
    // giving C, A, B. A layer without gaps is left as it is.
    const Case cases[] = {
        {{"A", "-", "B", "-"}, {"A", "B"}},
        {{"-", "A", "B"}, {"B", "A"}},
        {{"-", "-", "-"}, {}},
        {{"A", "B"}, {"A", "B"}},
        {{"-", "A", "-", "B", "C", "-"}, {"C", "A", "B"}},
    };
    for (const Case& c : cases) {
        QDNetwork network(1);
        // The slots are filled in rising order, so each index equals the current count and setNode
        // appends, nulls included.
        for (std::size_t slot = 0; slot < c.before.size(); ++slot)
            network.setNode(0, static_cast<int32_t>(slot),
                            c.before[slot] == "-" ? nullptr : new TestNode(1, 1, c.before[slot]));
        network.compactLayer(0);
        EXPECT_EQ(slotsOf(network, 0), c.after);
    }

    // Routes follow the moved node.
    QDNetwork network(1);
    network.addNode(0, new TestNode(1, 1, "A"));
    network.setNode(0, 1, nullptr);
    network.addNode(0, new TestNode(1, 1, "B"));
    network.addRoute(0, 2, 0, 0, 0, false);
    network.addRoute(0, 0, 0, 2, 0, false);
    network.compactLayer(0);
    EXPECT_EQ(slotsOf(network, 0), (std::vector<std::string>{"A", "B"}));
    // B moves from slot 2 to slot 1, and the number is rewritten both where B is the source and
    // where it is the destination.
    EXPECT_EQ(routesOf(network, 0), (std::vector<RouteEnds>{{1, 0, 0, 0}, {0, 0, 1, 0}}));
}

// ---------------------------------------------------------------------------------------------
// removeUnreachableNodes, validateRoutes, connectUnreachableNodes

TEST(QDNetwork, RemoveUnreachableNodesKeepsTheRootAndItsSources)
{
    // R <- A <- B, C -> D -> C (a clique that feeds nothing), E alone, R -> F (fed by the root only).
    EventLog log;
    QDNetwork network(1);
    for (const char* tag : {"C", "R", "D", "A", "E", "B", "F"})
        network.addNode(0, new TestNode(1, 1, tag, &log));
    // Slot numbers follow the order of the tags above. They hold only until the removal, which
    // compacts the layer.
    const int32_t c = 0, r = 1, d = 2, a = 3, b = 5, f = 6;
    network.addRoute(0, a, 0, r, 0, false);
    network.addRoute(0, b, 0, a, 0, false);
    network.addRoute(0, c, 0, d, 0, false);
    network.addRoute(0, d, 0, c, 0, false);
    network.addRoute(0, r, 0, f, 0, false);

    // Flags left over from an earlier walk must not protect anything.
    network.buildNetworkInfo(0, c);
    // With each flag already set, a walk that did not clear them first would take all seven nodes
    // for reached and delete none.
    for (int32_t slot = 0; slot < network.getNodeCount(0); ++slot)
        network.getNode(0, slot)->setVisited(true);

    // Only nodes that feed the root, directly or through others, are kept. Being fed by the root
    // does not count, so F goes, and C and D go although each feeds the other.
    network.removeUnreachableNodes(0, r);
    EXPECT_EQ(log, (EventLog{"F:delete", "E:delete", "D:delete", "C:delete"}));
    // Deleting from the highest slot down leaves R in 1, A in 3 and B in 5. Compaction then moves
    // B into slot 0 and A into slot 2, and the two remaining routes are renumbered to match.
    EXPECT_EQ(slotsOf(network, 0), (std::vector<std::string>{"B", "R", "A"}));
    EXPECT_EQ(routesOf(network, 0), (std::vector<RouteEnds>{{2, 0, 1, 0}, {0, 0, 2, 0}}));

    // An empty or missing root is refused rather than wiping the layer.
    network.setNode(0, 3, nullptr);
    // Slot 3 is empty, 9 is past the end and -1 is negative. The trailing "-" is still there
    // afterwards, so a refused call does not compact the layer either.
    for (int32_t root : {3, 9, -1})
        network.removeUnreachableNodes(0, root);
    EXPECT_EQ(slotsOf(network, 0), (std::vector<std::string>{"B", "R", "A", "-"}));
}

TEST(QDNetwork, ValidateRoutesKeepsTheNewestIntoEachInput)
{
    // Raw routes are needed because addRoute would never leave several routes into one input.
    RawNetwork network(1);
    network.addNode(0, new TestNode(2, 2, "A"));
    network.addNode(0, new TestNode(2, 2, "B"));
    network.setNode(0, 2, nullptr);
    network.appendRawRoute(0, {0, 0, 1, 0});
    network.appendRawRoute(0, {0, 1, 1, 0});
    // This route runs from slot 1 back into slot 1. A node feeding itself is valid, so being the
    // newest is enough for it to win.
    QDNetRoute* newest = network.appendRawRoute(0, {1, 1, 1, 0});
    network.validateRoutes(0, false);
    ASSERT_EQ(network.getRouteCount(0), 1);
    EXPECT_EQ(network.getRoute(0, 0), newest);
}

TEST(QDNetwork, ValidateRoutesDropsOrWrapsBadRoutes)
{
    const std::vector<RouteEnds> raw = {
        {0, 0, 1, 0},  // good
        {2, 0, 1, 1},  // from the empty slot
        {0, 3, 1, 1},  // source port past the end (wraps to 1)
        {4, 0, 0, 0},  // slot past the end (wraps to 1)
        {0, 0, 0, 5},  // input past the end (wraps to 1)
        {-1, 0, 0, 0}, // negative slot
        {1, -1, 0, 1}, // negative port
    };
    {
        RawNetwork network(1);
        network.addNode(0, new TestNode(2, 2));
        network.addNode(0, new TestNode(2, 2));
        network.setNode(0, 2, nullptr);
        for (const RouteEnds& ends : raw)
            network.appendRawRoute(0, ends);
        network.validateRoutes(0, false);
        // Without wrapping, an end outside its range drops the route, so only the first one is
        // left.
        EXPECT_EQ(routesOf(network, 0), (std::vector<RouteEnds>{{0, 0, 1, 0}}));
    }
    {
        RawNetwork network(1);
        network.addNode(0, new TestNode(2, 2));
        network.addNode(0, new TestNode(2, 2));
        network.setNode(0, 2, nullptr);
        for (const RouteEnds& ends : raw)
            network.appendRawRoute(0, ends);
        // The two negative routes come last and aim at inputs 0.0 and 0.1, which the wrapped
        // routes also reach. They are dropped without displacing those older routes, so a bad
        // route must not count as the newest into its input. An empty slot is dropped here even
        // with wrap on, whereas addRoute accepts it.
        network.validateRoutes(0, true);
        // {2,0,1,1} wraps to {2,0,1,1} (slot 2 of 3 is empty: dropped); {0,3,1,1} becomes
        // {0,1,1,1}; {4,0,0,0} becomes {1,0,0,0}; {0,0,0,5} becomes {0,0,0,1}.
        EXPECT_EQ(routesOf(network, 0),
                  (std::vector<RouteEnds>{{0, 0, 1, 0}, {0, 1, 1, 1}, {1, 0, 0, 0}, {0, 0, 0, 1}}));
    }
}

TEST(QDNetwork, ConnectUnreachableNodesSkipsEmptySlotsAndNodesWithoutOutputs)
{
    // Root R (2 inputs) in slot 0; S (a source) in slot 1; slot 2 empty; X (no outputs) in slot 3.
    auto make = [] {
        auto network = std::make_unique<QDNetwork>(1);
        network->addNode(0, new TestNode(2, 1, "R"));
        network->addNode(0, new TestNode(0, 1, "S"));
        network->setNode(0, 2, nullptr);
        network->addNode(0, new TestNode(1, 0, "X"));
        return network;
    };

    auto network = make();
    // The last argument is the number of nodes wanted in the plan, the root included. R alone
    // gives one, so connecting S is enough to reach two.
    EXPECT_TRUE(network->connectUnreachableNodes(0, 0, 2));
    EXPECT_EQ(routesOf(*network, 0), (std::vector<RouteEnds>{{1, 0, 0, 0}}));
    // The stored plan already counts S, so it was rebuilt after the route was added.
    EXPECT_EQ(network->getNetworkInfo(0)->getNodeCount(), 2);

    // Three cannot be reached: only S can be connected, and the loop ends.
    network = make();
    // X has no output to connect, so no candidate is left after S. The result is false, yet the
    // route added on the way stays.
    EXPECT_FALSE(network->connectUnreachableNodes(0, 0, 3));
    EXPECT_EQ(routesOf(*network, 0), (std::vector<RouteEnds>{{1, 0, 0, 0}}));

    // Already enough: nothing is added.
    network = make();
    EXPECT_TRUE(network->connectUnreachableNodes(0, 0, 1));
    EXPECT_EQ(network->getRouteCount(0), 0);

    // More wanted than slots: false without building anything.
    network = make();
    EXPECT_FALSE(network->connectUnreachableNodes(0, 0, 5));
    // Five nodes can never come out of four slots. The missing plan shows that the call gave up
    // before building one.
    EXPECT_TRUE(network->getNetworkInfo(0).isEmpty());
    EXPECT_FALSE(network->connectUnreachableNodes(2, 0, 1));
}

TEST(QDNetwork, ConnectUnreachableNodesFillsInputsInPlanOrder)
{
    // R (1 input) <- M (2 inputs); sources P, Q, T unconnected in slots 2..4.
    QDNetwork network(1);
    network.addNode(0, new TestNode(1, 1, "R"));
    network.addNode(0, new TestNode(2, 1, "M"));
    for (const char* tag : {"P", "Q", "T"})
        network.addNode(0, new TestNode(0, 1, tag));
    network.addRoute(0, 1, 0, 0, 0, false);
    // R and M already count as two, so two more are needed. T in slot 4 goes to input 0 of M and Q
    // in slot 3 to input 1. That makes four, so P stays unconnected, and the only input of R was
    // already taken by M.
    EXPECT_TRUE(network.connectUnreachableNodes(0, 0, 4));
    // The plan lists M before R, so M's inputs are filled first, from the highest slot down.
    EXPECT_EQ(routesOf(network, 0), (std::vector<RouteEnds>{{1, 0, 0, 0}, {4, 0, 1, 0}, {3, 0, 1, 1}}));
}

// ---------------------------------------------------------------------------------------------
// Queries and utilities

TEST(QDNetwork, QueriesAnswerEmptyResultsForBadIndices)
{
    QDNetwork network(3);
    for (int i = 0; i < 3; ++i)
        network.addNode(0, new TestNode(1, 1));
    for (int i = 0; i < 5; ++i)
        network.addNode(1, new TestNode(1, 1));
    // The result is the largest count of a single layer, not the sum over layers: 5 rather than 8.
    EXPECT_EQ(network.getMaxNodeCount(), 5);
    EXPECT_EQ(QDNetwork(0).getMaxNodeCount(), 0);
    // A negative layer count is treated as zero.
    EXPECT_EQ(QDNetwork(-2).getLayerCount(), 0);

    // These are the indices just outside the three layers, one on each side.
    for (int32_t layer : {-1, 3}) {
        EXPECT_EQ(network.getNodeCount(layer), 0);
        EXPECT_EQ(network.getRouteCount(layer), 0);
        EXPECT_EQ(network.getNode(layer, 0), nullptr);
        EXPECT_EQ(network.getRoute(layer, 0), nullptr);
        // The id belongs to a real node in layer 0, so only the bad layer can make the search
        // fail.
        EXPECT_EQ(network.findNodeIndexById(layer, network.getNode(0, 0)->getUniqueId()), -1);
        EXPECT_EQ(network.findRouteToInput(layer, 0, 0), nullptr);
        EXPECT_EQ(network.getRoutesToNode(layer, 0).size(), 0);
        EXPECT_TRUE(network.getNetworkInfo(layer).isEmpty());
    }
    EXPECT_EQ(network.getNode(0, -1), nullptr);
    EXPECT_EQ(network.getNode(0, 3), nullptr);

    // addNode ignores nulls and bad layers.
    network.addNode(0, nullptr);
    auto* refused = new TestNode(0, 0);
    network.addNode(3, refused);
    delete refused;
    EXPECT_EQ(network.getNodeCount(0), 3);
}

TEST(QDNetwork, FindsNodesAndRoutesById)
{
    RawNetwork network(2);
    network.addNode(0, new TestNode(2, 1));
    network.setNode(0, 1, nullptr);
    network.addNode(0, new TestNode(2, 1));
    network.addNode(1, new TestNode(1, 1));
    const int64_t id = network.getNode(0, 2)->getUniqueId();
    // The index is the slot number, with empty slots counted, and the search has to step over the
    // null in slot 1.
    EXPECT_EQ(network.findNodeIndexById(0, id), 2);
    EXPECT_EQ(network.findNodeById(0, id), network.getNode(0, 2));
    // The search by id covers just the layer it is given, while hasNodeWithId below looks through
    // all layers.
    EXPECT_EQ(network.findNodeById(1, id), nullptr);
    EXPECT_TRUE(network.hasNodeWithId(id));
    EXPECT_TRUE(network.hasNodeWithId(network.getNode(1, 0)->getUniqueId()));
    EXPECT_FALSE(network.hasNodeWithId(id + 1000000));

    QDNetRoute* first = network.appendRawRoute(0, {0, 0, 2, 1});
    QDNetRoute* second = network.appendRawRoute(0, {2, 0, 0, 0});
    QDNetRoute* duplicate = network.appendRawRoute(0, {0, 0, 2, 1});
    QDNetRoute* third = network.appendRawRoute(0, {0, 0, 2, 0});
    // Among duplicates this returns the oldest route, whereas removeRoute deletes the newest.
    EXPECT_EQ(network.findRouteToInput(0, 2, 1), first);
    EXPECT_EQ(network.findRouteToInput(0, 0, 0), second);
    EXPECT_EQ(network.findRouteToInput(0, 0, 1), nullptr);

    const QDVector<const QDNetRoute*> into = network.getRoutesToNode(0, 2);
    // The routes into both inputs of slot 2 are listed in route order, duplicates included. The
    // route into slot 0 is left out.
    ASSERT_EQ(into.size(), 3);
    EXPECT_EQ(into.itemAt(0), first);
    EXPECT_EQ(into.itemAt(1), duplicate);
    EXPECT_EQ(into.itemAt(2), third);
}

TEST(QDNetwork, NodeInputUtilities)
{
    QDNetwork network(1);
    auto* node = new TestNode(2, 1);
    network.addNode(0, node);
    const int64_t id = node->getUniqueId();

    struct Case {
        int64_t id;
        int32_t input;
        QDResult expected;
    };
    for (const Case& c : {Case{id, 0, QD_OK}, Case{id, 1, QD_OK}, Case{id, -1, QD_OUT_OF_RANGE},
                          Case{id, 2, QD_OUT_OF_RANGE}, Case{id + 1000000, 0, QD_UNKNOWN_ID}}) {
        // The 99s show whether an output argument was written. On an error it must keep its value;
        // on success a fresh node yields control index -1 and scale 1.0.
        int32_t controlIndex = 99;
        double scale = 99.0;
        EXPECT_EQ(network.getNodeInputControlIndex(0, c.id, c.input, controlIndex), c.expected) << c.input;
        EXPECT_EQ(network.getNodeInputScale(0, c.id, c.input, scale), c.expected) << c.input;
        EXPECT_EQ(controlIndex, c.expected == QD_OK ? -1 : 99);
        EXPECT_EQ(scale, c.expected == QD_OK ? 1.0 : 99.0);
    }

    EXPECT_EQ(QDNetwork::setNodeInputControlIndex(node, 1, 5), QD_CHANGED);
    // A negative index is stored as -1, as the read below shows. QD_CHANGED is returned even
    // though this input was at -1 before.
    EXPECT_EQ(QDNetwork::setNodeInputControlIndex(node, 0, -7), QD_CHANGED);
    EXPECT_EQ(QDNetwork::setNodeInputControlIndex(node, 2, 5), QD_OUT_OF_RANGE);
    EXPECT_EQ(QDNetwork::setNodeInputControlIndex(node, -1, 5), QD_OUT_OF_RANGE);
    EXPECT_EQ(QDNetwork::setNodeInputControlIndex(nullptr, 0, 5), QD_UNKNOWN_ID);
    // Setting a scale reports QD_OK where setting a control index reports QD_CHANGED, so callers
    // must not treat the two results alike.
    EXPECT_EQ(QDNetwork::setNodeInputScale(node, 1, 0.5), QD_OK);
    EXPECT_EQ(QDNetwork::setNodeInputScale(node, 2, 0.5), QD_OUT_OF_RANGE);

    int32_t controlIndex = 0;
    double scale = 0.0;
    EXPECT_EQ(network.getNodeInputControlIndex(0, id, 1, controlIndex), QD_OK);
    EXPECT_EQ(controlIndex, 5);
    EXPECT_EQ(network.getNodeInputControlIndex(0, id, 0, controlIndex), QD_OK);
    EXPECT_EQ(controlIndex, -1);
    EXPECT_EQ(network.getNodeInputScale(0, id, 1, scale), QD_OK);
    EXPECT_EQ(scale, 0.5);
    EXPECT_EQ(node->getPortCount(QD_PORT_INPUT), 2); // nothing grew

    // clearInputControlIndex takes every input on that control back to -1.
    auto* other = new TestNode(3, 1);
    network.addNode(0, other);
    other->setInputControlIndex(0, 5);
    other->setInputControlIndex(2, 5);
    // This input is on another control and must keep its 4 when control 5 is cleared.
    other->setInputControlIndex(1, 4);
    network.clearInputControlIndex(0, 5);
    EXPECT_EQ(node->getInputControlIndex(1), -1);
    EXPECT_EQ(other->getInputControlIndex(0), -1);
    EXPECT_EQ(other->getInputControlIndex(1), 4);
    EXPECT_EQ(other->getInputControlIndex(2), -1);
}

// ---------------------------------------------------------------------------------------------
// Lifetime, activation, copies, layers

TEST(QDNetwork, ResetActivationAndDestructionOrder)
{
    // Declared outside the block that holds the network, so the deletions made by its destructor
    // can still be read afterwards.
    EventLog log;
    {
        QDNetwork network(2);
        for (const char* tag : {"A", "B"})
            network.addNode(0, new TestNode(1, 1, tag, &log));
        network.addNode(1, new TestNode(1, 1, "C", &log));

        network.reset();
        // Reset goes through the layers in rising order, but through the slots of each layer from
        // the last to the first.
        EXPECT_EQ(log, (EventLog{"B:reset", "A:reset", "C:reset"}));

        // Layers without a plan are left alone.
        log.clear();
        network.setLayerActive(0, true);
        EXPECT_TRUE(log.empty());

        network.buildNetworkInfo(0, 0);
        network.setLayerActive(0, true);
        // No route joins A and B, so the plan rooted at A does not reach B, yet both are switched
        // on. The plan only decides whether the layer takes part.
        EXPECT_EQ(log, (EventLog{"B:on", "A:on"}));

        log.clear();
        network.setActive(true);
        // Layer 0 is already on and layer 1 has no plan, so no node is called, though the network
        // itself now reports that it is active.
        EXPECT_TRUE(log.empty());
        EXPECT_TRUE(network.isActive());
        network.setActive(false);
        EXPECT_EQ(log, (EventLog{"B:off", "A:off"}));
        EXPECT_FALSE(network.isActive());
        log.clear();
    }
    // Destruction runs backwards through both layers and slots, so C in layer 1 goes first.
    EXPECT_EQ(log, (EventLog{"C:delete", "B:delete", "A:delete"}));
}

TEST(QDNetwork, CopyIsDeepAndHasNoPlans)
{
    QDNetwork network(2);
    network.addNode(0, new TestNode(1, 1, "A"));
    network.setNode(0, 1, nullptr);
    network.addNode(0, new TestNode(1, 1, "B"));
    network.addRoute(0, 2, 0, 0, 0, false);
    network.addNode(1, new TestNode(0, 1, "C"));
    network.buildNetworkInfo(0, 0);

    // The caller owns the clone, so the unique_ptr holds it while copy is only a typed view of the
    // same object.
    std::unique_ptr<QDObject> cloned(network.clone());
    auto* copy = dynamic_cast<QDNetwork*>(cloned.get());
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy->getUniqueId(), network.getUniqueId());
    EXPECT_EQ(copy->getLayerCount(), 2);
    // The prime marks a copied TestNode, which tells it apart from the original. Empty slots are
    // kept, so the route ends need no renumbering.
    EXPECT_EQ(slotsOf(*copy, 0), (std::vector<std::string>{"A'", "-", "B'"}));
    EXPECT_EQ(slotsOf(*copy, 1), (std::vector<std::string>{"C'"}));
    EXPECT_EQ(routesOf(*copy, 0), routesOf(network, 0));
    EXPECT_NE(copy->getRoute(0, 0), network.getRoute(0, 0));
    EXPECT_NE(copy->getNode(0, 0)->getUniqueId(), network.getNode(0, 0)->getUniqueId());
    // Layer 0 of the source has a plan by now, so an empty result here means that plans are not
    // carried over.
    EXPECT_TRUE(copy->getNetworkInfo(0).isEmpty());

    copy->clearLayer(0);
    EXPECT_EQ(copy->getNodeCount(0), 0);
    EXPECT_EQ(copy->getRouteCount(0), 0);
    // Clearing the copy must not touch the source, which would fail if the two shared nodes or
    // routes.
    EXPECT_EQ(network.getNodeCount(0), 3);
    EXPECT_EQ(network.getRouteCount(0), 1);
}

TEST(QDNetwork, SwapLayersExchangesNodesRoutesAndPlans)
{
    QDNetwork network(2);
    network.addNode(0, new TestNode(1, 1, "A"));
    network.addRoute(0, 0, 0, 0, 0, false);
    network.addNode(1, new TestNode(0, 1, "B"));
    network.addNode(1, new TestNode(0, 1, "C"));
    // Holding the plan keeps it alive, so its address can be compared reliably after the swap.
    const QDSmartPtr<QDNetworkInfo> plan = network.buildNetworkInfo(0, 0);

    network.swapLayers(0, 1);
    EXPECT_EQ(slotsOf(network, 0), (std::vector<std::string>{"B", "C"}));
    EXPECT_EQ(slotsOf(network, 1), (std::vector<std::string>{"A"}));
    EXPECT_EQ(network.getRouteCount(0), 0);
    EXPECT_EQ(network.getRouteCount(1), 1);
    EXPECT_TRUE(network.getNetworkInfo(0).isEmpty());
    // The same plan object moves along with its layer and is not built again.
    EXPECT_EQ(network.getNetworkInfo(1).get(), plan.get());

    // Layer 2 is the first past the end. If either index is bad, neither layer is touched.
    network.swapLayers(1, 2);
    network.swapLayers(-1, 0);
    EXPECT_EQ(slotsOf(network, 1), (std::vector<std::string>{"A"}));
}
