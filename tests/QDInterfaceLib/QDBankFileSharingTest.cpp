// One bank file held by several writers at once, as the program and its plug-in instances hold the
// banks of the shared settings folder: separate processes and separate objects of one process each
// write their own slots, and no write undoes another's.
#include "QDBankFile.h"
#include "QDBankSlotWriterBytes.h"
#include "QDBankFileManager.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

using namespace quendra;

namespace {

// The patch bytes the writer program stores for a write.
std::vector<uint8_t> patchBytes(const std::string& writer, int slot, int write)
{
    // The bytes follow from writer, slot and write number alone, so a test can recompute what a
    // slot should hold instead of keeping a copy of each write.
    return test::bankSlotWriterBytes(writer, slot, write);
}

// Keeps the title of each question and answers yes, so a repair offered during a test leaves a
// trace in the log. Messages that only inform are dropped.
struct AskLog {
    std::vector<std::string> asked;
    QDBankPrompts prompts()
    {
        QDBankPrompts p;
        // The callbacks capture nothing and reach the log through this pointer, so the log must
        // stay in place for as long as a bank may use the prompts.
        p.user = this;
        p.askFunction = [](void* user, const char* title, const char*) {
            static_cast<AskLog*>(user)->asked.emplace_back(title);
            return true;
        };
        p.tellFunction = [](void*, const char*, const char*) {};
        return p;
    }
};

// Gives each test a fresh folder holding one newly created bank. The log is shared by the banks of
// a test, so an empty log speaks for the whole test.
class BankSharing : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Process id and test name together keep test programs that run at the same time out of
        // each other's folders.
        folder = std::filesystem::temp_directory_path()
            / ("qd_bank_sharing_" + std::to_string(::getpid()) + "_"
               + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        path = (folder / "shared.qd_vmbank").string();
        // The maker is gone when SetUp returns, so the tests open the bank with objects of their
        // own.
        QDBankFile maker;
        ASSERT_EQ(maker.createBankFile(path), QD_OK);
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    // Opens the bank as a loader does and checks it needs no repair.
    void expectSoundBank(QDBankFile& bank)
    {
        // The prompts go in before the file is opened, so that a question asked by open or by
        // validate lands in the log.
        bank.setPrompts(log.prompts());
        ASSERT_EQ(bank.open(path, true), QD_OK) << "the checksum matches";
        EXPECT_EQ(bank.validate(), QD_OK);
        EXPECT_TRUE(log.asked.empty()) << "no repair is offered";
        EXPECT_FALSE(std::filesystem::exists(path + QDFilePacker::kTempSuffix));
    }

    std::filesystem::path folder;
    std::string path;
    AskLog log;
};

} // namespace

// Starts two writer programs on the same bank, notes from their output which write came last for
// each slot, and compares those patches with the file once both have ended.
TEST_F(BankSharing, TwoProcessesWritingTheirOwnSlotsKeepEveryLastWrite)
{
    // 500 writes over the 32 slots of a writer make about 15 per slot, so most writes replace an
    // earlier one of the same writer.
    constexpr int kWrites = 500;
    struct Writer {
        std::string name;
        int first = 0;
        int last = 0;
        std::FILE* output = nullptr;
        std::map<int, int> lastWrite;
    };
    // The ranges 0 to 31 and 32 to 63 are inclusive and do not overlap. Each slot therefore has a
    // single writer, and that writer's output alone tells which write was the last.
    std::vector<Writer> writers(2);
    writers[0].name = "A";
    writers[0].first = 0;
    writers[0].last = 31;
    writers[1].name = "B";
    writers[1].first = 32;
    writers[1].last = 63;
    // Both programs are started before either output is read; reading the first to its end inside
    // this loop would run them one after the other and test no sharing.
    for (size_t i = 0; i < writers.size(); ++i) {
        Writer& writer = writers[i];
        std::string command = QD_BANK_SLOT_WRITER;
        // popen hands the command to a shell, so the path is quoted to keep a folder name with
        // spaces in one argument. The last argument differs per writer: 1234 and 1235.
        for (const std::string& argument :
             {"'" + path + "'", writer.name, std::to_string(writer.first), std::to_string(writer.last),
              std::to_string(kWrites), std::to_string(1234 + i)})
            command += " " + argument;
        writer.output = ::popen(command.c_str(), "r");
        ASSERT_NE(writer.output, nullptr);
    }
    for (Writer& writer : writers) {
        int slot = 0;
        int write = 0;
        // A later line for a slot overwrites the earlier one: "3 10" followed by "3 42" leaves 42
        // for slot 3. The loop ends at the end of the output or at the first text that is not two
        // numbers.
        while (std::fscanf(writer.output, "%d %d", &slot, &write) == 2)
            writer.lastWrite[slot] = write;
        // pclose waits for the program to end, so after this loop neither writer is still changing
        // the bank.
        EXPECT_EQ(::pclose(writer.output), 0) << writer.name << " had a write fail";
        // For the first writer this asks for 31 - 0 + 1 = 32 entries. A slot without an entry
        // would be skipped by the comparison below.
        EXPECT_EQ(writer.lastWrite.size(), static_cast<size_t>(writer.last - writer.first + 1)) << writer.name;
    }

    QDBankFile bank;
    expectSoundBank(bank);
    for (const Writer& writer : writers)
        for (const auto& [slot, write] : writer.lastWrite)
            EXPECT_EQ(bank.getSlotData(slot), patchBytes(writer.name, slot, write))
                << "slot " << slot << " holds the last patch written to it";
}

