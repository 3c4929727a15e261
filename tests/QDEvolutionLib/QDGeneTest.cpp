// Genes: the attribute count rules, random filling, mutation and the "gene" chunk.
#include "QDGene.h"
#include "QDOperatorTestUtils.h"
#include "QDRandom.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace quendra;

namespace {

QDGene geneWith(std::initializer_list<std::pair<int32_t, uint8_t>> attributes)
{
    QDGene gene;
    for (const auto& [offset, length] : attributes)
        gene.appendAttribute(offset, length);
    return gene;
}

TEST(QDGene, SetAttributeCountRules)
{
    struct Case {
        const char* what;
        int32_t index;
        bool setCount;
        uint32_t expectedCount;
    };
    // Each row writes one index into a gene of eight attributes. The count only shrinks when
    // setCount is true: index 5 then leaves 6. Without it the count is the larger of the old count
    // and index + 1, so index 5 keeps 8, index 8 gives 9 and index 20 gives 21.
    const Case cases[] = {
        {"inside, keep count", 5, false, 8},        {"inside, set count shrinks", 5, true, 6},
        {"at the end grows by one", 8, false, 9},   {"beyond the table grows to it", 20, false, 21},
        {"negative index is ignored", -1, true, 8},
    };
    for (const Case& c : cases) {
        QDGene gene;
        for (int32_t i = 0; i < 8; ++i)
            gene.appendAttribute(i * 10, static_cast<uint8_t>(i));
        gene.setAttribute(c.index, -77, 200, c.setCount);
        EXPECT_EQ(gene.getAttributeCount(), c.expectedCount) << c.what;
        // The negative row checks the count alone, because -1 cast to uint32_t would name an index
        // far beyond the table.
        if (c.index >= 0) {
            EXPECT_EQ(gene.getAttributeOffset(static_cast<uint32_t>(c.index)), -77) << c.what;
            EXPECT_EQ(gene.getAttributeLength(static_cast<uint32_t>(c.index)), 200) << c.what;
        }
    }
}

TEST(QDGene, AttributesBeyondTheCountReadAsZeroAndClearResets)
{
    QDGene gene = geneWith({{5, 6}, {7, 8}, {9, 10}});
    gene.setAttribute(0, 1, 1, true); // count 1: attributes 1 and 2 are no longer in use
    // Slot 1 still holds 7 and 8 here, yet reads as 0, since a read is bounded by the count and
    // not by what the table holds.
    EXPECT_EQ(gene.getAttributeOffset(1), 0);
    EXPECT_EQ(gene.getAttributeLength(2), 0);
    EXPECT_EQ(gene.getAttributeOffset(0xFFFFFFFFu), 0);
    gene.setAttribute(2, 3, 3, false); // back in use: the cleared-out slot 1 keeps what it held
    EXPECT_EQ(gene.getAttributeOffset(1), 7);
    gene.clear();
    EXPECT_EQ(gene.getAttributeCount(), 0u);
    // Writing zeroes to index 2 brings the count back to 3 and so exposes slots 0 and 1. They held
    // offsets 1 and 7 before clear, which makes the zeroes below proof that clear wiped them
    // rather than just dropping the count.
    gene.setAttribute(2, 0, 0, false);
    EXPECT_EQ(gene.getAttributeOffset(0), 0) << "clear zeroes the attributes it drops";
    EXPECT_EQ(gene.getAttributeOffset(1), 0);
}

TEST(QDGene, FillRandomDrawsOffsetThenLength)
{
    QDRandom* random = QDRandom::getInstance();
    random->setSeed(1234);
    QDGene gene;
    gene.fillRandom(3);
    // Rewinding to the same seed makes the loop draw the very numbers that fillRandom drew. Order
    // matters: one extra draw, or a length taken before its offset, would shift the values that
    // follow.
    random->setSeed(1234);
    ASSERT_EQ(gene.getAttributeCount(), 3u);
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(gene.getAttributeOffset(i), random->nextBits());
        EXPECT_EQ(gene.getAttributeLength(i), random->nextByte());
        EXPECT_LE(gene.getAttributeLength(i), 127);
    }
}

TEST(QDGene, MutationAtRateZeroCopiesExactly)
{
    QDGene source = geneWith({{INT32_MIN, 255}, {-1, 0}, {123456, 17}});
    QDGene target = geneWith({{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}});
    target.mutateFrom(source, 0.0);
    ASSERT_EQ(target.getAttributeCount(), 3u);
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(target.getAttributeOffset(i), source.getAttributeOffset(i));
        EXPECT_EQ(target.getAttributeLength(i), source.getAttributeLength(i));
    }
}

