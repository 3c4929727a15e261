/*
 * Stores a bank as compartments in one file: one metadata tree for the bank, then a metadata tree
 * and a patch for each slot. A compartment is found by its id and its ordinal among those of the
 * same id, and the ordinal is the slot number, so a compartment that vanished would shift all
 * later slots. That is why empty content is written in a small placeholder form. Slot edits
 * replace compartments in place, while creation and repair collect a full list of blobs and
 * rewrite the file. Validation decides whether repair is needed and asks the user first.
 */
#include "QDBankFile.h"

#include "QDException.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace quendra {

QDBankFile::QDBankFile() = default;

QDBankFile::~QDBankFile() = default;

// The empty form is packed from a default metadata object, so it follows whatever that class
// writes and needs no stored byte pattern.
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
    // Slot n is the nth pair appended here. The walk in scanCompartments depends on this
    // alternating order.
    for (int32_t slot = 0; slot < kSlotCount; ++slot) {
        blobs.push_back({kSlotMetaId, kKindRiff, meta});
        blobs.push_back({kSlotDataId, kKindRaw, emptySlotData()});
    }
    rewrite(blobs);
    return opened;
}

bool QDBankFile::hasBankLayout() const
{
    // The counts must match exactly, so a surplus slot compartment fails as a missing one does.
    // Compartments with other ids are not looked at.
    return countCompartments(kMetaId) == 1 && countCompartments(kSlotMetaId) == kSlotCount
        && countCompartments(kSlotDataId) == kSlotCount;
}

QDResult QDBankFile::validate()
{
    // The kind is tested before any damage, so a file of another type is turned away without an
    // offer to repair it.
    if (getPath().empty() || getFileType() != kBankType)
        return QD_WRONG_KIND;
    if (hasBankLayout() && !hasChecksumMismatch() && !hasDamagedDirectory())
        return QD_OK;
    if (!prompts_.ask(
            "Bank File Damaged",
            "The bank file you are trying to load appears to be damaged.  Would you like Velmora to attempt repair?")) {
        // A refused repair closes the file, so the caller is not left with a damaged bank open.
        close();
        return QD_DECLINED;
    }
    const QDResult repaired = repair();
    if (repaired == QD_OK && !repairReport_.empty())
        prompts_.tell("Bank File Repaired", repairReport_.c_str());
    return repaired;
}

std::string QDBankFile::backUpForRepair() const
{
    // A backup is never overwritten: the first free of "_bak", "_bak2", "_bak3", ...
    for (int number = 1; number < kMaxBackups; ++number) {
        const std::string backup = getPath() + "_bak" + (number == 1 ? std::string() : std::to_string(number));
        std::error_code error;
        // The status is that of the link itself, so even a link that points nowhere counts as a
        // name in use.
        if (std::filesystem::exists(std::filesystem::symlink_status(backup, error)))
            continue;
        // The copy refuses to overwrite. If it fails, the search ends with an empty answer instead
        // of trying the next number, and repair then stops before changing anything.
        if (std::filesystem::copy_file(getPath(), backup, std::filesystem::copy_options::none, error) && !error)
            return backup;
        return {};
    }
    return {};
}