// Both objects open the file while it is still empty, so what each learned at opening is out of
// date as soon as the other writes.
TEST_F(BankSharing, ObjectsOpenedBeforeAnotherWriteSeeItAndKeepIt)
{
    QDBankFile first;
    QDBankFile second;
    ASSERT_EQ(first.open(path, true), QD_OK);
    ASSERT_EQ(second.open(path, true), QD_OK);

    ASSERT_TRUE(first.setSlotData(0, patchBytes("A", 0, 1)));
    QDSmartPtr<QDMetaData> named(new QDMetaData());
    named->setName("from the second");
    // The second object opened before slot 0 was filled. Writing back what it saw at opening would
    // empty that slot again, which the reads of slot 0 below would show.
    ASSERT_TRUE(second.setSlotData(5, patchBytes("B", 5, 2)));
    ASSERT_TRUE(second.setSlotMetaData(5, named));
    EXPECT_EQ(first.getSlotData(5), patchBytes("B", 5, 2)) << "a read sees the other object's write";
    EXPECT_STREQ(first.getSlotMetaData(5)->getName().getText(), "from the second");
    // The first object swaps a patch it did not write itself: the second's patch moves to slot 6
    // and slot 5 takes over the empty form.
    ASSERT_EQ(first.swapSlots(5, 6), QD_OK);
    EXPECT_EQ(second.getSlotData(6), patchBytes("B", 5, 2));
    EXPECT_EQ(second.getSlotData(0), patchBytes("A", 0, 1));

    // A third object knows only the file, so these checks cannot be met from what the first two
    // hold in memory.
    QDBankFile reopened;
    expectSoundBank(reopened);
    EXPECT_EQ(reopened.getSlotData(0), patchBytes("A", 0, 1));
    EXPECT_EQ(reopened.getSlotData(5), std::vector<uint8_t>{0});
    EXPECT_EQ(reopened.getSlotData(6), patchBytes("B", 5, 2));
}

// Two managers share a state file and a bank, and each stores a patch through its own selection.
// Reading across then shows whether each notices the other's slot.
TEST_F(BankSharing, TwoLibrariansOverOneStateFileKeepBothSlots)
{
    const juce::File state(juce::String((folder / "settings" / "Velmora_Banks.qd_bankmgr").string()));
    std::vector<std::unique_ptr<QDBankFileManager>> managers;
    for (int i = 0; i < 2; ++i) {
        managers.push_back(std::make_unique<QDBankFileManager>());
        managers.back()->setPrompts(log.prompts());
        managers.back()->setStateFile(state);
        managers.back()->loadLibrarianState();
        // The first manager finds no state and loads the bank itself. The second may already have
        // it from the state file, and loading it again would be a second entry for the same file.
        if (managers.back()->getBankCount() == 0) {
            ASSERT_TRUE(managers.back()->loadBank(0, juce::File(juce::String(path))));
        }
        managers.back()->setBankSelected(0, true);
    }
    QDSmartPtr<QDMetaData> meta(new QDMetaData());
    ASSERT_EQ(managers[0]->storeSelectedSlot(0, meta, patchBytes("A", 0, 0)), QD_OK);
    ASSERT_EQ(managers[1]->storeSelectedSlot(5, meta, patchBytes("B", 5, 0)), QD_OK);
    EXPECT_EQ(managers[0]->getSelectedBankPatchData(5), patchBytes("B", 5, 0));
    // Slot 0 was filled through the other manager, so the answer 0 would mean that this one still
    // takes it for empty. With slots 0 and 5 filled, the first empty one is 1.
    EXPECT_EQ(managers[1]->getFirstEmptySlot(), 1) << "a slot the other librarian filled is not taken as empty";

    QDBankFile reopened;
    expectSoundBank(reopened);
    EXPECT_EQ(reopened.getSlotData(0), patchBytes("A", 0, 0));
    EXPECT_EQ(reopened.getSlotData(5), patchBytes("B", 5, 0));
}
