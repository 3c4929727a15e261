// Renderer strip patch files (".qd_patch", bank slots, dropped blobs) and strip states "rndr": a read
// either throws the reader's exception or gives parts that write a patch file which reads back to the
// same patch, layout and metadata; a strip state that reads writes one that reads back the same.
#include "QDException.h"
#include "QDRendererStripFile.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

using namespace quendra;

namespace {

std::vector<uint8_t> packed(const QDSmartPtr<QDRiffPacker>& tree)
{
    if (tree.isEmpty())
        return {};
    std::vector<uint8_t> bytes(static_cast<size_t>(tree->getPackedSize()));
    tree->pack(bytes.data(), false);
    return bytes;
}

void checkPatch(const uint8_t* data, size_t size, bool verify)
{
    QDRendererStripFile::PatchParts parts;
    try {
        parts = QDRendererStripFile::readPatch(data, static_cast<int64_t>(size), verify);
    }
    catch (const QDException& e) {
        if (e.getCode() != 9)
            std::abort();
        return;
    }
    if (parts.patch.empty() && parts.layout.isEmpty() && parts.meta.isEmpty())
        return; // a "data" chunk holding nothing
    const std::vector<uint8_t> file = QDRendererStripFile::writePatch(
        parts.patch.data(), static_cast<int32_t>(parts.patch.size()), parts.layout, parts.meta);
    const QDRendererStripFile::PatchParts again =
        QDRendererStripFile::readPatch(file.data(), static_cast<int64_t>(file.size()), true);
    if (again.patch != parts.patch)
        std::abort();
    if (!parts.layout.isEmpty() && packed(again.layout) != packed(parts.layout))
        std::abort();
    if (!parts.meta.isEmpty() && packed(again.meta) != packed(parts.meta))
        std::abort();
}

void checkStripState(const uint8_t* data, size_t size)
{
    const QDSmartPtr<QDRiffPacker> tree(new QDRiffPacker(data, static_cast<int64_t>(size), false));
    QDRendererStripFile::StripState state;
    if (!QDRendererStripFile::readStripState(*tree, state))
        return;
    const QDSmartPtr<QDRiffPacker> written = QDRendererStripFile::writeStripState(state);
    QDRendererStripFile::StripState again;
    if (!QDRendererStripFile::readStripState(*written, again))
        std::abort();
    if (again.name != state.name || again.rendererId != state.rendererId
        || (state.hasDisplayMode && again.displayMode != state.displayMode))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    checkPatch(data, size, true);
    checkPatch(data, size, false);
    checkStripState(data, size);
    return 0;
}