// At rate 1 every attribute changes in exactly one way: one offset bit flips (length kept), or the
// length is scaled by a factor from 0.5 to 1.5 and cut to 8 bits (offset kept).
TEST(QDGene, MutationAtRateOneChangesEveryAttributeOnce)
{
    QDGene source;
    // Lengths run from 100 to 226, so part of the scaled values pass 255: 226 by 1.5 is 339, kept
    // as 83.
    for (int32_t i = 0; i < 64; ++i)
        source.appendAttribute(i * 1000003, static_cast<uint8_t>(100 + i * 2));
    int flips = 0;
    int scalings = 0;
    // Fifty seeds over 64 attributes give 3200 changes. An even split would be about 1600 of each
    // kind, so the lower limit of 1200 leaves room for chance while still catching a choice that
    // leans one way.
    for (int64_t seed = 1; seed <= 50; ++seed) {
        QDRandom::getInstance()->setSeed(seed);
        QDGene target;
        target.mutateFrom(source, 1.0);
        ASSERT_EQ(target.getAttributeCount(), source.getAttributeCount());
        for (uint32_t j = 0; j < source.getAttributeCount(); ++j) {
            const uint32_t changedBits =
                static_cast<uint32_t>(source.getAttributeOffset(j) ^ target.getAttributeOffset(j));
            const int32_t length = source.getAttributeLength(j);
            if (changedBits != 0) {
                EXPECT_EQ(__builtin_popcount(changedBits), 1);
                EXPECT_EQ(target.getAttributeLength(j), length);
                ++flips;
            } else {
                // A factor near 1 can leave the length as it was, so the test asks whether the
                // result is reachable, not whether it differs. For length 200 the loop tries 100
                // to 300, where 256 to 300 wrap to 0 to 44.
                bool reachable = false;
                for (int32_t scaled = length / 2; scaled <= length * 3 / 2; ++scaled)
                    reachable = reachable || (scaled & 0xFF) == target.getAttributeLength(j);
                EXPECT_TRUE(reachable) << length << " -> " << int{target.getAttributeLength(j)};
                ++scalings;
            }
        }
    }
    EXPECT_GT(flips, 1200);
    EXPECT_GT(scalings, 1200);
}

TEST(QDGene, ScaledLengthKeepsItsLowEightBits)
{
    // A length of 200 scaled by about 1.4 reaches 280, stored as 24: find such a draw and check it.
    QDGene source = geneWith({{0, 200}});
    bool seen = false;
    for (int64_t seed = 1; seed < 4000 && !seen; ++seed) {
        QDRandom::getInstance()->setSeed(seed);
        QDGene target;
        target.mutateFrom(source, 1.0);
        // Only a scaled length can give 24 here: a bit flip leaves 200, and of the values 100 to
        // 300 just 280 has the low byte 24.
        seen = target.getAttributeLength(0) == 24;
    }
    EXPECT_TRUE(seen);
}

TEST(QDGene, ChunkRoundTripAndDamagedAttributes)
{
    QDGene gene = geneWith({{-5, 200}, {INT32_MAX, 0}, {0, 7}});
    const std::vector<uint8_t> bytes = qdPackChunk(gene.writeRiff());
    QDGene back;
    ASSERT_TRUE(back.readRiff(qdParseChunk(bytes)));
    EXPECT_EQ(qdPackChunk(back.writeRiff()), bytes);
    EXPECT_EQ(back.getAttributeOffset(0), -5);
    EXPECT_EQ(back.getAttributeLength(0), 200);

    // The three unused bytes of "gatr" do not matter.
    QDSmartPtr<QDRiffPacker> chunk(new QDRiffPacker(QDGene::kGeneChunkId));
    // The record is an offset in four bytes, low byte first, then the length in one: offset 1,
    // length 9.
    const uint8_t noisy[8] = {1, 0, 0, 0, 9, 0xAA, 0xBB, 0xCC};
    chunk->addChild(QDSmartPtr<QDRiffPacker>(new QDRiffPacker(QDGene::kAttributeChunkId, noisy, 8)));
    ASSERT_TRUE(back.readRiff(chunk));
    EXPECT_EQ(back.getAttributeCount(), 1u);
    EXPECT_EQ(back.getAttributeOffset(0), 1);
    EXPECT_EQ(back.getAttributeLength(0), 9);

    // A short "gatr" or a chunk of another id changes nothing.
    QDSmartPtr<QDRiffPacker> damaged(new QDRiffPacker(QDGene::kGeneChunkId));
    damaged->addChild(QDSmartPtr<QDRiffPacker>(new QDRiffPacker(QDGene::kAttributeChunkId, noisy, 8)));
    damaged->addChild(QDSmartPtr<QDRiffPacker>(new QDRiffPacker(QDGene::kAttributeChunkId, noisy, 7)));
    EXPECT_FALSE(back.readRiff(damaged));
    EXPECT_FALSE(back.readRiff(QDSmartPtr<QDRiffPacker>(new QDRiffPacker(QDRiffPacker::fourCC("gtyp")))));
    EXPECT_FALSE(back.readRiff(QDSmartPtr<QDRiffPacker>()));
    EXPECT_EQ(back.getAttributeCount(), 1u);
    EXPECT_EQ(back.getAttributeLength(0), 9);
}

TEST(QDGene, AssignmentCopiesIdentityAndKeepsLongerTable)
{
    QDGene source = geneWith({{1, 1}, {2, 2}});
    source.setActive(true);
    QDGene target = geneWith({{7, 7}, {8, 8}, {9, 9}});
    // Assignment hands over the id and the active flag too, so source and target share one id
    // afterwards; the copy constructor below takes the same attributes but gets an id of its own.
    target = source;
    EXPECT_EQ(target.getUniqueId(), source.getUniqueId());
    EXPECT_TRUE(target.isActive());
    EXPECT_EQ(target.getAttributeCount(), 2u);
    EXPECT_EQ(target.getAttributeOffset(1), 2);
    EXPECT_EQ(target.getAttributeOffset(2), 0) << "the kept third item is not in use";

    const QDGene copy(source);
    EXPECT_NE(copy.getUniqueId(), source.getUniqueId());
    EXPECT_EQ(copy.getAttributeOffset(1), 2);
}

} // namespace
