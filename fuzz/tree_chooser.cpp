// Stored chunk bytes (as the bank file manager writes its tree of banks and patches) turned into the
// items of a tree chooser: every item's path is its parent's path plus its index, and the tree has as
// many items as the chunk tree has "item" chunks below the root.
#include "QDRiffPacker.h"
#include "QDTreeChooserItem.h"

#include <cstdint>
#include <cstdlib>

namespace {

int32_t countItems(const quendra::QDSmartPtr<quendra::QDRiffPacker>& chunk)
{
    const int32_t n = chunk->countChildren(quendra::QDTreeChooserItem::kItemChunkId);
    int32_t total = n;
    for (int32_t i = 0; i < n; ++i)
        total += countItems(chunk->findChild(quendra::QDTreeChooserItem::kItemChunkId, i));
    return total;
}

int32_t checkItem(quendra::QDTreeChooserItem& item)
{
    const quendra::QDVector<int> path = item.getPath();
    int32_t total = item.getNumSubItems();
    for (int i = 0; i < item.getNumSubItems(); ++i) {
        auto* child = dynamic_cast<quendra::QDTreeChooserItem*>(item.getSubItem(i));
        if (child == nullptr)
            std::abort();
        const quendra::QDVector<int> childPath = child->getPath();
        if (childPath.size() != path.size() + 1 || childPath.itemAt(path.size()) != i)
            std::abort();
        total += checkItem(*child);
    }
    if (item.mightContainSubItems() != (item.getNumSubItems() > 0))
        std::abort();
    (void)item.getItemWidth();
    return total;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    quendra::QDSmartPtr<quendra::QDRiffPacker> chunk(
        new quendra::QDRiffPacker(data, static_cast<int64_t>(size), false));
    if (!chunk->isValid())
        return 0;
    quendra::QDVector<int> root;
    root.append(0);
    quendra::QDTreeChooserItem item(root, chunk);
    if (checkItem(item) != countItems(chunk))
        std::abort();
    return 0;
}
