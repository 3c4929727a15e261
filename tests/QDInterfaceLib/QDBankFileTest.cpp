// Bank files: the layout of a new bank, a full bank round trip, validation that never touches files of
// another kind, repair that keeps every intact patch (checked by rendering it) and backs the damaged
// file up, slot writes and swaps that change all or nothing.
#include "QDBankFile.h"
#include "QDBankTestUtils.h"
#include "QDSafeFileWriter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

using namespace quendra;
using quendra::test::QDBankPatchMaker;

namespace {

// Reads the whole file as bytes. A file that cannot be opened gives an empty vector, so a
// comparison with real contents fails instead of passing unnoticed.
std::vector<uint8_t> readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Replaces the contents directly, past the bank classes, so the stored checksum is not renewed.
// The tests use this to damage a bank. The stream closes on return, before the next open.
void writeFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Records the questions asked and answers them with a fixed answer.
struct PromptLog {
    // Looked up when a question is asked, so a test may change it after the prompts were handed to
    // a bank.
    bool answer = true;
    std::vector<std::string> asked;
    std::vector<std::string> told;

    QDBankPrompts prompts()
    {
        QDBankPrompts p;
        // The captureless callbacks find the log through this pointer. The fixture owns the log,
        // so it outlives the banks that are local to a test.
        p.user = this;
        p.askFunction = [](void* user, const char* title, const char*) {
            auto* log = static_cast<PromptLog*>(user);
            log->asked.emplace_back(title);
            return log->answer;
        };
        p.tellFunction = [](void* user, const char* title, const char*) {
            static_cast<PromptLog*>(user)->told.emplace_back(title);
        };
        return p;
    }
};

// Each test works in its own folder, with a path where no bank exists until the test creates one.
class BankFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = std::filesystem::temp_directory_path()
            / ("qd_bank_" + std::to_string(::getpid()) + "_"
               + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        path = (folder / "example.qd_vmbank").string();
    }
    void TearDown() override
    {
        // The failure limit is static and would carry over into the next test if a failed
        // assertion left this one early. A negative value turns it off.
        QDSafeFileWriter::setFailAfterBytes(-1);
        std::filesystem::remove_all(folder);
    }

    // A bank whose 64 slots hold patches of levels 0.01 .. 0.64 and metadata named "slot N".
    void makeFullBank(QDBankFile& bank)
    {
        // Builds the complete list of compartments in memory and writes it with one rewrite: the
        // bank's metadata first, then a metadata and data pair for each slot, 1 + 2 * 64 = 129 in
        // total.
        ASSERT_EQ(bank.createBankFile(path), QD_OK);
        std::vector<QDFilePacker::Blob> blobs;
        blobs.push_back({QDBankFile::kMetaId, QDFilePacker::kKindRiff, QDBankFile::emptyMetaBytes()});
        for (int32_t slot = 0; slot < 64; ++slot) {
            QDMetaData meta;
            meta.setName(("slot " + std::to_string(slot)).c_str());
            blobs.push_back(
                {QDBankFile::kSlotMetaId, QDFilePacker::kKindRiff, QDFilePacker::packTree(meta.writeRiff())});
            // The slot's bytes are appended, so stored[n] belongs to slot n only if the vector was
            // empty before. A test that builds a second full bank has to clear it first.
            stored.push_back(maker.makeStoredSlot(0.01 * (slot + 1)));
            blobs.push_back({QDBankFile::kSlotDataId, QDFilePacker::kKindRaw, stored.back()});
        }
        ASSERT_EQ(bank.rewrite(blobs), QD_OK);
    }

    std::filesystem::path folder;
    std::string path;
    QDBankPatchMaker maker;
    // The bytes each slot was given, by slot number; the reference for comparisons after a reopen
    // or a repair.
    std::vector<std::vector<uint8_t>> stored;
    PromptLog log;
};

} // namespace

