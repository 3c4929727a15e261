// A bank of 64 patch slots in a file-packer container (".qd_vmbank"): one "meta" compartment for the
// bank's metadata and, per slot, a "pmta" compartment (the slot's metadata) and a "pdat" compartment
// (the slot's stored patch bytes, or the one-byte empty form). Creates empty banks, validates and
// repairs damaged ones, and reads and writes metadata and patch bytes per slot.
//
// Repair never loses what can still be read: it first copies the damaged file beside it (path
// followed by "_bak", or "_bak2", "_bak3", ... when that exists: no backup is overwritten), then
// rewrites the bank in one write from every compartment that still reads and parses, putting the
// empty form only where a compartment is missing or unreadable, so no slot moves to another number.
// Compartments beyond the bank's own are kept as they are. When the directory itself is damaged, the
// compartments it no longer describes are found by walking the blobs in the order a bank is written.
// The repair's report names every slot that could not be kept.
#pragma once

#include "QDBankPrompts.h"
#include "QDFilePacker.h"
#include "QDMetaData.h"

namespace quendra {

class QDBankFile : public QDFilePacker {
public:
    static constexpr int32_t kSlotCount = 64;
    static constexpr uint32_t kMetaId = QDRiffPacker::fourCC("meta");
    static constexpr uint32_t kSlotMetaId = QDRiffPacker::fourCC("pmta");
    static constexpr uint32_t kSlotDataId = QDRiffPacker::fourCC("pdat");

    QDBankFile();
    ~QDBankFile() override;

    void setPrompts(const QDBankPrompts& prompts) { prompts_ = prompts; }

    // Writes an empty bank there (129 compartments: "meta", then "pmta"/"pdat" per slot) and opens
    // it; answers the result of the open. `create` failures propagate as `QDException`.
    QDResult createBankFile(const std::string& path);
    // 1 for a sound bank; 16 (not a bank container: never asked about, never rewritten); for a
    // damaged bank (wrong counts, checksum or directory) asks "Bank File Damaged": "Yes" repairs (1,
    // or 9 when the repair could not be written) and tells its report, "No" closes the container and
    // answers 15.
    QDResult validate();
    // Backs the file up and rewrites it with every readable compartment kept; 1 or 9.
    QDResult repair();
    // What the last successful repair did: the backup's name and each slot it could not keep.
    const std::string& getRepairReport() const { return repairReport_; }

    QDSmartPtr<QDMetaData> getBankMetaData() const;
    bool setBankMetaData(const QDSmartPtr<QDMetaData>& metaData);
    QDSmartPtr<QDMetaData> getSlotMetaData(int32_t slot) const;
    bool setSlotMetaData(int32_t slot, const QDSmartPtr<QDMetaData>& metaData);
    // The slot's stored bytes; empty for a slot outside 0..63 or a missing compartment.
    std::vector<uint8_t> getSlotData(int32_t slot) const;
    // Empty bytes are written in the one-byte empty form (a 0-byte compartment would be removed
    // and move every later slot).
    bool setSlotData(int32_t slot, const std::vector<uint8_t>& bytes);
    // Writes a slot's metadata and patch bytes (empty bytes in the empty form) in one write: both
    // change or neither; 1, 9 (nothing changed) or 18.
    QDResult setSlot(int32_t slot, const QDSmartPtr<QDMetaData>& metaData, const std::vector<uint8_t>& bytes);
    // Writes the empty metadata and patch forms in one write; the write's code.
    QDResult clearSlot(int32_t slot);
    // Exchanges metadata and patch bytes of two slots in one write: both change or neither. 1, or
    // the failing step's code after telling the user.
    QDResult swapSlots(int32_t slotA, int32_t slotB);
    int32_t getSlotCount() const { return kSlotCount; }

    // The empty slot's patch bytes: one zero byte.
    static std::vector<uint8_t> emptySlotData() { return {0}; }
    // The "meta" chunk of fresh metadata, packed.
    static std::vector<uint8_t> emptyMetaBytes();

private:
    // A compartment found by walking the blobs of a file whose directory is damaged.
    struct Found {
        uint32_t id = 0;
        int32_t ordinal = 0;
        std::vector<uint8_t> bytes;
    };
    static constexpr int kMaxBackups = 1000;

    bool hasBankLayout() const;
    // Copies the file to the first free backup name; that name, or empty when the copy failed.
    std::string backUpForRepair() const;
    std::vector<Found> scanCompartments() const;

    QDBankPrompts prompts_;
    std::string repairReport_;
};

} // namespace quendra
