// Stored forms of a patch view's arrangement: the "view" values of a layout tree are taken only when
// present, long enough and finite (the zoom also within range), damaged items are skipped, and a
// packed patch snapshot reads back its parts or is refused whole.
#include <gtest/gtest.h>

#include "QDNetEditUiNode.h"
#include "QDNetEditUiRoute.h"
#include "QDPatchLayoutRiff.h"

#include <cmath>
#include <limits>
#include <vector>

namespace quendra {
namespace {

// Builds layout trees and snapshots in memory and compares what QDPatchLayoutRiff reads from them
// with fixed expectations. The helpers make single chunks, join a zoom and a centre under one
// "view" child, and turn a finished tree into checksummed bytes. The view test hands its trees
// straight to the reader, while the item and snapshot tests first go through the packed form. A
// tree has to be complete before it is packed, because the buffer is sized from the tree as it
// stands at that moment.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The id parameter binds only to arrays of five chars, so a literal that is not exactly four
// characters long does not compile. Without data the chunk is empty and serves as a container for
// addChild.
QDSmartPtr<QDRiffPacker> chunk(const char (&id)[5], const void* data = nullptr, int32_t length = 0)
{
    return QDSmartPtr<QDRiffPacker>(new QDRiffPacker(QDRiffPacker::fourCC(id), data, length));
}

// The lengths are passed apart from the values, so a case can store just the first 4 of a double's
// 8 bytes. They must not exceed the size of the value behind the pointer.
QDSmartPtr<QDRiffPacker> layoutWithView(const void* zoom, int32_t zoomLength, const void* centre, int32_t centreLength)
{
    QDSmartPtr<QDRiffPacker> layout = chunk("pcom");
    QDSmartPtr<QDRiffPacker> view = chunk("view");
    view->addChild(chunk("zoom", zoom, zoomLength));
    view->addChild(chunk("cntr", centre, centreLength));
    layout->addChild(view);
    return layout;
}

std::vector<uint8_t> packed(const QDSmartPtr<QDRiffPacker>& tree)
{
    std::vector<uint8_t> bytes(static_cast<size_t>(tree->getPackedSize()));
    tree->pack(bytes.data(), true);
    return bytes;
}

TEST(QDPatchLayoutRiffTest, ViewValuesAreTakenOnlyWhenLongEnoughAndFinite)
{
    // A short or non-finite value clears its flag and leaves the zoom at 1.0. Minus infinity is
    // therefore not clamped to the minimum, whereas 0.0 and 1e300 are finite, count as present and
    // come back as kMinZoom and kMaxZoom.
    const struct {
        double zoom;
        int32_t zoomLength;
        double centre[3];
        int32_t centreLength;
        bool hasZoom;
        double expectZoom;
        bool hasCentre;
    } cases[] = {
        {2.5, 8, {0.5, -1.0, 0.0}, 24, true, 2.5, true},
        {2.5, 4, {0.5, -1.0, 0.0}, 16, false, 1.0, false},
        {kNaN, 8, {kInf, 0.0, 0.0}, 24, false, 1.0, false},
        {-kInf, 8, {0.0, 0.0, kNaN}, 24, false, 1.0, false},
        {0.0, 8, {0.0, 0.0, 0.0}, 24, true, QDPatchLayoutRiff::kMinZoom, true},
        {1e300, 8, {0.0, 0.0, 0.0}, 24, true, QDPatchLayoutRiff::kMaxZoom, true},
    };
    for (const auto& c : cases) {
        const auto values =
            QDPatchLayoutRiff::readView(*layoutWithView(&c.zoom, c.zoomLength, c.centre, c.centreLength));
        EXPECT_EQ(values.hasZoom, c.hasZoom) << c.zoom;
        EXPECT_EQ(values.zoom, c.expectZoom) << c.zoom;
        EXPECT_EQ(values.hasCentre, c.hasCentre) << c.zoom;
        if (c.hasCentre) {
            EXPECT_EQ(values.centre.x, c.centre[0]);
            EXPECT_EQ(values.centre.y, c.centre[1]);
        }
    }
    // A layout with no "view" child at all is valid input and simply reports neither value.
    const auto none = QDPatchLayoutRiff::readView(*chunk("pcom"));
    EXPECT_FALSE(none.hasZoom);
    EXPECT_FALSE(none.hasCentre);
}

TEST(QDPatchLayoutRiffTest, WrittenLayoutReadsBackAndDamagedItemsAreSkipped)
{
    QDVector<QDSmartPtr<QDNetEditUiObject>> objects;
    for (int64_t id : {11, 12}) {
        QDSmartPtr<QDNetEditUiNode> node(new QDNetEditUiNode(nullptr, 3, id));
        node->setPosition({0.1 * static_cast<double>(id), -0.5, 0.0});
        node->setSize(QDNetEditUiNode::defaultSize());
        objects.append(node);
    }
    // The route is passed in along with the nodes, but write stores nodes only, hence the count of
    // zero for "rout" below.
    objects.append(QDSmartPtr<QDNetEditUiObject>(new QDNetEditUiRoute(nullptr, 11, 0, 12, 0)));
    const QDSmartPtr<QDRiffPacker> layout = QDPatchLayoutRiff::write(0.75, {0.25, 0.5, 0.0}, objects);
    EXPECT_EQ(layout->countChildren(QDRiffPacker::fourCC("node")), 2);
    EXPECT_EQ(layout->countChildren(QDRiffPacker::fourCC("rout")), 0);

    // Through the stored form and back, plus a short node and a route lacking "topt".
    const std::vector<uint8_t> bytes = packed(layout);
    QDSmartPtr<QDRiffPacker> read(new QDRiffPacker(bytes.data(), static_cast<int64_t>(bytes.size()), true));
    ASSERT_TRUE(read->isValid());
    QDSmartPtr<QDRiffPacker> shortNode = chunk("node");
    shortNode->addChild(chunk("guid", "abc", 3));
    read->addChild(shortNode);
    QDSmartPtr<QDRiffPacker> route = chunk("rout");
    const int64_t from = 12, to = 11;
    const int32_t port = 0;
    route->addChild(chunk("frid", &from, 8));
    route->addChild(chunk("frpt", &port, 4));
    route->addChild(chunk("toid", &to, 8));
    read->addChild(route);
    // The missing "topt" goes into a copy, so the route already in the tree stays incomplete and
    // both forms are read in one pass.
    QDSmartPtr<QDRiffPacker> complete(new QDRiffPacker(*route));
    complete->addChild(chunk("topt", &port, 4));
    read->addChild(complete);

    QDVector<QDSmartPtr<QDNetEditUiObject>> items;
    EXPECT_EQ(QDPatchLayoutRiff::readItems(*read, nullptr, 3, items), 2);
    // Five items were offered: two written nodes, the short node, the incomplete route and the
    // complete one. The two damaged ones drop out, which puts the complete route at index 2.
    ASSERT_EQ(items.size(), 3);
    const auto first = dynamicCast<QDNetEditUiNode>(items.itemAt(0));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->getOperatorId(), 11);
    // 0.1 * 11 need not round to the same double as the literal 1.1, so a small tolerance is
    // allowed.
    EXPECT_NEAR(first->getPosition().x, 1.1, 1e-12);
    const auto routeRead = dynamicCast<QDNetEditUiRoute>(items.itemAt(2));
    ASSERT_TRUE(routeRead);
    // Argument 2 gives the "frid" end and argument 1 the "toid" end. The route runs from 12 to 11,
    // opposite to the one given to write, so the two cannot be confused.
    EXPECT_EQ(routeRead->getNodeId(2), 12);
    EXPECT_EQ(routeRead->getNodeId(1), 11);
    const auto view = QDPatchLayoutRiff::readView(*read);
    EXPECT_EQ(view.zoom, 0.75);
    EXPECT_EQ(view.centre.y, 0.5);
}

TEST(QDPatchLayoutRiffTest, SnapshotPartsReadBackOrTheSnapshotIsRefused)
{
    // Five is an odd length, so a stored length rounded up to an even size would show in
    // getDataLength.
    const uint8_t patch[5] = {1, 2, 3, 4, 5};
    QDSmartPtr<QDRiffPacker> meta = chunk("meta");
    meta->addChild(chunk("name", "x", 1));
    std::vector<uint8_t> bytes = packed(QDPatchLayoutRiff::writeSnapshot(patch, 5, chunk("pcom"), meta));
    QDPatchLayoutRiff::SnapshotParts parts;
    ASSERT_TRUE(QDPatchLayoutRiff::readSnapshot(bytes.data(), static_cast<int64_t>(bytes.size()), parts));
    ASSERT_TRUE(parts.data);
    EXPECT_EQ(parts.data->getDataLength(), 5);
    EXPECT_TRUE(parts.layout);
    ASSERT_TRUE(parts.meta);
    EXPECT_EQ(parts.meta->getChildCount(), 1);

    // One object serves all three refusals, so the checks at the end also prove that none of them
    // filled it.
    QDPatchLayoutRiff::SnapshotParts refused;
    bytes[bytes.size() / 2] ^= 0x40; // checksum no longer matches
    EXPECT_FALSE(QDPatchLayoutRiff::readSnapshot(bytes.data(), static_cast<int64_t>(bytes.size()), refused));
    EXPECT_FALSE(QDPatchLayoutRiff::readSnapshot(nullptr, 10, refused));
    // This tree is well formed and has a matching checksum, so only the absent "data" chunk can
    // cause the refusal.
    QDSmartPtr<QDRiffPacker> noData = chunk("RIFF");
    QDSmartPtr<QDRiffPacker> mpat = chunk("mpat");
    mpat->addChild(chunk("pcom"));
    noData->addChild(mpat);
    const std::vector<uint8_t> withoutData = packed(noData);
    EXPECT_FALSE(
        QDPatchLayoutRiff::readSnapshot(withoutData.data(), static_cast<int64_t>(withoutData.size()), refused));
    EXPECT_FALSE(refused.data);
    // The refused tree did contain a "pcom" chunk; an empty layout here shows that parts are not
    // handed out one by one before the whole is accepted.
    EXPECT_FALSE(refused.layout);
}

} // namespace
} // namespace quendra
