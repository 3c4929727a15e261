// The container's stored form: golden bytes of small containers, the checksum, compartment addressing
// under insert and replace, a table of damaged files with the answer for each, and saves that fail at
// every point leaving the previous file byte-identical.
#include "QDException.h"
#include "QDFilePacker.h"
#include "QDSafeFileWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

using namespace quendra;

namespace {

// The first character ends up in the highest byte, so in a stored little-endian file "pdat" reads
// backwards, as 74 61 64 70 in the golden bytes below.
constexpr uint32_t kPdat = QDRiffPacker::fourCC("pdat");
constexpr uint32_t kMeta = QDRiffPacker::fourCC("meta");

// A file that cannot be opened gives an empty vector, so a comparison fails instead of the helper.
std::vector<uint8_t> readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Old content is dropped, and the stream closes on return, so the bytes are in the file before a
// packer opens it.
void writeFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Two digits make one byte, so "6b6e" becomes 0x6b, 0x6e. An odd last digit is ignored.
std::vector<uint8_t> fromHex(const std::string& hex)
{
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

// Stores the lowest byte first and overwrites in place: 0x7ba7 becomes a7 7b 00 00. The vector
// never grows, so four bytes must exist from the given offset on.
void putU32(std::vector<uint8_t>& bytes, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
}

void putU64(std::vector<uint8_t>& bytes, size_t at, uint64_t value)
{
    putU32(bytes, at, static_cast<uint32_t>(value));
    putU32(bytes, at + 4, static_cast<uint32_t>(value >> 32));
}

// Rewrites the stored checksum so that only the damage under test remains.
void fixChecksum(std::vector<uint8_t>& bytes)
{
    // The sum starts after the four bytes that hold it and runs in blocks of 128, each seeded with
    // the result of the one before. The last block may be shorter, hence the minimum.
    uint32_t h = 0;
    for (size_t at = 4; at < bytes.size(); at += 128)
        h = QDFilePacker::checksumBytes(bytes.data() + at, h, std::min<size_t>(128, bytes.size() - at));
    putU32(bytes, 0, h);
}

class FilePacker : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Process id and test name keep tests that run at the same time apart, and the removal
        // clears what an interrupted run may have left under the same name.
        folder = std::filesystem::temp_directory_path()
            / ("qd_packer_" + std::to_string(::getpid()) + "_"
               + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        path = (folder / "example.qd_vmbank").string();
    }
    void TearDown() override
    {
        // The failure limit is static and would outlive a test that stopped early, so it is
        // switched off here for the next one.
        QDSafeFileWriter::setFailAfterBytes(-1);
        std::filesystem::remove_all(folder);
    }

    // Ids and sizes of the directory, in order.
    static std::vector<std::pair<uint32_t, uint64_t>> layout(const QDFilePacker& packer)
    {
        // Offsets are left out, so two directories compare equal when they list the same
        // compartments in the same order, wherever the data lies.
        std::vector<std::pair<uint32_t, uint64_t>> out;
        for (const auto& entry : packer.getDirectory())
            out.emplace_back(entry.id, entry.size);
        return out;
    }

    std::filesystem::path folder;
    std::string path;
};

} // namespace

TEST_F(FilePacker, ChecksumValues)
{
    const uint8_t abc[] = {'a', 'b', 'c'};
    EXPECT_EQ(QDFilePacker::checksumBytes(abc, 0, 3), 692u);
    const uint8_t ff = 0xFF;
    EXPECT_EQ(QDFilePacker::checksumBytes(&ff, 0, 1), 31u) << "the negative term wraps before the remainder";

    // A file whose byte at offset 132 starts a new block of 128: it is weighed with index 0.
    std::vector<uint8_t> file(133, 0);
    // Offset 132 is 4 + 128, the first byte of the second block. The 128 zeros before it leave the
    // running sum at 0, so the result comes from this byte alone.
    file[132] = 1;
    writeFile(path, file);
    // Both outputs start at a value that neither should keep, which proves that the call sets
    // them.
    uint32_t stored = 99;
    uint32_t computed = 99;
    ASSERT_EQ(QDFilePacker::fileChecksum(path, stored, computed), QD_OK);
    EXPECT_EQ(stored, 0u);
    EXPECT_EQ(computed, 8129u);
    writeFile(path, {1, 2, 3, 4});
    ASSERT_EQ(QDFilePacker::fileChecksum(path, stored, computed), QD_OK);
    EXPECT_EQ(computed, 0u) << "a 4-byte file checksums nothing";
    EXPECT_EQ(QDFilePacker::fileChecksum("", stored, computed), QD_MALFORMED);
    EXPECT_EQ(QDFilePacker::fileChecksum((folder / "none").string(), stored, computed), 27);
}

