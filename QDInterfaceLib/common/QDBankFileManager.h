// The bank librarian: the ordered list of loaded banks (each an open bank file with its cached
// metadata, a selected flag and a 16-byte id), the 64 slot entries of the one singly selected bank,
// the librarian state file that remembers the list, the selection file that mirrors the slot
// selection, and the forms in which patches travel between banks and renderers.
//
// Slot operations act only while exactly one bank is selected. The slot entries are reloaded from
// that bank's file when the single selection changes; they are not reloaded by unloading, shifting
// or restoring the state. Every file written here (banks, state, selection) is replaced whole from
// a temporary file beside it, so a failed save leaves the previous file as it was.
#pragma once

#include "QDBankFile.h"
#include "QDBankPrompts.h"
#include "QDMetaData.h"
#include "QDUniqueId.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <vector>

namespace quendra {

class QDBankFileManager {
public:
    // One loaded bank.
    struct QDBankFile_wrapper {
        QDSmartPtr<QDMetaData> metaData;
        bool selected = false;
        QDBankFile bankFile;
        QDUniqueId id;
    };
    // One slot of the selected bank.
    struct QDPatch_wrapper {
        QDSmartPtr<QDMetaData> metaData;
        bool selected = false;
        bool occupied = false;
    };

    static constexpr int32_t kSlotCount = QDBankFile::kSlotCount;
    static constexpr const char* kSelectionFileName = "qd_bank_patch_selection.txt";

    // Questions and boxes are modal alert windows until `setPrompts` installs others.
    QDBankFileManager();
    virtual ~QDBankFileManager();
    QDBankFileManager(const QDBankFileManager&) = delete;
    QDBankFileManager& operator=(const QDBankFileManager&) = delete;

    void setPrompts(const QDBankPrompts& prompts) { prompts_ = prompts; }

    // Banks.
    bool setStateFile(const juce::File& file);
    bool loadLibrarianState();
    bool saveLibrarianState();
    bool loadBank(int32_t position, const juce::File& file);
    bool unloadBank(int32_t bank);
    // Paths compare as the file system does: with regard to letter case.
    bool isBankLoaded(const juce::File& file) const;
    int32_t getBankCount() const { return static_cast<int32_t>(banks_.size()); }
    juce::String getBankPath(int32_t bank) const;
    QDSmartPtr<QDMetaData> getBankMetaData(int32_t bank) const;
    bool storeBankMetaData(int32_t bank);
    bool isBankSelected(int32_t bank) const;
    void setBankSelected(int32_t bank, bool selected);
    void deselectAllBanks();
    // The number of selected banks; index gets the bank when exactly one is selected, -1 when
    // several are, and is untouched when none is.
    int32_t getSelectedBankCount(int32_t* index = nullptr) const;
    bool shiftSelectedBanks(int32_t direction);
    // The bank's id (all zero beyond the list).
    QDUniqueId getBankId(int32_t bank) const;

    // Slots of the selected bank.
    int32_t getSlotCount() const { return kSlotCount; }
    void refreshPatchSlots();
    bool isSlotSelected(int32_t slot) const;
    bool isSlotOccupied(int32_t slot) const;
    void setSlotSelected(int32_t slot, bool selected);
    void deselectAllSlots();
    int32_t getSelectedSlotCount(int32_t* index = nullptr) const;
    // The first slot whose entry is not occupied and that the selected bank's file (which another
    // instance may have written since) holds empty; 64 when there is none.
    int32_t getFirstEmptySlot() const;
    std::vector<uint8_t> getSelectedBankPatchData(int32_t slot) const;
    QDResult setSelectedBankPatchData(int32_t slot, const std::vector<uint8_t>& bytes);
    // Stores a patch into a slot: its bytes and metadata in one write, both or neither. 19 without a
    // selected bank; 9 when the slot is out of range or the write failed (file and entry unchanged,
    // the bank stays loaded); 1 with the entry occupied and selected and the bank's id renewed.
    QDResult storeSelectedSlot(int32_t slot, const QDSmartPtr<QDMetaData>& metaData, const std::vector<uint8_t>& bytes);
    QDSmartPtr<QDMetaData> getSelectedSlotMetaData(int32_t slot) const;
    QDResult setSelectedSlotMetaData(int32_t slot, const QDSmartPtr<QDMetaData>& metaData);
    void clearSelectedSlots();
    bool shiftSelectedPatches(int32_t direction);
    // Any loaded bank's slot, read from its file; 18 for a bank beyond the list.
    QDResult getBankPatch(int32_t bank, int32_t slot, QDSmartPtr<QDMetaData>& metaData, std::vector<uint8_t>& bytes);
    QDSmartPtr<QDMetaData> getBankSlotMetaData(int32_t bank, int32_t slot);
    void deleteSelectionFile();

    // Exchange formats.
    // "item" tree: root "root", one item per bank, 64 slot items each ("--empty--" for no name);
    // an empty pointer when no bank is loaded.
    QDSmartPtr<QDRiffPacker> createBankTreeRiff();
    // A renderer blob "RIFF" {"data", "pcom", "pane", "meta"} from a slot's stored bytes.
    static std::vector<uint8_t> packPatchWithMetaData(const QDSmartPtr<QDMetaData>& metaData,
                                                      const std::vector<uint8_t>& stored);
    // The stored slot form and the metadata from a renderer blob or a patch file. Only a top-level
    // "data" (or one in the top-level "mpat" of a patch file) counts, never one nested deeper (an
    // image's pixels are a "data" chunk too). Without one nothing changes and the answer is false.
    static bool unpackPatchWithMetaData(const void* blob, size_t length, bool verifyChecksum,
                                        QDSmartPtr<QDMetaData>& metaData, std::vector<uint8_t>& stored);

private:
    QDBankFile_wrapper* selectedBank() const;
    void writeSelectionFile();
    void unloadWithoutSaving(int32_t bank);
    // Opens, validates and checks type and version; the failure message, or empty on success.
    juce::String openBank(QDBankFile_wrapper& entry, const juce::File& file);

    QDBankPrompts prompts_;
    juce::File stateFile_;
    juce::File selectionFile_;
    std::vector<std::unique_ptr<QDBankFile_wrapper>> banks_;
    std::vector<QDPatch_wrapper> slots_;
};

} // namespace quendra
