// Byte block with deferred appends and ring access.
#include "QDDataBlock.h"
#include "QDRiffPacker.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

using namespace quendra;

namespace {

// Reading through `getItems` merges pending appends, so this helper changes the block: check
// `getLength` or the capacity before calling it. With an item size of 1 the count is in bytes; a
// null answer becomes an empty vector.
std::vector<uint8_t> bytesOf(QDDataBlock& block)
{
    int32_t count = 0;
    const uint8_t* data = block.getItems(0, 1, &count);
    return data != nullptr ? std::vector<uint8_t>(data, data + count) : std::vector<uint8_t>{};
}

// For example, sequence(4, 3) gives 4, 5, 6.
std::vector<uint8_t> sequence(int first, int count)
{
    std::vector<uint8_t> v;
    for (int i = 0; i < count; ++i)
        v.push_back(static_cast<uint8_t>(first + i));
    return v;
}

// Puts the bytes 0 to 3 into a block of capacity 16.
void putFirstFour(QDDataBlock& block)
{
    // This vector ends with the function, so the block must take a copy; a borrowed piece would
    // point to freed memory.
    const std::vector<uint8_t> start = sequence(0, 4);
    block.appendCopy(start.data(), 4);
}

} // namespace

TEST(QDDataBlock, IdentityAndConstruction)
{
    QDDataBlock empty;
    EXPECT_STREQ(empty.getClassName(), "QDDataBlock");
    EXPECT_EQ(empty.getClassId(), 0xC00003u);
    EXPECT_EQ(empty.getTotalLength(), 0);
    EXPECT_EQ(empty.getCapacity(), 0);

    const std::vector<uint8_t> bytes = sequence(7, 5);
    // Built from bytes, a block is exactly as large as they are; built from a capacity, as below,
    // it has room but no length.
    QDDataBlock holding(bytes.data(), 5);
    EXPECT_EQ(holding.getCapacity(), 5);
    EXPECT_EQ(bytesOf(holding), bytes);

    QDDataBlock roomy(32);
    EXPECT_EQ(roomy.getCapacity(), 32);
    EXPECT_EQ(roomy.getTotalLength(), 0);
}

TEST(QDDataBlock, AppendsThatFitAreCopiedAtOnceLaterOnesWait)
{
    QDDataBlock block(16);
    putFirstFour(block);
    const std::vector<uint8_t> ten = sequence(4, 10);
    EXPECT_TRUE(block.appendCopy(ten.data(), 10));
    // `getLength` counts the merged bytes alone, `getTotalLength` adds the pending ones. Here 4 +
    // 10 = 14 fit in 16, so both agree.
    EXPECT_EQ(block.getLength(), 14);
    EXPECT_EQ(block.getTotalLength(), 14); // nothing pending

    const std::vector<uint8_t> four = sequence(14, 4);
    EXPECT_TRUE(block.appendCopy(four.data(), 4)); // 2 bytes are free, but 4 do not fit: queued
    EXPECT_EQ(block.getLength(), 14);
    EXPECT_EQ(block.getTotalLength(), 18);
    EXPECT_EQ(block.getCapacity(), 16);
    const uint8_t one = 18;
    // Copied at once, this byte would land ahead of the queued 14 to 17 and break the order of the
    // appends.
    EXPECT_TRUE(block.appendCopy(&one, 1)); // would fit now, but something is pending: queued too
    EXPECT_EQ(block.getLength(), 14);

    block.consolidate();
    EXPECT_EQ(block.getCapacity(), 19); // exactly the size needed
    EXPECT_EQ(bytesOf(block), sequence(0, 19));
}

