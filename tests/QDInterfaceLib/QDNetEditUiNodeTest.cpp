// Network view items: the node size rule, port geometry and port hits (every index in range, also on
// strip boundaries and the top and bottom edges), meter flags, input defaults, the "node" chunk round
// trip and the refusal of damaged chunks, and route geometry between port centres.
#include <gtest/gtest.h>

#include "QDNetEditUiNode.h"
#include "QDNetEditUiRoute.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace quendra {
namespace {

QDSmartPtr<QDRiffPacker> chunk(const char (&id)[5], const void* data = nullptr, int32_t length = 0)
{
    return QDSmartPtr<QDRiffPacker>(new QDRiffPacker(QDRiffPacker::fourCC(id), data, length));
}

QDSmartPtr<QDNetEditUiNode> nodeWithPorts(int64_t id, int32_t inputs, int32_t outputs, QD3Point position = {})
{
    QDSmartPtr<QDNetEditUiNode> node(new QDNetEditUiNode(nullptr, 7, id));
    node->setPortCounts(inputs, outputs);
    node->setSize(QDNetEditUiNode::sizeForPortCount(std::max(inputs, outputs)));
    node->setPosition(position);
    return node;
}

TEST(QDNetEditUiNodeTest, SizeFollowsTheFullerSideOfPorts)
{
    const struct {
        int32_t ports;
        double height;
    } cases[] = {{-1, 0.25}, {0, 0.25}, {1, 0.25}, {2, 0.35}, {3, 0.45}, {16, 1.75}};
    for (const auto& c : cases) {
        const QD3Point size = QDNetEditUiNode::sizeForPortCount(c.ports);
        EXPECT_EQ(size.x, static_cast<double>(0.4f)) << c.ports;
        EXPECT_NEAR(size.y, c.height, 1e-6) << c.ports;
        EXPECT_EQ(size.z, 0.0);
    }
    EXPECT_EQ(QDNetEditUiNode::defaultSize().x, 0.4000000059604645);
    EXPECT_STREQ(QDNetEditUiNode::shortNameOfType(6), "Osc");
    EXPECT_STREQ(QDNetEditUiNode::longNameOfType(27), "Low-pass Signal Smoother");
    EXPECT_STREQ(QDNetEditUiNode::shortNameOfType(28), "Error");
}

// A node of 3 inputs and 2 outputs centred at (1, 2): 0.4 wide, 0.45 high. Points on the strip
// boundaries count as the strip; points on the top and bottom edges and on the borders between ports
// all give indices inside the port count.
TEST(QDNetEditUiNodeTest, PortHitsGiveIndicesInRangeOnEveryBoundary)
{
    const auto node = nodeWithPorts(1, 3, 2, {1.0, 2.0, 0.0});
    const QD3Point size = node->getSize();
    const double left = 1.0 - size.x / 2.0, top = 2.0 - size.y / 2.0, bottom = top + size.y;
    const double outX = left + size.x / 8.0, inX = left + 7.0 * size.x / 8.0;
    struct Case {
        double x, y;
        bool hit;
        int32_t kind, index; // index -1: any index in range
    };
    const Case cases[] = {
        {left, top, true, 2, 0},
        {outX, top, true, 2, 0},
        {outX, top + size.y / 2.0 - 1e-9, true, 2, 0},
        {outX, top + size.y / 2.0, true, 2, 1},
        {left, bottom, true, 2, 1},
        {inX, top, true, 1, 0},
        {inX, top + size.y / 3.0 + 1e-9, true, 1, 1},
        {inX, top + 2.0 * size.y / 3.0 + 1e-9, true, 1, 2},
        {inX, top + size.y / 3.0, true, 1, -1}, // on a border: either neighbour
        {inX, top + 2.0 * size.y / 3.0, true, 1, -1},
        {left + size.x, bottom, true, 1, 2},
        {inX - 1e-9, top + 0.1, false, 0, 0},
        {1.0, 2.0, false, 0, 0},
        {left - 1e-9, top, false, 0, 0},
        {left + size.x, bottom + 1e-9, false, 0, 0},
    };
    for (const Case& c : cases) {
        int32_t kind = 0, index = -1;
        const bool hit = node->hitTestPort({c.x, c.y, 0.0}, kind, index);
        EXPECT_EQ(hit, c.hit) << c.x << ", " << c.y;
        if (!c.hit)
            continue;
        EXPECT_EQ(kind, c.kind) << c.x << ", " << c.y;
        if (c.index >= 0) {
            EXPECT_EQ(index, c.index) << c.x << ", " << c.y;
        }
        EXPECT_GE(index, 0);
        EXPECT_LT(index, node->getPortCount(kind));
    }
    // The left strip of a node without outputs is no port, even when the node has inputs.
    const auto sink = nodeWithPorts(2, 2, 0);
    int32_t kind = 0, index = 0;
    EXPECT_FALSE(sink->hitTestPort({-0.2, 0.0, 0.0}, kind, index));
    EXPECT_TRUE(sink->hitTestPort({0.2, sink->getSize().y / 2.0, 0.0}, kind, index));
    EXPECT_EQ(index, 1);
}

TEST(QDNetEditUiNodeTest, PortGeometryMetersAndInputDefaults)
{
    const auto node = nodeWithPorts(3, 2, 2);
    const QD3Point portSize = node->getPortSize(1);
    EXPECT_NEAR(portSize.x, 0.05, 1e-9);
    EXPECT_NEAR(portSize.y, 0.175, 1e-6);
    const QD3Point input1 = node->getPortPosition(1, 1);
    EXPECT_NEAR(input1.x, -0.2 + 0.35, 1e-6);
    EXPECT_NEAR(input1.y, 0.0, 1e-6);
    EXPECT_EQ(node->getPortPosition(3, 0).x, -1.0);
    EXPECT_EQ(nodeWithPorts(4, 0, 1)->getPortSize(1).y, -1.0);

    EXPECT_EQ(node->getInputScale(5), 1.0);
    EXPECT_EQ(node->getInputControlMapIndex(5), -1);
    EXPECT_FALSE(node->setPortMeter(2, 3, true));
    EXPECT_FALSE(node->hasPortMeter(2, 3));
    EXPECT_TRUE(node->setPortMeter(2, 1, true));
    EXPECT_TRUE(node->hasPortMeter(2, 1));
    EXPECT_FALSE(node->hasPortMeter(2, 0));
    node->clearPortMeters();
    EXPECT_FALSE(node->hasPortMeter(2, 1));
}

TEST(QDNetEditUiNodeTest, NodeChunkRoundTripAndDamagedChunks)
{
    const auto node = nodeWithPorts(0x1234567890LL, 3, 1, {0.5, -0.25, 0.0});
    node->setSelected(true);
    node->setPortMeter(1, 2, true);
    node->setPortMeter(2, 0, true);
    const QDSmartPtr<QDRiffPacker> stored = node->writeRiff();
    EXPECT_EQ(stored->countChildren(QDRiffPacker::fourCC("imet")), 3);
    EXPECT_EQ(stored->countChildren(QDRiffPacker::fourCC("omet")), 1);

    const auto back = QDNetEditUiNode::fromRiff(nullptr, 7, stored);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->getOperatorId(), 0x1234567890LL);
    EXPECT_EQ(back->getPosition().x, 0.5);
    EXPECT_EQ(back->getPosition().y, -0.25);
    EXPECT_NEAR(back->getSize().y, 0.45, 1e-6);
    EXPECT_TRUE(back->isSelected());
    back->setPortCounts(5, 1); // the operator now has more inputs than were stored
    EXPECT_FALSE(back->hasPortMeter(1, 0));
    EXPECT_TRUE(back->hasPortMeter(1, 2));
    EXPECT_FALSE(back->hasPortMeter(1, 4));
    EXPECT_TRUE(back->hasPortMeter(2, 0));

