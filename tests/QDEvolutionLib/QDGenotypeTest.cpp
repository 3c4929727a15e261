// Genotypes: random genotypes, breeding (gene walk and block crossover) under seeded properties, gene
// counts and the gene pool, the "gtyp" chunk with damaged trees, and the profile.
#include "QDGenotype.h"
#include "QDGenotypeTestUtils.h"
#include "QDIRange.h"
#include "QDOperatorTestUtils.h"
#include "QDRandom.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

using namespace quendra;

namespace {

QDRandom* rng() { return QDRandom::getInstance(); }

// Whether breeding A with B at this seed takes the gene walk: the draws before the choice, replayed.
bool walkChosenAt(int64_t seed, const QDGenotype& a, const QDGenotype& b, int32_t geneCount)
{
    rng()->setSeed(seed);
    // breed draws a count only when the request exceeds A's table, so the replay does the same;
    // otherwise the choice below would be read from the wrong place in the stream. With 12 genes
    // in a table of 12 and a request of 15, 12 x 0.8 = 9.6 is cut to 9, and 9 with a span of 6
    // gives 9 to 15.
    if (geneCount > a.getGeneTableSize()) {
        const int32_t least = static_cast<int32_t>(static_cast<float>(a.getGeneCount()) * 0.8f);
        rng()->nextInRange(QDIRange(least, geneCount - least));
    }
    rng()->nextInRange(QDIRange(0, b.getGeneCount() - 1));
    const bool walk = rng()->chance(0.5);
    // The rewind lets the breed call that follows see the same draws from the start. Nothing that
    // uses the generator may come between this call and breed, or the predicted method may not be
    // the one taken.
    rng()->setSeed(seed);
    return walk;
}

// Invariants every bred child keeps, whichever method made it.
void expectBredChild(const QDGenotype& a, const QDGenotype& child, int32_t geneCount, bool walk)
{
    // Within A's table the request is met exactly. Beyond it the count is random, so only its
    // bounds are checked and the child's own count is used from there on.
    int32_t expected = geneCount;
    if (geneCount > a.getGeneTableSize()) {
        const int32_t least = static_cast<int32_t>(static_cast<float>(a.getGeneCount()) * 0.8f);
        EXPECT_GE(child.getGeneCount(), least);
        EXPECT_LE(child.getGeneCount(), geneCount);
        expected = child.getGeneCount();
    }
    ASSERT_EQ(child.getGeneCount(), expected);
    // Slots past the count may still hold genes from earlier use, hence at least and not equal.
    EXPECT_EQ(child.countLeadingGenes() >= expected, true);
    EXPECT_EQ(child.getRotation(), 0);
    EXPECT_TRUE(child.isActive());
    const std::vector<uint8_t> bytes = qdGenotypeBytes(child);
    const int64_t length = static_cast<int64_t>(bytes.size());
    if (walk) {
        // Every attribute names a slice that lies inside the child's own bytes.
        for (int32_t i = 0; i < child.getGeneCount(); ++i) {
            const QDGene* gene = child.getGene(i);
            ASSERT_NE(gene, nullptr);
            for (uint32_t j = 0; j < gene->getAttributeCount(); ++j) {
                EXPECT_GE(gene->getAttributeOffset(j), 0);
                EXPECT_LE(int64_t{gene->getAttributeOffset(j)} + gene->getAttributeLength(j), length);
            }
        }
    } else {
        std::vector<uint8_t> parentBytes = qdGenotypeBytes(a);
        // The data is scaled by genes: 240 parent bytes, a table of 12 and a child of 9 genes need
        // at least 240 x 9 / 12 = 180 bytes. The divisor is the table size, which can exceed the
        // gene count.
        const int64_t size = static_cast<int64_t>(parentBytes.size()) * child.getGeneCount() / a.getGeneTableSize();
        EXPECT_GE(length, size);
    }
}

TEST(QDGenotype, SeededRandomGenotypesAndBreedingKeepTheirInvariants)
{
    QDGenotypeRig rig;
    QDGenotype& a = rig.make();
    QDGenotype& b = rig.make();
    QDGenotype& child = rig.make();
    QDGenotype& grandchild = rig.make();
    int walks = 0;
    for (int64_t seed = 1; seed <= 1000; ++seed) {
        rng()->setSeed(seed * 7919);
        const int32_t countA = 1 + rng()->nextInRange(QDIRange(0, 39));
        const int32_t countB = 1 + rng()->nextInRange(QDIRange(0, 39));
        const int32_t geneCount = rng()->nextInRange(QDIRange(1, 59));
        const double mutation = rng()->chance(0.2) ? 0.0 : rng()->nextDouble(QDFRange(0.0, 1.0));
        const double crossover = rng()->nextDouble(QDFRange(0.0, 1.0));

        a.makeRandom(countA, 20 * countA, rig.genes);
        b.makeRandom(countB, 20 * countB, rig.genes);
        ASSERT_EQ(a.getGeneCount(), countA);
        const std::vector<uint8_t> dataA = qdGenotypeBytes(a);
        ASSERT_GE(dataA.size(), static_cast<size_t>(20 * countA));
        EXPECT_TRUE(std::all_of(dataA.begin(), dataA.end(), [](uint8_t v) { return v <= 127; }));
        for (int32_t i = 0; i < countA; ++i) {
            ASSERT_EQ(a.getGene(i)->getAttributeCount(), 2u);
            EXPECT_LE(a.getGene(i)->getAttributeLength(1), 127);
        }

        const bool walk = walkChosenAt(seed, a, b, geneCount);
        walks += walk ? 1 : 0;
        ASSERT_TRUE(a.breed(b, child, geneCount, rig.genes, mutation, crossover));
        expectBredChild(a, child, geneCount, walk);

        // A second generation breeds from a child, whose genes and data are no longer random ones.
        const bool walk2 = walkChosenAt(seed + 1, child, a, geneCount);
        ASSERT_TRUE(child.breed(a, grandchild, geneCount, rig.genes, mutation, crossover));
        expectBredChild(child, grandchild, geneCount, walk2);

        // A gene held by two genotypes would be released twice and spoil the free count below, so
        // distinctness is checked first.
        ASSERT_TRUE(rig.genesAreDistinct());
        rig.releaseAll();
        ASSERT_EQ(rig.genes.freeCount(), rig.genes.capacity()) << "every gene taken is given back, seed " << seed;
    }
    // With a chance of one half, 1000 seeds give about 500 walks with a standard deviation near
    // 16, so 400 and 600 are some six deviations away.
    EXPECT_GT(walks, 400);
    EXPECT_LT(walks, 600);
}

TEST(QDGenotype, ASeedReproducesBreedingExactly)
{
    QDGenotypeRig rig;
    std::vector<uint8_t> first;
    for (int round = 0; round < 2; ++round) {
        rng()->setSeed(99);
        // The second round makes new genotypes from the same rig, so the bytes must not depend on
        // which pool genes a genotype happens to get.
        QDGenotype& a = rig.makeRandom(12);
        QDGenotype& b = rig.makeRandom(9);
        QDGenotype& child = rig.make();
        a.setRotation(5);
        for (int generation = 0; generation < 6; ++generation) {
            // a and child swap roles: each is parent once and overwritten once per generation, so
            // six generations are twelve breedings in a row.
            ASSERT_TRUE(a.breed(b, child, 15, rig.genes, 0.3, 0.2));
            ASSERT_TRUE(child.breed(b, a, 15, rig.genes, 0.3, 0.2));
        }
        const std::vector<uint8_t> bytes = qdPackChunk(a.writeRiff());
        if (round == 0)
            first = bytes;
        else
            EXPECT_EQ(bytes, first);
    }
}

// Parents whose genes each name one 4-byte slice of a uniform data block (0xAA in A, 0xBB in B).
void makeSlicedParents(QDGenotypeRig& rig, QDGenotype& a, QDGenotype& b, int32_t genes)
{
    // Gene i names bytes 4i to 4i + 3, so gene 2 has 8 to 11. As each block holds a single value,
    // one byte in a child tells which parent it came from.
    for (auto [genotype, fill] : {std::pair{&a, uint8_t{0xAA}}, std::pair{&b, uint8_t{0xBB}}}) {
        for (int32_t i = 0; i < genes; ++i)
            ASSERT_TRUE(genotype->setGeneAttribute(i, 0, 4 * i, 4, true, rig.genes));
        const std::vector<uint8_t> data(static_cast<size_t>(4 * genes), fill);
        ASSERT_TRUE(genotype->appendData(data.data(), static_cast<int32_t>(data.size())));
    }
}

TEST(QDGenotype, GeneWalkGraftsASecondaryTailOntoEveryGeneForSmallCounts)
{
    QDGenotypeRig rig;
    QDGenotype& a = rig.make();
    QDGenotype& b = rig.make();
    QDGenotype& child = rig.make();
    makeSlicedParents(rig, a, b, 10);
    int64_t seed = 1;
    // The search ends on a call that has just rewound the generator to the chosen seed, so breed
    // can follow directly. The request of 10 equals the table, so no count is drawn.
    while (!walkChosenAt(seed, a, b, 10))
        ++seed;
    ASSERT_TRUE(a.breed(b, child, 10, rig.genes, 0.0, 0.0));
    const std::vector<uint8_t> bytes = qdGenotypeBytes(child);
    ASSERT_EQ(bytes.size(), 80u) << "each gene: 4 bytes of its primary, then 4 grafted from the other parent";
    for (int32_t i = 0; i < 10; ++i) {
        const QDGene* gene = child.getGene(i);
        ASSERT_EQ(gene->getAttributeCount(), 1u);
        // For gene 1 the primary bytes lie at 8 to 11 and the graft at 12 to 15; attribute 0 then
        // names offset 12, so the primary's bytes stay in the data without an attribute that names
        // them.
        EXPECT_EQ(gene->getAttributeOffset(0), 8 * i + 4) << "the graft replaces attribute 0";
        EXPECT_EQ(gene->getAttributeLength(0), 4);
        // Which parent is the primary may vary by gene, so only the difference is checked: one
        // byte is 0xAA and the other 0xBB.
        EXPECT_NE(bytes[static_cast<size_t>(8 * i)], bytes[static_cast<size_t>(8 * i + 4)]) << "gene " << i;
    }
}

TEST(QDGenotype, BlockCrossoverOfHundredGeneParents)
{
    QDGenotypeRig rig;
    QDGenotype& a = rig.make();
    QDGenotype& b = rig.make();
    QDGenotype& child = rig.make();
    makeSlicedParents(rig, a, b, 100);
    int64_t seed = 1;
    while (walkChosenAt(seed, a, b, 100))
        ++seed;
    ASSERT_TRUE(a.breed(b, child, 100, rig.genes, 0.0, 0.0));
    ASSERT_EQ(child.getGeneCount(), 100);
    const std::vector<uint8_t> bytes = qdGenotypeBytes(child);
    ASSERT_EQ(bytes.size(), 400u) << "A's 400 bytes x 100 genes / A's table of 100";
    EXPECT_TRUE(std::all_of(bytes.begin(), bytes.end(), [](uint8_t v) { return v == 0xAA; }))
        << "without crossover every byte comes from A";
    for (int32_t i = 0; i < 100; ++i) {
        // Unmutated copies of parent genes: one 4-byte slice at a multiple of 4.
        ASSERT_EQ(child.getGene(i)->getAttributeCount(), 1u);
        EXPECT_EQ(child.getGene(i)->getAttributeOffset(0) % 4, 0);
    }

    // Full crossover switches the source on every byte: A and B alternate.
    seed = 1;
    // Starting again from 1 finds the same seed and rewinds the generator, so this breeding starts
    // from the same draws as the first. The child is reused, and its 400 bytes show that breeding
    // replaces old data instead of adding to it.
    while (walkChosenAt(seed, a, b, 100))
        ++seed;
    ASSERT_TRUE(a.breed(b, child, 100, rig.genes, 0.0, 1.0));
    const std::vector<uint8_t> crossed = qdGenotypeBytes(child);
    ASSERT_EQ(crossed.size(), 400u);
    // Byte 0 is B's: the switch comes before a byte is copied, not after.
    for (size_t k = 0; k < crossed.size(); ++k)
        ASSERT_EQ(crossed[k], k % 2 == 0 ? 0xBB : 0xAA) << k;
}

// The block crossover takes its runs of genes from both parents in turn, A first: told apart by their
// slices (A's 4 bytes long, B's 8), children take genes from B as well as from A.
TEST(QDGenotype, BlockCrossoverTakesGeneRunsFromBothParents)
{
    QDGenotypeRig rig;
    QDGenotype& a = rig.make();
    QDGenotype& b = rig.make();
    constexpr int32_t kGenes = 40;
    for (int32_t i = 0; i < kGenes; ++i) {
        ASSERT_TRUE(a.setGeneAttribute(i, 0, 4 * i, 4, true, rig.genes));
        ASSERT_TRUE(b.setGeneAttribute(i, 0, 8 * i, 8, true, rig.genes));
    }
    // The fill is the same for both parents because here the slice lengths tell them apart; A
    // takes 160 of the 320 bytes.
    const std::vector<uint8_t> data(static_cast<size_t>(8 * kGenes), 0x11);
    ASSERT_TRUE(a.appendData(data.data(), 4 * kGenes));
    ASSERT_TRUE(b.appendData(data.data(), 8 * kGenes));
    int32_t children = 0;
    int32_t withBothParents = 0;
    for (int64_t seed = 1; children < 20; ++seed) {
        if (walkChosenAt(seed, a, b, kGenes))
            continue;
        QDGenotype& child = rig.make();
        ASSERT_TRUE(a.breed(b, child, kGenes, rig.genes, 0.0, 0.0));
        ++children;
        int32_t fromA = 0;
        int32_t fromB = 0;
        for (int32_t i = 0; i < child.getGeneCount(); ++i) {
            const uint32_t length = child.getGene(i)->getAttributeLength(0);
            fromA += length == 4 ? 1 : 0;
            fromB += length == 8 ? 1 : 0;
        }
        EXPECT_EQ(fromA + fromB, kGenes) << "every gene is an unmutated copy of a parent's";
        EXPECT_EQ(child.getGene(0)->getAttributeLength(0), 4u) << "the first run is A's";
        withBothParents += fromA > 0 && fromB > 0 ? 1 : 0;
    }
    // A first run takes all 40 genes once in 40 children: nearly every child has genes of both.
    EXPECT_GE(withBothParents, 15);
}

// A 1-gene parent bred with a gene count of 30 draws the child's count from 1 (not from trunc(0.8) = 0)
// up: every child has a gene, and its stored form reads back.
TEST(QDGenotype, AChildOfAOneGeneParentHasAGeneAndReadsBack)
{
    QDGenotypeRig rig;
    QDGenotype& a = rig.makeRandom(1);
    QDGenotype& b = rig.makeRandom(1);
    for (int64_t seed = 1; seed <= 200; ++seed) {
        SCOPED_TRACE(seed);
        rng()->setSeed(seed);
        QDGenotype& child = rig.make();
        ASSERT_TRUE(a.breed(b, child, 30, rig.genes, 0.3, 0.3));
        ASSERT_GE(child.getGeneCount(), 1);
        ASSERT_LE(child.getGeneCount(), 30);
        QDGenotype& reread = rig.make();
        // readRiff answers QD_MALFORMED for a tree without genes, so a child with none would fail
        // here.
        ASSERT_EQ(reread.readRiff(child.writeRiff(), rig.genes), QD_OK);
        EXPECT_EQ(qdPackChunk(reread.writeRiff()), qdPackChunk(child.writeRiff()));
        // Without the releases each round would keep up to 60 more genes of the rig's pool.
        child.releaseGenes(rig.genes);
        reread.releaseGenes(rig.genes);
    }
    QDGenotype& child = rig.make();
    ASSERT_TRUE(a.breed(b, child, 0, rig.genes, 0.0, 0.0));
    EXPECT_EQ(child.getGeneCount(), 1) << "a gene count below 1 breeds one gene";
}

// The gene walk reads a gene's slice where the translator would: at its offset's magnitude modulo the
// parent's data length. Children of random parents, whose offsets lie anywhere in 32 bits, so carry
// their parents' bytes.
TEST(QDGenotype, GeneWalkChildrenOfRandomParentsCarryTheirParentsBytes)
{
    QDGenotypeRig rig;
    QDGenotype& a = rig.makeRandom(10);
    QDGenotype& b = rig.makeRandom(10);
    const std::vector<uint8_t> bytesA = qdGenotypeBytes(a);
    ASSERT_EQ(bytesA.size(), 200u);
    int32_t children = 0;
    for (int64_t seed = 1; children < 10; ++seed) {
        if (!walkChosenAt(seed, a, b, 10))
            continue;
        ++children;
        QDGenotype& child = rig.make();
        ASSERT_TRUE(a.breed(b, child, 10, rig.genes, 0.0, 0.0));
        expectBredChild(a, child, 10, true);
        const std::vector<uint8_t> bytes = qdGenotypeBytes(child);
        // The walk starts with A's gene 0 (rotation 0): its first slice leads the child's bytes.
        const QDGene* first = a.getGene(0);
        const int32_t offset = first->getAttributeOffset(0);
        // An offset of -500 reads at 500 % 200 = 100, and a length of 120 is then cut to the 100
        // bytes left, so a slice ends with the data and does not wrap round. INT32_MIN has no
        // positive counterpart in 32 bits and is read at 0.
        const int64_t position = offset == INT32_MIN ? 0 : std::abs(int64_t{offset}) % 200;
        const int64_t length = std::min<int64_t>(first->getAttributeLength(0), 200 - position);
        ASSERT_GE(static_cast<int64_t>(bytes.size()), length);
        EXPECT_TRUE(std::equal(bytes.begin(), bytes.begin() + length, bytesA.begin() + position));
        EXPECT_GT(bytes.size(), 100u) << "about 20 slices of 0 to 127 bytes";
        child.releaseGenes(rig.genes);
    }
}

TEST(QDGenotype, BreedingRefusesParentsWithoutGenesOrData)
{
    QDGenotypeRig rig;
    QDGenotype& a = rig.makeRandom(5);
    QDGenotype& empty = rig.make();
    // The child starts with genes of its own, so that a refused call that had already written
    // something would show in the packed bytes.
    QDGenotype& child = rig.makeRandom(3);
    const std::vector<uint8_t> before = qdPackChunk(child.writeRiff());
    const int32_t free = rig.genes.freeCount();
    EXPECT_FALSE(a.breed(empty, child, 10, rig.genes, 0.5, 0.5));
    EXPECT_FALSE(empty.breed(a, child, 10, rig.genes, 0.5, 0.5));
    EXPECT_FALSE(a.breed(a, a, 10, rig.genes, 0.5, 0.5)) << "a child that is its own parent";
    QDGenotype detached;
    EXPECT_FALSE(a.breed(child, detached, 10, rig.genes, 0.5, 0.5));
    EXPECT_EQ(qdPackChunk(child.writeRiff()), before);
    EXPECT_EQ(rig.genes.freeCount(), free);
    EXPECT_FALSE(child.isActive());
}

TEST(QDGenotype, GeneCountClearsGenesItDropsOrReuses)
{
    QDGenotypeRig rig;
    QDGenotype& genotype = rig.makeRandom(5);
    genotype.makeRandom(2, 40, rig.genes); // slots 2 to 4 keep their genes beyond the count
    EXPECT_EQ(genotype.getGeneCount(), 2);
    EXPECT_EQ(genotype.countLeadingGenes(), 5);
    const int32_t free = rig.genes.freeCount();
    // Growing to 5 takes nothing from the pool, but the held genes must be emptied, or random
    // attributes of the earlier five genes would come back.
    EXPECT_EQ(genotype.setGeneCount(5, rig.genes), 5);
    EXPECT_EQ(rig.genes.freeCount(), free) << "the held genes are reused";
    for (int32_t i = 2; i < 5; ++i)
        EXPECT_EQ(genotype.getGene(i)->getAttributeCount(), 0u) << "reused gene " << i << " starts empty";

    // One attribute is added so that the emptiness checked after the drop means something. The
    // pointer is kept because getGene(4) answers null by then.
    genotype.getGene(4)->appendAttribute(1, 1);
    QDGene* dropped = genotype.getGene(4);
    EXPECT_EQ(genotype.setGeneCount(4, rig.genes), 4);
    EXPECT_EQ(rig.genes.freeCount(), free + 1);
    EXPECT_EQ(dropped->getAttributeCount(), 0u) << "a dropped gene goes back to the pool empty";
    EXPECT_EQ(genotype.getGene(4), nullptr);

    // A dry pool stops the growth at the genes it could give.
    QDGenotypeRig small(3);
    QDGenotype& tight = small.make();
    // setGeneCount answers the count it reached, 3 of 5 here, so a caller has to compare it with
    // the request.
    EXPECT_EQ(tight.setGeneCount(5, small.genes), 3);
    EXPECT_EQ(tight.getGeneCount(), 3);
    tight.makeRandom(6, 10, small.genes);
    EXPECT_EQ(tight.getGeneCount(), 3);
    // The three genes of the pool are all in use, so slot 4 cannot be filled; the call fails and
    // leaves the count alone.
    EXPECT_FALSE(tight.setGeneAttribute(4, 0, 1, 1, true, small.genes));
    EXPECT_EQ(tight.getGeneCount(), 3);
}

TEST(QDGenotype, CopyGenesFromMakesAnExactCopy)
{
    QDGenotypeRig rig;
    rng()->setSeed(5);
    QDGenotype& source = rig.makeRandom(7);
    source.setRotation(4);
    // The copy starts with other genes and data, so both have to be replaced and its gene count
    // has to grow from 2 to 7.
    QDGenotype& copy = rig.makeRandom(2);
    copy.copyGenesFrom(source, rig.genes);
    EXPECT_EQ(copy.getGeneCount(), 7);
    EXPECT_EQ(copy.getRotation(), 4);
    EXPECT_EQ(qdGenotypeBytes(copy), qdGenotypeBytes(source));
    // Sharing a gene would let a change or release in one genotype reach the other.
    for (int32_t i = 0; i < 7; ++i)
        EXPECT_NE(copy.getGene(i), source.getGene(i)) << "own genes";
    EXPECT_EQ(qdPackChunk(copy.writeRiff()), qdPackChunk(source.writeRiff()));
    EXPECT_TRUE(rig.genesAreDistinct());
}

TEST(QDGenotype, RotationIsReducedByTheLastGeneIndex)
{
    QDGenotypeRig rig;
    QDGenotype& genotype = rig.makeRandom(5);
    // With five genes the last index is 4: 7 % 4 = 3, and -7 % 4 = -3, as C++ keeps the sign of
    // the dividend. A single gene has last index 0, where a remainder is undefined, so its
    // rotation is 0.
    genotype.setRotation(7);
    EXPECT_EQ(genotype.getRotation(), 3);
    genotype.setRotation(-7);
    EXPECT_EQ(genotype.getRotation(), -3);
    QDGenotype& single = rig.makeRandom(1);
    single.setRotation(9);
    EXPECT_EQ(single.getRotation(), 0);
}

TEST(QDGenotype, ChunkRoundTripSkipsEmptySlots)
{
    QDGenotypeRig rig;
    rng()->setSeed(77);
    QDGenotype& genotype = rig.makeRandom(6);
    genotype.setRotation(3);
    const std::vector<uint8_t> bytes = qdPackChunk(genotype.writeRiff());
    QDGenotype& back = rig.make();
    ASSERT_EQ(back.readRiff(qdParseChunk(bytes), rig.genes), QD_OK);
    EXPECT_EQ(qdPackChunk(back.writeRiff()), bytes);
    EXPECT_EQ(back.getGeneCount(), 6);
    EXPECT_EQ(back.getRotation(), 3);

    // An empty slot in the middle is not written: the genes read back without a gap.
    QDGene* middle = genotype.getGene(2);
    QDGene* last = genotype.getGene(5);
    genotype.setGene(2, nullptr);
    genotype.setGene(5, last);
    rig.genes.release(middle);
    ASSERT_EQ(back.readRiff(genotype.writeRiff(), rig.genes), QD_OK);
    EXPECT_EQ(back.getGeneCount(), 5);
    EXPECT_EQ(back.countLeadingGenes(), 5);
    // The gap closes: old gene 3 moves to slot 2 and old gene 5 to slot 4.
    EXPECT_EQ(back.getGene(2)->getAttributeOffset(0), genotype.getGene(3)->getAttributeOffset(0));
    EXPECT_EQ(back.getGene(4)->getAttributeOffset(0), last->getAttributeOffset(0));

    // Reading a shorter genotype gives the surplus genes back to the pool.
    const int32_t free = rig.genes.freeCount();
    QDGenotype& two = rig.makeRandom(2);
    ASSERT_EQ(back.readRiff(two.writeRiff(), rig.genes), QD_OK);
    EXPECT_EQ(back.getGeneCount(), 2);
    // Two genes went to the new genotype, and back gave up three in going from 5 to 2.
    EXPECT_EQ(rig.genes.freeCount(), free - 2 + 3);
}

// The array reference takes exactly four letters and the closing null, so an id of another length
// does not compile.
QDSmartPtr<QDRiffPacker> chunk(const char (&id)[5], const void* data = nullptr, int32_t length = 0)
{
    return QDSmartPtr<QDRiffPacker>(new QDRiffPacker(QDRiffPacker::fourCC(id), data, length));
}

TEST(QDGenotype, DamagedTreesChangeNothing)
{
    // Of the 40 genes source holds 4 and target 3, so 33 are free: too few for the row with 60.
    QDGenotypeRig rig(40);
    rng()->setSeed(3);
    QDGenotype& source = rig.makeRandom(4);
    const std::vector<uint8_t> good = qdPackChunk(source.writeRiff());
    // With four genes the last index is 3, so 4 and -4 lie just outside on either side.
    const int32_t four = 4;
    const int32_t minusFour = -4;
    const uint8_t shortAttribute[7] = {};

    struct Case {
        const char* what;
        std::function<QDSmartPtr<QDRiffPacker>()> make;
        QDResult expected;
    };
    auto modified = [&](std::function<void(QDRiffPacker&)> change) {
        // change is captured by value because the parameter is gone by the time the returned
        // lambda runs; good outlives the cases and is taken by reference. Each call parses a fresh
        // tree, so one row's damage does not reach another.
        return [&good, change] {
            QDSmartPtr<QDRiffPacker> tree = qdParseChunk(good);
            change(*tree);
            return tree;
        };
    };
    // The short gatr row puts its bad gene after four good ones, so the failure comes once genes
    // have been read. A lack of genes in the pool answers QD_CREATE_FAILED, while bad content
    // answers QD_MALFORMED.
    const Case cases[] = {
        {"no tree", [] { return QDSmartPtr<QDRiffPacker>(); }, QD_MALFORMED},
        {"another id", modified([](QDRiffPacker& t) { t.setChunkId(QDRiffPacker::fourCC("gtyq")); }), QD_MALFORMED},
        {"no gene",
         [&] {
             QDSmartPtr<QDRiffPacker> tree = chunk("gtyp");
             tree->addChild(chunk("rotg", &four, 4));
             tree->addChild(chunk("dblk", "abcd", 4));
             return tree;
         },
         QD_MALFORMED},
        {"short gatr", modified([&](QDRiffPacker& t) {
             QDSmartPtr<QDRiffPacker> gene = chunk("gene");
             gene->addChild(chunk("gatr", shortAttribute, 7));
             t.addChild(gene);
         }),
         QD_MALFORMED},
        {"short rotg",
         [&] {
             QDSmartPtr<QDRiffPacker> tree = chunk("gtyp");
             tree->addChild(chunk("gene"));
             tree->addChild(chunk("rotg", &four, 3));
             return tree;
         },
         QD_MALFORMED},
        {"rotation beyond the genes",
         [&] {
             QDSmartPtr<QDRiffPacker> tree = chunk("gtyp");
             for (int i = 0; i < 4; ++i)
                 tree->addChild(chunk("gene"));
             tree->addChild(chunk("rotg", &four, 4));
             return tree;
         },
         QD_MALFORMED},
        {"rotation below the genes",
         [&] {
             QDSmartPtr<QDRiffPacker> tree = chunk("gtyp");
             for (int i = 0; i < 4; ++i)
                 tree->addChild(chunk("gene"));
             tree->addChild(chunk("rotg", &minusFour, 4));
             return tree;
         },
         QD_MALFORMED},
        {"more genes than the pool holds",
         [&] {
             QDSmartPtr<QDRiffPacker> tree = chunk("gtyp");
             for (int i = 0; i < 60; ++i)
                 tree->addChild(chunk("gene"));
             return tree;
         },
         QD_CREATE_FAILED},
    };

    QDGenotype& target = rig.makeRandom(3);
    target.setRotation(1);
    const std::vector<uint8_t> before = qdPackChunk(target.writeRiff());
    const int32_t free = rig.genes.freeCount();
    for (const Case& c : cases) {
        EXPECT_EQ(target.readRiff(c.make(), rig.genes), c.expected) << c.what;
        EXPECT_EQ(qdPackChunk(target.writeRiff()), before) << c.what;
        // The free count must match too, so genes taken before the failure have to be returned.
        EXPECT_EQ(rig.genes.freeCount(), free) << c.what;
    }
    QDGenotype detached;
    EXPECT_EQ(detached.readRiff(qdParseChunk(good), rig.genes), QD_NOT_READY);
    EXPECT_EQ(detached.getGeneCount(), 0);

    // Without "rotg" and "dblk" a tree still reads: rotation 0, no data.
    QDSmartPtr<QDRiffPacker> bare = chunk("gtyp");
    bare->addChild(chunk("gene"));
    // Target still holds three genes, rotation 1 and data, so a missing chunk resets the old value
    // rather than keeping it.
    EXPECT_EQ(target.readRiff(bare, rig.genes), QD_OK);
    EXPECT_EQ(target.getGeneCount(), 1);
    EXPECT_EQ(target.getRotation(), 0);
    EXPECT_TRUE(qdGenotypeBytes(target).empty());
}

TEST(QDGenotype, ProfileSumsOffsetsAndBytesIntoClampedBins)
{
    QDGenotypeRig rig;
    int32_t profile[QDGenotype::kProfileBins];
    QDGenotype& empty = rig.make();
    // The array is uninitialised, so the zeroes show that getProfile fills it even for an empty
    // genotype.
    empty.getProfile(profile);
    EXPECT_TRUE(std::all_of(std::begin(profile), std::end(profile), [](int32_t v) { return v == 0; }));

    // One gene of two attributes: step 128 / 3, so bins 0 and 42.
    QDGenotype& genotype = rig.make();
    genotype.setGeneAttribute(0, 0, -50, 0, true, rig.genes);
    genotype.setGeneAttribute(0, 1, 100, 0, true, rig.genes);
    genotype.getProfile(profile);
    EXPECT_EQ(profile[0], 0) << "a negative bin is clamped to 0";
    // 128 / 3 = 42.67 is cut to bin 42. Its 100 is the largest bin and is scaled to 65535; the -50
    // ends at 0 instead of a negative value.
    EXPECT_EQ(profile[42], 65535);
    EXPECT_EQ(profile[1], 0);

    // Data bytes add b / 255: one byte of 255 into bin 0, one of 51 into bin 42 (step 128 / 3).
    QDGenotype& data = rig.make();
    const uint8_t bytes[2] = {255, 51};
    data.appendData(bytes, 2);
    data.getDataBlock()->consolidate();
    data.getProfile(profile);
    EXPECT_EQ(profile[0], 65535);
    // 51 / 255 = 0.2 against a peak of 1.0 gives 0.2 x 65535 = 13107.
    EXPECT_EQ(profile[42], 13107);
    EXPECT_EQ(std::count(std::begin(profile), std::end(profile), 0), 126);
}

} // namespace
