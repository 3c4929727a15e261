// Nodes, routes and the node set: port counts, per-input scales and control indices,
// copies, and ownership.
#include "QDNetNode.h"
#include "QDNetNodeSet.h"
#include "QDNetRoute.h"
#include "QDNetTestNodes.h"

#include <gtest/gtest.h>

#include <memory>

using namespace quendra;
using namespace quendra::test;

// Index 0 is already past the end here, so the getters must answer out-of-range reads with the
// neutral scale 1.0 and control index -1 instead of touching an empty vector.
TEST(QDNetNode, FreshNodeHasNoPortsAndNeutralInputs)
{
    QDNetNode node;
    EXPECT_EQ(node.getPortCount(QD_PORT_INPUT), 0);
    EXPECT_EQ(node.getPortCount(QD_PORT_OUTPUT), 0);
    EXPECT_EQ(node.getInputScale(0), 1.0);
    EXPECT_EQ(node.getInputControlIndex(0), -1);
    EXPECT_FALSE(node.isActive());
    EXPECT_FALSE(node.isVisited());
    EXPECT_TRUE(node.getPortName(QD_PORT_INPUT, 0).isEmpty());
    EXPECT_STREQ(node.getClassName(), "QDNetNode");
    EXPECT_TRUE(node.isA("QDNetNode"));
}

// Resizing has to discard the settings of the removed inputs, not just hide them. The count goes
// 3, 1, 3, and input 1 must come back as 1.0 and -1 instead of its earlier 0.5 and 4.
TEST(QDNetNode, ShrinkingInputsDropsTheirSettings)
{
    QDNetNode node;
    ASSERT_TRUE(node.setPortCount(QD_PORT_INPUT, 3));
    EXPECT_EQ(node.getInputScale(2), 1.0);
    EXPECT_EQ(node.getInputControlIndex(2), -1);

    node.setInputScale(1, 0.5);
    node.setInputControlIndex(1, 4);
    EXPECT_EQ(node.getInputScale(1), 0.5);
    EXPECT_EQ(node.getInputControlIndex(1), 4);

    node.setPortCount(QD_PORT_INPUT, 1);
    node.setPortCount(QD_PORT_INPUT, 3);
    EXPECT_EQ(node.getInputScale(1), 1.0);
    EXPECT_EQ(node.getInputControlIndex(1), -1);
    EXPECT_EQ(node.getPortCount(QD_PORT_INPUT), 3);
}

TEST(QDNetNode, PortKindsAndBadIndices)
{
    QDNetNode node;
    node.setPortCount(QD_PORT_OUTPUT, 2);
    EXPECT_EQ(node.getPortCount(QD_PORT_OUTPUT), 2);
    EXPECT_EQ(node.getPortCount(QD_PORT_INPUT), 0);

    // An unknown kind is accepted and changes nothing.
    EXPECT_TRUE(node.setPortCount(7, 5));
    EXPECT_EQ(node.getPortCount(7), 0);
    EXPECT_EQ(node.getPortCount(QD_PORT_OUTPUT), 2);

    // A negative count is refused.
    EXPECT_FALSE(node.setPortCount(QD_PORT_INPUT, -1));
    EXPECT_EQ(node.getPortCount(QD_PORT_INPUT), 0);

    // Negative inputs read neutral values and cannot be written.
    node.setInputScale(-1, 9.0);
    node.setInputControlIndex(-1, 9);
    EXPECT_EQ(node.getInputScale(-1), 1.0);
    EXPECT_EQ(node.getInputControlIndex(-1), -1);

    // A write past the end grows the vector with neutral values.
    node.setInputScale(4, 2.0);
    // Input 3 was not written itself; growing to reach index 4 filled it. The write does not
    // depend on the port count, which is still 0 here.
    EXPECT_EQ(node.getInputScale(3), 1.0);
    EXPECT_EQ(node.getInputScale(4), 2.0);
    node.setInputControlIndex(3, 8);
    // Control indices grow separately from scales: writing index 3 leaves index 2 at -1.
    EXPECT_EQ(node.getInputControlIndex(2), -1);
    EXPECT_EQ(node.getInputControlIndex(3), 8);

    for (int32_t index : {-1, 0, 1, 100})
        EXPECT_FALSE(node.isPortFlagged(index));
}