// Checks the directory of a fresh bank entry by entry, reopens it without being asked anything,
// and then tries the edges of the slot range.
TEST_F(BankFile, NewBankHasTheBankLayoutAndValidatesSilently)
{
    QDBankFile bank;
    bank.setPrompts(log.prompts());
    ASSERT_EQ(bank.createBankFile(path), QD_OK);
    const auto& directory = bank.getDirectory();
    // One entry for the bank's metadata and two for each of the 64 slots.
    ASSERT_EQ(directory.size(), 129u);
    EXPECT_EQ(directory[0].id, QDBankFile::kMetaId);
    // Slot n has its metadata at entry 1 + 2n and its data at 2 + 2n. Slot 0 uses entries 1 and 2,
    // slot 63 uses 127 and 128, the last ones.
    for (size_t slot = 0; slot < 64; ++slot) {
        EXPECT_EQ(directory[1 + 2 * slot].id, QDBankFile::kSlotMetaId);
        EXPECT_EQ(directory[2 + 2 * slot].id, QDBankFile::kSlotDataId);
        // An empty slot still stores one byte, so its compartment exists and keeps its place in
        // the directory.
        EXPECT_EQ(directory[2 + 2 * slot].size, 1u);
    }
    QDBankFile reopened;
    reopened.setPrompts(log.prompts());
    ASSERT_EQ(reopened.open(path, true), QD_OK);
    EXPECT_EQ(reopened.validate(), QD_OK);
    EXPECT_TRUE(log.asked.empty());
    EXPECT_EQ(reopened.getSlotData(5), std::vector<uint8_t>{0});
    // 64 is one past the last slot. Reading it gives no bytes, which differs from the single zero
    // byte of an empty slot.
    EXPECT_TRUE(reopened.getSlotData(64).empty());
    EXPECT_FALSE(reopened.setSlotMetaData(64, QDSmartPtr<QDMetaData>(new QDMetaData())));
    // The slot is valid here; the null metadata is the reason for the refusal.
    EXPECT_FALSE(reopened.setSlotMetaData(3, QDSmartPtr<QDMetaData>()));
}

// Reads a full bank back and rewrites it from what was read. The file must come out with the same
// bytes, so neither reading nor writing may lose or reorder something.
TEST_F(BankFile, FullBankRoundTripsByteIdentical)
{
    QDBankFile bank;
    makeFullBank(bank);
    QDBankFile reopened;
    ASSERT_EQ(reopened.open(path, true), QD_OK);
    ASSERT_EQ(reopened.validate(), QD_OK);
    std::vector<QDFilePacker::Blob> again;
    // The stored compartments as read, written again.
    again.push_back({QDBankFile::kMetaId, QDFilePacker::kKindRiff,
                     reopened.readCompartment(reopened.findCompartment(QDBankFile::kMetaId, 0))});
    for (int32_t slot = 0; slot < 64; ++slot) {
        EXPECT_EQ(reopened.getSlotData(slot), stored[static_cast<size_t>(slot)]) << slot;
        EXPECT_STREQ(reopened.getSlotMetaData(slot)->getName().getText(), ("slot " + std::to_string(slot)).c_str());
        again.push_back({QDBankFile::kSlotMetaId, QDFilePacker::kKindRiff,
                         reopened.readCompartment(reopened.findCompartment(QDBankFile::kSlotMetaId, slot))});
        again.push_back({QDBankFile::kSlotDataId, QDFilePacker::kKindRaw, reopened.getSlotData(slot)});
    }
    // Taken before the rewrite replaces the file, as there is no other copy to compare with.
    const std::vector<uint8_t> first = readFile(path);
    ASSERT_EQ(reopened.rewrite(again), QD_OK);
    EXPECT_EQ(readFile(path), first) << "write -> read -> write";
}

// Damages one patch in the file, lets validate repair the bank, and then checks the result with a
// new object, both by bytes and by the sound of each patch.
TEST_F(BankFile, RepairKeepsEveryIntactPatchAndBacksUpTheDamagedFile)
{
    QDBankFile bank;
    makeFullBank(bank);
    // Damage the chunk header of slot 17's patch bytes: the whole-file checksum no longer matches.
    const auto entry = bank.findCompartment(QDBankFile::kSlotDataId, 17);
    std::vector<uint8_t> damaged = readFile(path);
    // XOR with a value other than zero changes each of the eight bytes, whatever they held.
    for (uint64_t i = 0; i < 8; ++i)
        damaged[entry.offset + i] ^= 0x5A;
    writeFile(path, damaged);
    // Rendered from the bytes kept in memory, so the expected sound does not depend on the damaged
    // file.
    std::vector<std::vector<double>> expected;
    for (const auto& slot : stored)
        expected.push_back(maker.render(slot));
    // If the patches sounded alike, the comparison of renderings further down could not tell a
    // mixed-up slot.
    ASSERT_NE(expected[0], expected[1]) << "the slots play different patches";

    QDBankFile reopened;
    log.answer = true;
    reopened.setPrompts(log.prompts());
    // Open reports the damage but leaves the object usable; the question and the repair come with
    // validate.
    ASSERT_EQ(reopened.open(path, true), QDFilePacker::kChecksumMismatch);
    ASSERT_EQ(reopened.validate(), QD_OK);
    EXPECT_EQ(log.asked, std::vector<std::string>{"Bank File Damaged"});
    EXPECT_EQ(readFile(path + "_bak"), damaged) << "the damaged file is kept beside the bank";

    QDBankFile repaired;
    repaired.setPrompts(log.prompts());
    ASSERT_EQ(repaired.open(path, true), QD_OK);
    ASSERT_EQ(repaired.validate(), QD_OK);
    // The log is shared by both objects, so a count that stays at one means the repaired file
    // raised no new question.
    EXPECT_EQ(log.asked.size(), 1u);
    for (int32_t slot = 0; slot < 64; ++slot) {
        const std::vector<uint8_t> bytes = repaired.getSlotData(slot);
        if (slot == 17) {
            EXPECT_EQ(bytes, std::vector<uint8_t>{0}) << "the unreadable patch becomes an empty slot";
            continue;
        }
        ASSERT_EQ(bytes, stored[static_cast<size_t>(slot)]) << slot;
        const std::vector<double> rendered = maker.render(bytes);
        // A rendering covers four blocks. Checking the length rules out that two empty renderings
        // count as equal.
        ASSERT_EQ(rendered.size(), 4u * QDPolyPatch::kBlockLength);
        EXPECT_EQ(rendered, expected[static_cast<size_t>(slot)]) << slot;
        EXPECT_STREQ(repaired.getSlotMetaData(slot)->getName().getText(), ("slot " + std::to_string(slot)).c_str());
    }
}