TEST(QDDataBlock, BorrowedPiecesAreReadAtTheMerge)
{
    // With a capacity of 0 no piece fits, so all three wait and must be joined in the order they
    // were added.
    QDDataBlock block;
    std::vector<uint8_t> caller = {1, 2, 3};
    block.appendBorrowed(caller.data(), 3);
    block.appendZeros(2);
    const uint8_t tail = 9;
    block.appendCopy(&tail, 1);
    caller[0] = 100; // still referenced until the merge
    // This read performs the merge, which is why the change to caller[0] shows and the later one
    // to caller[1] does not.
    EXPECT_EQ(bytesOf(block), (std::vector<uint8_t>{100, 2, 3, 0, 0, 9}));
    caller[1] = 200; // no longer referenced
    EXPECT_EQ(bytesOf(block), (std::vector<uint8_t>{100, 2, 3, 0, 0, 9}));
}

TEST(QDDataBlock, RefusedAppends)
{
    // There is room for 8 bytes, so these appends are refused for their null pointer or their
    // length, not for lack of space.
    QDDataBlock block(8);
    const uint8_t b = 1;
    EXPECT_FALSE(block.appendCopy(nullptr, 4));
    EXPECT_FALSE(block.appendBorrowed(nullptr, 4));
    EXPECT_FALSE(block.appendCopy(&b, 0));
    EXPECT_FALSE(block.appendZeros(-3));
    EXPECT_EQ(block.getTotalLength(), 0);
}

TEST(QDDataBlock, CopyAndCloneKeepPendingAppends)
{
    QDDataBlock source(16);
    putFirstFour(source);
    const std::vector<uint8_t> more = sequence(4, 20);
    // 4 + 20 = 24 exceeds the capacity of 16, so all 20 bytes stay pending.
    source.appendCopy(more.data(), 20);
    ASSERT_EQ(source.getLength(), 4);

    QDDataBlock copy(source);
    EXPECT_NE(copy.getUniqueId(), source.getUniqueId());
    // Read before `bytesOf`, so the 24 comes from the copy constructor itself.
    EXPECT_EQ(copy.getCapacity(), 24);
    EXPECT_EQ(bytesOf(copy), sequence(0, 24));
    EXPECT_EQ(source.getLength(), 4); // the source is not merged by being copied

    std::unique_ptr<QDObject> clone(source.clone());
    auto* cloned = dynamic_cast<QDDataBlock*>(clone.get());
    ASSERT_NE(cloned, nullptr);
    EXPECT_EQ(bytesOf(*cloned), sequence(0, 24));

    QDDataBlock assigned(3);
    // Assignment replaces the content but keeps the target's id, whereas a copied block gets an id
    // of its own.
    const int64_t assignedId = assigned.getUniqueId();
    assigned = source;
    EXPECT_EQ(assigned.getUniqueId(), assignedId);
    EXPECT_EQ(bytesOf(assigned), sequence(0, 24));
    // The source is read last, because this merges its pending bytes and the copies above must
    // start from an unmerged one.
    EXPECT_EQ(bytesOf(source), sequence(0, 24));

    QDDataBlock empty;
    QDDataBlock emptyCopy(empty);
    EXPECT_EQ(emptyCopy.getCapacity(), 0);
}

