/*
 * Keeps the ordered list of open patch banks and a cached view of the slots of the one bank that
 * is selected. Slot edits go to the bank file first and then into that cache, except when patches
 * are shifted, where the cache moves first and the file follows. Nearly every slot operation
 * depends on exactly one bank being selected; with none or several the cache is ignored or left as
 * it was. Call setStateFile, then loadLibrarianState, before changing the list, because saving the
 * list requires an existing state file.
 */
#include "QDBankFileManager.h"

#include "QDException.h"
#include "QDSafeFileWriter.h"
#include "QDString.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>

namespace quendra {

namespace {

// The saved state is one "bmgr" root holding a "bank" chunk per bank, in list order, with its id,
// "path", metadata and "selc" flag. loadLibrarianState looks chunks up by these ids, so changing
// one makes state files already on disk unreadable.
constexpr uint32_t kStateRootId = QDRiffPacker::fourCC("bmgr");
constexpr uint32_t kStateBankId = QDRiffPacker::fourCC("bank");
constexpr uint32_t kStatePathId = QDRiffPacker::fourCC("path");
constexpr uint32_t kStateSelectedId = QDRiffPacker::fourCC("selc");
constexpr uint32_t kRiffId = QDRiffPacker::fourCC("RIFF");
constexpr uint32_t kDataId = QDRiffPacker::fourCC("data");
constexpr uint32_t kLayoutId = QDRiffPacker::fourCC("pcom");
constexpr uint32_t kPaneId = QDRiffPacker::fourCC("pane");
constexpr uint32_t kMetaId = QDRiffPacker::fourCC("meta");
constexpr uint32_t kPatchId = QDRiffPacker::fourCC("mpat");
constexpr uint32_t kItemId = QDRiffPacker::fourCC("item");
constexpr uint32_t kTextId = QDRiffPacker::fourCC("text");
// On the scale computed in openBank, where the first version number counts 100000, the second 1000
// and the third 100.
constexpr uint32_t kFirstCompatibleVersion = 100000;

// With no callback passed, the JUCE box runs modally and returns true for its first button, "Yes".
// It therefore blocks the caller and belongs on the message thread.
bool askWithAlert(void*, const char* title, const char* message)
{
    return juce::AlertWindow::showOkCancelBox(juce::MessageBoxIconType::WarningIcon, juce::String::fromUTF8(title),
                                              juce::String::fromUTF8(message), "Yes", "No");
}

void tellWithAlert(void*, const char* title, const char* message)
{
    juce::AlertWindow::showMessageBox(juce::MessageBoxIconType::WarningIcon, juce::String::fromUTF8(title),
                                      juce::String::fromUTF8(message));
}

std::string toPath(const juce::File& file) { return file.getFullPathName().toStdString(); }

// Builds one node of the tree made by createBankTreeRiff: an "item" chunk whose first child is its
// label; nested items are added after the label.
QDSmartPtr<QDRiffPacker> itemChunk(const char* text)
{
    QDSmartPtr<QDRiffPacker> item(new QDRiffPacker(kItemId));
    item->addChild(QDString(text).writeRiff(kTextId));
    return item;
}

} // namespace

QDBankFileManager::QDBankFileManager() : slots_(kSlotCount)
{
    prompts_.askFunction = askWithAlert;
    prompts_.tellFunction = tellWithAlert;
    // Gives every slot a record of its own, so the cache holds no null metadata before the first
    // bank is selected.
    for (QDPatch_wrapper& slot : slots_)
        slot.metaData = QDSmartPtr<QDMetaData>(new QDMetaData());
}

QDBankFileManager::~QDBankFileManager() = default;

// Only remembers the paths and removes a leftover temporary file; the list itself is read by
// loadLibrarianState. The selection file sits in the same folder as the state file.
bool QDBankFileManager::setStateFile(const juce::File& file)
{
    stateFile_ = file;
    selectionFile_ = file.getSiblingFile(kSelectionFileName);
    QDSafeFileWriter::removeLeftover(
        QDSafeFileWriter::tempPathFor(toPath(file), QDFilePacker::kTempSuffix, QDSafeFileWriter::TempName::beside));
    if (!selectionFile_.existsAsFile())
        selectionFile_.create();
    return true;
}

// Answers an empty string on success and otherwise the text to show the user. QDExceptions are
// left to the callers, which both turn them into a load failure.
juce::String QDBankFileManager::openBank(QDBankFile_wrapper& entry, const juce::File& file)
{
    // Must come before validate, which uses these prompts to offer the repair of a damaged bank.
    entry.bankFile.setPrompts(prompts_);
    // A save killed half-way left its temporary file; one that a writer still uses stays.
    QDSafeFileWriter::removeLeftover(
        QDSafeFileWriter::tempPathFor(toPath(file), QDFilePacker::kTempSuffix, QDSafeFileWriter::TempName::beside));
    const QDResult opened = entry.bankFile.open(toPath(file), true);
    // A file that is no bank container is refused before anything could rewrite it; a bank whose
    // checksum or directory is damaged goes on to be offered its repair.
    if ((opened != QD_OK && opened != QDFilePacker::kChecksumMismatch && opened != QDFilePacker::kDirectoryDamaged)
        || entry.bankFile.getFileType() != QDFilePacker::kBankType)
        return "Error:  Not a bank file.";
    // Declining the repair closes the container and gives a code other than QD_OK, so a damaged
    // bank the user does not want repaired is refused here.
    if (entry.bankFile.validate() != QD_OK || entry.bankFile.getPath().empty())
        return "Error:  Not a bank file.";
    const std::array<uint32_t, 4> version = entry.bankFile.getVersion();
    // Version 1.0.0 gives 100000 and is accepted; 0.99.9 gives 99000 + 900 = 99900 and is refused.
    if (version[0] * 100000u + version[1] * 1000u + version[2] * 100u < kFirstCompatibleVersion)
        return "Error:  Incompatible version.";
    return {};
}

// Works on a separate entry that joins the list only after everything has succeeded, so a failed
// load leaves banks_ unchanged. When the bank was added but the state could not be saved, the
// result is false although the bank stays in the list.
bool QDBankFileManager::loadBank(int32_t position, const juce::File& file)
{
    // The upper limit is the count itself, which appends: with 3 banks, position 9 becomes 3 and
    // the new bank goes last.
    position = std::clamp(position, 0, getBankCount());
    auto entry = std::make_unique<QDBankFile_wrapper>();
    juce::String failure;
    try {
        // A path without a file yields a new bank named after the file. The temporary QDBankFile
        // goes out of scope at the end of this block, before openBank opens the same path through
        // the entry.
        if (file.getFullPathName().isEmpty() || !file.existsAsFile()) {
            QDBankFile created;
            created.createBankFile(toPath(file));
            QDSmartPtr<QDMetaData> metaData(new QDMetaData());
            metaData->setName(file.getFileNameWithoutExtension().toRawUTF8());
            metaData->setTimeNow();
            created.setBankMetaData(metaData);
        }
        failure = openBank(*entry, file);
        if (failure.isEmpty())
            entry->metaData = entry->bankFile.getBankMetaData();
    }
    catch (const QDException& exception) {
        const QDSmartPtr<QDString> message = exception.getMessage();
        failure = message.get() != nullptr ? juce::String::fromUTF8(message->getText()) : juce::String("Error");
    }
    if (failure.isNotEmpty()) {
        refreshPatchSlots();
        prompts_.tell("Bank Load Failure", failure.toRawUTF8());
        return false;
    }
    banks_.insert(banks_.begin() + position, std::move(entry));
    return saveLibrarianState();
}

// Destroys the entry, so a pointer obtained from selectedBank for this bank is dangling
// afterwards. The state file still lists the bank until the next save.
void QDBankFileManager::unloadWithoutSaving(int32_t bank)
{
    if (bank >= 0 && bank < getBankCount())
        banks_.erase(banks_.begin() + bank);
}

// The result tells whether the index was in the list, not whether the state was saved.
bool QDBankFileManager::unloadBank(int32_t bank)
{
    const bool inList = bank >= 0 && bank < getBankCount();
    unloadWithoutSaving(bank);
    saveLibrarianState();
    return inList;
}

bool QDBankFileManager::isBankLoaded(const juce::File& file) const
{
    // Case is ignored, so two spellings of a path that differ only in upper and lower case count
    // as the same bank.
    const juce::String path = file.getFullPathName();
    for (const auto& entry : banks_)
        if (juce::String::fromUTF8(entry->bankFile.getPath().c_str()).equalsIgnoreCase(path))
            return true;
    return false;
}

juce::String QDBankFileManager::getBankPath(int32_t bank) const
{
    if (bank < 0 || bank >= getBankCount())
        return {};
    return juce::String::fromUTF8(banks_[static_cast<size_t>(bank)]->bankFile.getPath().c_str());
}

QDSmartPtr<QDMetaData> QDBankFileManager::getBankMetaData(int32_t bank) const
{
    if (bank < 0 || bank >= getBankCount())
        return {};
    return banks_[static_cast<size_t>(bank)]->metaData;
}

QDUniqueId QDBankFileManager::getBankId(int32_t bank) const
{
    // An index outside the list gives the cleared id, not the one the constructor sets up.
    QDUniqueId id;
    id.clear();
    if (bank >= 0 && bank < getBankCount())
        id = banks_[static_cast<size_t>(bank)]->id;
    return id;
}

bool QDBankFileManager::storeBankMetaData(int32_t bank)
{
    if (bank >= 0 && bank < getBankCount()) {
        QDBankFile_wrapper& entry = *banks_[static_cast<size_t>(bank)];
        if (entry.bankFile.exists())
            entry.bankFile.setBankMetaData(entry.metaData);
    }
    return true;
}

bool QDBankFileManager::isBankSelected(int32_t bank) const
{
    return bank >= 0 && bank < getBankCount() && banks_[static_cast<size_t>(bank)]->selected;
}

// Compares the single selected bank before and after the change, and re-reads the slots only when
// it differs. Selecting bank 1 while bank 0 is selected makes that single bank null, and
// refreshPatchSlots then returns without touching the cache.
void QDBankFileManager::setBankSelected(int32_t bank, bool selected)
{
    if (bank < 0 || bank >= getBankCount())
        return;
    const QDBankFile_wrapper* before = selectedBank();
    banks_[static_cast<size_t>(bank)]->selected = selected;
    const QDBankFile_wrapper* after = selectedBank();
    if (after != before)
        refreshPatchSlots();
}

void QDBankFileManager::deselectAllBanks()
{
    for (auto& entry : banks_)
        entry->selected = false;
    deleteSelectionFile();
    refreshPatchSlots();
}

// Writes to index only when something is selected: the position for one bank, -1 for several. With
// none selected the caller's value stays, so callers set it to -1 beforehand.
int32_t QDBankFileManager::getSelectedBankCount(int32_t* index) const
{
    int32_t count = 0;
    int32_t found = -1;
    for (int32_t i = 0; i < getBankCount(); ++i)
        if (banks_[static_cast<size_t>(i)]->selected) {
            ++count;
            found = i;
        }
    if (index != nullptr && count > 0)
        *index = count == 1 ? found : -1;
    return count;
}

// Null unless exactly one bank is selected. The pointer is not owning; reordering banks_ keeps it
// valid because the list holds unique_ptrs, but erasing the entry does not.
QDBankFileManager::QDBankFile_wrapper* QDBankFileManager::selectedBank() const
{
    int32_t index = -1;
    if (getSelectedBankCount(&index) != 1)
        return nullptr;
    return banks_[static_cast<size_t>(index)].get();
}

// Moves each selected bank one place towards the front for a negative direction, or towards the
// back for a positive one, keeping the selected banks in their order. Those already at the edge
// stay there.
bool QDBankFileManager::shiftSelectedBanks(int32_t direction)
{
    const int32_t count = getBankCount();
    auto selectedAt = [this](int32_t i) { return banks_[static_cast<size_t>(i)]->selected; };
    if (direction < 0) {
        // Walking forwards lets an unselected bank pass a whole selected block. With B and C
        // selected, a B C d becomes B a C d and then B C a d.
        for (int32_t i = 0; i + 1 < count; ++i)
            if (!selectedAt(i) && selectedAt(i + 1))
                std::swap(banks_[static_cast<size_t>(i)], banks_[static_cast<size_t>(i + 1)]);
    } else if (direction > 0) {
        // Runs backwards for the same reason: a B C d becomes a B d C and then a d B C. Walking
        // forwards here would carry one bank all the way to the end.
        for (int32_t i = count - 1; i >= 1; --i)
            if (!selectedAt(i) && selectedAt(i - 1))
                std::swap(banks_[static_cast<size_t>(i)], banks_[static_cast<size_t>(i - 1)]);
    }
    return saveLibrarianState();
}

// Fills the cache from the file of the single selected bank and drops the slot selection. If
// reading throws, that bank is unloaded from the list without saving the state, and the user is
// told.
void QDBankFileManager::refreshPatchSlots()
{
    QDBankFile_wrapper* bank = selectedBank();
    if (bank == nullptr)
        return;
    try {
        for (int32_t slot = 0; slot < kSlotCount; ++slot) {
            QDPatch_wrapper& entry = slots_[static_cast<size_t>(slot)];
            entry.selected = false;
            entry.occupied = false;
            entry.metaData = bank->bankFile.getSlotMetaData(slot);
            // An empty slot is stored as a single zero byte, so only more than one byte counts as
            // a patch.
            entry.occupied = bank->bankFile.getSlotData(slot).size() > 1;
        }
    }
    catch (const QDException& exception) {
        // Only the address is compared after the erase; bank must not be dereferenced from here
        // on.
        for (int32_t i = 0; i < getBankCount(); ++i)
            if (banks_[static_cast<size_t>(i)].get() == bank)
                unloadWithoutSaving(i);
        const QDSmartPtr<QDString> message = exception.getMessage();
        prompts_.tell("File I/O Exception", message.get() != nullptr ? message->getText() : "");
    }
}

// The cache can still hold flags of an earlier bank while none or several are selected, so its
// flags count only when selectedBank finds one.
bool QDBankFileManager::isSlotSelected(int32_t slot) const
{
    return selectedBank() != nullptr && slot >= 0 && slot < kSlotCount && slots_[static_cast<size_t>(slot)].selected;
}

bool QDBankFileManager::isSlotOccupied(int32_t slot) const
{
    return selectedBank() != nullptr && slot >= 0 && slot < kSlotCount && slots_[static_cast<size_t>(slot)].occupied;
}

void QDBankFileManager::setSlotSelected(int32_t slot, bool selected)
{
    if (slot < 0 || slot >= kSlotCount)
        return;
    slots_[static_cast<size_t>(slot)].selected = selected;
    writeSelectionFile();
}

// Stores two 32-bit integers, the bank position and the slot position, 8 bytes in all. Each is -1
// when none or several are selected, and without a single bank both are -1.
void QDBankFileManager::writeSelectionFile()
{
    int32_t bank = -1;
    int32_t slot = -1;
    if (getSelectedBankCount(&bank) == 1) {
        if (getSelectedSlotCount(&slot) == 0)
            slot = -1;
    } else {
        bank = -1;
    }
    if (selectionFile_.getFullPathName().isEmpty())
        return;
    juce::MemoryOutputStream bytes;
    bytes.writeInt(bank);
    bytes.writeInt(slot);
    selectionFile_.replaceWithData(bytes.getData(), bytes.getDataSize());
}

// Removes the selection file instead of writing -1 values; the next setSlotSelected creates it
// again.
void QDBankFileManager::deselectAllSlots()
{
    for (QDPatch_wrapper& entry : slots_)
        entry.selected = false;
    deleteSelectionFile();
}

void QDBankFileManager::deleteSelectionFile()
{
    if (selectionFile_.existsAsFile())
        selectionFile_.deleteFile();
}

int32_t QDBankFileManager::getSelectedSlotCount(int32_t* index) const
{
    if (selectedBank() == nullptr)
        return 0;
    int32_t count = 0;
    int32_t found = -1;
    for (int32_t slot = 0; slot < kSlotCount; ++slot)
        if (slots_[static_cast<size_t>(slot)].selected) {
            ++count;
            found = slot;
        }
    if (index != nullptr && count > 0)
        *index = count == 1 ? found : -1;
    return count;
}

// Answers kSlotCount when no slot is free, which is out of range as a slot number, so callers have
// to test for it. Without a single selected bank only the cached flags decide.
int32_t QDBankFileManager::getFirstEmptySlot() const
{
    const QDBankFile_wrapper* bank = selectedBank();
    for (int32_t slot = 0; slot < kSlotCount; ++slot) {
        if (slots_[static_cast<size_t>(slot)].occupied)
            continue;
        // Another instance sharing the bank may have filled the slot since the entries were read.
        try {
            if (bank != nullptr && bank->bankFile.getSlotData(slot).size() > 1)
                continue;
        }
        catch (const QDException&) {
        }
        // Also reached when the file could not be read: the cached flag, which said empty, then
        // stands.
        return slot;
    }
    return kSlotCount;
}

// Reads the file rather than the cache, so changes written by another instance are seen. A slot
// out of range gives empty bytes.
std::vector<uint8_t> QDBankFileManager::getSelectedBankPatchData(int32_t slot) const
{
    QDBankFile_wrapper* bank = selectedBank();
    if (bank == nullptr)
        return {};
    return bank->bankFile.getSlotData(slot);
}

// Leaves the slot's metadata alone; storeSelectedSlot writes both together. The range is tested
// before the write, and on failure neither the cached entry nor the bank's id changes.
QDResult QDBankFileManager::setSelectedBankPatchData(int32_t slot, const std::vector<uint8_t>& bytes)
{
    QDBankFile_wrapper* bank = selectedBank();
    if (bank == nullptr)
        return QD_NOT_READY;
    if (slot < 0 || slot >= kSlotCount || !bank->bankFile.setSlotData(slot, bytes))
        return QD_FAILED;
    QDPatch_wrapper& entry = slots_[static_cast<size_t>(slot)];
    entry.occupied = bytes.size() > 1;
    entry.selected = true;
    // Each successful content change gives the bank a new id in memory; it reaches the state file
    // with the next saveLibrarianState.
    bank->id = QDUniqueId();
    return QD_OK;
}

// Uses setSlot so that metadata and patch bytes change in one write or not at all; the cache is
// updated only after that write succeeded.
QDResult QDBankFileManager::storeSelectedSlot(int32_t slot, const QDSmartPtr<QDMetaData>& metaData,
                                              const std::vector<uint8_t>& bytes)
{
    QDBankFile_wrapper* bank = selectedBank();
    if (bank == nullptr)
        return QD_NOT_READY;
    if (slot < 0 || slot >= kSlotCount || bank->bankFile.setSlot(slot, metaData, bytes) != QD_OK)
        return QD_FAILED;
    QDPatch_wrapper& entry = slots_[static_cast<size_t>(slot)];
    entry.metaData = metaData;
    entry.occupied = bytes.size() > 1;
    entry.selected = true;
    bank->id = QDUniqueId();
    return QD_OK;
}

QDSmartPtr<QDMetaData> QDBankFileManager::getSelectedSlotMetaData(int32_t slot) const
{
    QDBankFile_wrapper* bank = selectedBank();
    if (bank == nullptr || slot < 0 || slot >= kSlotCount)
        return {};
    QDSmartPtr<QDMetaData> metaData = slots_[static_cast<size_t>(slot)].metaData;
    // A locked bank shows its slots locked; the cached record itself keeps its own lock, so that
    // showing a slot never turns the bank's lock into one stored with the slot.
    if (bank->metaData.get() != nullptr && bank->metaData->isLocked() && metaData.get() != nullptr) {
        QDSmartPtr<QDMetaData> locked(new QDMetaData(*metaData));
        locked->setLockedWithoutPassword(true);
        return locked;
    }
    return metaData;
}

QDResult QDBankFileManager::setSelectedSlotMetaData(int32_t slot, const QDSmartPtr<QDMetaData>& metaData)
{
    QDBankFile_wrapper* bank = selectedBank();
    if (bank == nullptr)
        return QD_NOT_READY;
    // A bad argument is refused before the file is touched: only a failed write unloads the bank.
    if (slot < 0 || slot >= kSlotCount || metaData.get() == nullptr)
        return QD_FAILED;
    if (!bank->bankFile.setSlotMetaData(slot, metaData)) {
        // Finds the list position from the pointer, because unloading works by index. Afterwards
        // bank is dangling, so the method returns without using it again.
        for (int32_t i = 0; i < getBankCount(); ++i)
            if (banks_[static_cast<size_t>(i)].get() == bank)
                unloadWithoutSaving(i);
        prompts_.tell("File I/O Exception", "Failed to access.  File moved?");
        return QD_FAILED;
    }
    // Occupied follows the slot's patch data only: metadata alone does not fill a slot.
    QDPatch_wrapper& entry = slots_[static_cast<size_t>(slot)];
    entry.metaData = metaData;
    entry.selected = true;
    bank->id = QDUniqueId();
    return QD_OK;
}

// Slots without patch data are skipped even when selected, so a slot that has only metadata keeps
// it and stays selected. The bank gets one new id for the whole batch.
void QDBankFileManager::clearSelectedSlots()
{
    QDBankFile_wrapper* bank = selectedBank();
    if (bank == nullptr)
        return;
    bool cleared = false;
    for (int32_t slot = 0; slot < kSlotCount; ++slot) {
        QDPatch_wrapper& entry = slots_[static_cast<size_t>(slot)];
        if (!entry.selected || !entry.occupied)
            continue;
        bank->bankFile.clearSlot(slot);
        entry.occupied = false;
        entry.selected = false;
        entry.metaData = QDSmartPtr<QDMetaData>(new QDMetaData());
        cleared = true;
    }
    if (cleared)
        bank->id = QDUniqueId();
}

// Moves the selected patches one slot, first in the cache and then in the file. With no single
// bank selected there is nothing to move and the answer is true.
bool QDBankFileManager::shiftSelectedPatches(int32_t direction)
{
    QDBankFile_wrapper* bank = selectedBank();
    if (bank == nullptr)
        return true;
    std::vector<std::pair<int32_t, int32_t>> exchanges;
    // Records each pair while swapping the cached entries, selection flags included, so the file
    // can be given exactly the same moves.
    auto exchange = [this, &exchanges](int32_t a, int32_t b) {
        std::swap(slots_[static_cast<size_t>(a)], slots_[static_cast<size_t>(b)]);
        exchanges.emplace_back(a, b);
    };
    if (direction < 0) {
        for (int32_t i = 0; i + 1 < kSlotCount; ++i)
            if (!slots_[static_cast<size_t>(i)].selected && slots_[static_cast<size_t>(i + 1)].selected)
                exchange(i, i + 1);
    } else if (direction > 0) {
        for (int32_t i = kSlotCount - 1; i >= 1; --i)
            if (!slots_[static_cast<size_t>(i)].selected && slots_[static_cast<size_t>(i - 1)].selected)
                exchange(i, i - 1);
    }
    // The order matters. Moving slots 4 and 5 down records (3,4) then (4,5), which puts the old
    // slot 3 into slot 5; replayed the other way round, the old slot 5 would land in 3 and the old
    // slot 4 in 5.
    for (const auto& [a, b] : exchanges)
        if (bank->bankFile.swapSlots(a, b) != QD_OK)
            return false;
    return true;
}

// Reads directly from the file of the bank at this index, whichever bank is selected, and shows
// the slot as locked when its bank is locked. For an index outside the list the output arguments
// stay untouched.
QDResult QDBankFileManager::getBankPatch(int32_t bank, int32_t slot, QDSmartPtr<QDMetaData>& metaData,
                                         std::vector<uint8_t>& bytes)
{
    if (bank < 0 || bank >= getBankCount())
        return QD_NO_FILE;
    QDBankFile_wrapper& entry = *banks_[static_cast<size_t>(bank)];
    bytes = entry.bankFile.getSlotData(slot);
    metaData = entry.bankFile.getSlotMetaData(slot);
    if (entry.metaData.get() != nullptr && entry.metaData->isLocked())
        metaData->setLockedWithoutPassword(true);
    return QD_OK;
}

QDSmartPtr<QDMetaData> QDBankFileManager::getBankSlotMetaData(int32_t bank, int32_t slot)
{
    if (bank < 0 || bank >= getBankCount())
        return {};
    return banks_[static_cast<size_t>(bank)]->bankFile.getSlotMetaData(slot);
}

// Needs an existing, writable state file and does not create one. The result is false when writing
// failed, and also when the state was written but some banks had to be left out.
bool QDBankFileManager::saveLibrarianState()
{
    if (stateFile_.getFullPathName().isEmpty() || !stateFile_.existsAsFile() || !stateFile_.hasWriteAccess()) {
        prompts_.tell("Save Bank Librarian State", "Permissions or file path issue, could not save.");
        return false;
    }
    // Copies the previous state aside before the new one is written.
    stateFile_.copyFileTo(juce::File(stateFile_.getFullPathName() + "_bak"));

    bool mismatched = false;
    QDSmartPtr<QDRiffPacker> root(new QDRiffPacker(kStateRootId));
    for (const auto& entry : banks_) {
        const std::string path = entry->bankFile.getPath();
        // A bank whose file has gone is left out of the saved state but stays in banks_; the user
        // is told after the others have been saved.
        if (path.empty() || !entry->bankFile.exists()) {
            mismatched = true;
            continue;
        }
        QDSmartPtr<QDRiffPacker> bank(new QDRiffPacker(kStateBankId));
        bank->addChild(entry->id.writeRiff());
        bank->addChild(QDString(path.c_str()).writeRiff(kStatePathId));
        if (entry->metaData.get() != nullptr)
            bank->addChild(entry->metaData->writeRiff());
        const uint8_t selected = entry->selected ? 1 : 0;
        bank->addChild(QDSmartPtr<QDRiffPacker>(new QDRiffPacker(kStateSelectedId, &selected, 1)));
        root->addChild(bank);
    }
    std::vector<uint8_t> bytes(static_cast<size_t>(root->getPackedSize()));
    QDSafeFileWriter writer(toPath(stateFile_), QDFilePacker::kTempSuffix);
    // The short-circuit order ensures that commit runs only after packing, opening and writing
    // have all succeeded.
    if (!root->pack(bytes.data(), true) || !writer.open() || !writer.write(bytes.data(), bytes.size())
        || !writer.commit()) {
        prompts_.tell("Save Bank Librarian State", "Permissions or file path issue, could not save.");
        return false;
    }
    if (mismatched) {
        prompts_.tell("Bank state mismatch", "Have you moved or deleted bank files?");
        return false;
    }
    return true;
}

// Replaces the whole list. Banks that cannot be opened are skipped while the rest keep their
// order, and false reports that something was lost or that the user declined the purge.
bool QDBankFileManager::loadLibrarianState()
{
    banks_.clear();
    if (stateFile_.getFullPathName().isEmpty() || !stateFile_.existsAsFile()) {
        stateFile_.create();
        return true;
    }
    juce::MemoryBlock bytes;
    if (!stateFile_.loadFileAsData(bytes)) {
        prompts_.tell("Bank Librarian", "Could not open banks file.");
        return true;
    }
    // A newly created state file has no bytes; this is a first start with no banks and must not
    // reach the corruption question below.
    if (bytes.getSize() == 0)
        return true;

    bool failed = false;
    QDRiffPacker state(bytes.getData(), static_cast<int64_t>(bytes.getSize()), true);
    if (!state.isValid() || state.getChunkId() != kStateRootId) {
        if (!prompts_.ask(
                "Load Banks Failure",
                "Velmora has detected that persistent state for your loaded banks is corrupt.  Do you wish to purge "
                "this state and load reload banks manually (recommended)?")) {
            // The state is kept as it is: nothing is saved over it.
            prompts_.tell("Bank Librarian", "Some bank files failed to load.");
            return false;
        }
        stateFile_.deleteFile();
        // Recreated at once because the save at the end refuses to write when the state file does
        // not exist.
        stateFile_.create();
        failed = true;
    } else {
        for (int32_t i = 0; i < state.countChildren(kStateBankId); ++i) {
            const QDSmartPtr<QDRiffPacker> bank = state.findChild(kStateBankId, i);
            const QDSmartPtr<QDRiffPacker> pathChunk = bank->findChild(kStatePathId, 0);
            const QDSmartPtr<QDRiffPacker> selectedChunk = bank->findChild(kStateSelectedId, 0);
            const QDSmartPtr<QDRiffPacker> idChunk = bank->findChild(QDUniqueId::kChunkId, 0);
            const QDString pathText = pathChunk.get() != nullptr ? QDString(pathChunk) : QDString();
            const juce::String path =
                pathText.getText() != nullptr ? juce::String::fromUTF8(pathText.getText()) : juce::String();
            // The absolute-path test comes before juce::File is constructed, since that class
            // expects absolute paths.
            if (path.isEmpty() || !juce::File::isAbsolutePath(path) || !juce::File(path).existsAsFile()) {
                failed = true;
                continue;
            }
            auto entry = std::make_unique<QDBankFile_wrapper>();
            juce::String failure;
            try {
                failure = openBank(*entry, juce::File(path));
                if (failure.isEmpty())
                    entry->metaData = entry->bankFile.getBankMetaData();
            }
            catch (const QDException&) {
                failure = "Error:  Not a bank file.";
            }
            if (failure.isNotEmpty()) {
                failed = true;
                continue;
            }
            // A missing or zero-length flag counts as not selected; the length test also keeps the
            // first byte from being read when there is none.
            entry->selected = selectedChunk.get() != nullptr && selectedChunk->getDataLength() > 0
                && selectedChunk->getConstData()[0] != 0;
            // Without a stored id the entry keeps the one it was constructed with.
            if (idChunk.get() != nullptr)
                entry->id = QDUniqueId(idChunk);
            banks_.push_back(std::move(entry));
        }
    }
    // Saves the shortened list, so banks that failed are not tried again at the next start.
    if (failed) {
        saveLibrarianState();
        prompts_.tell("Bank Librarian", "Some bank files failed to load.");
        return false;
    }
    return true;
}

// Builds a root item with one item per bank and, below it, one per slot, in order. Every slot is
// read from its bank's file, so the cost grows with the number of banks; with no banks the result
// is null.
QDSmartPtr<QDRiffPacker> QDBankFileManager::createBankTreeRiff()
{
    if (banks_.empty())
        return {};
    QDSmartPtr<QDRiffPacker> root = itemChunk("root");
    for (int32_t bank = 0; bank < getBankCount(); ++bank) {
        const QDSmartPtr<QDMetaData> bankMeta = banks_[static_cast<size_t>(bank)]->metaData;
        const QDString bankName = bankMeta.get() != nullptr ? bankMeta->getName() : QDString();
        QDSmartPtr<QDRiffPacker> bankItem = itemChunk(bankName.getText() != nullptr ? bankName.getText() : "");
        for (int32_t slot = 0; slot < kSlotCount; ++slot) {
            QDSmartPtr<QDMetaData> metaData;
            std::vector<uint8_t> bytes;
            getBankPatch(bank, slot, metaData, bytes);
            const QDString name = metaData.get() != nullptr ? metaData->getName() : QDString();
            // The label depends on the name alone, not on patch data: a stored patch without a
            // name is also listed as "--empty--".
            const bool named = name.getText() != nullptr && name.getText()[0] != '\0';
            bankItem->addChild(itemChunk(named ? name.getText() : "--empty--"));
        }
        root->addChild(bankItem);
    }
    return root;
}

// Combines stored patch bytes and a metadata record into one blob, which unpackPatchWithMetaData
// takes apart again. A "meta" chunk inside the stored bytes is not carried over, so the only one
// in the result comes from the argument.
std::vector<uint8_t> QDBankFileManager::packPatchWithMetaData(const QDSmartPtr<QDMetaData>& metaData,
                                                              const std::vector<uint8_t>& stored)
{
    QDRiffPacker parsed(stored.data(), static_cast<int64_t>(stored.size()), false);
    QDSmartPtr<QDRiffPacker> blob(new QDRiffPacker(kRiffId));
    // Bytes that do not parse, such as the one-byte empty form, contribute nothing, and the blob
    // then holds at most the metadata.
    if (parsed.isValid())
        for (uint32_t id : {kDataId, kLayoutId, kPaneId}) {
            const QDSmartPtr<QDRiffPacker> child = parsed.findChild(id, 0);
            if (child.get() != nullptr)
                blob->addChild(QDSmartPtr<QDRiffPacker>(new QDRiffPacker(*child)));
        }
    if (metaData.get() != nullptr)
        blob->addChild(metaData->writeRiff());
    return QDFilePacker::packTree(blob);
}

// Both outputs are assigned only after the checks have passed, so a false result leaves the
// caller's values unchanged.
bool QDBankFileManager::unpackPatchWithMetaData(const void* blob, size_t length, bool verifyChecksum,
                                                QDSmartPtr<QDMetaData>& metaData, std::vector<uint8_t>& stored)
{
    QDSmartPtr<QDRiffPacker> root(new QDRiffPacker(blob, static_cast<int64_t>(length), verifyChecksum));
    if (!root->isValid())
        return false;
    // Accepts two shapes: the "data" chunk directly under the root, or one level down inside an
    // "mpat" chunk. Without "data" in either place the blob is refused.
    QDSmartPtr<QDRiffPacker> holder = root;
    if (holder->findChild(kDataId, 0).get() == nullptr) {
        holder = root->findChild(kPatchId, 0);
        if (holder.get() == nullptr || holder->findChild(kDataId, 0).get() == nullptr)
            return false;
    }
    // Rebuilds the stored form from just these three chunks in a fixed order, so the metadata does
    // not end up inside the slot's patch bytes.
    QDSmartPtr<QDRiffPacker> form(new QDRiffPacker(kRiffId));
    for (uint32_t id : {kDataId, kLayoutId, kPaneId}) {
        const QDSmartPtr<QDRiffPacker> child = holder->findChild(id, 0);
        if (child.get() != nullptr)
            form->addChild(QDSmartPtr<QDRiffPacker>(new QDRiffPacker(*child)));
    }
    std::vector<uint8_t> bytes = QDFilePacker::packTree(form);
    if (bytes.empty())
        return false;
    stored = std::move(bytes);
    // Metadata is optional: without a "meta" chunk the call still succeeds and metaData keeps what
    // the caller passed in.
    const QDSmartPtr<QDRiffPacker> meta = holder->findChild(kMetaId, 0);
    if (meta.get() != nullptr) {
        metaData = QDSmartPtr<QDMetaData>(new QDMetaData());
        metaData->readRiff(meta);
    }
    return true;
}

} // namespace quendra