std::vector<QDBankFile::Found> QDBankFile::scanCompartments() const
{
    // Without a directory the compartments are found by walking the blobs from the header on in the
    // order a bank is written (meta, then pmta and pdat per slot): each is a chunk tree, whose
    // header gives its length, or the one-byte empty patch form. The walk ends at the first blob
    // that is neither.
    std::vector<Found> found;
    std::vector<uint8_t> bytes;
    try {
        uint64_t end = getDirectoryOffset();
        qd_file_compartment all{kHeaderSize, 0, 0, 0};
        std::FILE* probe = std::fopen(getPath().c_str(), "rb");
        if (probe == nullptr)
            return found;
        uint64_t length = 0;
        if (fseeko(probe, 0, SEEK_END) == 0)
            length = static_cast<uint64_t>(std::max<off_t>(ftello(probe), 0));
        std::fclose(probe);
        // A directory offset inside the header or past the end of the file cannot be right; the
        // walk then runs to the end of the file.
        if (end < kHeaderSize || end > length)
            end = length;
        // One made-up compartment covers everything behind the header, so the ordinary read
        // function fetches it all in one go.
        all.size = end - kHeaderSize;
        bytes = readCompartment(all);
    }
    catch (const QDException&) {
        return found;
    }
    constexpr uint32_t kChunkMagic = QDRiffPacker::kMagic;
    // Reads a little-endian number: the bytes 10 02 00 00 in hex give 0x210, or 528. The caller
    // must make sure that four bytes are there.
    auto u32 = [&bytes](size_t at) {
        return static_cast<uint32_t>(bytes[at]) | (static_cast<uint32_t>(bytes[at + 1]) << 8)
            | (static_cast<uint32_t>(bytes[at + 2]) << 16) | (static_cast<uint32_t>(bytes[at + 3]) << 24);
    };
    size_t position = 0;
    for (int32_t index = 0; index < 1 + 2 * kSlotCount && position < bytes.size(); ++index) {
        // Index 0 is the bank's metadata; after that odd indices are slot metadata and even ones
        // patches. Indices 5 and 6 both give ordinal 2, that is, the two halves of slot 2.
        const bool isPatch = index > 0 && index % 2 == 0;
        const uint32_t id = index == 0 ? kMetaId : (isPatch ? kSlotDataId : kSlotMetaId);
        const int32_t ordinal = index == 0 ? 0 : (index - 1) / 2;
        // The empty form has no header to give its length, so the walk moves on by exactly one
        // byte.
        if (isPatch && bytes[position] == 0) {
            found.push_back({id, ordinal, emptySlotData()});
            position += 1;
            continue;
        }
        // The remaining size is tested first, because the length field read next lies 12 bytes
        // into the header.
        if (bytes.size() - position < 24 || u32(position) != kChunkMagic)
            break;
        // The length covers the header too, since the position advances by exactly this much. With
        // 60 bytes left, a length of 100 ends the walk, and the blobs found before it are kept.
        const uint64_t total = u32(position + 12);
        if (total < 24 || total > bytes.size() - position)
            break;
        std::vector<uint8_t> blob(bytes.begin() + static_cast<std::ptrdiff_t>(position),
                                  bytes.begin() + static_cast<std::ptrdiff_t>(position + total));
        // The test below compares two truths: it is met when a metadata tree stands in a patch
        // position or another tree in a metadata position. Both mean the walk has lost its place.
        QDRiffPacker tree(blob.data(), static_cast<int64_t>(blob.size()), false);
        // A metadata compartment holds a "meta" chunk, a patch compartment anything else.
        if (!tree.isValid() || (tree.getChunkId() == kMetaId) == isPatch)
            break;
        found.push_back({id, ordinal, std::move(blob)});
        position += static_cast<size_t>(total);
    }
    return found;
}