TEST_F(FilePacker, GoldenBytesOfSmallContainers)
{
    QDFilePacker packer;
    ASSERT_EQ(packer.create(path), QD_OK);
    EXPECT_EQ(readFile(path),
              fromHex("000000006b6e62632800000000000000010000000400000000000000010000000000000000000000"))
        << "an empty container: 40 bytes, directory at 40, count 0, checksum left 0";
    EXPECT_EQ(packer.open(path, true), QDFilePacker::kChecksumMismatch) << "the created checksum is 0";
    // The container just created has no valid checksum yet, so it can be opened without complaint
    // only when the check is off. The first insert saves a real one.
    ASSERT_EQ(packer.open(path, false), QD_OK);
    EXPECT_TRUE(packer.getDirectory().empty());

    ASSERT_EQ(packer.insertBlock(0, {'a', 'b'}), QD_OK);
    // The 40-byte header holds the checksum at 0, the type at 4, the directory offset at 8, the
    // version at 16 and the count at 32. The two data bytes follow, which moves the directory from
    // 40 to 42. Its single entry takes 24 bytes and starts with offset 40, size 2 and the id, for
    // 66 bytes in all.
    EXPECT_EQ(readFile(path),
              fromHex("a77b00006b6e62632a00000000000000010000000400000000000000010000000100000000000000"
                      "6162"
                      "280000000000000002000000000000007461647001000000"));
    QDFilePacker reopened;
    ASSERT_EQ(reopened.open(path, true), QD_OK);
    EXPECT_EQ(reopened.getFileType(), QDFilePacker::kBankType);
    EXPECT_EQ(reopened.getVersion(), (std::array<uint32_t, 4>{1, 4, 0, 1}));
    std::vector<uint8_t> block;
    ASSERT_EQ(reopened.readBlock(0, block), QD_OK);
    EXPECT_EQ(block, (std::vector<uint8_t>{'a', 'b'}));
}

TEST_F(FilePacker, InsertAndReplaceAddressByIdAndOrdinal)
{
    QDFilePacker packer;
    packer.create(path);
    ASSERT_EQ(packer.open(path, false), QD_OK);
    // Each block is as long as its own number, so a size alone tells later which block sits at an
    // ordinal.
    for (uint8_t size = 1; size <= 3; ++size)
        ASSERT_EQ(packer.insertBlock(size - 1, std::vector<uint8_t>(size, size)), QD_OK);
    ASSERT_EQ(packer.insertRiff(kMeta, 0, QDSmartPtr<QDRiffPacker>(new QDRiffPacker(kMeta))), QD_OK);

    ASSERT_EQ(packer.insertBlock(5, std::vector<uint8_t>(4, 4)), QD_OK);
    EXPECT_EQ(packer.findCompartment(kPdat, 3).size, 4u) << "an ordinal past the end appends";
    // Ordinals count only compartments of the same id. The "pdat" sizes go from 1, 2, 3, 4 to 1,
    // 7, 2, 3, 4.
    ASSERT_EQ(packer.insertBlock(1, std::vector<uint8_t>(7, 7)), QD_OK);
    EXPECT_EQ(packer.findCompartment(kPdat, 1).size, 7u);
    EXPECT_EQ(packer.findCompartment(kPdat, 2).size, 2u) << "the old ordinal 1 moved to 2";

    const auto before = layout(packer);
    ASSERT_EQ(packer.replaceBlock(9, {1}), QD_OK);
    EXPECT_EQ(layout(packer), before) << "replacing a missing ordinal changes nothing";
    ASSERT_EQ(packer.insertBlock(0, {}), QD_OK);
    EXPECT_EQ(layout(packer), before) << "an empty insert in front of an existing one adds nothing";
    // Removing ordinal 0 moves the rest down, leaving 7, 2, 3, 4, with "meta" fourth in the whole
    // directory.
    ASSERT_EQ(packer.replaceBlock(0, {}), QD_OK);
    EXPECT_EQ(packer.countCompartments(kPdat), 4) << "an empty replace removes";
    EXPECT_EQ(packer.findCompartment(kPdat, 0).size, 7u);
    EXPECT_EQ(packer.findCompartment(kMeta, 0).size, packer.getDirectory()[3].size) << "other ids keep their place";

    QDFilePacker reopened;
    ASSERT_EQ(reopened.open(path, true), QD_OK);
    EXPECT_EQ(layout(reopened), layout(packer));
    QDSmartPtr<QDRiffPacker> tree;
    EXPECT_EQ(reopened.readRiff(kMeta, 0, tree), QD_OK);
    EXPECT_EQ(reopened.readRiff(kPdat, 0, tree), QD_MALFORMED) << "bytes that are no chunk tree";
    // The pointer still held the "meta" tree from the read before, so a failed read has to clear
    // it.
    EXPECT_TRUE(tree.isEmpty());
    EXPECT_EQ(reopened.readRiff(kMeta, 1, tree), QD_NO_FILE);
}

