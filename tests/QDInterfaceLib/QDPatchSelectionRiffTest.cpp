// The selection tree "psel": a written selection reads back whole after packing; damaged trees give
// the reader's defined answers (another root refused, short or non-finite children left out, nodes
// without type or place kept as unusable so that route numbers still count them).
#include "QDPatchSelectionRiff.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace quendra::test {

namespace {

// Takes a selection through QDPatchSelectionRiff in both directions. The filled selection made
// here is written, packed, parsed and compared in one test, and in the other it is old content
// that a refused read has to clear. Its first node carries info and scales and its second has
// neither, so both the stored and the absent form are covered. Damaged trees are put together
// child by child and given to the reader without packing. Routes name nodes by their index, which
// is why the position of each node in the list matters throughout.
QDPatchSelectionRiff::Selection twoNodes()
{
    QDPatchSelectionRiff::Selection s;
    QDPatchSelectionRiff::Node osc;
    osc.usable = true;
    osc.type = 6;
    osc.info = {1, 2, 3, 4, 5};
    osc.position = {0.25, -0.5, 0.0};
    osc.size = {0.2, 0.1, 0.0};
    osc.scales = {1.0, 0.5};
    QDPatchSelectionRiff::Node out;
    out.usable = true;
    out.type = 7;
    out.position = {-0.75, 0.125, 0.0};
    out.size = {0.2, 0.1, 0.0};
    s.nodes = {osc, out};
    s.routes = {{0, 1, 0, 0}};
    s.hasBounds = true;
    // Entries 3 and 4 differ from all the others, so values shifted by a place would show when
    // those two are compared after reading.
    const double bounds[6] = {-1.0, -0.75, 0.0, 1.5, 0.875, 0.0};
    std::copy(bounds, bounds + 6, s.bounds);
    return s;
}

// An id is exactly four characters, so shorter names need a trailing space, as in "pos " and "src
// ". The length is given separately so that a chunk can hold less than the whole value.
QDSmartPtr<QDRiffPacker> chunk(const char (&id)[5], const void* data, int32_t length)
{
    return QDSmartPtr<QDRiffPacker>(new QDRiffPacker(QDRiffPacker::fourCC(id), data, length));
}

} // namespace

TEST(QDPatchSelectionRiffTest, WrittenSelectionReadsBackAfterPacking)
{
    const QDPatchSelectionRiff::Selection written = twoNodes();
    const QDSmartPtr<QDRiffPacker> tree = QDPatchSelectionRiff::write(written);
    std::vector<uint8_t> packed(static_cast<size_t>(tree->getPackedSize()));
    ASSERT_TRUE(tree->pack(packed.data(), true));
    // The final true matches the checksum flag given to pack.
    const QDRiffPacker parsed(packed.data(), static_cast<int64_t>(packed.size()), true);
    ASSERT_TRUE(parsed.isValid());

    QDPatchSelectionRiff::Selection read;
    ASSERT_TRUE(QDPatchSelectionRiff::read(parsed, read));
    // This has to stop the test on a mismatch, because the loop below indexes both nodes.
    ASSERT_EQ(read.nodes.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_TRUE(read.nodes[i].usable);
        EXPECT_EQ(read.nodes[i].type, written.nodes[i].type);
        // For the second node this compares against the defaults of a fresh Node, so chunks that
        // were not written must read back as those defaults.
        EXPECT_EQ(read.nodes[i].info, written.nodes[i].info);
        EXPECT_EQ(read.nodes[i].scales, written.nodes[i].scales);
        EXPECT_EQ(read.nodes[i].position.x, written.nodes[i].position.x);
        EXPECT_EQ(read.nodes[i].position.y, written.nodes[i].position.y);
        EXPECT_EQ(read.nodes[i].size.x, written.nodes[i].size.x);
    }
    // The second node has no "info" and no "sclr" chunk at all.
    EXPECT_FALSE(tree->childAt(1)->findChild(QDRiffPacker::fourCC("info")));
    EXPECT_FALSE(tree->childAt(1)->findChild(QDRiffPacker::fourCC("sclr")));
    ASSERT_EQ(read.routes.size(), 1u);
    EXPECT_EQ(read.routes[0].source, 0);
    EXPECT_EQ(read.routes[0].destination, 1);
    ASSERT_TRUE(read.hasBounds);
    EXPECT_EQ(read.bounds[3], 1.5);
    EXPECT_EQ(read.bounds[4], 0.875);
}