// Runs the same repair over several kinds of directory damage. Each case builds a new full bank,
// damages its bytes, and checks the question, the backup, the report and then each slot.
TEST_F(BankFile, ADamagedDirectoryIsRepairedKeepingEveryIntactPatch)
{
    // Writes the value in little-endian order, lowest byte first. 1u << 30 is 0x40000000, so the
    // byte at offset 3 becomes 0x40 and the other seven become 0.
    auto putU64 = [](std::vector<uint8_t>& bytes, uint64_t at, uint64_t value) {
        for (int i = 0; i < 8; ++i)
            bytes[at + static_cast<uint64_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
    };
    struct Case {
        const char* name;
        // Damages the bytes of the full bank whose directory begins at `directory`.
        std::function<void(std::vector<uint8_t>&, uint64_t directory)> damage;
        // Texts the repair report must contain. An empty list means the report has to say that
        // every patch was kept.
        std::vector<std::string> notKept;
    };
    // Entries are 24 bytes with the offset first and the size at byte 8. Entry 2 + 2 * 20 = 42 is
    // slot 20's data, whose offset is sent past the end of the file. Entry 1 + 2 * 7 = 15 is slot
    // 7's metadata; with a size of all ones, offset plus size wraps around in 64 bits, so a plain
    // check of the end would accept it.
    const std::vector<Case> cases = {
        {"one entry pointing past the end",
         [&](std::vector<uint8_t>& b, uint64_t directory) { putU64(b, directory + 24 * (2 + 2 * 20), 1u << 30); },
         {}},
        {"tail of the directory cut off", [](std::vector<uint8_t>& b, uint64_t) { b.resize(b.size() - 100); }, {}},
        {"the whole directory and the last patch's end cut off",
         [](std::vector<uint8_t>& b, uint64_t directory) { b.resize(directory - 5); },
         {"slot 63: patch"}},
        {"an entry's size wrapping around",
         [&](std::vector<uint8_t>& b, uint64_t directory) { putU64(b, directory + 24 * (1 + 2 * 7) + 8, ~0ull); },
         {}},
    };
    for (const Case& c : cases) {
        // A backup left by the previous case would push this case's backup to another name, and
        // the check of "_bak" would read the old one.
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        stored.clear();
        QDBankFile bank;
        makeFullBank(bank);
        std::vector<uint8_t> damaged = readFile(path);
        // The offset comes from the object that wrote the bank, so it describes the file as it was
        // before the damage.
        c.damage(damaged, bank.getDirectoryOffset());
        writeFile(path, damaged);

        QDBankFile reopened;
        // The log lives as long as the test; without clearing it, the exact comparisons below
        // would also see the previous case.
        log.asked.clear();
        log.told.clear();
        reopened.setPrompts(log.prompts());
        ASSERT_EQ(reopened.open(path, true), QDFilePacker::kDirectoryDamaged) << c.name;
        ASSERT_EQ(reopened.validate(), QD_OK) << c.name;
        EXPECT_EQ(log.asked, std::vector<std::string>{"Bank File Damaged"}) << c.name;
        EXPECT_EQ(log.told, std::vector<std::string>{"Bank File Repaired"}) << c.name;
        EXPECT_EQ(readFile(path + "_bak"), damaged) << c.name;
        const std::string& report = reopened.getRepairReport();
        for (const std::string& slot : c.notKept)
            EXPECT_NE(report.find(slot), std::string::npos) << c.name << ": " << report;
        if (c.notKept.empty()) {
            EXPECT_NE(report.find("Every patch was kept"), std::string::npos) << c.name << ": " << report;
        }

        QDBankFile repaired;
        ASSERT_EQ(repaired.open(path, true), QD_OK) << c.name;
        ASSERT_EQ(repaired.validate(), QD_OK) << c.name;
        for (int32_t slot = 0; slot < 64; ++slot) {
            // The report decides which slots may be empty. The colon keeps numbers apart: "slot 6:
            // patch" is not found within "slot 63: patch".
            const bool lost = report.find("slot " + std::to_string(slot) + ": patch") != std::string::npos;
            EXPECT_EQ(repaired.getSlotData(slot), lost ? std::vector<uint8_t>{0} : stored[static_cast<size_t>(slot)])
                << c.name << " slot " << slot;
            // The name is expected even where the patch was lost, because metadata and patch data
            // are separate compartments.
            EXPECT_STREQ(repaired.getSlotMetaData(slot)->getName().getText(), ("slot " + std::to_string(slot)).c_str())
                << c.name;
        }
    }
}

// Adds a compartment of an unknown kind and one slot record too many, then damages and repairs the
// bank twice. Both additions and both backups must be there at the end.
TEST_F(BankFile, RepairKeepsExtraCompartmentsAndEveryEarlierBackup)
{
    QDBankFile bank;
    makeFullBank(bank);
    const std::vector<uint8_t> extra{'e', 'x', 't', 'r', 'a'};
    constexpr uint32_t kExtraId = QDRiffPacker::fourCC("xtra");
    ASSERT_EQ(bank.writeCompartment(kExtraId, 0, QDFilePacker::kKindRaw, true, extra), QD_OK);
    // Index 64 follows the records of slots 0 to 63, so this one belongs to no slot.
    ASSERT_EQ(bank.insertRiff(QDBankFile::kSlotMetaId, 64, QDSmartPtr<QDRiffPacker>(new QDRiffPacker(kExtraId))),
              QD_OK);

    std::vector<std::vector<uint8_t>> backups;
    // The second round damages the file that the first repair produced, which is what makes a
    // second backup necessary.
    for (int round = 0; round < 2; ++round) {
        std::vector<uint8_t> damaged = readFile(path);
        damaged[damaged.size() / 2] ^= 0x21; // inside some patch: only the checksum tells
        writeFile(path, damaged);
        // Kept per round, as the next repair starts from different bytes.
        backups.push_back(damaged);
        QDBankFile reopened;
        reopened.setPrompts(log.prompts());
        ASSERT_EQ(reopened.open(path, true), QDFilePacker::kChecksumMismatch);
        ASSERT_EQ(reopened.validate(), QD_OK);
        EXPECT_EQ(reopened.countCompartments(kExtraId), 1) << "an extra compartment is kept";
        EXPECT_EQ(reopened.readCompartment(reopened.findCompartment(kExtraId, 0)), extra);
        EXPECT_EQ(reopened.countCompartments(QDBankFile::kSlotMetaId), 65) << "so is a 65th slot record";
        // The closing quote is part of the searched text, so the name ending in "_bak" cannot be
        // confused with the one ending in "_bak2".
        EXPECT_NE(reopened.getRepairReport().find(round == 0 ? "_bak\"" : "_bak2\""), std::string::npos)
            << reopened.getRepairReport();
    }
    EXPECT_EQ(readFile(path + "_bak"), backups[0]) << "the second repair keeps the first backup";
    EXPECT_EQ(readFile(path + "_bak2"), backups[1]);
}

// Removes the last four patch compartments and expects the repair to add empty ones at the end,
// leaving the slots before them where they were.
TEST_F(BankFile, RepairFillsMissingCompartmentsWithoutMovingSlots)
{
    QDBankFile bank;
    makeFullBank(bank);
    // Each removal moves the following compartments down by one, so removing index 60 four times
    // takes out the last four.
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(bank.replaceBlock(60, {}), QD_OK); // removes "pdat" 60 .. 63
    ASSERT_EQ(bank.countCompartments(QDBankFile::kSlotDataId), 60);
    QDBankFile reopened;
    reopened.setPrompts(log.prompts());
    // The removals went through the bank class, which leaves a valid checksum. Only validate
    // notices that the count is wrong.
    ASSERT_EQ(reopened.open(path, true), QD_OK);
    ASSERT_EQ(reopened.validate(), QD_OK);
    EXPECT_EQ(reopened.countCompartments(QDBankFile::kSlotDataId), 64);
    EXPECT_EQ(reopened.getSlotData(59), stored[59]);
    EXPECT_EQ(reopened.getSlotData(60), std::vector<uint8_t>{0});
}

// Covers two ways in which validate must leave a file untouched: the user says no, or the file is
// not a bank at all.
TEST_F(BankFile, DecliningOrAForeignFileLeavesTheFileAlone)
{
    QDBankFile bank;
    makeFullBank(bank);
    // One patch compartment fewer is enough for validate to offer a repair while the file still
    // opens normally.
    bank.replaceBlock(63, {});
    const std::vector<uint8_t> damaged = readFile(path);

    QDBankFile declined;
    log.answer = false;
    declined.setPrompts(log.prompts());
    ASSERT_EQ(declined.open(path, true), QD_OK);
    EXPECT_EQ(declined.validate(), QD_DECLINED);
    // After a refusal the object no longer holds the file, so its path is empty.
    EXPECT_EQ(declined.getPath(), "");
    EXPECT_EQ(readFile(path), damaged);

    // A container of another type is never offered a repair.
    std::vector<uint8_t> foreign = damaged;
    foreign[4] = 'x';
    writeFile(path, foreign);
    QDBankFile other;
    log.answer = true;
    // The declined repair above left its title in the log, which would hide whether this file
    // raises a question.
    log.asked.clear();
    other.setPrompts(log.prompts());
    other.open(path, true);
    EXPECT_EQ(other.validate(), QD_WRONG_KIND);
    EXPECT_TRUE(log.asked.empty());
    EXPECT_EQ(readFile(path), foreign);
    // A backup would mean that a repair had begun.
    EXPECT_FALSE(std::filesystem::exists(path + "_bak"));
}

// Goes through an empty write, swaps and a clear on a full bank, first with room on the disk and
// then with writes that break off.
TEST_F(BankFile, SlotWritesSwapsAndClearsChangeAllOrNothing)
{
    QDBankFile bank;
    bank.setPrompts(log.prompts());
    makeFullBank(bank);
    ASSERT_TRUE(bank.setSlotData(5, {}));
    EXPECT_EQ(bank.getSlotData(5), std::vector<uint8_t>{0}) << "an empty write stores the empty form";
    EXPECT_EQ(bank.getSlotData(6), stored[6]) << "later slots did not move";

    ASSERT_EQ(bank.swapSlots(1, 2), QD_OK);
    EXPECT_EQ(bank.getSlotData(1), stored[2]);
    EXPECT_EQ(bank.getSlotData(2), stored[1]);
    // A swap moves the metadata together with the patch, so the name follows its sound.
    EXPECT_STREQ(bank.getSlotMetaData(1)->getName().getText(), "slot 2");
    // Swapping a slot with itself is allowed and leaves it as it is.
    ASSERT_EQ(bank.swapSlots(3, 3), QD_OK);
    EXPECT_EQ(bank.getSlotData(3), stored[3]);

    const std::vector<uint8_t> before = readFile(path);
    // The directory alone takes 129 * 24 = 3096 bytes, so writing a whole bank breaks off long
    // before its end.
    QDSafeFileWriter::setFailAfterBytes(1000);
    EXPECT_EQ(bank.swapSlots(10, 11), QD_FAILED);
    EXPECT_FALSE(bank.setSlotData(12, stored[0]));
    EXPECT_NE(bank.clearSlot(13), QD_OK);
    QDSafeFileWriter::setFailAfterBytes(-1);
    EXPECT_EQ(readFile(path), before);
    // Of the three failed operations only the swap shows a message; the write and the clear report
    // through their return values.
    EXPECT_EQ(log.told, std::vector<std::string>{"Shift selected patches"});

    ASSERT_EQ(bank.clearSlot(13), QD_OK);
    EXPECT_EQ(bank.getSlotData(13), std::vector<uint8_t>{0});
    const QDString name = bank.getSlotMetaData(13)->getName();
    // A cleared name may come back as null or as an empty string; both count as no name.
    EXPECT_TRUE(name.getText() == nullptr || name.getText()[0] == '\0');
    // Clearing replaces the metadata with an empty record and does not remove it, as a removal
    // would shift the slots behind it.
    EXPECT_EQ(bank.countCompartments(QDBankFile::kSlotMetaId), 64);
}
