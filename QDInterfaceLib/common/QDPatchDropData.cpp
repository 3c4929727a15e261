#include "QDPatchDropData.h"

#include "QDBankFileManager.h"
#include "QDRiffPacker.h"

namespace quendra {

bool QDPatchDropData::read(const void* bytes, size_t length, QDSmartPtr<QDMetaData>& metaData,
                           std::vector<uint8_t>& stored)
{
    if (bytes == nullptr || length == 0)
        return false;
    QDSmartPtr<QDMetaData> readMeta(new QDMetaData());
    std::vector<uint8_t> readStored;
    if (!QDBankFileManager::unpackPatchWithMetaData(bytes, length, false, readMeta, readStored))
        return false;
    // The stored form must hold patch data of its own: an empty "data" chunk is no patch.
    const QDRiffPacker tree(readStored.data(), static_cast<int64_t>(readStored.size()), false);
    const QDSmartPtr<QDRiffPacker> data = tree.findChild(QDRiffPacker::fourCC("data"), 0);
    if (!tree.isValid() || data.get() == nullptr || data->getDataLength() <= 0)
        return false;
    metaData = readMeta;
    stored = std::move(readStored);
    return true;
}

} // namespace quendra