TEST_F(FilePacker, DamagedFilesAnswerTheirCode)
{
    // A sound container of two compartments ("meta", then "pdat" of 2 bytes) and its directory.
    QDFilePacker maker;
    maker.create(path);
    maker.open(path, false);
    maker.insertRiff(kMeta, 0, QDSmartPtr<QDRiffPacker>(new QDRiffPacker(kMeta)));
    maker.insertBlock(0, {5, 6});
    const std::vector<uint8_t> sound = readFile(path);
    // The "pdat" block is last and 2 bytes long, so the directory starts right behind it. Two
    // entries of 24 bytes make up the 48 checked next.
    const uint64_t directory = maker.getDirectory().back().offset + 2;
    ASSERT_EQ(sound.size(), directory + 48);

    // A bank container whose directory is damaged opens for repair with the entries that still lie
    // inside the file (a damaged entry stays in place without bytes); any other container is refused.
    struct Case {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> damage;
        // Whether the checksum is recomputed after the damage, so that the check under test is
        // reached instead of a checksum mismatch.
        bool fix;
        QDResult expected;
        size_t intactEntries;
    };
    const QDResult damaged = QDFilePacker::kDirectoryDamaged;
    // Offset 8 holds the directory offset, 32 the count, and each entry begins with its offset and
    // size, 8 bytes each. The count 0x0AAAAAAB times 24 is 2^32 + 8, which 32 bits would cut to 8
    // and let pass. Likewise an entry at 40 with the largest 64-bit size would seem to end at 39.
    // A bad count still leaves both entries usable, while a bad directory offset leaves none.
    const std::vector<Case> cases = {
        {"sound", [](std::vector<uint8_t>&) {}, true, QD_OK, 2},
        {"header truncated", [](std::vector<uint8_t>& b) { b.resize(39); }, false, QD_MALFORMED, 0},
        {"directory truncated", [](std::vector<uint8_t>& b) { b.pop_back(); }, true, damaged, 1},
        {"negative count", [](std::vector<uint8_t>& b) { putU32(b, 32, 0xFFFFFFFFu); }, true, damaged, 2},
        {"count whose 32-bit product wraps", [](std::vector<uint8_t>& b) { putU32(b, 32, 0x0AAAAAABu); }, true, damaged,
         2},
        {"directory offset below the header", [](std::vector<uint8_t>& b) { putU64(b, 8, 0); }, true, damaged, 0},
        {"directory offset huge", [](std::vector<uint8_t>& b) { putU64(b, 8, ~0ull - 8); }, true, damaged, 0},
        {"entry inside the header", [directory](std::vector<uint8_t>& b) { putU64(b, directory, 8); }, true, damaged,
         1},
        {"entry past the end", [directory](std::vector<uint8_t>& b) { putU64(b, directory + 24 + 8, 1000); }, true,
         damaged, 1},
        {"entry size wrapping", [directory](std::vector<uint8_t>& b) { putU64(b, directory + 8, ~0ull); }, true,
         damaged, 1},
        {"checksum mismatch", [](std::vector<uint8_t>& b) { b[41] ^= 0x40; }, false, QDFilePacker::kChecksumMismatch,
         2},
    };
    // A damaged entry keeps its slot with offset 0, which no real compartment can have because the
    // header lies there.
    auto intact = [](const QDFilePacker& packer) {
        size_t count = 0;
        for (const auto& entry : packer.getDirectory())
            count += entry.offset != 0 ? 1 : 0;
        return count;
    };
    for (const Case& c : cases) {
        for (const bool bank : {true, false}) {
            std::vector<uint8_t> bytes = sound;
            if (!bank) {
                // The type is covered by the checksum, so it is changed and the checksum renewed
                // before the damage. Otherwise the cases that skip the later renewal would carry a
                // second fault.
                putU32(bytes, 4, QDRiffPacker::fourCC("othr"));
                fixChecksum(bytes);
            }
            c.damage(bytes);
            if (c.fix)
                fixChecksum(bytes);
            writeFile(path, bytes);
            QDFilePacker packer;
            // Only a damaged directory is judged by the container's type; a checksum mismatch
            // gives the same answer for both.
            const QDResult expected = c.expected == damaged && !bank ? QD_MALFORMED : c.expected;
            EXPECT_EQ(packer.open(path, true), expected) << c.name << (bank ? "" : " (not a bank)");
            // A refused file leaves the packer without path or entries. With the other answers,
            // even a mismatch, it stays open on the file.
            if (expected == QD_MALFORMED) {
                EXPECT_TRUE(packer.getDirectory().empty()) << c.name;
                EXPECT_EQ(packer.getPath(), "") << c.name;
            } else {
                EXPECT_EQ(intact(packer), c.intactEntries) << c.name;
                EXPECT_EQ(packer.hasDamagedDirectory(), expected == damaged) << c.name;
                EXPECT_EQ(packer.hasChecksumMismatch(), expected == QDFilePacker::kChecksumMismatch) << c.name;
                EXPECT_EQ(packer.getPath(), path) << c.name;
            }
        }
    }
    QDFilePacker packer;
    EXPECT_EQ(packer.open((folder / "missing").string(), true), QD_NO_FILE);
    EXPECT_EQ(packer.open("", true), QD_NO_FILE);
    // Neither failed open left a file behind, so a write has nothing to act on and says so.
    EXPECT_EQ(packer.writeCompartment(kPdat, 0, 1, true, {1}), QD_NO_FILE);
}