TEST(QDPatchSelectionRiffTest, DamagedTreesGiveTheDefinedAnswers)
{
    // Starting from a filled selection makes the emptiness check below meaningful: a wrong root
    // must clear the old nodes and routes, not merely return false.
    QDPatchSelectionRiff::Selection read = twoNodes();
    EXPECT_FALSE(QDPatchSelectionRiff::read(QDRiffPacker(QDRiffPacker::fourCC("gpop")), read));
    EXPECT_TRUE(read.nodes.empty() && read.routes.empty());

    const double nan = std::numeric_limits<double>::quiet_NaN();
    const int32_t type = 6;
    const double place[3] = {0.5, 0.5, 0.0};
    // Only y is not a number; one bad coordinate is enough to make the node unusable.
    const double badPlace[3] = {0.5, nan, 0.0};
    const double scales[3] = {2.0, nan, 0.25};
    const int32_t zero = 0, one = 1;
    QDRiffPacker tree(QDPatchSelectionRiff::kRootId);
    QDSmartPtr<QDRiffPacker> noType(new QDRiffPacker(QDRiffPacker::fourCC("node")));
    noType->addChild(chunk("pos ", place, sizeof place));
    QDSmartPtr<QDRiffPacker> nanPlace(new QDRiffPacker(QDRiffPacker::fourCC("node")));
    nanPlace->addChild(chunk("type", &type, sizeof type));
    nanPlace->addChild(chunk("pos ", badPlace, sizeof badPlace));
    QDSmartPtr<QDRiffPacker> good(new QDRiffPacker(QDRiffPacker::fourCC("node")));
    good->addChild(chunk("type", &type, 2)); // short: the type is not read
    good->addChild(chunk("pos ", place, sizeof place));
    QDSmartPtr<QDRiffPacker> scaled(new QDRiffPacker(QDRiffPacker::fourCC("node")));
    scaled->addChild(chunk("type", &type, sizeof type));
    scaled->addChild(chunk("pos ", place, sizeof place));
    // 24 - 3 leaves 21 bytes, which is two doubles and 5 spare bytes. The cut third value, 0.25,
    // is dropped.
    scaled->addChild(chunk("sclr", scales, sizeof scales - 3)); // two whole doubles
    QDSmartPtr<QDRiffPacker> tinyScales(new QDRiffPacker(QDRiffPacker::fourCC("node")));
    tinyScales->addChild(chunk("type", &type, sizeof type));
    tinyScales->addChild(chunk("pos ", place, sizeof place));
    tinyScales->addChild(chunk("sclr", scales, 5)); // not one whole double
    // Both node numbers lie within the five nodes of the tree, but the route has just two of the
    // four values that twoNodes gives its route, so it is left out.
    QDSmartPtr<QDRiffPacker> shortRoute(new QDRiffPacker(QDRiffPacker::fourCC("rout")));
    shortRoute->addChild(chunk("src ", &zero, sizeof zero));
    shortRoute->addChild(chunk("dest", &one, sizeof one));
    // The order of this list fixes the indexes 0 to 4 that the checks below use.
    for (const auto& child : {noType, nanPlace, good, scaled, tinyScales, shortRoute})
        tree.addChild(child);
    tree.addChild(chunk("boun", place, sizeof place)); // too short for six doubles

    ASSERT_TRUE(QDPatchSelectionRiff::read(tree, read));
    // The three unusable nodes keep their places; removing them would move the scaled node from
    // index 3 to 0 and make route numbers point at other nodes.
    ASSERT_EQ(read.nodes.size(), 5u);
    EXPECT_FALSE(read.nodes[0].usable);
    EXPECT_FALSE(read.nodes[1].usable);
    EXPECT_FALSE(read.nodes[2].usable);
    EXPECT_TRUE(read.nodes[3].usable);
    // The scale that is not a number is replaced by 1.0 instead of being removed, so later scales
    // would keep their positions.
    EXPECT_EQ(read.nodes[3].scales, (std::vector<double>{2.0, 1.0}));
    EXPECT_TRUE(read.nodes[4].usable);
    // Unreadable scales do not spoil the node: with a valid type and place it stays usable and
    // just has no scales.
    EXPECT_TRUE(read.nodes[4].scales.empty());
    EXPECT_TRUE(read.routes.empty());
    EXPECT_FALSE(read.hasBounds);
}

} // namespace quendra::test
