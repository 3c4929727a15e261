// Patches dropped on a bank: bytes that read as a patch give a stored slot form that holds non-empty
// patch data and reads back the same after one more trip through the renderer blob; anything else is
// refused with both outputs untouched.
#include "QDBankFileManager.h"
#include "QDPatchDropData.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace quendra;
    QDSmartPtr<QDMetaData> meta;
    std::vector<uint8_t> stored{7};
    if (!QDPatchDropData::read(data, size, meta, stored)) {
        if (meta.get() != nullptr || stored != std::vector<uint8_t>{7})
            std::abort();
        return 0;
    }
    if (meta.get() == nullptr || stored.empty())
        std::abort();
    const std::vector<uint8_t> blob = QDBankFileManager::packPatchWithMetaData(meta, stored);
    QDSmartPtr<QDMetaData> again;
    std::vector<uint8_t> storedAgain;
    if (!QDPatchDropData::read(blob.data(), blob.size(), again, storedAgain) || storedAgain != stored)
        std::abort();
    return 0;
}
