// The chunk-tree container: exact stored bytes, round trips of random trees, the older form, damaged
// input (run under AddressSanitizer to show no read leaves the buffer) and the tree queries.
#include "QDRiffPacker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

using namespace quendra;

namespace {

using Bytes = std::vector<uint8_t>;
using Chunk = QDSmartPtr<QDRiffPacker>;

// Taking the literal as an array of five chars makes the compiler reject text that is not exactly
// four characters plus the terminating zero. As a constexpr the result can also fill constant
// tables.
constexpr uint32_t id(const char (&text)[5]) { return QDRiffPacker::fourCC(text); }

Chunk makeChunk(uint32_t chunkId, const std::string& text = "")
{
    return Chunk(new QDRiffPacker(chunkId, text.data(), static_cast<int32_t>(text.size())));
}

Bytes packed(const QDRiffPacker& chunk, bool withChecksum)
{
    // The 0xCD fill makes a byte that pack() leaves unwritten show up: GoldenBytes expects zeros
    // in an unused trailer, so a skipped write would compare as 0xCD and fail.
    Bytes out(chunk.getPackedSize(), 0xCD);
    EXPECT_TRUE(chunk.pack(out.data(), withChecksum));
    return out;
}

// Writes the low byte first whatever the byte order of the host, so the hand-built buffers mean
// the same on every machine. The id "outr" lands as r, t, u, o.
void putLe32(Bytes& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Overwrites four bytes in place and never grows the buffer. The caller must keep at + 3 inside
// it, since operator[] does not check.
void setLe32(Bytes& out, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// The older stored form: id, size, [checksum], child count, children (never with checksum), data.
Bytes legacyBytes(const QDRiffPacker& chunk, bool withChecksum)
{
    // The body starts with the child count because both the size and the checksum below are
    // counted from that word onward.
    Bytes body;
    putLe32(body, static_cast<uint32_t>(chunk.getChildCount()));
    for (int32_t i = 0; i < chunk.getChildCount(); ++i) {
        // Only the outermost chunk can carry a checksum word, so the recursion passes false
        // whatever the caller asked for.
        const Bytes child = legacyBytes(*chunk.childAt(i), false);
        body.insert(body.end(), child.begin(), child.end());
    }
    if (chunk.getDataLength() > 0)
        body.insert(body.end(), chunk.getConstData(), chunk.getConstData() + chunk.getDataLength());
    // The size counts id, size, child count, children and data but not the checksum word. A leaf
    // with 3 data bytes says 8 + 4 + 3 = 15, and a checked root says the same number as an
    // unchecked one although it takes 4 bytes more.
    const uint32_t size = static_cast<uint32_t>(8 + body.size());
    Bytes out;
    putLe32(out, chunk.getChunkId());
    putLe32(out, size);
    // The sum covers size - 12 bytes from the child count on, which is the body without its last
    // four bytes. With size 49 the body has 41 bytes and 37 of them are summed. An empty chunk has
    // size 12, so nothing is summed and the word is 0.
    if (withChecksum)
        putLe32(out, QDRiffPacker::computeChunkChecksum(body.data(), size - 12));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// Walks both trees in step. ASSERT macros need a function returning void, and they leave only the
// current call, so a mismatch in one child still lets its siblings be compared. The path, such as
// "/0/2/", tells which node differed.
void expectSameTree(const QDRiffPacker& expected, const QDRiffPacker& actual, const std::string& path = "/")
{
    ASSERT_EQ(expected.getChunkId(), actual.getChunkId()) << path;
    ASSERT_EQ(expected.getDataLength(), actual.getDataLength()) << path;
    // A chunk without data returns a null pointer, which memcmp must not be given even for zero
    // bytes.
    if (expected.getDataLength() > 0) {
        EXPECT_EQ(
            0,
            std::memcmp(expected.getConstData(), actual.getConstData(), static_cast<size_t>(expected.getDataLength())))
            << path;
    }
    // The counts must agree before the loop, because childAt() past the end gives an empty pointer
    // and the loop dereferences what it gets.
    ASSERT_EQ(expected.getChildCount(), actual.getChildCount()) << path;
    for (int32_t i = 0; i < expected.getChildCount(); ++i)
        expectSameTree(*expected.childAt(i), *actual.childAt(i), path + std::to_string(i) + "/");
}

// Draws a tree of at most depth + 1 levels. A seed gives the same tree again on one standard
// library, but the results of uniform_int_distribution may differ between libraries, so a failing
// seed need not fail elsewhere.
Chunk randomTree(std::mt19937& rng, int depth)
{
    // The ids 0 and 0xFFFFFFFF are in the table so that a stored id cannot be taken for "no chunk"
    // or an error mark.
    static const uint32_t kIds[] = {id("ver "), id("str "), id("op  "), id("attr"), id("meta"), 0, 0xFFFFFFFF};
    std::uniform_int_distribution<int> pickId(0, 7);
    std::uniform_int_distribution<int> dataLength(0, 40);
    std::uniform_int_distribution<int> byte(0, 255);
    // At depth 0 the upper bound becomes 0, which is what ends the recursion.
    std::uniform_int_distribution<int> childCount(0, depth > 0 ? 4 : 0);
    const int idIndex = pickId(rng);
    // The table has seven entries and pickId yields 0 to 7, so 7 stands for an arbitrary 32-bit id
    // and never indexes the table.
    const uint32_t chunkId = idIndex < 7 ? kIds[idIndex] : static_cast<uint32_t>(rng());
    Bytes data(static_cast<size_t>(dataLength(rng)));
    for (auto& b : data)
        b = static_cast<uint8_t>(byte(rng));
    Chunk chunk(new QDRiffPacker(chunkId, data.data(), static_cast<int32_t>(data.size())));
    for (int n = childCount(rng); n > 0; --n)
        chunk->addChild(randomTree(rng, depth - 1));
    return chunk;
}

// A straight line of nested chunks, the innermost holding 4 data bytes.
Chunk chain(int levels)
{
    // The leaf is the first level, which is why the loop starts at 1: chain(1) is the leaf alone
    // and chain(n) has n chunks. The tree grows upwards, each new parent taking the chain so far
    // as its only child.
    Chunk top = makeChunk(id("leaf"), "leaf");
    for (int i = 1; i < levels; ++i) {
        Chunk parent = makeChunk(id("nest"));
        parent->addChild(top);
        top = parent;
    }
    return top;
}

// A refused parse must leave nothing half-read behind: the id, the children and the data all read
// as if no chunk had ever been there.
void expectEmptyInvalid(const QDRiffPacker& chunk)
{
    EXPECT_FALSE(chunk.isValid());
    EXPECT_EQ(0u, chunk.getChunkId());
    EXPECT_EQ(0, chunk.getChildCount());
    EXPECT_EQ(0, chunk.getDataLength());
    EXPECT_EQ(nullptr, chunk.getConstData());
}

} // namespace

// The expected values pin the sum down. Each byte counts as signed, is shifted left by its
// position modulo 8, and its position is added: "abc" gives 97 + (196 + 1) + (396 + 2) = 692. One
// 0xFF is -1, or 4294967295 unsigned, and 32 * 0x7FFFFFF = 4294967264 is taken off, leaving 31.
// Changing any step makes stored checksums stop matching.
TEST(QDRiffPackerChecksum, KnownAnswers)
{
    Bytes pattern(100000);
    for (size_t i = 0; i < pattern.size(); ++i)
        pattern[i] = static_cast<uint8_t>((i * 37 + 11) ^ (i >> 8));
    struct Case {
        const char* name;
        Bytes bytes;
        uint32_t expected;
    };
    const Case cases[] = {
        {"empty", {}, 0},
        {"abc", {'a', 'b', 'c'}, 692},
        {"one 0xFF byte wraps before the modulus", {0xFF}, 31},
        {"nine ones: shifts by position modulo 8 plus the position", Bytes(9, 1), 292},
        {"32768 zeros: position term wraps at 32767, sum reduced modulo 0x7FFFFFF", Bytes(32768, 0), 134168580},
        {"negative sum after a small one wraps through 2^32", {0x01, 0x80}, 134217505},
        {"100000 bytes of a mixed pattern", pattern, 133919765},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, QDRiffPacker::computeChunkChecksum(c.bytes.data(), c.bytes.size())) << c.name;
}

TEST(QDRiffPackerPack, GoldenBytes)
{
    // "root" holding the child "abcd" (data "xy") and the data "Z".
    QDRiffPacker root(id("root"), "Z", 1);
    root.addChild(makeChunk(id("abcd"), "xy"));
    // The id is stored low byte first, so "abcd" appears reversed. The size 30 is 24 header bytes,
    // 2 data bytes and a 4-byte trailer, which stays zero here.
    const Bytes child = {0x46, 0x52, 0x44, 0x51, 0x01, 0x04, 0x00, 0x00, 'd', 'c', 'b', 'a', 30, 0, 0,
                         0,    2,    0,    0,    0,    0,    0,    0,    0,   'x', 'y', 0,   0,  0, 0};
    // The root's size 59 is 24 for the header, 30 for the child, 1 for the data and 4 for the
    // trailer. After it come the data length and the child count, both 1.
    Bytes expected = {0x46, 0x52, 0x44, 0x51, 0x01, 0x04, 0x00, 0x00, 't', 'o', 'o', 'r',
                      59,   0,    0,    0,    1,    0,    0,    0,    1,   0,   0,   0};
    // Children are stored ahead of the parent's own data, and the trailer comes last.
    expected.insert(expected.end(), child.begin(), child.end());
    expected.insert(expected.end(), {'Z', 0, 0, 0, 0});

    EXPECT_EQ(59u, root.getPackedSize());
    EXPECT_EQ(expected, packed(root, false));

    // A checksum changes only the root: byte 7 of its header becomes 1 and its trailer at 59 - 4 =
    // 55 is filled. The child's flag and trailer stay zero. The sum runs over the 55 bytes before
    // the trailer, the flag included, so the flag has to be in place before summing.
    expected[7] = 1;
    setLe32(expected, 55, 0x3A56);
    EXPECT_EQ(expected, packed(root, true));

    // An empty chunk: 28 bytes; its checksum covers the 24 header bytes.
    QDRiffPacker empty(id("emty"));
    const Bytes emptyBytes = packed(empty, true);
    ASSERT_EQ(28u, emptyBytes.size());
    EXPECT_EQ(3747u, QDRiffPacker::computeChunkChecksum(emptyBytes.data(), 24));
    EXPECT_EQ(Bytes({0xA3, 0x0E, 0, 0}), Bytes(emptyBytes.begin() + 24, emptyBytes.end()));
}

// Packs each tree with and without a checksum, parses the bytes and packs the result again.
// Comparing the trees finds lost content, and comparing the bytes finds fields that the tree
// comparison does not look at.
TEST(QDRiffPackerPack, RandomTreesRoundTripAndRepackIdentically)
{
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        std::mt19937 rng(seed);
        const Chunk tree = randomTree(rng, 5);
        for (bool withChecksum : {false, true}) {
            const Bytes bytes = packed(*tree, withChecksum);
            ASSERT_EQ(tree->getPackedSize(), bytes.size());
            for (bool verify : {false, true}) {
                SCOPED_TRACE("seed " + std::to_string(seed) + " checksum " + std::to_string(withChecksum) + " verify "
                             + std::to_string(verify));
                // Bytes packed without a checksum have a zero trailer, so there is no sum to
                // verify and three of the four combinations run.
                if (verify && !withChecksum)
                    continue;
                QDRiffPacker parsed(bytes.data(), static_cast<int64_t>(bytes.size()), verify);
                ASSERT_TRUE(parsed.isValid());
                expectSameTree(*tree, parsed);
                EXPECT_EQ(bytes, packed(parsed, withChecksum));
            }
        }
        // A deep copy packs to the same bytes and owns its own data.
        QDRiffPacker copy(*tree);
        EXPECT_TRUE(copy.isValid());
        // The copy gets a unique id of its own, and that id must not reach the stored bytes, or
        // the comparison after this one would fail.
        EXPECT_NE(copy.getUniqueId(), tree->getUniqueId());
        EXPECT_EQ(packed(*tree, true), packed(copy, true));
    }
}

// The root's stated size ends the parse, not the buffer length. The 0xEE bytes also stay out of
// the checksum, since verifying still succeeds.
TEST(QDRiffPackerParse, ExtraBytesAfterTheTreeAreIgnored)
{
    std::mt19937 rng(7);
    const Chunk tree = randomTree(rng, 3);
    Bytes bytes = packed(*tree, true);
    bytes.insert(bytes.end(), 100, 0xEE);
    QDRiffPacker parsed(bytes.data(), static_cast<int64_t>(bytes.size()), true);
    ASSERT_TRUE(parsed.isValid());
    expectSameTree(*tree, parsed);
}

TEST(QDRiffPackerParse, LegacyFormReadsTheSameTree)
{
    for (uint32_t seed = 1; seed <= 20; ++seed) {
        std::mt19937 rng(seed);
        const Chunk tree = randomTree(rng, 4);
        // These older bytes carry no mark that tells whether a checksum word is present. The
        // reader learns it from the verify argument alone, so writer and reader must be given the
        // same value.
        for (bool verify : {false, true}) {
            SCOPED_TRACE("seed " + std::to_string(seed) + " verify " + std::to_string(verify));
            // The older reader needs 16 bytes for every chunk it starts on; pad so an empty last chunk
            // is not cut short by the end of the buffer.
            Bytes bytes = legacyBytes(*tree, verify);
            const int64_t length = static_cast<int64_t>(bytes.size());
            bytes.insert(bytes.end(), 16, 0);
            QDRiffPacker parsed(bytes.data(), length + 16, verify);
            ASSERT_TRUE(parsed.isValid());
            expectSameTree(*tree, parsed);
            // The older size leaves out the checksum word, so besides the 16 bytes of padding
            // another 4 are taken off when one was written.
            EXPECT_EQ(static_cast<int64_t>(bytes.size()) - 16 - (verify ? 4 : 0), parsed.getLegacyPackedSize());
        }
    }
}

TEST(QDRiffPackerParse, LegacyChunkMayHoldACurrentFormChild)
{
    QDRiffPacker inner(id("innr"), "payload", 7);
    inner.addChild(makeChunk(id("deep"), "d"));
    const Bytes innerBytes = packed(inner, false);
    Bytes bytes;
    putLe32(bytes, id("outr"));
    // The parent counts the child with its size in the older form, though it occupies more bytes.
    const uint32_t size = static_cast<uint32_t>(12 + inner.getLegacyPackedSize());
    // The inner chunk counts 12 + 7 + (12 + 1) = 32 bytes in the older form, so the parent states
    // 44. Packed in the current form it takes 24 + 29 + 7 + 4 = 64 bytes, so the reader has to
    // keep the counted size apart from the bytes it steps over.
    putLe32(bytes, size);
    putLe32(bytes, 1);
    bytes.insert(bytes.end(), innerBytes.begin(), innerBytes.end());
    QDRiffPacker parsed(bytes.data(), static_cast<int64_t>(bytes.size()), false);
    ASSERT_TRUE(parsed.isValid());
    EXPECT_EQ(id("outr"), parsed.getChunkId());
    // 44 - 12 - 32 leaves no data. Subtracting the 64 bytes really taken would make the remainder
    // negative.
    EXPECT_EQ(0, parsed.getDataLength());
    ASSERT_EQ(1, parsed.getChildCount());
    expectSameTree(inner, *parsed.childAt(0));
}

// The limit counts chunks from the root to the leaf, both included. DamagedBuffersAreRefused tries
// one level more, so the two tests together fix the boundary exactly.
TEST(QDRiffPackerParse, NestingUpToTheLimitIsRead)
{
    const Chunk deepest = chain(QDRiffPacker::kMaxNestingDepth);
    const Bytes current = packed(*deepest, true);
    QDRiffPacker parsed(current.data(), static_cast<int64_t>(current.size()), true);
    ASSERT_TRUE(parsed.isValid());
    expectSameTree(*deepest, parsed);

    // No padding is needed here: the leaf ends the buffer and takes 12 + 4 = 16 bytes, just what
    // the older reader asks for.
    const Bytes legacy = legacyBytes(*deepest, false);
    QDRiffPacker parsedLegacy(legacy.data(), static_cast<int64_t>(legacy.size()), false);
    ASSERT_TRUE(parsedLegacy.isValid());
    expectSameTree(*deepest, parsedLegacy);
}

// Damages one field at a time in a small tree whose offsets are known. The current form takes 24 +
// 31 + 34 + 4 + 4 = 97 bytes, the older one 12 + 15 + 18 + 4 = 49, or 53 with its checksum word.
TEST(QDRiffPackerParse, DamagedBuffersAreRefused)
{
    QDRiffPacker sample(id("root"), "data", 4);
    sample.addChild(makeChunk(id("kid1"), "one"));
    sample.addChild(makeChunk(id("kid2"), "second"));
    const Bytes good = packed(sample, true);         // child 1 at 24 (31 bytes), child 2 at 55
    const Bytes legacy = legacyBytes(sample, false); // child 1 at 12 (15 bytes), child 2 at 27
    const Bytes legacyChecked = legacyBytes(sample, true);
    // The undamaged buffers have to parse first, otherwise the refusals below would prove nothing.
    ASSERT_TRUE(QDRiffPacker(good.data(), static_cast<int64_t>(good.size()), true).isValid());
    ASSERT_TRUE(QDRiffPacker(legacy.data(), static_cast<int64_t>(legacy.size()), false).isValid());
    ASSERT_TRUE(QDRiffPacker(legacyChecked.data(), static_cast<int64_t>(legacyChecked.size()), true).isValid());

    auto edit = [](Bytes bytes, size_t at, uint32_t value) {
        setLe32(bytes, at, value);
        return bytes;
    };
    auto cut = [](const Bytes& bytes, size_t length) { return Bytes(bytes.begin(), bytes.begin() + length); };
    // Room after the tree separates two limits: a child can then run past its parent while still
    // ending inside the buffer, so only the check against the parent can refuse it.
    auto pad = [](Bytes bytes) {
        bytes.insert(bytes.end(), 16, 0);
        return bytes;
    };
    auto flip = [](Bytes bytes, size_t at) {
        bytes[at] ^= 0x40;
        return bytes;
    };
    const uint32_t total = static_cast<uint32_t>(good.size());

    struct Case {
        const char* name;
        Bytes bytes;
        // Structural damage is parsed with verify off, because a checksum mismatch would otherwise
        // refuse the buffer and hide a missing size check.
        bool verify;
        // Set for the two cases where only the checksum is wrong. The older mismatch is not
        // marked: with verify off its checksum word would be read as the child count, so that
        // parse would say nothing about the checksum.
        bool refusedOnlyWhenVerifying;
    };
    // Some values sit just past a limit. In the padded current buffer child 2 states 50 bytes
    // instead of 34 and ends at 105, beyond the root's 97 but within 113. The older child 2 states
    // 26 and ends at 53, beyond 49. The count 0x40000001 times 4 wraps to 4 in 32 bits. The older
    // mismatch flips byte 45, inside the text "second", as the root's last four data bytes are not
    // summed.
    const Case cases[] = {
        {"nothing", {}, false, false},
        {"15 bytes", cut(good, 15), false, false},
        {"header cut short", cut(good, 20), false, false},
        {"buffer one byte short of the stated size", cut(good, good.size() - 1), false, false},
        {"stated size past the end", edit(good, 12, total + 1), false, false},
        {"stated size below a bare chunk", edit(good, 12, 27), false, false},
        {"stated size 0xFFFFFFFF", edit(good, 12, 0xFFFFFFFF), false, false},
        {"data length past the end", edit(good, 16, total), false, false},
        {"data length 0xFFFFFFFF", edit(good, 16, 0xFFFFFFFF), false, false},
        {"data length short, sizes do not add up", edit(good, 16, 3), false, false},
        {"one child more than stored", edit(good, 20, 3), false, false},
        {"child count 0xFFFFFFFF", edit(good, 20, 0xFFFFFFFF), false, false},
        {"one child fewer than stored", edit(good, 20, 1), false, false},
        {"child runs past its parent", edit(pad(good), 55 + 12, total - 55 + 8), false, false},
        {"child size past the buffer", edit(good, 55 + 12, 0x7FFFFFFF), false, false},
        {"child data length past the child", edit(good, 24 + 16, 4), false, false},
        {"data byte changed", flip(good, total - 6), true, true},
        {"trailer changed", flip(good, total - 4), true, true},
        {"legacy size below its header", edit(legacy, 4, 11), false, false},
        {"legacy size 0", edit(legacy, 4, 0), false, false},
        {"legacy size negative", edit(legacy, 4, 0xFFFFFFF0), false, false},
        {"legacy size most negative", edit(legacy, 4, 0x80000000), false, false},
        {"legacy size past the end", edit(legacy, 4, static_cast<uint32_t>(legacy.size() + 1)), false, false},
        {"legacy buffer cut short", cut(legacy, legacy.size() - 1), false, false},
        {"legacy child count too large", edit(legacy, 8, static_cast<uint32_t>(legacy.size() + 3) / 4), false, false},
        {"legacy child count wraps when multiplied", edit(legacy, 8, 0x40000001), false, false},
        {"legacy child runs past its parent", edit(pad(legacy), 27 + 4, 18 + 4 + 4), false, false},
        {"legacy child size past the buffer", edit(legacy, 27 + 4, 40), false, false},
        {"legacy child size below its header", edit(legacy, 12 + 4, 8), false, false},
        {"legacy checksum word missing from the buffer", cut(legacyChecked, legacyChecked.size() - 1), true, false},
        {"legacy checked size below its header", edit(legacyChecked, 4, 4), true, false},
        {"legacy checksum mismatch", flip(legacyChecked, 45), true, false},
        {"nesting one level too deep", packed(*chain(QDRiffPacker::kMaxNestingDepth + 1), false), false, false},
        {"legacy nesting one level too deep", legacyBytes(*chain(QDRiffPacker::kMaxNestingDepth + 1), false), false,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An exact-size heap copy lets AddressSanitizer catch any read past the end.
        std::unique_ptr<uint8_t[]> exact(new uint8_t[c.bytes.size() + 1]);
        std::copy(c.bytes.begin(), c.bytes.end(), exact.get());
        QDRiffPacker parsed(exact.get(), static_cast<int64_t>(c.bytes.size()), c.verify);
        expectEmptyInvalid(parsed);
        if (c.refusedOnlyWhenVerifying) {
            // The same bytes must parse with verify off, which shows that the checksum alone
            // caused the refusal.
            EXPECT_TRUE(QDRiffPacker(exact.get(), static_cast<int64_t>(c.bytes.size()), false).isValid());
        }
    }
}

// Each call has a single bad argument: the null pointer comes with a positive length and the
// negative lengths with a good buffer. INT64_MIN is there because negating it, or subtracting from
// it, overflows.
TEST(QDRiffPackerParse, NullOrNegativeLengthIsRefused)
{
    const Bytes good = packed(*chain(2), false);
    expectEmptyInvalid(QDRiffPacker(nullptr, 100, false));
    expectEmptyInvalid(QDRiffPacker(good.data(), -1, false));
    expectEmptyInvalid(QDRiffPacker(good.data(), INT64_MIN, true));
}

TEST(QDRiffPackerTree, ChildQueries)
{
    QDRiffPacker root(id("root"));
    const Chunk a0 = makeChunk(id("aaaa"), "a0");
    const Chunk b0 = makeChunk(id("bbbb"));
    const Chunk a1 = makeChunk(id("aaaa"), "a1");
    const Chunk deepHit = makeChunk(id("hit "), "deep");
    const Chunk directHit = makeChunk(id("hit "), "direct");
    // The deeper hit hangs under child 1 and the direct hit is child 3, so a plain depth-first
    // search from the root would return the wrong one below.
    b0->addChild(deepHit);
    for (const Chunk& c : {a0, b0, a1, directHit})
        EXPECT_TRUE(root.addChild(c));
    EXPECT_FALSE(root.addChild(Chunk()));

    EXPECT_EQ(4, root.getChildCount());
    EXPECT_EQ(2, root.countChildren(id("aaaa")));
    EXPECT_EQ(0, root.countChildren(id("none")));
    EXPECT_EQ(a0.get(), root.findChild(id("aaaa")).get());
    // The second argument counts matches, not positions: match 1 of "aaaa" is the child at
    // position 2.
    EXPECT_EQ(a1.get(), root.findChild(id("aaaa"), 1).get());
    EXPECT_TRUE(root.findChild(id("aaaa"), 2).isEmpty());
    EXPECT_TRUE(root.findChild(id("aaaa"), -1).isEmpty());
    EXPECT_EQ(b0.get(), root.childAt(1).get());
    EXPECT_TRUE(root.childAt(-1).isEmpty());
    EXPECT_TRUE(root.childAt(4).isEmpty());
    // A direct child wins over a deeper one that comes earlier in the list.
    EXPECT_EQ(directHit.get(), root.findDescendant(id("hit ")).get());
    EXPECT_EQ(deepHit.get(), b0->findDescendant(id("hit ")).get());
    EXPECT_TRUE(root.findDescendant(id("none")).isEmpty());
}

// Packing and comparing recurse through the children, so a cycle would never end, and chunks
// holding each other would keep their counts above zero. addChild() must therefore look through
// the whole subtree it is given: top reaches bottom only by way of middle.
TEST(QDRiffPackerTree, ATreeNeverContainsItself)
{
    const Chunk top = makeChunk(id("top "));
    const Chunk middle = makeChunk(id("mid "));
    const Chunk bottom = makeChunk(id("bot "));
    ASSERT_TRUE(top->addChild(middle));
    ASSERT_TRUE(middle->addChild(bottom));
    EXPECT_FALSE(bottom->addChild(top));
    EXPECT_FALSE(bottom->addChild(bottom));
    EXPECT_FALSE(middle->addChild(top));
    EXPECT_EQ(0, bottom->getChildCount());
    // Sharing one chunk under two parents is allowed; it is written once under each.
    EXPECT_TRUE(top->addChild(bottom));
    // Four chunks of 28 bytes: top, middle, and bottom twice, once under each parent.
    EXPECT_EQ(28u * 4, top->getPackedSize());
    // The three holders are the local pointer, middle and top. Children are thus shared, not
    // copied, and the refused calls above left no reference behind.
    EXPECT_EQ(3, bottom.getRefCount());
}

TEST(QDRiffPackerTree, CopyIsDeepAndKeepsChildrenAndData)
{
    QDRiffPacker original(id("orig"), "abc", 3);
    original.addChild(makeChunk(id("kid "), "x"));
    QDRiffPacker copy(original);
    expectSameTree(original, copy);
    // Both the root's data and a child's data are changed, since a copy that shared its children
    // would pass a check on the root alone.
    copy.getData()[0] = 'Z';
    copy.childAt(0)->getData()[0] = 'Y';
    EXPECT_EQ('a', original.getConstData()[0]);
    EXPECT_EQ('x', original.childAt(0)->getConstData()[0]);

    // clone() hands back a raw pointer that the caller owns. The isA check comes before the
    // static_cast, which verifies nothing itself.
    std::unique_ptr<QDObject> cloned(original.clone());
    ASSERT_TRUE(cloned->isA("QDRiffPacker"));
    EXPECT_EQ(0xC0000Eu, cloned->getClassId());
    expectSameTree(original, *static_cast<QDRiffPacker*>(cloned.get()));
}

TEST(QDRiffPackerTree, DataConstructorsAndFlags)
{
    QDRiffPacker zeroed(id("zero"), 5);
    ASSERT_EQ(5, zeroed.getDataLength());
    EXPECT_EQ(Bytes(5, 0), Bytes(zeroed.getConstData(), zeroed.getConstData() + 5));
    // A zero or negative data length makes a valid chunk without data here, whereas the parsing
    // constructor refuses a negative buffer length.
    for (const QDRiffPacker& none : {QDRiffPacker(id("none"), 0), QDRiffPacker(id("none"), -3),
                                     QDRiffPacker(id("none"), "x", 0), QDRiffPacker(id("none"))}) {
        EXPECT_TRUE(none.isValid());
        EXPECT_EQ(0, none.getDataLength());
        EXPECT_EQ(nullptr, none.getConstData());
        EXPECT_EQ(28u, none.getPackedSize());
    }
    // A chunk ignores setActive(): the flag still reads false afterwards.
    zeroed.setActive(true);
    EXPECT_FALSE(zeroed.isActive());
    // The first character goes into the highest byte: 'v' is 0x76, 'e' 0x65, 'r' 0x72 and the
    // blank 0x20.
    EXPECT_EQ(0x76657220u, QDRiffPacker::fourCC("ver "));
    EXPECT_EQ(0x52494646u, QDRiffPacker::getRiffId());
}
