// Patch view layouts and snapshots: bytes read as a packed patch snapshot and as a bare layout tree.
// Whatever is taken from them stays finite (view values, node boxes, route boxes and end points), the
// zoom stays in its range, port hits give indices inside the port count, and a layout written from the
// items read back holds the same nodes.
#include "QDMetaData.h"
#include "QDNetEditUiNode.h"
#include "QDNetEditUiRoute.h"
#include "QDPatchLayoutRiff.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

using namespace quendra;

bool finite(const QD3Point& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

// Abort ends the process in every build type, whereas an assert would vanish under NDEBUG and let
// a broken rule pass.
void check(bool condition)
{
    if (!condition)
        std::abort();
}

// Nodes are collected and sized first, then routes are laid out between them, and last the objects
// are written and read again, so the round trip sees them after these changes.
void readLayout(const QDRiffPacker& layout)
{
    const QDPatchLayoutRiff::ViewValues view = QDPatchLayoutRiff::readView(layout);
    if (view.hasZoom)
        check(std::isfinite(view.zoom) && view.zoom >= QDPatchLayoutRiff::kMinZoom
              && view.zoom <= QDPatchLayoutRiff::kMaxZoom);
    if (view.hasCentre)
        check(finite(view.centre));

    QDVector<QDSmartPtr<QDNetEditUiObject>> objects;
    QDPatchLayoutRiff::readItems(layout, nullptr, 1, objects);
    std::vector<QDSmartPtr<QDNetEditUiNode>> nodes;
    for (int32_t i = 0; i < objects.size(); ++i) {
        const auto node = dynamicCast<QDNetEditUiNode>(objects.itemAt(i));
        if (!node)
            continue;
        // Port counts as an accessor could give them, unknown ones (-1, 0) included.
        const auto id = static_cast<uint64_t>(node->getOperatorId());
        // The low five bits less one give -1 to 30, the next three less one give -1 to 6. Id 69,
        // for example, gives 5 - 1 = 4 and 2 - 1 = 1.
        node->setPortCounts(static_cast<int32_t>(id & 0x1F) - 1, static_cast<int32_t>((id >> 5) & 0x7) - 1);
        node->setSize(QDNetEditUiNode::sizeForPortCount(static_cast<int32_t>(id & 0x1F) - 1));
        check(finite(node->getPosition()) && finite(node->getSize()));
        const QD3Point p = node->getPosition(), s = node->getSize();
        // The offsets are fractions of the box size around the position, so 0.5 tests the edges
        // and corners, and 0 the middle.
        for (const double dx : {-0.5, -0.375, 0.0, 0.375, 0.5})
            for (const double dy : {-0.5, -0.25, 0.0, 0.25, 0.5}) {
                // Starting at -1 makes a hit that leaves the index unset fail the check below.
                int32_t kind = 0, index = -1;
                if (node->hitTestPort({p.x + dx * s.x, p.y + dy * s.y, 0.0}, kind, index))
                    check(index >= 0 && index < node->getPortCount(kind));
            }
        nodes.push_back(node);
    }
    // With duplicate ids the first node read wins; an unknown id gives a null pointer, which the
    // route loop skips.
    const auto findNode = [&](int64_t id) {
        for (const auto& node : nodes)
            if (node->getOperatorId() == id)
                return node;
        return QDSmartPtr<QDNetEditUiNode>();
    };
    // A second pass, because a route may come before its nodes in the list and needs their final
    // sizes.
    for (int32_t i = 0; i < objects.size(); ++i) {
        const auto route = dynamicCast<QDNetEditUiRoute>(objects.itemAt(i));
        if (!route)
            continue;
        const auto source = findNode(route->getNodeId(2));
        const auto destination = findNode(route->getNodeId(1));
        if (!source || !destination || !route->layoutBetween(*source, *destination))
            continue;
        check(finite(route->getPosition()) && finite(route->getSize()) && finite(route->getStartPoint())
              && finite(route->getEndPoint()));
        // Finite values can still be negative, so the sign is checked separately.
        check(route->getSize().x >= 0.0 && route->getSize().y >= 0.0);
    }

    const QDSmartPtr<QDRiffPacker> written = QDPatchLayoutRiff::write(view.zoom, view.centre, objects);
    std::vector<uint8_t> bytes(static_cast<size_t>(written->getPackedSize()));
    check(written->pack(bytes.data(), true));
    const QDRiffPacker again(bytes.data(), static_cast<int64_t>(bytes.size()), true);
    check(again.isValid());
    QDVector<QDSmartPtr<QDNetEditUiObject>> reread;
    QDPatchLayoutRiff::readItems(again, nullptr, 1, reread);
    // All objects read back are counted against the nodes alone, so a route in the list must not
    // come back as an object.
    check(reread.size() == static_cast<int32_t>(nodes.size()));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QDPatchLayoutRiff::SnapshotParts parts;
    if (QDPatchLayoutRiff::readSnapshot(data, static_cast<int64_t>(size), parts)) {
        check(static_cast<bool>(parts.data));
        if (parts.layout)
            readLayout(*parts.layout);
        if (parts.meta) {
            QDMetaData meta;
            meta.readRiff(parts.meta);
        }
    }
    // The same bytes are tried again as a bare tree without the checksum, so inputs that fail as a
    // snapshot can still reach the layout reader.
    const QDRiffPacker tree(data, static_cast<int64_t>(size), false);
    if (tree.isValid())
        readLayout(tree);
    return 0;
}