TEST(QDNetNode, CopyHasNewIdSamePortsAndStartsInactive)
{
    QDNetNode node;
    node.setPortCount(QD_PORT_INPUT, 2);
    node.setPortCount(QD_PORT_OUTPUT, 3);
    node.setInputScale(1, 0.25);
    node.setInputControlIndex(0, 6);
    // Both flags are raised on the original so that the false readings on the copy show they are
    // not carried over.
    node.setActive(true);
    node.setVisited(true);

    // clone() hands back a raw pointer the caller owns, so it goes straight into a unique_ptr and
    // is freed even when an ASSERT leaves the test early.
    std::unique_ptr<QDObject> cloned(node.clone());
    auto* copy = dynamic_cast<QDNetNode*>(cloned.get());
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy->getUniqueId(), node.getUniqueId());
    EXPECT_EQ(copy->getPortCount(QD_PORT_INPUT), 2);
    EXPECT_EQ(copy->getPortCount(QD_PORT_OUTPUT), 3);
    EXPECT_EQ(copy->getInputScale(1), 0.25);
    EXPECT_EQ(copy->getInputControlIndex(0), 6);
    EXPECT_FALSE(copy->isActive());
    EXPECT_FALSE(copy->isVisited());

    // The copy's inputs are its own.
    copy->setInputScale(1, 3.0);
    EXPECT_EQ(node.getInputScale(1), 0.25);
}

TEST(QDNetRoute, HoldsItsEndsAndCopiesWithNewId)
{
    QDNetRoute route(1, 2, 3, 4);
    EXPECT_EQ(route.getSourceNode(), 1);
    EXPECT_EQ(route.getSourcePort(), 2);
    EXPECT_EQ(route.getDestinationNode(), 3);
    EXPECT_EQ(route.getDestinationPort(), 4);
    EXPECT_STREQ(route.getClassName(), "QDNetRoute");

    std::unique_ptr<QDObject> cloned(route.clone());
    auto* copy = dynamic_cast<QDNetRoute*>(cloned.get());
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy->getUniqueId(), route.getUniqueId());
    EXPECT_EQ(copy->getSourceNode(), 1);
    EXPECT_EQ(copy->getDestinationPort(), 4);
}

TEST(QDNetNodeSet, OwnsAndReplacesNodes)
{
    // Node destructors write to the log, so it is declared before the nodes and must outlive them.
    EventLog log;
    QDVector<QDNetNode*> nodes;
    // The set works on the caller's vector through this pointer, which is why the checks can read
    // nodes.size() directly.
    QDNetNodeSet set(&nodes);

    set.setNode(0, new TestNode(0, 1, "a", &log));
    set.setNode(2, new TestNode(0, 1, "c", &log)); // grows past the end
    EXPECT_EQ(nodes.size(), 3);
    EXPECT_EQ(set.getNode(1), nullptr);
    EXPECT_EQ(set.getNode(3), nullptr);
    EXPECT_EQ(set.getNode(-1), nullptr);

    set.resetNodes(); // skips the empty slot
    EXPECT_EQ(log, (EventLog{"a:reset", "c:reset"}));

    log.clear();
    // Replacing a slot deletes its previous node, and the single log entry shows that nothing else
    // was deleted.
    set.setNode(0, new TestNode(0, 1, "b", &log));
    EXPECT_EQ(log, (EventLog{"a:delete"}));
    QDNetNode* b = set.getNode(0);
    // Without a check for the same pointer, the set would delete b and then keep a dangling
    // pointer to it.
    set.setNode(0, b); // storing the same node again keeps it alive
    EXPECT_EQ(log, (EventLog{"a:delete"}));

    // A refused node is not taken over by the set, so the test deletes it itself. That logs
    // "x:delete", which the clear below removes before the next comparison.
    auto* refused = new TestNode(0, 0, "x", &log);
    set.setNode(-1, refused);
    EXPECT_EQ(nodes.size(), 3);
    delete refused;

    log.clear();
    set.deleteNodes();
    EXPECT_EQ(log, (EventLog{"b:delete", "c:delete"}));
    EXPECT_EQ(nodes.size(), 0);
}