QDResult QDBankFile::repair()
{
    // Cleared first, so a repair that fails leaves no report from an earlier one.
    repairReport_.clear();
    if (getPath().empty())
        return QD_NO_FILE;
    // The copy comes before any change; without it the damaged file is not touched.
    const std::string backup = backUpForRepair();
    if (backup.empty())
        return QD_FAILED;

    // The bytes of a directory entry when they can be read and pass the check.
    auto readable = [this](const qd_file_compartment& entry, bool mayBeEmptyForm, std::vector<uint8_t>& out) {
        if (entry.offset == 0)
            return false;
        try {
            out = readCompartment(entry);
        }
        catch (const QDException&) {
            return false;
        }
        // A patch of zero or one byte is accepted as empty and brought to the standard form.
        // Metadata gets no such allowance and has to be a valid tree.
        if (mayBeEmptyForm && out.size() <= 1) {
            out = emptySlotData();
            return true;
        }
        QDRiffPacker tree(out.data(), static_cast<int64_t>(out.size()), false);
        return tree.isValid();
    };
    // The walk reads nearly the whole file, so it is made only when the directory is damaged.
    // Otherwise the list is empty, and a compartment that cannot be read goes straight to its
    // empty form.
    const std::vector<Found> scanned = hasDamagedDirectory() ? scanCompartments() : std::vector<Found>();
    auto fromScan = [&scanned](uint32_t id, int32_t ordinal, std::vector<uint8_t>& out) {
        for (const Found& candidate : scanned)
            if (candidate.id == id && candidate.ordinal == ordinal) {
                out = candidate.bytes;
                return true;
            }
        return false;
    };

    // Every compartment stays where it is, extra ones included; a bank compartment that cannot be
    // read is taken from the walk over the blobs or, failing that, written in its empty form, and
    // the report names its slot.
    const std::vector<uint8_t> emptyMeta = emptyMetaBytes();
    std::vector<std::string> lost;
    auto note = [&lost](uint32_t id, int32_t ordinal) {
        if (id == kMetaId)
            lost.push_back("the bank's own information");
        else if (id == kSlotMetaId)
            lost.push_back("slot " + std::to_string(ordinal) + ": name and information");
        else
            lost.push_back("slot " + std::to_string(ordinal) + ": patch");
    };
    // A second bank metadata compartment, or a slot compartment numbered beyond the last slot,
    // counts as an extra and not as part of the bank.
    auto isBankId = [](uint32_t id, int32_t ordinal) {
        return (id == kMetaId && ordinal == 0) || ((id == kSlotMetaId || id == kSlotDataId) && ordinal < kSlotCount);
    };
    std::vector<Blob> blobs;
    blobs.reserve(getDirectory().size() + 1 + 2 * kSlotCount);
    std::vector<std::pair<uint32_t, int32_t>> seen;
    // Hands out ordinals per id: the first call for an id returns 0 and stores 1, the next returns
    // 1 and stores 2. After the loop the stored numbers are the totals that append starts from.
    auto nextOrdinal = [&seen](uint32_t id) {
        for (auto& [known, count] : seen)
            if (known == id)
                return count++;
        seen.emplace_back(id, 1);
        return 0;
    };
    int32_t extrasLost = 0;
    for (const qd_file_compartment& entry : getDirectory()) {
        // The number is taken before the entry is read, so an unreadable slot 3 still uses up
        // ordinal 3 and slot 4 stays slot 4.
        const int32_t ordinal = nextOrdinal(entry.id);
        Blob blob{entry.id, entry.kind, {}};
        if (isBankId(entry.id, ordinal)) {
            // The kind is derived from the id, so a wrong kind in the directory is not carried
            // into the repaired file.
            blob.kind = entry.id == kSlotDataId ? kKindRaw : kKindRiff;
            // The second source is tried only if the first fails: the directory entry, then the
            // walk. The empty form is used, and noted as lost, when both fail.
            if (!readable(entry, entry.id == kSlotDataId, blob.bytes) && !fromScan(entry.id, ordinal, blob.bytes)) {
                blob.bytes = entry.id == kSlotDataId ? emptySlotData() : emptyMeta;
                note(entry.id, ordinal);
            }
        } else {
            // Extras are copied as raw bytes with their own kind and are not checked for being a
            // tree, as their format is not known here.
            bool kept = entry.offset != 0;
            try {
                if (kept)
                    blob.bytes = readCompartment(entry);
            }
            catch (const QDException&) {
                kept = false;
            }
            // An extra compartment that cannot be read is left out; it holds no slot of the bank.
            if (!kept) {
                ++extrasLost;
                continue;
            }
        }
        blobs.push_back(std::move(blob));
    }
    // Supplies the ordinals the directory did not list: with 5 entries found and 8 wanted, it adds
    // 5, 6 and 7. It must run after the loop, when the totals are complete. Adding at the end is
    // fine because ordinals count within one id.
    auto append = [&](uint32_t id, uint32_t kind, int32_t upTo, const std::vector<uint8_t>& empty) {
        int32_t count = 0;
        for (const auto& [known, number] : seen)
            if (known == id)
                count = number;
        for (int32_t ordinal = count; ordinal < upTo; ++ordinal) {
            Blob blob{id, kind, {}};
            if (!fromScan(id, ordinal, blob.bytes)) {
                blob.bytes = empty;
                note(id, ordinal);
            }
            blobs.push_back(std::move(blob));
        }
    };
    append(kMetaId, kKindRiff, 1, emptyMeta);
    append(kSlotMetaId, kKindRiff, kSlotCount, emptyMeta);
    append(kSlotDataId, kKindRaw, kSlotCount, emptySlotData());
    if (extrasLost > 0)
        lost.push_back(std::to_string(extrasLost) + " further compartment(s) not belonging to any slot");

    // Nothing is written until every blob is in memory, since the blobs are read from the very
    // file being replaced.
    if (rewrite(blobs) != QD_OK)
        return QD_FAILED;
    repairReport_ = "The bank was repaired.  The damaged file was kept as \""
        + std::filesystem::path(backup).filename().string() + "\".";
    if (lost.empty()) {
        repairReport_ += "  Every patch was kept.";
    } else {
        repairReport_ += "  What could not be kept (left empty):";
        for (const std::string& item : lost)
            repairReport_ += "\n" + item;
    }
    return QD_OK;
}