TEST_F(FilePacker, SaveFailingAnywhereLeavesThePreviousFile)
{
    QDFilePacker packer;
    packer.create(path);
    packer.open(path, false);
    for (int32_t i = 0; i < 8; ++i)
        packer.insertBlock(i, std::vector<uint8_t>(300 + static_cast<size_t>(i), static_cast<uint8_t>(i)));
    const std::vector<uint8_t> before = readFile(path);
    const auto directory = layout(packer);

    // The file has 40 + 2428 + 192 = 2660 bytes, and a block of 1000 in place of 303 would make it
    // 3357. The loop ends below 3360 and its last limit is 3298, so every save runs out before it
    // is complete. Another step width could land on a limit that lets the save succeed.
    for (int64_t limit = 0; limit < static_cast<int64_t>(before.size()) + 700; limit += 97) {
        QDSafeFileWriter::setFailAfterBytes(limit);
        const QDResult result = packer.replaceBlock(3, std::vector<uint8_t>(1000, 0xAB));
        // Switched off before the checks, since a failing ASSERT leaves the test at once.
        QDSafeFileWriter::setFailAfterBytes(-1);
        ASSERT_EQ(result, QD_FAILED) << limit;
        EXPECT_EQ(readFile(path), before) << limit;
        // The directory in memory must go back too, or later calls would use offsets that the file
        // on disk does not have.
        EXPECT_EQ(layout(packer), directory) << limit;
        EXPECT_FALSE(std::filesystem::exists(path + "_qd_tmp")) << limit;
    }

    // Stands in for a temporary file left by a save that was cut off; it must neither block the
    // next save nor survive it.
    writeFile(path + "_qd_tmp", {1, 2, 3});
    ASSERT_EQ(packer.replaceBlock(3, {9}), QD_OK) << "a leftover temporary file is replaced";
    EXPECT_FALSE(std::filesystem::exists(path + "_qd_tmp"));
    QDFilePacker reopened;
    ASSERT_EQ(reopened.open(path, true), QD_OK);
    EXPECT_EQ(reopened.findCompartment(kPdat, 3).size, 1u);
}

TEST_F(FilePacker, ReadingAVanishedFileThrows)
{
    QDFilePacker packer;
    packer.create(path);
    packer.open(path, false);
    packer.insertBlock(0, {1, 2});
    // The directory in memory still lists the block, so the read gets as far as the file and fails
    // there, with an exception rather than a result code.
    std::filesystem::remove(path);
    std::vector<uint8_t> block;
    EXPECT_THROW(packer.readBlock(0, block), QDException);
}
