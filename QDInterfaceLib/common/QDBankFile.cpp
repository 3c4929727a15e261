#include "QDBankFile.h"

#include "QDException.h"

#include <filesystem>
#include <system_error>

namespace quendra {

QDBankFile::QDBankFile() = default;

QDBankFile::~QDBankFile() = default;

std::vector<uint8_t> QDBankFile::emptyMetaBytes()
{
    QDMetaData fresh;
    return packTree(fresh.writeRiff());
}

QDResult QDBankFile::createBankFile(const std::string& path)
{
    create(path);
    const QDResult opened = open(path, false);
    if (opened != QD_OK)
        return opened;
    std::vector<Blob> blobs;
    blobs.reserve(1 + 2 * kSlotCount);
    const std::vector<uint8_t> meta = emptyMetaBytes();
    blobs.push_back({kMetaId, kKindRiff, meta});
    for (int32_t slot = 0; slot < kSlotCount; ++slot) {
        blobs.push_back({kSlotMetaId, kKindRiff, meta});
        blobs.push_back({kSlotDataId, kKindRaw, emptySlotData()});
    }
    rewrite(blobs);
    return opened;
}

bool QDBankFile::hasBankLayout() const
{
    return countCompartments(kMetaId) == 1 && countCompartments(kSlotMetaId) == kSlotCount
        && countCompartments(kSlotDataId) == kSlotCount;
}

QDResult QDBankFile::validate()
{
    if (getPath().empty() || getFileType() != kBankType)
        return QD_WRONG_KIND;
    if (hasBankLayout() && !hasChecksumMismatch())
        return QD_OK;
    if (!prompts_.ask(
            "Bank File Damaged",
            "The bank file you are trying to load appears to be damaged.  Would you like Velmora to attempt repair?")) {
        close();
        return QD_DECLINED;
    }
    return repair();
}

QDResult QDBankFile::repair()
{
    if (getPath().empty())
        return QD_NO_FILE;
    std::error_code error;
    std::filesystem::copy_file(getPath(), getPath() + "_bak", std::filesystem::copy_options::overwrite_existing, error);
    if (error)
        return QD_FAILED;

    // The bytes of the ordinal-th compartment of an id when they can be read and pass the check.
    auto readable = [this](uint32_t id, int32_t ordinal, bool mayBeEmptyForm, std::vector<uint8_t>& out) {
        const qd_file_compartment entry = findCompartment(id, ordinal);
        if (entry.offset == 0)
            return false;
        try {
            out = readCompartment(entry);
        }
        catch (const QDException&) {
            return false;
        }
        if (mayBeEmptyForm && out.size() <= 1) {
            out = emptySlotData();
            return true;
        }
        QDRiffPacker tree(out.data(), static_cast<int64_t>(out.size()), false);
        return tree.isValid();
    };

    const std::vector<uint8_t> emptyMeta = emptyMetaBytes();
    std::vector<Blob> blobs;
    blobs.reserve(1 + 2 * kSlotCount);
    Blob meta{kMetaId, kKindRiff, {}};
    if (!readable(kMetaId, 0, false, meta.bytes))
        meta.bytes = emptyMeta;
    blobs.push_back(std::move(meta));
    for (int32_t slot = 0; slot < kSlotCount; ++slot) {
        Blob slotMeta{kSlotMetaId, kKindRiff, {}};
        if (!readable(kSlotMetaId, slot, false, slotMeta.bytes))
            slotMeta.bytes = emptyMeta;
        Blob slotData{kSlotDataId, kKindRaw, {}};
        if (!readable(kSlotDataId, slot, true, slotData.bytes))
            slotData.bytes = emptySlotData();
        blobs.push_back(std::move(slotMeta));
        blobs.push_back(std::move(slotData));
    }
    return rewrite(blobs) == QD_OK ? QD_OK : QD_FAILED;
}

QDSmartPtr<QDMetaData> QDBankFile::getBankMetaData() const
{
    QDSmartPtr<QDMetaData> metaData(new QDMetaData());
    QDSmartPtr<QDRiffPacker> tree;
    if (readRiff(kMetaId, 0, tree) == QD_OK)
        metaData->readRiff(tree);
    return metaData;
}

bool QDBankFile::setBankMetaData(const QDSmartPtr<QDMetaData>& metaData)
{
    return metaData.get() != nullptr && replaceRiff(kMetaId, 0, metaData->writeRiff()) == QD_OK;
}

QDSmartPtr<QDMetaData> QDBankFile::getSlotMetaData(int32_t slot) const
{
    QDSmartPtr<QDMetaData> metaData(new QDMetaData());
    QDSmartPtr<QDRiffPacker> tree;
    if (slot >= 0 && slot < kSlotCount && readRiff(kSlotMetaId, slot, tree) == QD_OK)
        metaData->readRiff(tree);
    return metaData;
}

bool QDBankFile::setSlotMetaData(int32_t slot, const QDSmartPtr<QDMetaData>& metaData)
{
    if (metaData.get() == nullptr || slot < 0 || slot >= kSlotCount)
        return false;
    return replaceRiff(kSlotMetaId, slot, metaData->writeRiff()) == QD_OK;
}

std::vector<uint8_t> QDBankFile::getSlotData(int32_t slot) const
{
    std::vector<uint8_t> bytes;
    if (slot < 0 || slot >= kSlotCount || readBlock(slot, bytes) != QD_OK)
        bytes.clear();
    return bytes;
}

bool QDBankFile::setSlotData(int32_t slot, const std::vector<uint8_t>& bytes)
{
    if (slot < 0 || slot >= kSlotCount)
        return false;
    return replaceBlock(slot, bytes.empty() ? emptySlotData() : bytes) == QD_OK;
}

QDResult QDBankFile::clearSlot(int32_t slot)
{
    return replaceCompartments(
        {{kSlotMetaId, slot, kKindRiff, emptyMetaBytes()}, {kSlotDataId, slot, kKindRaw, emptySlotData()}});
}

QDResult QDBankFile::swapSlots(int32_t slotA, int32_t slotB)
{
    QDResult result = QD_FAILED;
    try {
        const qd_file_compartment metaA = findCompartment(kSlotMetaId, slotA);
        const qd_file_compartment metaB = findCompartment(kSlotMetaId, slotB);
        const qd_file_compartment dataA = findCompartment(kSlotDataId, slotA);
        const qd_file_compartment dataB = findCompartment(kSlotDataId, slotB);
        if (getPath().empty() || metaA.offset == 0 || metaB.offset == 0 || dataA.offset == 0 || dataB.offset == 0) {
            result = QD_NO_FILE;
        } else {
            std::vector<Replacement> swapped{
                {kSlotMetaId, slotA, metaB.kind, readCompartment(metaB)},
                {kSlotDataId, slotA, dataB.kind, readCompartment(dataB)},
                {kSlotMetaId, slotB, metaA.kind, readCompartment(metaA)},
                {kSlotDataId, slotB, dataA.kind, readCompartment(dataA)},
            };
            // A zero-byte compartment would be removed by the write and move later slots.
            for (Replacement& replacement : swapped)
                if (replacement.bytes.empty())
                    replacement.bytes = replacement.id == kSlotDataId ? emptySlotData() : emptyMetaBytes();
            result = replaceCompartments(swapped);
        }
    }
    catch (const QDException&) {
        result = QD_FAILED;
    }
    if (result != QD_OK)
        prompts_.tell("Shift selected patches",
                      "The patches could not be exchanged.  The bank file was left as it was.");
    return result;
}

} // namespace quendra