    // Missing or short "guid", "pos " or "dim ": no item. Non-finite numbers: zero, not NaN.
    const double pos[3] = {1.0, 2.0, 0.0};
    const double bad[3] = {std::numeric_limits<double>::quiet_NaN(), 1.0, 0.0};
    const int64_t guid = 9;
    const auto make = [&](int32_t guidLength, int32_t posLength, const double* position) {
        QDSmartPtr<QDRiffPacker> n(new QDRiffPacker(QDRiffPacker::fourCC("node")));
        n->addChild(chunk("pos ", position, posLength));
        n->addChild(chunk("dim ", pos, 24));
        if (guidLength > 0)
            n->addChild(chunk("guid", &guid, guidLength));
        return n;
    };
    EXPECT_FALSE(QDNetEditUiNode::fromRiff(nullptr, 7, make(0, 24, pos)));
    EXPECT_FALSE(QDNetEditUiNode::fromRiff(nullptr, 7, make(4, 24, pos)));
    EXPECT_FALSE(QDNetEditUiNode::fromRiff(nullptr, 7, make(8, 16, pos)));
    const auto unselected = QDNetEditUiNode::fromRiff(nullptr, 7, make(8, 24, pos));
    ASSERT_TRUE(unselected);
    EXPECT_FALSE(unselected->isSelected());
    const auto nan = QDNetEditUiNode::fromRiff(nullptr, 7, make(8, 24, bad));
    ASSERT_TRUE(nan);
    EXPECT_EQ(nan->getPosition().x, 0.0);
}

