// The bank librarian: the state file and the selection file byte for byte, restoring a state with a
// missing, foreign or corrupt entry, slot operations under the bank selection, shifting slots in
// memory and file alike, and the exchange formats between banks and renderers.
#include "QDBankFileManager.h"
#include "QDBankTestUtils.h"
#include "QDSafeFileWriter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace quendra;
using quendra::test::QDBankPatchMaker;
using quendra::test::qdPackTree;

namespace {

// This id marks a patch's content and also an image's pixels, so the id alone does not make a
// patch; the end of ExchangeFormatsRoundTrip depends on that.
constexpr uint32_t kData = QDRiffPacker::fourCC("data");

// Takes the place of the user: gives the same answer to every question and records what was shown.
// For questions it keeps the title, for messages the text, so the tests compare different things
// in asked and told.
struct PromptLog {
    bool answer = true;
    std::vector<std::string> asked;
    std::vector<std::string> told;

    // The result points back to this log, so the log must outlive the managers that use it. The
    // lambdas capture nothing and find the log through the user pointer.
    QDBankPrompts prompts()
    {
        QDBankPrompts p;
        p.user = this;
        p.askFunction = [](void* user, const char* title, const char*) {
            auto* log = static_cast<PromptLog*>(user);
            log->asked.emplace_back(title);
            return log->answer;
        };
        p.tellFunction = [](void* user, const char*, const char* message) {
            static_cast<PromptLog*>(user)->told.emplace_back(message);
        };
        return p;
    }
};

// A file that cannot be read gives an empty vector, just as an empty file does.
std::vector<uint8_t> bytesOf(const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData(block);
    const auto* data = static_cast<const uint8_t*>(block.getData());
    return std::vector<uint8_t>(data, data + block.getSize());
}

// Gives every test a temporary folder named after it, so that tests do not meet each other's
// banks. Managers are local to the tests and share the fixture's prompt log, which outlives them.
class BankManager : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = juce::File::getSpecialLocation(juce::File::tempDirectory)
                     .getChildFile("qd_banks_"
                                   + juce::String(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        // Clears what an interrupted run may have left; an old state file would otherwise be
        // loaded in place of a first start.
        folder.deleteRecursively();
        folder.createDirectory();
        // The settings subfolder is not made here; the first load has to create it together with
        // the file.
        stateFile = folder.getChildFile("settings/Velmora_Banks.qd_bankmgr");
    }
    void TearDown() override
    {
        // The limit is static and would outlast a test that stopped early, making the saves of
        // later tests fail. -1 switches it off.
        QDSafeFileWriter::setFailAfterBytes(-1);
        folder.deleteRecursively();
    }

    // Sets prompts and path before loading, since loading may ask questions and needs the path.
    // Called again in the same test it acts as a restart on the same files. It expects the load to
    // succeed, so tests of a failing load build their manager by hand.
    std::unique_ptr<QDBankFileManager> makeManager()
    {
        auto manager = std::make_unique<QDBankFileManager>();
        manager->setPrompts(log.prompts());
        manager->setStateFile(stateFile);
        EXPECT_TRUE(manager->loadLibrarianState());
        return manager;
    }

    juce::File folder;
    juce::File stateFile;
    PromptLog log;
    QDBankPatchMaker maker;
};

} // namespace

