// Execution plans: order, buffer numbers and feedback flags for known graphs, properties
// that hold for any graph, plan classes of a derived network, copies and the checksum.
#include "QDNetwork.h"
#include "QDNetworkInfo.h"
#include "QDNetTestNodes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>

using namespace quendra;
using namespace quendra::test;

namespace {

// One expected input. An unconnected input is {-1, -1, -1, 0}; a route from a port its source
// lacks keeps source and port but has buffer -1.
struct InputExpect {
    int32_t source;
    int32_t port;
    int32_t buffer;
    int32_t flag;
};

// One planned node: its slot, the buffer number of each output, and its inputs in port order. {2,
// {2}, {}} is slot 2 writing buffer 2 and reading nothing.
struct RecordExpect {
    int32_t slot;
    std::vector<int32_t> outputs;
    std::vector<InputExpect> inputs;
};

// Records are compared as text so that a failed check prints readable plans. {1, {1}, {{2, 0, 2,
// 0}}} becomes "node 1 out[ 1 ] in[ (2.0 buf 2 fb 0) ]".
std::string describe(const RecordExpect& record)
{
    std::ostringstream text;
    text << "node " << record.slot << " out[";
    for (int32_t buffer : record.outputs)
        text << ' ' << buffer;
    text << " ] in[";
    for (const InputExpect& input : record.inputs)
        text << " (" << input.source << '.' << input.port << " buf " << input.buffer << " fb " << input.flag << ')';
    text << " ]";
    return text.str();
}

// Turns a real record into the expected form, so both sides of a comparison pass through the same
// formatter and differ only when their values do.
RecordExpect readRecord(const QDNodeExecDesc& record)
{
    RecordExpect result{record.getNode(), {}, {}};
    for (int32_t output = 0; output < record.getOutputCount(); ++output)
        result.outputs.push_back(record.getOutputBuffer(output));
    for (int32_t input = 0; input < record.getInputCount(); ++input)
        result.inputs.push_back({record.getInputSource(input), record.getInputSourcePort(input),
                                 record.getInputBuffer(input), record.getFeedbackFlag(input)});
    return result;
}

// The plan as one line per record, in list order, then the buffer count.
std::vector<std::string> describe(const QDNetworkInfo& plan)
{
    std::vector<std::string> lines;
    for (int32_t index = 0; index < plan.getNodeCount(); ++index)
        lines.push_back(describe(readRecord(*plan.getNodeExecDesc(index))));
    // The count gets its own last line, so a plan without records still yields "buffers 0" and can
    // be compared.
    lines.push_back("buffers " + std::to_string(plan.getBufferCount()));
    return lines;
}

std::vector<std::string> describe(const std::vector<RecordExpect>& records, int32_t bufferCount)
{
    std::vector<std::string> lines;
    for (const RecordExpect& record : records)
        lines.push_back(describe(record));
    lines.push_back("buffers " + std::to_string(bufferCount));
    return lines;
}

using PortCounts = std::array<int32_t, 2>; // inputs, outputs; {-1, -1} is an empty slot
// Real port counts cannot be negative, so this pair cannot clash with a node that has no ports,
// {0, 0}.
constexpr PortCounts kEmpty = {-1, -1};

// Routes are appended raw, after the nodes, so their order and their bad ends reach the planner
// exactly as the case lists them. Going through addRoute could refuse or change them.
void fillLayer(RawNetwork& network, const std::vector<PortCounts>& slots, const std::vector<RouteEnds>& routes)
{
    for (std::size_t slot = 0; slot < slots.size(); ++slot)
        network.setNode(0, static_cast<int32_t>(slot),
                        slots[slot] == kEmpty ? nullptr : new TestNode(slots[slot][0], slots[slot][1]));
    for (const RouteEnds& ends : routes)
        network.appendRawRoute(0, ends);
}

} // namespace