// Route boxes span the port centres; routes into unknown port counts or past the count are refused.
TEST(QDNetEditUiNodeTest, RouteGeometryBetweenPortCentres)
{
    const auto source = nodeWithPorts(1, 1, 2, {1.0, 0.0, 0.0});
    const auto destination = nodeWithPorts(2, 3, 1, {-1.0, 0.5, 0.0});
    QDNetEditUiRoute route(nullptr, 2, 2, 1, 1);
    ASSERT_TRUE(route.layoutBetween(*source, *destination));
    const double sx = 1.0 - 0.2, sy = -0.175 + 1.5 * 0.35 / 2.0;
    const double ex = -1.0 + 0.2, ey = 0.5 - 0.225 + 2.5 * 0.45 / 3.0;
    EXPECT_NEAR(route.getPosition().x, (sx + ex) / 2.0, 1e-6);
    EXPECT_NEAR(route.getPosition().y, (sy + ey) / 2.0, 1e-6);
    EXPECT_NEAR(route.getSize().x, sx - ex, 1e-6);
    EXPECT_NEAR(route.getStartPoint().x, sx - ex, 1e-6); // the start at the right end of the box
    EXPECT_NEAR(route.getEndPoint().x, 0.0, 1e-9);

    const struct {
        int32_t sourcePort, destinationPort, destinationInputs;
    } refused[] = {{2, 0, 3}, {0, 3, 3}, {-1, 0, 3}, {0, 0, 0}, {0, 0, -1}};
    for (const auto& r : refused) {
        destination->setPortCounts(r.destinationInputs, 1);
        QDNetEditUiRoute bad(nullptr, 2, r.destinationPort, 1, r.sourcePort);
        EXPECT_FALSE(bad.layoutBetween(*source, *destination)) << r.sourcePort << " " << r.destinationPort;
        EXPECT_EQ(bad.getSize().x, 0.0);
    }

    // A self route: a box of 2 x 4 node sizes around the node, its end on the node's right edge.
    const auto loop = nodeWithPorts(5, 1, 1);
    QDNetEditUiRoute self(nullptr, 5, 0, 5, 0);
    ASSERT_TRUE(self.layoutBetween(*loop, *loop));
    EXPECT_NEAR(self.getSize().x, 0.8, 1e-6);
    EXPECT_NEAR(self.getEndPoint().x, 0.6, 1e-6);
    EXPECT_NEAR(self.getStartPoint().x, 0.2, 1e-6);
}

} // namespace
} // namespace quendra
