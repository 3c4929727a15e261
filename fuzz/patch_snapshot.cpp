// Packed patch snapshots as the patch editor's undo history and the renderer strip's patch files hand
// them back: bytes read as "RIFF" {"ver ", "mpat" {"data", "pcom", "meta"}} with checksum, the
// metadata read into a record, the layout's view values taken. A snapshot written again from the parts
// that were read packs, reads back, and holds the same patch bytes.
#include "QDMetaData.h"
#include "QDPatchLayoutRiff.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using namespace quendra;

void check(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QDPatchLayoutRiff::SnapshotParts parts;
    if (!QDPatchLayoutRiff::readSnapshot(data, static_cast<int64_t>(size), parts))
        return 0;
    check(static_cast<bool>(parts.data));
    if (parts.meta) {
        QDMetaData meta;
        meta.readRiff(parts.meta);
    }
    if (parts.layout) {
        const QDPatchLayoutRiff::ViewValues view = QDPatchLayoutRiff::readView(*parts.layout);
        if (view.hasZoom)
            check(std::isfinite(view.zoom));
    }
    const QDSmartPtr<QDRiffPacker> tree = QDPatchLayoutRiff::writeSnapshot(
        parts.data->getConstData(), parts.data->getDataLength(), parts.layout, parts.meta);
    std::vector<uint8_t> packed(static_cast<size_t>(tree->getPackedSize()));
    if (!tree->pack(packed.data(), true))
        return 0;
    QDPatchLayoutRiff::SnapshotParts again;
    check(QDPatchLayoutRiff::readSnapshot(packed.data(), static_cast<int64_t>(packed.size()), again));
    check(again.data->getDataLength() == parts.data->getDataLength());
    if (parts.data->getDataLength() > 0)
        check(std::memcmp(again.data->getConstData(), parts.data->getConstData(),
                          static_cast<size_t>(parts.data->getDataLength()))
              == 0);
    return 0;
}