// The answer is never null: if the compartment cannot be read, the caller gets metadata with
// default content.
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
    // The null test comes first, so writeRiff is called only on an existing object.
    return metaData.get() != nullptr && replaceRiff(kMetaId, 0, metaData->writeRiff()) == QD_OK;
}

QDSmartPtr<QDMetaData> QDBankFile::getSlotMetaData(int32_t slot) const
{
    QDSmartPtr<QDMetaData> metaData(new QDMetaData());
    QDSmartPtr<QDRiffPacker> tree;
    // A slot out of range gives default metadata, just as an unreadable one does.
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
    // An empty vector means failure; anything a failed read may have left in the buffer is
    // dropped.
    if (slot < 0 || slot >= kSlotCount || readBlock(slot, bytes) != QD_OK)
        bytes.clear();
    return bytes;
}

bool QDBankFile::setSlotData(int32_t slot, const std::vector<uint8_t>& bytes)
{
    if (slot < 0 || slot >= kSlotCount)
        return false;
    // Empty input is stored as the empty patch form, which keeps the compartment and thus the
    // numbering of later slots.
    return replaceBlock(slot, bytes.empty() ? emptySlotData() : bytes) == QD_OK;
}

QDResult QDBankFile::setSlot(int32_t slot, const QDSmartPtr<QDMetaData>& metaData, const std::vector<uint8_t>& bytes)
{
    if (metaData.get() == nullptr || slot < 0 || slot >= kSlotCount)
        return QD_FAILED;
    // Packed before the write, so metadata that yields no bytes is refused while the file is still
    // unchanged.
    std::vector<uint8_t> meta = packTree(metaData->writeRiff());
    if (meta.empty())
        return QD_FAILED;
    // Name and patch go into one replace call, so they are not written as two separate updates.
    return replaceCompartments({{kSlotMetaId, slot, kKindRiff, std::move(meta)},
                                {kSlotDataId, slot, kKindRaw, bytes.empty() ? emptySlotData() : bytes}});
}

QDResult QDBankFile::clearSlot(int32_t slot)
{
    // Clearing overwrites both compartments with their empty forms and removes neither, so the
    // other slots keep their numbers.
    return replaceCompartments(
        {{kSlotMetaId, slot, kKindRiff, emptyMetaBytes()}, {kSlotDataId, slot, kKindRaw, emptySlotData()}});
}

QDResult QDBankFile::swapSlots(int32_t slotA, int32_t slotB)
{
    QDResult result = QD_FAILED;
    try {
        // The directory is read again because the offsets looked up below must match the file as
        // it is now. The exception leads to the same handler as a failed read.
        if (!getPath().empty() && !refreshDirectory())
            throw QDException(13, "The bank file can no longer be read.");
        const qd_file_compartment metaA = findCompartment(kSlotMetaId, slotA);
        const qd_file_compartment metaB = findCompartment(kSlotMetaId, slotB);
        const qd_file_compartment dataA = findCompartment(kSlotDataId, slotA);
        const qd_file_compartment dataB = findCompartment(kSlotDataId, slotB);
        // An offset of 0 marks a compartment that was not found; all four are needed before
        // anything is exchanged.
        if (getPath().empty() || metaA.offset == 0 || metaB.offset == 0 || dataA.offset == 0 || dataB.offset == 0) {
            result = QD_NO_FILE;
        } else {
            // All four contents are in memory before the write starts, so moving one compartment
            // cannot spoil the reading of another. Each kind travels with its bytes.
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
            // One call carries both slots, so a patch is not first copied over the other slot in a
            // write of its own.
            result = replaceCompartments(swapped);
        }
    }
    catch (const QDException&) {
        result = QD_FAILED;
    }
    // Every failure ends here, a missing file included, so the user hears of it once and the
    // caller still gets the exact result.
    if (result != QD_OK)
        prompts_.tell("Shift selected patches",
                      "The patches could not be exchanged.  The bank file was left as it was.");
    return result;
}

} // namespace quendra