// The walk starts at R and goes upstream, so buffers are numbered R 0, A 1, B 2, while the records
// stand in reverse, B, A, R, ready to render. R is already on the walk when A's second input
// reaches it, so that input gets feedback flag 1 and reads R's previous block, which breaks the
// cycle.
TEST(QDNetworkInfo, WorkedExample)
{
    // R (slot 0: one input, one output), A (slot 1: two inputs, one output), B (slot 2: a
    // source); B.0 -> A.0, A.0 -> R.0, R.0 -> A.1.
    QDNetwork network(1);
    network.addNode(0, new TestNode(1, 1, "R"));
    network.addNode(0, new TestNode(2, 1, "A"));
    network.addNode(0, new TestNode(0, 1, "B"));
    ASSERT_NE(network.addRoute(0, 2, 0, 1, 0, false), nullptr);
    ASSERT_NE(network.addRoute(0, 1, 0, 0, 0, false), nullptr);
    ASSERT_NE(network.addRoute(0, 0, 0, 1, 1, false), nullptr);

    const QDSmartPtr<QDNetworkInfo> plan = network.buildNetworkInfo(0, 0);
    ASSERT_FALSE(plan.isEmpty());
    EXPECT_EQ(describe(*plan),
              describe({{2, {2}, {}}, {1, {1}, {{2, 0, 2, 0}, {0, 0, 0, 1}}}, {0, {0}, {{1, 0, 1, 0}}}}, 3));
    // The network keeps the very plan it returns, not a copy.
    EXPECT_EQ(network.getNetworkInfo(0).get(), plan.get());
    // The checksum adds all four ends of each route: 3 + 1 + 2 = 6.
    EXPECT_EQ(plan->getNetworkChecksum(), (2 + 0 + 1 + 0) + (1 + 0 + 0 + 0) + (0 + 0 + 1 + 1));
    EXPECT_TRUE(plan->containsNode(2));
    EXPECT_FALSE(plan->containsNode(3));
    EXPECT_EQ(plan->getNodeExecDesc(3), nullptr);
    EXPECT_EQ(plan->getNodeExecDesc(-1), nullptr);

    // The walk leaves exactly the planned nodes visited.
    for (int32_t slot = 0; slot < 3; ++slot)
        EXPECT_TRUE(network.getNode(0, slot)->isVisited());
}

