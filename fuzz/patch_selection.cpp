// Patch selections as a paste reads them from the clipboard: bytes parsed as a tree (checksum not
// checked, the clipboard holds trees, not files) and read as a "psel" selection. What is taken stays
// finite, at most the scale limit is read per node, route numbers are kept as they were stored, and a
// selection written from what was read reads back the same.
#include "QDPatchSelectionRiff.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace {

using namespace quendra;

void check(bool condition)
{
    if (!condition)
        std::abort();
}

bool finite(const QD3Point& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

void checkSelection(const QDPatchSelectionRiff::Selection& selection)
{
    for (const QDPatchSelectionRiff::Node& node : selection.nodes) {
        check(finite(node.position) && finite(node.size));
        check(static_cast<int32_t>(node.scales.size()) <= QDPatchSelectionRiff::kMaxScales);
        for (const double scale : node.scales)
            check(std::isfinite(scale));
    }
    if (selection.hasBounds)
        for (const double value : selection.bounds)
            check(std::isfinite(value));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QDRiffPacker tree(data, static_cast<int64_t>(size), false);
    if (!tree.isValid())
        return 0;
    QDPatchSelectionRiff::Selection selection;
    if (!QDPatchSelectionRiff::read(tree, selection)) {
        check(selection.nodes.empty() && selection.routes.empty());
        return 0;
    }
    checkSelection(selection);

    const QDSmartPtr<QDRiffPacker> written = QDPatchSelectionRiff::write(selection);
    QDPatchSelectionRiff::Selection again;
    check(QDPatchSelectionRiff::read(*written, again));
    check(again.nodes.size() == selection.nodes.size() && again.routes.size() == selection.routes.size());
    for (size_t i = 0; i < selection.nodes.size(); ++i) {
        const auto& a = selection.nodes[i];
        const auto& b = again.nodes[i];
        // A node without a type or a place is written with the defaults and reads back usable.
        check(!a.usable || b.usable);
        check(a.type == b.type && a.info == b.info && a.scales == b.scales);
    }
    for (size_t i = 0; i < selection.routes.size(); ++i) {
        check(selection.routes[i].source == again.routes[i].source);
        check(selection.routes[i].destination == again.routes[i].destination);
        check(selection.routes[i].sourcePort == again.routes[i].sourcePort);
        check(selection.routes[i].destinationPort == again.routes[i].destinationPort);
    }
    return 0;
}
