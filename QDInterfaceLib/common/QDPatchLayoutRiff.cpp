/*
 * Turns a patch view's zoom, centre and nodes into a chunk tree and back, and packs that tree with
 * the engine's patch bytes and metadata into a snapshot. The layout built by write can be passed
 * to writeSnapshot; readSnapshot later hands it back, and readView and readItems then take it
 * apart. All methods are static and share no state, so the two sides agree only through the chunk
 * ids and byte lengths used here.
 */
#include "QDPatchLayoutRiff.h"

#include "QDNetEditUiNode.h"
#include "QDNetEditUiRoute.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace quendra {

namespace {

constexpr uint32_t kNode = QDRiffPacker::fourCC("node");
constexpr uint32_t kRoute = QDRiffPacker::fourCC("rout");
constexpr uint32_t kView = QDRiffPacker::fourCC("view");

// The array type of id accepts just a four-character literal plus its terminator, so a chunk id of
// the wrong length does not compile.
QDSmartPtr<QDRiffPacker> dataChunk(const char (&id)[5], const void* data, int32_t length)
{
    return QDSmartPtr<QDRiffPacker>(new QDRiffPacker(QDRiffPacker::fourCC(id), data, length));
}

} // namespace

QDSmartPtr<QDRiffPacker> QDPatchLayoutRiff::write(double zoom, const QD3Point& centre,
                                                  const QDVector<QDSmartPtr<QDNetEditUiObject>>& objects)
{
    QDSmartPtr<QDRiffPacker> layout(new QDRiffPacker(QDRiffPacker::fourCC("pcom")));
    QDSmartPtr<QDRiffPacker> view(new QDRiffPacker(kView));
    // Three packed doubles make 24 bytes, the length that readView asks for before it accepts the
    // centre.
    const double cntr[3] = {centre.x, centre.y, centre.z};
    view->addChild(dataChunk("zoom", &zoom, sizeof zoom));
    view->addChild(dataChunk("cntr", cntr, sizeof cntr));
    layout->addChild(view);
    for (int32_t i = 0; i < objects.size(); ++i) {
        // The cast gives an empty pointer for an object that is no node, so routes among the
        // objects are left out of the layout.
        const QDSmartPtr<QDNetEditUiNode> node = dynamicCast<QDNetEditUiNode>(objects.itemAt(i));
        if (node)
            layout->addChild(node->writeRiff());
    }
    return layout;
}

// The zoom and the centre are judged separately, so a bad one does not cost the other. The caller
// must look at hasZoom and hasCentre, since the defaults also look like real values.
QDPatchLayoutRiff::ViewValues QDPatchLayoutRiff::readView(const QDRiffPacker& layout)
{
    ViewValues values;
    const QDSmartPtr<QDRiffPacker> view = layout.findChild(kView);
    if (!view)
        return values;
    const QDSmartPtr<QDRiffPacker> zoom = view->findChild(QDRiffPacker::fourCC("zoom"));
    if (zoom && zoom->getDataLength() >= 8) {
        double z = 0.0;
        std::memcpy(&z, zoom->getConstData(), sizeof z);
        // The test has to come before the clamp, because a NaN compares false with both limits and
        // would pass through std::clamp unchanged. A finite 0.0 becomes kMinZoom, and 5.0e6
        // becomes 1.0e6.
        if (std::isfinite(z)) {
            values.hasZoom = true;
            values.zoom = std::clamp(z, kMinZoom, kMaxZoom);
        }
    }
    const QDSmartPtr<QDRiffPacker> centre = view->findChild(QDRiffPacker::fourCC("cntr"));
    if (centre && centre->getDataLength() >= 24) {
        double c[3];
        std::memcpy(c, centre->getConstData(), sizeof c);
        if (std::isfinite(c[0]) && std::isfinite(c[1]) && std::isfinite(c[2])) {
            values.hasCentre = true;
            values.centre = {c[0], c[1], c[2]};
        }
    }
    return values;
}

// The answer counts stored routes, not appended ones: with three "rout" children of which one is
// invalid, two are appended and 3 is returned. Objects already in the list stay in front.
int32_t QDPatchLayoutRiff::readItems(const QDRiffPacker& layout, QDPatchDisplayComponent* owner, int64_t rendererId,
                                     QDVector<QDSmartPtr<QDNetEditUiObject>>& objects)
{
    const int32_t nodes = layout.countChildren(kNode);
    for (int32_t i = 0; i < nodes; ++i) {
        const QDSmartPtr<QDNetEditUiNode> node =
            QDNetEditUiNode::fromRiff(owner, rendererId, layout.findChild(kNode, i));
        if (node)
            objects.append(node);
    }
    const int32_t routes = layout.countChildren(kRoute);
    for (int32_t i = 0; i < routes; ++i) {
        const QDSmartPtr<QDNetEditUiRoute> route = QDNetEditUiRoute::fromRiff(owner, layout.findChild(kRoute, i));
        if (route)
            objects.append(route);
    }
    return routes;
}

bool QDPatchLayoutRiff::readSnapshot(const void* bytes, int64_t size, SnapshotParts& parts)
{
    if (!bytes || size <= 0)
        return false;
    const QDSmartPtr<QDRiffPacker> tree(new QDRiffPacker(bytes, size, true));
    if (!tree->isValid())
        return false;
    const QDSmartPtr<QDRiffPacker> patch = tree->findChild(QDRiffPacker::fourCC("mpat"));
    if (!patch)
        return false;
    const QDSmartPtr<QDRiffPacker> data = patch->findChild(QDRiffPacker::fourCC("data"));
    if (!data)
        return false;
    // Parts is written only after the last refusal, so a false answer leaves it untouched. Layout
    // and meta may be empty pointers here and need a test before use.
    parts.data = data;
    parts.layout = patch->findChild(QDRiffPacker::fourCC("pcom"));
    parts.meta = patch->findChild(QDRiffPacker::fourCC("meta"));
    return true;
}

QDSmartPtr<QDRiffPacker> QDPatchLayoutRiff::writeSnapshot(const void* patchBytes, int32_t patchSize,
                                                          const QDSmartPtr<QDRiffPacker>& layout,
                                                          const QDSmartPtr<QDRiffPacker>& meta)
{
    QDSmartPtr<QDRiffPacker> root(new QDRiffPacker(QDRiffPacker::getRiffId()));
    const int32_t version[4] = {1, 4, 0, 1};
    root->addChild(dataChunk("ver ", version, sizeof version));
    QDSmartPtr<QDRiffPacker> patch(new QDRiffPacker(QDRiffPacker::fourCC("mpat")));
    // A null pointer forces the length to 0 whatever patchSize says. The chunk is still written,
    // because readSnapshot refuses a tree without it.
    patch->addChild(dataChunk("data", patchBytes, patchBytes ? patchSize : 0));
    // A given layout or meta is added under the id it already has, so it must be a "pcom" or
    // "meta" chunk for readSnapshot to find it again.
    patch->addChild(layout ? layout : QDSmartPtr<QDRiffPacker>(new QDRiffPacker(QDRiffPacker::fourCC("pcom"))));
    patch->addChild(meta ? meta : QDSmartPtr<QDRiffPacker>(new QDRiffPacker(QDRiffPacker::fourCC("meta"))));
    root->addChild(patch);
    return root;
}

} // namespace quendra