// The second manager shares nothing with the first but the files, so whatever matches must have
// gone through the state file.
TEST_F(BankManager, StateRoundTripRestoresOrderSelectionAndIds)
{
    auto manager = makeManager();
    EXPECT_TRUE(stateFile.existsAsFile()) << "a first start makes the state file";
    // The second name has a space and letters outside ASCII, which must survive both as a path and
    // as a bank name.
    const char* names[] = {"one", "zwei \xc3\xa9t\xc3\xa9", "three"};
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(manager->loadBank(i, folder.getChildFile(juce::String::fromUTF8(names[i]) + ".qd_vmbank")));
    EXPECT_STREQ(manager->getBankMetaData(1)->getName().getText(), names[1]) << "a new bank is named after its file";
    manager->setBankSelected(1, true);
    ASSERT_TRUE(manager->saveLibrarianState());
    // The save replaced an older state, which stays next to the new one as a backup.
    EXPECT_TRUE(juce::File(stateFile.getFullPathName() + "_bak").existsAsFile());

    auto restored = makeManager();
    ASSERT_EQ(restored->getBankCount(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(restored->getBankPath(i), manager->getBankPath(i));
        EXPECT_TRUE(restored->getBankId(i) == manager->getBankId(i));
        EXPECT_EQ(restored->isBankSelected(i), i == 1);
    }
    EXPECT_FALSE(restored->isSlotOccupied(0));
    EXPECT_TRUE(restored->isBankLoaded(folder.getChildFile("one.qd_vmbank")));
    EXPECT_TRUE(restored->isBankLoaded(folder.getChildFile("ONE.qd_vmbank"))) << "paths compare without letter case";
    // The path compared is longer by one character, so a match on the beginning alone would be
    // caught here.
    EXPECT_FALSE(restored->isBankLoaded(folder.getChildFile("one.qd_vmbank2")));

    // Saving the same state again writes the same bytes.
    const std::vector<uint8_t> saved = bytesOf(stateFile);
    // Equal bytes mean that the state holds nothing that changes from one save to the next, such
    // as a time.
    ASSERT_TRUE(restored->saveLibrarianState());
    EXPECT_EQ(bytesOf(stateFile), saved);
}

TEST_F(BankManager, RestoringDropsMissingAndForeignBanksOnly)
{
    auto manager = makeManager();
    for (const char* name : {"a", "b", "c"})
        ASSERT_TRUE(manager->loadBank(manager->getBankCount(), folder.getChildFile(juce::String(name) + ".qd_vmbank")));
    // On restoring, a missing bank is dropped, whereas loadBank() makes a new file when there is
    // none at the path.
    folder.getChildFile("b.qd_vmbank").deleteFile();
    // "c" becomes a file of another kind: it must be dropped and never rewritten.
    const juce::File foreign = folder.getChildFile("c.qd_vmbank");
    foreign.replaceWithText("not a bank at all, but somebody's notes");
    const std::vector<uint8_t> foreignBytes = bytesOf(foreign);

    // Built by hand because makeManager() expects the load to succeed.
    auto restored = std::make_unique<QDBankFileManager>();
    restored->setPrompts(log.prompts());
    restored->setStateFile(stateFile);
    // The answer is false as soon as one entry is lost, even though bank "a" has been loaded and
    // can be used.
    EXPECT_FALSE(restored->loadLibrarianState());
    ASSERT_EQ(restored->getBankCount(), 1);
    EXPECT_EQ(restored->getBankPath(0), folder.getChildFile("a.qd_vmbank").getFullPathName());
    EXPECT_EQ(log.told.back(), "Some bank files failed to load.");
    EXPECT_EQ(bytesOf(foreign), foreignBytes);
    // makeManager() expects a load without losses, so this also shows that "b" and "c" are gone
    // from the saved list.
    auto again = makeManager();
    EXPECT_EQ(again->getBankCount(), 1) << "the state was saved with the banks that loaded";
}

TEST_F(BankManager, CorruptStateIsKeptUnlessThePurgeIsAccepted)
{
    auto manager = makeManager();
    ASSERT_TRUE(manager->loadBank(0, folder.getChildFile("a.qd_vmbank")));
    std::vector<uint8_t> state = bytesOf(stateFile);
    // Flips a single bit and keeps the size, so the damage shows only in the content.
    state[state.size() / 2] ^= 0x01;
    stateFile.replaceWithData(state.data(), state.size());

    // Refusing the purge makes the load fail and leaves the damaged file as it is, bit for bit.
    log.answer = false;
    auto kept = std::make_unique<QDBankFileManager>();
    kept->setPrompts(log.prompts());
    kept->setStateFile(stateFile);
    EXPECT_FALSE(kept->loadLibrarianState());
    EXPECT_EQ(log.asked.back(), "Load Banks Failure");
    EXPECT_EQ(bytesOf(stateFile), state) << "\"No\" keeps the data";

    log.answer = true;
    auto purged = std::make_unique<QDBankFileManager>();
    purged->setPrompts(log.prompts());
    purged->setStateFile(stateFile);
    // Accepting the purge still answers false, because the old list is lost. The file is usable
    // again, though: the next manager loads it without failure and finds no banks.
    EXPECT_FALSE(purged->loadLibrarianState());
    EXPECT_EQ(purged->getBankCount(), 0);
    auto fresh = makeManager();
    EXPECT_EQ(fresh->getBankCount(), 0);
}

TEST_F(BankManager, FailedStateSaveLeavesThePreviousFile)
{
    auto manager = makeManager();
    ASSERT_TRUE(manager->loadBank(0, folder.getChildFile("a.qd_vmbank")));
    // Bank "b" is made beforehand and closed, so that loading it below does not have to create it
    // and the state save is what meets the write limit.
    QDBankFile other;
    other.createBankFile(folder.getChildFile("b.qd_vmbank").getFullPathName().toStdString());
    other.close();
    const std::vector<uint8_t> before = bytesOf(stateFile);
    QDSafeFileWriter::setFailAfterBytes(10);
    // Drops earlier messages, so that the comparison at the end sees only what the failed save
    // reports.
    log.told.clear();
    // The bank file itself is fine; the load counts as failed because the new list could not be
    // saved.
    EXPECT_FALSE(manager->loadBank(1, folder.getChildFile("b.qd_vmbank")));
    QDSafeFileWriter::setFailAfterBytes(-1);
    EXPECT_EQ(bytesOf(stateFile), before);
    EXPECT_EQ(log.told, std::vector<std::string>{"Permissions or file path issue, could not save."});
}

TEST_F(BankManager, SelectionFileFollowsTheSlotSelection)
{
    auto manager = makeManager();
    for (const char* name : {"a", "b", "c"})
        ASSERT_TRUE(manager->loadBank(manager->getBankCount(), folder.getChildFile(juce::String(name) + ".qd_vmbank")));
    // The selection file lies in the same folder as the state file.
    const juce::File selection = stateFile.getSiblingFile("qd_bank_patch_selection.txt");
    manager->setBankSelected(2, true);
    manager->setSlotSelected(5, true);
    // Two 32-bit numbers, lowest byte first: bank 2, then slot 5.
    EXPECT_EQ(bytesOf(selection), (std::vector<uint8_t>{2, 0, 0, 0, 5, 0, 0, 0}));
    manager->setSlotSelected(7, true);
    // With slots 5 and 7 both selected there is no single slot to name, so the second number is
    // -1, which is four 0xFF bytes.
    EXPECT_EQ(bytesOf(selection), (std::vector<uint8_t>{2, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}));
    manager->deselectAllSlots();
    // Without a selected slot there is no file at all, even though bank 2 is still selected.
    EXPECT_FALSE(selection.existsAsFile());

    manager->setBankSelected(0, true);
    // Starts at 7 so that the -1 must come from the call. Banks 2 and 0 are both selected by now,
    // so no single index fits.
    int32_t index = 7;
    EXPECT_EQ(manager->getSelectedBankCount(&index), 2);
    EXPECT_EQ(index, -1);
    // The slot calls work on the one selected bank. With two selected they refuse to write, and
    // reading gives an empty result.
    EXPECT_EQ(manager->setSelectedBankPatchData(0, {1, 2}), QD_NOT_READY) << "no single bank selected";
    EXPECT_EQ(manager->setSelectedSlotMetaData(0, QDSmartPtr<QDMetaData>(new QDMetaData())), QD_NOT_READY);
    EXPECT_TRUE(manager->getSelectedBankPatchData(0).empty());
    EXPECT_EQ(manager->getSelectedSlotCount(), 0);
}

TEST_F(BankManager, SlotsStoreShiftAndClearInMemoryAndFileAlike)
{
    auto manager = makeManager();
    ASSERT_TRUE(manager->loadBank(0, folder.getChildFile("a.qd_vmbank")));
    manager->setBankSelected(0, true);
    std::vector<std::vector<uint8_t>> stored;
    for (int32_t slot = 0; slot < 4; ++slot) {
        // A different value for each slot gives different bytes, so a wrong order shows up in the
        // comparison.
        stored.push_back(maker.makeStoredSlot(0.1 * (slot + 1)));
        ASSERT_EQ(manager->setSelectedBankPatchData(slot, stored.back()), QD_OK);
        QDSmartPtr<QDMetaData> meta(new QDMetaData());
        meta->setName(("p" + std::to_string(slot)).c_str());
        ASSERT_EQ(manager->setSelectedSlotMetaData(slot, meta), QD_OK);
    }
    EXPECT_EQ(manager->getFirstEmptySlot(), 4);
    // A bank has slots 0 to 63, so 64 is the first index out of range.
    EXPECT_EQ(manager->setSelectedBankPatchData(64, {1, 2}), QD_FAILED);

    manager->deselectAllSlots();
    manager->setSlotSelected(1, true);
    manager->setSlotSelected(2, true);
    // Slots 1 and 2 move down by one, and the unselected slot 3 takes the place they leave:
    // contents 0, 1, 2, 3 become 0, 3, 1, 2. The list below names, for each slot, the old slot
    // whose content it now has.
    ASSERT_TRUE(manager->shiftSelectedPatches(+1));
    const std::vector<int32_t> expectedOld = {0, 3, 1, 2};
    for (int32_t slot = 0; slot < 4; ++slot) {
        EXPECT_EQ(manager->getSelectedBankPatchData(slot),
                  stored[static_cast<size_t>(expectedOld[static_cast<size_t>(slot)])])
            << slot;
        EXPECT_STREQ(manager->getBankSlotMetaData(0, slot)->getName().getText(),
                     ("p" + std::to_string(expectedOld[static_cast<size_t>(slot)])).c_str())
            << "the file agrees";
    }
    // The selection moves along with the patches, from slots 1 and 2 to 2 and 3, so the same
    // patches could be shifted again.
    EXPECT_TRUE(manager->isSlotSelected(2) && manager->isSlotSelected(3));

    manager->deselectAllSlots();
    manager->setSlotSelected(0, true);
    // A move that is blocked at the edge is no error: the answer is true and slot 0 keeps its
    // patch.
    ASSERT_TRUE(manager->shiftSelectedPatches(-1)) << "slot 0 cannot move up";
    EXPECT_EQ(manager->getSelectedBankPatchData(0), stored[0]);

    // Clearing a slot gives the bank a new id, so an id noted earlier no longer matches once the
    // content has changed.
    const QDUniqueId before = manager->getBankId(0);
    manager->clearSelectedSlots();
    EXPECT_FALSE(manager->isSlotOccupied(0));
    // A cleared slot reads as one zero byte. That differs from the empty vector returned when no
    // single bank is selected.
    EXPECT_EQ(manager->getSelectedBankPatchData(0), std::vector<uint8_t>{0});
    EXPECT_TRUE(manager->getBankId(0) != before);

    const QDSmartPtr<QDRiffPacker> tree = manager->createBankTreeRiff();
    ASSERT_FALSE(tree.isEmpty());
    const QDSmartPtr<QDRiffPacker> bankItem = tree->findChild(QDRiffPacker::fourCC("item"), 0);
    // The tree lists every slot of the bank, filled or not; a cleared one shows a placeholder in
    // place of a name.
    ASSERT_EQ(bankItem->countChildren(QDRiffPacker::fourCC("item")), 64);
    EXPECT_EQ(QDString(bankItem->findChild(QDRiffPacker::fourCC("item"), 0)->findChild(QDRiffPacker::fourCC("text"), 0))
                  .getText(),
              std::string("--empty--"));
    // Slot 1 shows "p3", because the shift above moved the patch of slot 3 there.
    EXPECT_EQ(QDString(bankItem->findChild(QDRiffPacker::fourCC("item"), 1)->findChild(QDRiffPacker::fourCC("text"), 0))
                  .getText(),
              std::string("p3"));
}

TEST_F(BankManager, LoadingAForeignFileNeverRewritesIt)
{
    auto manager = makeManager();
    const juce::File foreign = folder.getChildFile("notes.qd_vmbank");
    foreign.replaceWithText("plain text");
    EXPECT_FALSE(manager->loadBank(0, foreign));
    EXPECT_EQ(log.told.back(), "Error:  Not a bank file.");
    // The manager does not even ask whether to overwrite the file; it reports the error and leaves
    // the list of banks empty.
    EXPECT_TRUE(log.asked.empty());
    EXPECT_EQ(foreign.loadFileAsString(), "plain text");
    EXPECT_EQ(manager->getBankCount(), 0);
}

TEST_F(BankManager, ExchangeFormatsRoundTrip)
{
    const std::vector<uint8_t> stored = maker.makeStoredSlot(0.3);
    QDSmartPtr<QDMetaData> meta(new QDMetaData());
    meta->setName("lead");
    const std::vector<uint8_t> blob = QDBankFileManager::packPatchWithMetaData(meta, stored);
    QDRiffPacker parsed(blob.data(), static_cast<int64_t>(blob.size()), false);
    ASSERT_TRUE(parsed.isValid());
    // The metadata is the last of three chunks, behind the two that hold the patch.
    ASSERT_EQ(parsed.getChildCount(), 3);
    EXPECT_EQ(parsed.childAt(2)->getChunkId(), QDRiffPacker::fourCC("meta"));

    QDSmartPtr<QDMetaData> outMeta;
    std::vector<uint8_t> outStored;
    ASSERT_TRUE(QDBankFileManager::unpackPatchWithMetaData(blob.data(), blob.size(), false, outMeta, outStored));
    EXPECT_EQ(outStored, stored);
    EXPECT_STREQ(outMeta->getName().getText(), "lead");
    // Packing the unpacked parts again gives the same bytes, so nothing is lost or reordered on
    // the way.
    EXPECT_EQ(QDBankFileManager::packPatchWithMetaData(meta, outStored), blob);

    // A patch file: "RIFF" {"ver ", "mpat" {"data", "pcom", "meta"}}, packed with checksum.
    QDRiffPacker storedTree(stored.data(), static_cast<int64_t>(stored.size()), false);
    QDSmartPtr<QDRiffPacker> file(new QDRiffPacker(QDRiffPacker::fourCC("RIFF")));
    file->addChild(QDSmartPtr<QDRiffPacker>(new QDRiffPacker(QDRiffPacker::fourCC("ver "), 16)));
    QDSmartPtr<QDRiffPacker> patch(new QDRiffPacker(QDRiffPacker::fourCC("mpat")));
    // Here the chunks sit one level deeper, inside "mpat", whereas the blob above has them at the
    // top. Unpacking must accept both layouts and give the same stored bytes.
    patch->addChild(storedTree.findChild(kData, 0));
    patch->addChild(storedTree.findChild(QDRiffPacker::fourCC("pcom"), 0));
    patch->addChild(meta->writeRiff());
    file->addChild(patch);
    // Packed with a checksum, so the unpack call below also passes true; the blob above does
    // without one in both directions.
    const std::vector<uint8_t> fileBytes = qdPackTree(file, true);
    outStored.clear();
    ASSERT_TRUE(
        QDBankFileManager::unpackPatchWithMetaData(fileBytes.data(), fileBytes.size(), true, outMeta, outStored));
    EXPECT_EQ(outStored, stored);

    // A "data" chunk nested deeper (here an image's pixels inside metadata) is no patch.
    QDSmartPtr<QDRiffPacker> imageOnly(new QDRiffPacker(QDRiffPacker::fourCC("RIFF")));
    QDSmartPtr<QDRiffPacker> metaChunk(new QDRiffPacker(QDRiffPacker::fourCC("meta")));
    QDSmartPtr<QDRiffPacker> image(new QDRiffPacker(QDRiffPacker::fourCC("ilog")));
    image->addChild(QDSmartPtr<QDRiffPacker>(new QDRiffPacker(kData, 8)));
    metaChunk->addChild(image);
    imageOnly->addChild(metaChunk);
    const std::vector<uint8_t> imageBytes = qdPackTree(imageOnly);
    // A value no patch put there, so the check at the end can tell that a failed unpack left the
    // output alone.
    outStored = {42};
    EXPECT_FALSE(
        QDBankFileManager::unpackPatchWithMetaData(imageBytes.data(), imageBytes.size(), false, outMeta, outStored));
    EXPECT_EQ(outStored, std::vector<uint8_t>{42}) << "nothing changes";
}

TEST_F(BankManager, SlotContentsSurviveSelectionAndShowingALockedBank)
{
    auto manager = makeManager();
    ASSERT_TRUE(manager->loadBank(0, folder.getChildFile("a.qd_vmbank")));
    manager->setBankSelected(0, true);
    ASSERT_EQ(manager->setSelectedBankPatchData(3, maker.makeStoredSlot(0.5)), QD_OK);
    QDSmartPtr<QDMetaData> named(new QDMetaData());
    named->setName("kept");
    ASSERT_EQ(manager->setSelectedSlotMetaData(3, named), QD_OK);
    // Slot 4 gets metadata but no patch, for the check further down that this does not make it
    // occupied.
    ASSERT_EQ(manager->setSelectedSlotMetaData(4, QDSmartPtr<QDMetaData>(new QDMetaData())), QD_OK);

    manager->deselectAllSlots();
    EXPECT_STREQ(manager->getSelectedSlotMetaData(3)->getName().getText(), "kept") << "deselecting keeps contents";
    EXPECT_TRUE(manager->isSlotOccupied(3));
    EXPECT_FALSE(manager->isSlotOccupied(4)) << "metadata alone does not fill a slot";
    // Slot 3 is filled, but the search starts at the front, where slot 0 is still free.
    EXPECT_EQ(manager->getFirstEmptySlot(), 0);

    // Bad arguments are refused without touching (or unloading) the bank.
    EXPECT_EQ(manager->setSelectedSlotMetaData(64, named), QD_FAILED);
    EXPECT_EQ(manager->setSelectedSlotMetaData(2, QDSmartPtr<QDMetaData>()), QD_FAILED);
    EXPECT_EQ(manager->getBankCount(), 1);
    EXPECT_TRUE(log.told.empty());

    // A locked bank shows its slots locked, but the lock is never stored with a slot.
    manager->getBankMetaData(0)->setLock(true, "secret");
    ASSERT_TRUE(manager->storeBankMetaData(0));
    EXPECT_TRUE(manager->getSelectedSlotMetaData(3)->isLocked());
    // The password is the one used for locking.
    manager->getBankMetaData(0)->setLock(false, "secret");
    ASSERT_TRUE(manager->storeBankMetaData(0));
    // The slot is open again without having been touched itself, so its lock came from the bank.
    // The next line reads the same slot through the other getter, where no lock may have stayed
    // behind.
    EXPECT_FALSE(manager->getSelectedSlotMetaData(3)->isLocked());
    EXPECT_FALSE(manager->getBankSlotMetaData(0, 3)->isLocked());
}