namespace {

// One layer, the root to plan from, and the plan expected for it. Records are listed in plan
// order, with the root last.
struct PlanCase {
    const char* name;
    std::vector<PortCounts> slots;
    std::vector<RouteEnds> routes; // in insertion order, stored as given
    int32_t root;
    std::vector<RecordExpect> records;
    int32_t bufferCount;
};

// Buffers are numbered from the root upstream. In fanOutOfTwoPorts the root takes 0 and slot 1
// takes 1, 2 and 3, so reading its port 2 means buffer 3. Flag 1 marks a source that was already
// planned when the input was reached. That covers cycles, but also a second input fed by the same
// node, even though that node renders earlier.
const PlanCase kPlanCases[] = {
    {"rootAlone", {{0, 2}}, {}, 0, {{0, {0, 1}, {}}}, 2},
    {"selfLoop", {{1, 1}}, {{0, 0, 0, 0}}, 0, {{0, {0}, {{0, 0, 0, 1}}}}, 1},
    // B feeds both inputs of A: one record, the second input reads B's previous block.
    {"fanOut",
     {{1, 1}, {2, 1}, {0, 1}},
     {{2, 0, 1, 0}, {2, 0, 1, 1}, {1, 0, 0, 0}},
     0,
     {{2, {2}, {}}, {1, {1}, {{2, 0, 2, 0}, {2, 0, 2, 1}}}, {0, {0}, {{1, 0, 1, 0}}}},
     3},
    {"fanOutOfTwoPorts",
     {{2, 1}, {0, 3}},
     {{1, 2, 0, 0}, {1, 0, 0, 1}},
     0,
     {{1, {1, 2, 3}, {}}, {0, {0}, {{1, 2, 3, 0}, {1, 0, 1, 1}}}},
     4},
    {"unconnectedInputAndCycle",
     {{1, 1}, {2, 1}},
     {{1, 0, 0, 0}, {0, 0, 1, 1}},
     0,
     {{1, {1}, {{-1, -1, -1, 0}, {0, 0, 0, 1}}}, {0, {0}, {{1, 0, 1, 0}}}},
     2},
    {"threeNodeCycle",
     {{1, 1}, {1, 1}, {1, 1}},
     {{1, 0, 0, 0}, {2, 0, 1, 0}, {0, 0, 2, 0}},
     0,
     {{2, {2}, {{0, 0, 0, 1}}}, {1, {1}, {{2, 0, 2, 0}}}, {0, {0}, {{1, 0, 1, 0}}}},
     3},
    // X and Y feed only each other (and Z feeds X): none of them is planned.
    {"unreachableCliques",
     {{1, 1}, {1, 1}, {1, 1}, {0, 1}, {0, 1}},
     {{1, 0, 2, 0}, {2, 0, 1, 0}, {3, 0, 1, 0}, {4, 0, 0, 0}},
     0,
     {{4, {1}, {}}, {0, {0}, {{4, 0, 1, 0}}}},
     2},
    // Two routes into one input: the older one is followed.
    {"duplicateRoutes",
     {{1, 1}, {0, 1}, {0, 2}},
     {{1, 0, 0, 0}, {2, 1, 0, 0}},
     0,
     {{1, {1}, {}}, {0, {0}, {{1, 0, 1, 0}}}},
     2},
    {"routeFromEmptySlot", {{1, 1}, kEmpty}, {{1, 0, 0, 0}}, 0, {{0, {0}, {{-1, -1, -1, 0}}}}, 1},
    {"routeFromSlotPastEnd", {{1, 1}}, {{4, 0, 0, 0}}, 0, {{0, {0}, {{-1, -1, -1, 0}}}}, 1},
    {"sourcePortPastOutputs", {{1, 1}, {0, 1}}, {{1, 3, 0, 0}}, 0, {{1, {1}, {}}, {0, {0}, {{1, 3, -1, 0}}}}, 2},
    {"routeIntoMissingInputIgnored", {{1, 1}, {0, 1}}, {{1, 0, 0, 4}}, 0, {{0, {0}, {{-1, -1, -1, 0}}}}, 1},
    {"emptyRoot", {kEmpty, {0, 1}}, {}, 0, {}, 0},
    {"rootPastEnd", {{0, 1}}, {}, 3, {}, 0},
    {"negativeRoot", {{0, 1}}, {}, -1, {}, 0},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the same namespace as
// PlanCase. Without it, a failure would print the parameter as raw bytes.
void PrintTo(const PlanCase& c, std::ostream* out) { *out << c.name; }

class QDNetworkInfoCases : public ::testing::TestWithParam<PlanCase> {};

} // namespace

// Even the cases with a bad root expect a plan object, just one with no records and no buffers, so
// the result can be used without a null check.
TEST_P(QDNetworkInfoCases, PlanAndRebuild)
{
    const PlanCase& c = GetParam();
    RawNetwork network(1);
    fillLayer(network, c.slots, c.routes);

    const QDSmartPtr<QDNetworkInfo> first = network.buildNetworkInfo(0, c.root);
    ASSERT_FALSE(first.isEmpty());
    EXPECT_EQ(describe(*first), describe(c.records, c.bufferCount));

    // Building again without edits gives an equal plan, stored in place of the first.
    const QDSmartPtr<QDNetworkInfo> second = network.buildNetworkInfo(0, c.root);
    EXPECT_EQ(describe(*second), describe(*first));
    EXPECT_EQ(second->getNetworkChecksum(), first->getNetworkChecksum());
    // Comparing addresses is meaningful only because first still holds its plan; otherwise the new
    // plan could land at the freed address.
    EXPECT_NE(second.get(), first.get());
    EXPECT_EQ(network.getNetworkInfo(0).get(), second.get());
}

// The case names become part of the test names, where GoogleTest accepts only letters, digits and
// underscores and wants no duplicates. A new row needs a name that fits.
INSTANTIATE_TEST_SUITE_P(Table, QDNetworkInfoCases, ::testing::ValuesIn(kPlanCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Layers 1 and -1 lie on either side of the only layer, 0. The caller still gets a plan object,
// while layer 0 must stay without one.
TEST(QDNetworkInfo, BadLayerGivesAnEmptyPlanThatIsNotStored)
{
    QDNetwork network(1);
    network.addNode(0, new TestNode(0, 1));
    for (int32_t layer : {1, -1}) {
        const QDSmartPtr<QDNetworkInfo> plan = network.buildNetworkInfo(layer, 0);
        ASSERT_FALSE(plan.isEmpty());
        EXPECT_EQ(plan->getNodeCount(), 0);
        EXPECT_EQ(plan->getBufferCount(), 0);
    }
    EXPECT_TRUE(network.getNetworkInfo(0).isEmpty());
}

// ---------------------------------------------------------------------------------------------
// Properties over random graphs

namespace {

// Slots reached from the root through the oldest route into each existing input whose
// source slot holds a node.
std::set<int32_t> upstreamClosure(const QDNetwork& network, int32_t root)
{
    std::set<int32_t> reached;
    // A root that is out of range or an empty slot gives the empty set, matching the empty plan
    // expected for it.
    if (network.getNode(0, root) == nullptr)
        return reached;
    std::vector<int32_t> pending{root};
    reached.insert(root);
    while (!pending.empty()) {
        const int32_t slot = pending.back();
        pending.pop_back();
        const int32_t inputs = network.getNode(0, slot)->getPortCount(QD_PORT_INPUT);
        for (int32_t input = 0; input < inputs; ++input) {
            for (int32_t index = 0; index < network.getRouteCount(0); ++index) {
                const QDNetRoute* route = network.getRoute(0, index);
                if (route->getDestinationNode() != slot || route->getDestinationPort() != input)
                    continue;
                const int32_t source = route->getSourceNode();
                // insert().second is true only the first time a slot is seen, so each slot is
                // expanded once and the loop ends even on cycles.
                if (network.getNode(0, source) != nullptr && reached.insert(source).second)
                    pending.push_back(source);
                // The first match in list order decides the input, even when its source slot is
                // empty. Moving on to a newer route would reach nodes the planner does not follow.
                break;
            }
        }
    }
    return reached;
}

// Builds a random layer through the editing operations and through raw routes.
int32_t makeRandomLayer(RawNetwork& network, std::mt19937& random)
{
    // Both bounds are inclusive. The standard does not fix how this distribution maps random bits
    // to numbers, so a failing graph number can be reproduced only with the same standard library.
    auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
    const int32_t slotCount = uniform(1, 10);
    for (int32_t slot = 0; slot < slotCount; ++slot)
        network.setNode(0, slot, uniform(0, 9) == 0 ? nullptr : new TestNode(uniform(0, 3), uniform(0, 3)));
    const int32_t routeCount = uniform(0, 25);
    for (int32_t i = 0; i < routeCount; ++i) {
        // The ranges overshoot on purpose. Slots run from -1 to two past the last one, and port 3
        // does not exist on any node, since nodes have at most three ports, 0 to 2.
        const RouteEnds ends = {uniform(-1, slotCount + 1), uniform(-1, 3), uniform(-1, slotCount + 1), uniform(-1, 3)};
        // Seven in ten routes go through the editing call; the rest are stored unchecked, which
        // lets duplicates and dangling ends into the layer.
        if (uniform(0, 9) < 7)
            network.addRoute(0, ends[0], ends[1], ends[2], ends[3], uniform(0, 1) == 1);
        else
            network.appendRawRoute(0, ends);
    }
    // Four of the ten draws apply one edit each, so the planner also sees layers that were pruned,
    // compacted or reordered; the other six leave the layer as built.
    switch (uniform(0, 9)) {
    case 0:
        network.validateRoutes(0, uniform(0, 1) == 1);
        break;
    case 1:
        network.compactLayer(0);
        break;
    case 2:
        network.removeNodes(0, QDIRange(uniform(0, slotCount - 1), uniform(0, 2), true), uniform(0, 1) == 1);
        break;
    case 3:
        network.moveNode(0, uniform(0, slotCount - 1), uniform(0, slotCount - 1));
        break;
    default:
        break;
    }
    // The node count is read again because the edits above may have changed it. Both -1 and the
    // count itself are possible, so bad roots are covered too.
    return uniform(-1, network.getNodeCount(0));
}

} // namespace

// The expected plan is not known here, so each graph is checked against rules that must hold for
// any plan. The independent search in upstreamClosure decides which nodes belong in it.
TEST(QDNetworkInfo, PropertiesHoldForRandomGraphs)
{
    std::mt19937 random(20261217);
    for (int graph = 0; graph < 1000; ++graph) {
        // Adds the graph number to each failure message, since the loop would otherwise not show
        // which graph failed.
        SCOPED_TRACE("graph " + std::to_string(graph));
        RawNetwork network(1);
        const int32_t root = makeRandomLayer(network, random);
        const QDSmartPtr<QDNetworkInfo> plan = network.buildNetworkInfo(0, root);
        ASSERT_FALSE(plan.isEmpty());

        // The plan is exactly the upstream closure of the root, each node once, root last.
        std::map<int32_t, int32_t> position; // slot -> record index
        for (int32_t index = 0; index < plan->getNodeCount(); ++index) {
            const int32_t slot = plan->getNodeExecDesc(index)->getNode();
            ASSERT_TRUE(position.emplace(slot, index).second) << "slot " << slot << " planned twice";
        }
        std::set<int32_t> planned;
        for (const auto& [slot, index] : position)
            planned.insert(slot);
        ASSERT_EQ(planned, upstreamClosure(network, root));
        // An empty plan has no last record, and index -1 would yield a null pointer.
        if (plan->getNodeCount() > 0) {
            EXPECT_EQ(plan->getNodeExecDesc(plan->getNodeCount() - 1)->getNode(), root);
        }

        // Buffers: one unique number per output, 0 .. count - 1.
        std::set<int32_t> buffers;
        int32_t outputTotal = 0;
        for (int32_t index = 0; index < plan->getNodeCount(); ++index) {
            const QDNodeExecDesc& record = *plan->getNodeExecDesc(index);
            const QDNetNode& node = *network.getNode(0, record.getNode());
            ASSERT_EQ(record.getOutputCount(), node.getPortCount(QD_PORT_OUTPUT));
            ASSERT_EQ(record.getInputCount(), node.getPortCount(QD_PORT_INPUT));
            outputTotal += record.getOutputCount();
            for (int32_t output = 0; output < record.getOutputCount(); ++output) {
                const int32_t buffer = record.getOutputBuffer(output);
                EXPECT_GE(buffer, 0);
                EXPECT_LT(buffer, plan->getBufferCount());
                EXPECT_TRUE(buffers.insert(buffer).second) << "buffer " << buffer << " handed out twice";
            }
        }
        // With the checks above this rules out gaps: the numbers are unique and below the count,
        // and there are exactly as many of them as the count, so they fill 0 to count - 1.
        EXPECT_EQ(plan->getBufferCount(), outputTotal);

        // Inputs: each reads its source's output buffer; a flag-0 source stands earlier.
        std::map<int32_t, std::vector<int32_t>> currentBlockSources; // flag-0 edges, reader -> sources
        // This needs a second pass, because position must be complete first: a feedback source may
        // stand later in the list than its reader.
        for (int32_t index = 0; index < plan->getNodeCount(); ++index) {
            const QDNodeExecDesc& record = *plan->getNodeExecDesc(index);
            for (int32_t input = 0; input < record.getInputCount(); ++input) {
                const int32_t source = record.getInputSource(input);
                const int32_t port = record.getInputSourcePort(input);
                if (source < 0) {
                    EXPECT_EQ(port, -1);
                    EXPECT_EQ(record.getInputBuffer(input), -1);
                    EXPECT_EQ(record.getFeedbackFlag(input), 0);
                    continue;
                }
                ASSERT_TRUE(position.count(source)) << "source " << source << " is not planned";
                const QDNodeExecDesc& sourceRecord = *plan->getNodeExecDesc(position[source]);
                // A source port past the outputs has buffer -1 on both sides, so this also holds
                // for the bad ports that raw routes bring in.
                EXPECT_EQ(record.getInputBuffer(input), sourceRecord.getOutputBuffer(port));
                if (record.getFeedbackFlag(input) == 0) {
                    EXPECT_LT(position[source], index) << "flag-0 source " << source << " renders later";
                    // Feedback inputs are left out because they read the previous block and so put
                    // no order on the current one.
                    currentBlockSources[record.getNode()].push_back(source);
                } else {
                    EXPECT_EQ(record.getFeedbackFlag(input), 1);
                }
            }
        }

        // Flag-0 edges are acyclic: repeatedly remove readers whose sources are all gone.
        std::set<int32_t> remaining = planned;
        // Ends the loop when a whole pass removes nothing. Whatever is left then either sits on a
        // cycle or depends on one.
        bool progress = true;
        while (progress && !remaining.empty()) {
            progress = false;
            for (auto it = remaining.begin(); it != remaining.end();) {
                // operator[] adds an empty list for a node without flag-0 sources, so such nodes
                // are ready in the first pass.
                const auto& sources = currentBlockSources[*it];
                const bool ready =
                    std::none_of(sources.begin(), sources.end(), [&](int32_t s) { return remaining.count(s) != 0; });
                if (ready) {
                    // erase returns the next valid iterator; advancing the erased one would be
                    // undefined behaviour.
                    it = remaining.erase(it);
                    progress = true;
                } else {
                    ++it;
                }
            }
        }
        EXPECT_TRUE(remaining.empty()) << "flag-0 edges form a cycle";

        // Rebuilding gives the same plan.
        EXPECT_EQ(describe(*network.buildNetworkInfo(0, root)), describe(*plan));
    }
}

// A recursive walk would need 100000 nested calls for this chain, so both planning and pruning
// have to keep their pending nodes off the call stack.
TEST(QDNetworkInfo, LongChainDoesNotExhaustTheStack)
{
    constexpr int32_t kLength = 100000;
    RawNetwork network(1);
    for (int32_t slot = 0; slot < kLength; ++slot)
        network.addNode(0, new TestNode(1, 1));
    // Each slot is fed by the one after it. The loop stops one short, so the last slot has an
    // unconnected input and ends the walk.
    for (int32_t slot = 0; slot + 1 < kLength; ++slot)
        network.appendRawRoute(0, {slot + 1, 0, slot, 0});

    const QDSmartPtr<QDNetworkInfo> plan = network.buildNetworkInfo(0, 0);
    ASSERT_EQ(plan->getNodeCount(), kLength);
    EXPECT_EQ(plan->getNodeExecDesc(0)->getNode(), kLength - 1);
    EXPECT_EQ(plan->getNodeExecDesc(kLength - 1)->getNode(), 0);
    // The root holds buffer 0 and its source, slot 1, got the next number, so the last record
    // reads buffer 1.
    EXPECT_EQ(plan->getNodeExecDesc(kLength - 1)->getInputBuffer(0), 1);

    // Pruning walks the same depth: from the root everything stays; from the second-to-last
    // node only two nodes and their route are left.
    network.removeUnreachableNodes(0, 0);
    EXPECT_EQ(network.getNodeCount(0), kLength);
    EXPECT_EQ(network.getRouteCount(0), kLength - 1);
    network.removeUnreachableNodes(0, kLength - 2);
    EXPECT_EQ(network.getNodeCount(0), 2);
    // Slot 99999 fed slot 99998, yet the remaining route runs from slot 0 to slot 1. Pruning
    // renumbers the route ends and does not keep the slot order, so a root index held from before
    // is no longer valid.
    EXPECT_EQ(routesOf(network, 0), (std::vector<RouteEnds>{{0, 0, 1, 0}}));
}

// ---------------------------------------------------------------------------------------------
// Plans of a derived network, copies and the checksum

namespace {

// Adds no data; it exists so that dynamic_cast can tell whether records keep their class through
// building and copying.
class TaggedRecord : public QDNodeExecDesc {
public:
    QDObject* clone() const override { return new TaggedRecord(*this); }
};

class TaggedPlan : public QDNetworkInfo {
public:
    // Overriding this is how a derived plan supplies its own record class. The record must be
    // inserted before it is returned, or the plan would not contain it.
    QDNodeExecDesc* addNodeExecDesc() override
    {
        auto* record = new TaggedRecord();
        insertNodeExecDesc(record);
        return record;
    }
    // Copies into a new TaggedPlan, so that a copy made through a base pointer is still a
    // TaggedPlan.
    QDObject* clone() const override
    {
        auto* copy = new TaggedPlan();
        copy->copyPlanFrom(*this);
        return copy;
    }
    const char* getClassName() const override { return "TaggedPlan"; }
};

class TaggedNetwork : public QDNetwork {
public:
    using QDNetwork::QDNetwork;
    // buildNetworkInfo gets its empty plan from this factory, so overriding it is enough to change
    // the class of the plans a network builds.
    QDSmartPtr<QDNetworkInfo> createNetworkInfo() override { return QDSmartPtr<QDNetworkInfo>(new TaggedPlan()); }
};

// A chain from slot 2 through 1 to 0. The root has two outputs, so it takes buffers 0 and 1, slot
// 1 takes 2 and slot 2 takes 3. The root's own input stays fed by slot 1 only.
void fillChain(QDNetwork& network)
{
    network.addNode(0, new TestNode(1, 2));
    network.addNode(0, new TestNode(1, 1));
    network.addNode(0, new TestNode(0, 1));
    network.addRoute(0, 1, 0, 0, 0, false);
    network.addRoute(0, 2, 0, 1, 0, false);
}

} // namespace

TEST(QDNetworkInfo, DerivedNetworkBuildsItsOwnPlanAndRecordClasses)
{
    TaggedNetwork network(1);
    fillChain(network);
    const QDSmartPtr<QDNetworkInfo> plan = network.buildNetworkInfo(0, 0);
    ASSERT_NE(dynamic_cast<TaggedPlan*>(plan.get()), nullptr);
    ASSERT_EQ(plan->getNodeCount(), 3);
    for (int32_t index = 0; index < 3; ++index)
        EXPECT_NE(dynamic_cast<TaggedRecord*>(plan->getNodeExecDesc(index)), nullptr);
    EXPECT_EQ(describe(*plan), describe({{2, {3}, {}}, {1, {2}, {{2, 0, 3, 0}}}, {0, {0, 1}, {{1, 0, 2, 0}}}}, 4));
}

// Two networks with the same graph share the result of one build, but not the object: the copy
// must match in content while the plan and each of its records are separate objects.
TEST(QDNetworkInfo, SetNetworkInfoStoresAnIndependentCopy)
{
    TaggedNetwork source(1);
    fillChain(source);
    const QDSmartPtr<QDNetworkInfo> plan = source.buildNetworkInfo(0, 0);

    TaggedNetwork voice(2);
    fillChain(voice);
    voice.setNetworkInfo(0, plan);
    const QDSmartPtr<QDNetworkInfo> copy = voice.getNetworkInfo(0);
    ASSERT_FALSE(copy.isEmpty());
    EXPECT_NE(copy.get(), plan.get());
    ASSERT_NE(dynamic_cast<TaggedPlan*>(copy.get()), nullptr);
    EXPECT_EQ(describe(*copy), describe(*plan));
    EXPECT_EQ(copy->getNetworkChecksum(), plan->getNetworkChecksum());
    for (int32_t index = 0; index < copy->getNodeCount(); ++index) {
        EXPECT_NE(copy->getNodeExecDesc(index), plan->getNodeExecDesc(index));
        EXPECT_NE(dynamic_cast<TaggedRecord*>(copy->getNodeExecDesc(index)), nullptr);
    }
    EXPECT_EQ(copy->allocateBufferIndex(), 0); // a copy hands out numbers from 0 again

    // A layer past the end stores nothing; an empty plan or clearNetworkInfo empties the layer.
    voice.setNetworkInfo(2, plan);
    // The voice has layers 0 and 1, so this one is stored, unlike the call before it. The same
    // plan can be given to several layers.
    voice.setNetworkInfo(1, plan);
    EXPECT_FALSE(voice.getNetworkInfo(1).isEmpty());
    voice.setNetworkInfo(1, QDSmartPtr<QDNetworkInfo>());
    EXPECT_TRUE(voice.getNetworkInfo(1).isEmpty());
    voice.clearNetworkInfo(0);
    EXPECT_TRUE(voice.getNetworkInfo(0).isEmpty());
}

TEST(QDNetworkInfo, ChecksumSumsEveryRouteEndInUnsigned32Bits)
{
    RawNetwork network(2);
    network.appendRawRoute(0, {INT32_MAX, 1, 2, 3});
    network.appendRawRoute(1, {INT32_MAX, INT32_MAX, -1, 4});
    // Summed in unsigned arithmetic, where overflow wraps; in signed arithmetic it would be
    // undefined. The total here is 0x80000006, which reads as -2147483642 once converted to
    // int32_t.
    uint32_t expected = 0;
    for (uint32_t value : {uint32_t(INT32_MAX), 1u, 2u, 3u, uint32_t(INT32_MAX), uint32_t(INT32_MAX), 0xFFFFFFFFu, 4u})
        expected += value;
    EXPECT_EQ(network.computeChecksum(), static_cast<int32_t>(expected));
    // The plan is for layer 0, and there are no nodes to plan, yet its checksum still covers the
    // routes of both layers.
    EXPECT_EQ(network.buildNetworkInfo(0, 0)->getNetworkChecksum(), static_cast<int32_t>(expected));
    EXPECT_EQ(QDNetwork(3).computeChecksum(), 0);
}

// Index 0 is out of range on a fresh record, so these getters must return -1, or flag 0, instead
// of reading past empty lists.
TEST(QDNetworkInfo, FreshRecordsAndPlansReadNeutralValues)
{
    QDNodeExecDesc record;
    EXPECT_EQ(record.getNode(), -1);
    EXPECT_EQ(record.getInputSource(0), -1);
    EXPECT_EQ(record.getInputSourcePort(0), -1);
    EXPECT_EQ(record.getInputBuffer(0), -1);
    EXPECT_EQ(record.getFeedbackFlag(0), 0);
    EXPECT_EQ(record.getOutputBuffer(0), -1);
    EXPECT_STREQ(record.getClassName(), "QDNodeExecDesc");

    QDNetworkInfo plan;
    EXPECT_STREQ(plan.getClassName(), "QDNetworkInfo");
    EXPECT_EQ(plan.getNodeCount(), 0);
    EXPECT_EQ(plan.getBufferCount(), 0);
    EXPECT_EQ(plan.allocateBufferIndex(), 0);
    EXPECT_EQ(plan.allocateBufferIndex(), 1);
    // Inserting at the front turns the walk order, root first, into render order with the root
    // last.
    QDNodeExecDesc* first = plan.addNodeExecDesc();
    QDNodeExecDesc* second = plan.addNodeExecDesc();
    EXPECT_EQ(plan.getNodeExecDesc(0), second); // new records go to the front
    EXPECT_EQ(plan.getNodeExecDesc(1), first);
}