TEST(QDDataBlock, LengthAndItemAccess)
{
    QDDataBlock block(16);
    putFirstFour(block);
    EXPECT_NE(block.setLengthAndGetData(0), nullptr);
    EXPECT_EQ(block.getLength(), 16); // 0 means the whole capacity
    EXPECT_EQ(block.setLengthAndGetData(17), nullptr);
    EXPECT_EQ(block.getLength(), 16);
    EXPECT_NE(block.setLengthAndGetData(10), nullptr);
    EXPECT_EQ(block.getLength(), 10);

    // Index and count are in items of `itemSize`. With a length of 10, index 1 of size 4 starts at
    // byte 4 and leaves 6 bytes, one whole item; index 2 starts at byte 8 and leaves only 2.
    struct Case {
        int32_t index;
        int32_t itemSize;
        int32_t count;
        bool answered;
    };
    const Case cases[] = {
        {0, 4, 2, true},                     // 10 bytes hold 2 whole items of 4
        {1, 4, 1, true},   {2, 4, 0, false}, // 2 bytes left: no whole item
        {3, 4, 0, false},                    // beyond the length
        {0, 0, 0, false},                    // an item size of 0 is refused
        {-1, 1, 0, false}, {9, 1, 1, true},
    };
    // The count pointer may be null when only the address is wanted.
    uint8_t* start = block.getItems(0, 1, nullptr);
    for (const Case& c : cases) {
        // -7 is no possible count, so a refused call that failed to write 0 would show.
        int32_t count = -7;
        uint8_t* items = block.getItems(c.index, c.itemSize, &count);
        EXPECT_EQ(count, c.count) << c.index << "/" << c.itemSize;
        EXPECT_EQ(items != nullptr, c.answered) << c.index << "/" << c.itemSize;
        if (items != nullptr) {
            EXPECT_EQ(items, start + c.index * c.itemSize);
        }
    }

    // `setLength` returns the length in force afterwards. Its limit is stricter than that of
    // `setLengthAndGetData`, which accepted the full 16 above.
    EXPECT_EQ(block.setLength(15), 15);
    EXPECT_EQ(block.setLength(16), 15); // equal to the capacity: refused
    EXPECT_EQ(block.setLength(-1), 15);
    block.resetWithCapacity(40);
    EXPECT_EQ(block.getLength(), 0);
    EXPECT_EQ(block.getCapacity(), 40);
    // Besides clearing the bytes this raises the length from 0 to the capacity, as the 40 zeros
    // read back show.
    block.zeroToCapacity();
    EXPECT_EQ(bytesOf(block), std::vector<uint8_t>(40, 0));
}

TEST(QDDataBlock, RingReadsAndWritesWrapAtTheLength)
{
    const std::vector<uint8_t> eight = sequence(0, 8);
    // The byte offset is index × itemSize modulo the length of 8. {3, 2, 2} starts at 6 and reads
    // 6, 7, then 0, 1 from the front; {13, 3, 1} starts at 13 - 8 = 5.
    struct ReadCase {
        int32_t index;
        int32_t count;
        int32_t itemSize;
        std::vector<uint8_t> expected;
    };
    const ReadCase reads[] = {
        {0, 4, 2, {0, 1, 2, 3, 4, 5, 6, 7}},
        {3, 2, 2, {6, 7, 0, 1}},                                                  // wraps at the end
        {0, 10, 2, {0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 2, 3}}, // more than once around
        {4, 1, 2, {0, 1}},     // index × size equal to the length: offset 0
        {13, 3, 1, {5, 6, 7}}, // index beyond the length
    };
    QDDataBlock block(eight.data(), 8);
    for (const ReadCase& r : reads) {
        // Filled with 0xEE, which the block does not hold, so a byte left unwritten shows.
        std::vector<uint8_t> out(r.expected.size(), 0xEE);
        block.readWrapped(out.data(), r.index, r.count, r.itemSize);
        EXPECT_EQ(out, r.expected) << r.index << "," << r.count << "," << r.itemSize;
    }

    uint8_t untouched[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    block.readWrapped(untouched, 0, 2, 0);  // item size 0
    block.readWrapped(untouched, 0, 0, 2);  // nothing to read
    block.readWrapped(untouched, -1, 2, 2); // negative index
    QDDataBlock empty;
    empty.readWrapped(untouched, 0, 2, 2);
    EXPECT_EQ(untouched[0], 0xEE);

    const uint8_t source[6] = {90, 91, 92, 93, 94, 95};
    block.writeWrapped(source, 4, 1, 2); // index × size = length: starts at 0
    EXPECT_EQ(bytesOf(block), (std::vector<uint8_t>{90, 91, 2, 3, 4, 5, 6, 7}));
    // 3 × 2 = 6: the bytes 90 and 91 go to offsets 6 and 7, the other four to 0 to 3, over the 90
    // and 91 of the write before.
    block.writeWrapped(source, 3, 3, 2); // from offset 6, wrapping to 0
    EXPECT_EQ(bytesOf(block), (std::vector<uint8_t>{92, 93, 94, 95, 4, 5, 90, 91}));
    // A null source and an item size of 0 are both ignored.
    block.writeWrapped(nullptr, 0, 1, 1);
    block.writeWrapped(source, 0, 1, 0);
    EXPECT_EQ(bytesOf(block), (std::vector<uint8_t>{92, 93, 94, 95, 4, 5, 90, 91}));
}

TEST(QDDataBlock, RingReadSeesOnlyMergedBytesRingWriteMergesFirst)
{
    QDDataBlock block(4);
    const uint8_t two[2] = {1, 2};
    block.appendCopy(two, 2);
    const uint8_t three[3] = {3, 4, 5};
    // Two bytes are free but three are added, so the whole piece waits.
    block.appendCopy(three, 3); // pending
    uint8_t out[4] = {};
    // The ring is the 2 merged bytes, so reading 4 goes around twice.
    block.readWrapped(out, 0, 4, 1);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 4), (std::vector<uint8_t>{1, 2, 1, 2}));

    const uint8_t x = 77;
    // After the merge the length is 5 and index 4 is the last byte. Without it, 4 modulo 2 would
    // be 0 and the first byte would be overwritten.
    block.writeWrapped(&x, 4, 1, 1);
    EXPECT_EQ(bytesOf(block), (std::vector<uint8_t>{1, 2, 3, 4, 77}));
}

