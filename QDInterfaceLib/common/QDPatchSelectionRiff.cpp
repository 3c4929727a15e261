/*
 * Converts a copied group of operators and their routes between plain structs and a chunk tree.
 * Routes name operators by position, so both directions keep the node order, and the reader also
 * keeps a place for nodes it cannot use. The small read helpers write their output only on
 * success, which lets the struct defaults stand in for optional children that are missing or too
 * short.
 */
#include "QDPatchSelectionRiff.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace quendra {

namespace {

constexpr uint32_t kNode = QDRiffPacker::fourCC("node");
constexpr uint32_t kRoute = QDRiffPacker::fourCC("rout");

QDSmartPtr<QDRiffPacker> dataChunk(const char (&id)[5], const void* data, int32_t length)
{
    return QDSmartPtr<QDRiffPacker>(new QDRiffPacker(QDRiffPacker::fourCC(id), data, length));
}

// The child's first `count` numbers of type T, when it is there and holds that many bytes.
template <class T>
bool readNumbers(const QDRiffPacker& parent, const char (&id)[5], T* out, int32_t count)
{
    const QDSmartPtr<QDRiffPacker> child = parent.findChild(QDRiffPacker::fourCC(id));
    // Three doubles need 24 bytes. A longer child is accepted and its remainder ignored; a shorter
    // one returns false with out untouched.
    const auto bytes = static_cast<int32_t>(sizeof(T)) * count;
    if (!child || child->getDataLength() < bytes || child->getConstData() == nullptr)
        return false;
    std::memcpy(out, child->getConstData(), static_cast<size_t>(bytes));
    return true;
}

bool finite(const double* values, int32_t count)
{
    return std::all_of(values, values + count, [](double v) { return std::isfinite(v); });
}

bool readPoint(const QDRiffPacker& parent, const char (&id)[5], QD3Point& point)
{
    // Reading into a local array first means that one NaN among the three numbers leaves the
    // caller's point wholly as it was, not half replaced.
    double v[3] = {};
    if (!readNumbers(parent, id, v, 3) || !finite(v, 3))
        return false;
    point = {v[0], v[1], v[2]};
    return true;
}

} // namespace

QDSmartPtr<QDRiffPacker> QDPatchSelectionRiff::write(const Selection& selection)
{
    QDSmartPtr<QDRiffPacker> root(new QDRiffPacker(kRootId));
    // The position in this loop is the number that routes use, so skipping or reordering a node
    // here would redirect the routes.
    for (const Node& node : selection.nodes) {
        QDSmartPtr<QDRiffPacker> chunk(new QDRiffPacker(kNode));
        chunk->addChild(dataChunk("type", &node.type, sizeof node.type));
        // An absent chunk and an empty block read back alike, as an empty vector, so nothing is
        // lost by leaving it out. The same holds for the scales below.
        if (!node.info.empty())
            chunk->addChild(dataChunk("info", node.info.data(), static_cast<int32_t>(node.info.size())));
        const double pos[3] = {node.position.x, node.position.y, node.position.z};
        const double dim[3] = {node.size.x, node.size.y, node.size.z};
        chunk->addChild(dataChunk("pos ", pos, sizeof pos));
        chunk->addChild(dataChunk("dim ", dim, sizeof dim));
        if (!node.scales.empty())
            chunk->addChild(
                dataChunk("sclr", node.scales.data(), static_cast<int32_t>(node.scales.size() * sizeof(double))));
        root->addChild(chunk);
    }
    for (const Route& route : selection.routes) {
        QDSmartPtr<QDRiffPacker> chunk(new QDRiffPacker(kRoute));
        chunk->addChild(dataChunk("src ", &route.source, sizeof route.source));
        chunk->addChild(dataChunk("dest", &route.destination, sizeof route.destination));
        chunk->addChild(dataChunk("sprt", &route.sourcePort, sizeof route.sourcePort));
        chunk->addChild(dataChunk("dprt", &route.destinationPort, sizeof route.destinationPort));
        root->addChild(chunk);
    }
    root->addChild(dataChunk("boun", selection.bounds, sizeof selection.bounds));
    return root;
}

bool QDPatchSelectionRiff::read(const QDRiffPacker& tree, Selection& selection)
{
    // Clearing first keeps an earlier selection from mixing with the new one and makes a false
    // answer leave it empty.
    selection = Selection();
    if (tree.getChunkId() != kRootId)
        return false;
    const int32_t nodes = tree.countChildren(kNode);
    for (int32_t i = 0; i < nodes; ++i) {
        const QDSmartPtr<QDRiffPacker> chunk = tree.findChild(kNode, i);
        Node node;
        if (chunk) {
            // Type and position are read in separate statements, so a missing type does not stop
            // the position from being filled in.
            const bool typed = readNumbers(*chunk, "type", &node.type, 1);
            const bool placed = readPoint(*chunk, "pos ", node.position);
            node.usable = typed && placed;
            // The result is ignored on purpose: a node without a valid size stays usable and keeps
            // the default one.
            readPoint(*chunk, "dim ", node.size);
            const QDSmartPtr<QDRiffPacker> info = chunk->findChild(QDRiffPacker::fourCC("info"));
            if (info && info->getDataLength() > 0 && info->getConstData() != nullptr)
                node.info.assign(info->getConstData(), info->getConstData() + info->getDataLength());
            const QDSmartPtr<QDRiffPacker> scales = chunk->findChild(QDRiffPacker::fourCC("sclr"));
            // Whole doubles only, up to the limit: 20 bytes give 2 scales with 4 bytes ignored,
            // and 800 bytes would give 100 but are cut to 64.
            const int32_t count = scales && scales->getConstData() != nullptr
                ? std::min(scales->getDataLength() / static_cast<int32_t>(sizeof(double)), kMaxScales)
                : 0;
            if (count > 0) {
                node.scales.resize(static_cast<size_t>(count));
                std::memcpy(node.scales.data(), scales->getConstData(), static_cast<size_t>(count) * sizeof(double));
                // A non-finite scale is replaced, not removed, because its index is the input
                // number and removal would shift the later ones.
                for (double& scale : node.scales)
                    if (!std::isfinite(scale))
                        scale = 1.0;
            }
        }
        // Unusable nodes are stored too. With nodes A, a damaged one and C, a route from 0 to 2
        // still ends at C; code that pastes must test usable.
        selection.nodes.push_back(std::move(node));
    }
    const int32_t routes = tree.countChildren(kRoute);
    for (int32_t i = 0; i < routes; ++i) {
        const QDSmartPtr<QDRiffPacker> chunk = tree.findChild(kRoute, i);
        Route route;
        // A route needs all four numbers and is dropped otherwise. Dropping is harmless to the
        // numbering since nothing refers to routes by position. The values are passed on as
        // stored, including negative ones or ones beyond the node count.
        if (!chunk || !readNumbers(*chunk, "src ", &route.source, 1)
            || !readNumbers(*chunk, "dest", &route.destination, 1) || !readNumbers(*chunk, "sprt", &route.sourcePort, 1)
            || !readNumbers(*chunk, "dprt", &route.destinationPort, 1))
            continue;
        selection.routes.push_back(route);
    }
    double bounds[6] = {};
    if (readNumbers(tree, "boun", bounds, 6) && finite(bounds, 6)) {
        selection.hasBounds = true;
        std::copy(bounds, bounds + 6, selection.bounds);
    }
    return true;
}

} // namespace quendra