TEST(QDDataBlock, ClearDropsPendingAndOptionallyTheBuffer)
{
    QDDataBlock block(16);
    putFirstFour(block);
    const std::vector<uint8_t> more = sequence(0, 30);
    block.appendCopy(more.data(), 30);
    block.clear(false);
    EXPECT_EQ(block.getTotalLength(), 0);
    EXPECT_EQ(block.getCapacity(), 16);
    // The kept buffer of 16 is too small for 30 bytes, so they are pending again when the second
    // `clear` drops both them and the buffer.
    block.appendCopy(more.data(), 30);
    block.clear(true);
    EXPECT_EQ(block.getTotalLength(), 0);
    EXPECT_EQ(block.getCapacity(), 0);
}

TEST(QDDataBlock, ChunkRoundTrip)
{
    QDDataBlock block(64);
    const std::vector<uint8_t> first = sequence(1, 10);
    block.appendCopy(first.data(), 10);
    const std::vector<uint8_t> second = sequence(50, 100);
    // After the first 10 bytes 54 of the 64 are free, too few for 100.
    block.appendCopy(second.data(), 100); // pending: writeRiff merges first

    QDSmartPtr<QDRiffPacker> chunk = block.writeRiff();
    ASSERT_FALSE(chunk.isEmpty());
    EXPECT_EQ(chunk->getChunkId(), 0x64626C6Bu); // "dblk"
    EXPECT_EQ(chunk->getDataLength(), 110);

    const uint64_t size = chunk->getPackedSize();
    std::vector<uint8_t> stored(size);
    ASSERT_TRUE(chunk->pack(stored.data(), true));
    // Parsed from the packed bytes, so the reads below depend on what was stored and not on the
    // chunk object that wrote it.
    QDSmartPtr<QDRiffPacker> parsed(new QDRiffPacker(stored.data(), static_cast<int64_t>(size), true));
    ASSERT_TRUE(parsed->isValid());

    QDDataBlock fresh;
    fresh.readRiff(parsed);
    // A block without room gets a buffer of exactly the 110 bytes stored.
    EXPECT_EQ(fresh.getCapacity(), 110);
    EXPECT_EQ(bytesOf(fresh), bytesOf(block));

    QDDataBlock bigger(500);
    bigger.readRiff(parsed);
    EXPECT_EQ(bigger.getCapacity(), 500); // room enough: the buffer is kept
    EXPECT_EQ(bytesOf(bigger), bytesOf(block));

    bigger.readRiff(QDSmartPtr<QDRiffPacker>()); // an empty pointer changes nothing
    EXPECT_EQ(bigger.getLength(), 110);

    QDDataBlock empty;
    // An empty block still gives a chunk, one with no data, and not an empty pointer.
    QDSmartPtr<QDRiffPacker> emptyChunk = empty.writeRiff();
    EXPECT_EQ(emptyChunk->getDataLength(), 0);
}
