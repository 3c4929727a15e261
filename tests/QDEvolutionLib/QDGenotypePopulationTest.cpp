/*
 * Checks the population of genotypes through its public calls: clamped settings, ratings and
 * selection, culling, and the stored chunk tree. The usual path is to fill a population with
 * random genotypes made by the fixture's rig, turn it into a tree with writeRiff, sometimes alter
 * that tree, and read it into another population, where status, count and packed bytes are
 * compared. The free counts of the pools show whether genotypes, data blocks and genes were given
 * back. Random numbers come from one shared generator, which the fixture reseeds before each test
 * so that results do not depend on test order.
 */
#include "QDEngineChunks.h"
#include "QDGenotypePopulation.h"
#include "QDGenotypeTestUtils.h"
#include "QDRandom.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace quendra;

namespace {

// The flag given to pack is false, as it is in parsed, and the two have to agree for a round trip.
// EXPECT is used because gtest's ASSERT macros only work in functions that return void.
std::vector<uint8_t> packed(const QDSmartPtr<QDRiffPacker>& chunk)
{
    std::vector<uint8_t> bytes(static_cast<size_t>(chunk->getPackedSize()));
    EXPECT_TRUE(chunk->pack(bytes.data(), false));
    return bytes;
}

QDSmartPtr<QDRiffPacker> parsed(const std::vector<uint8_t>& bytes)
{
    return QDSmartPtr<QDRiffPacker>(new QDRiffPacker(bytes.data(), static_cast<int64_t>(bytes.size()), false));
}

// A length below 16 cuts the payload short: 8 stores a and b only.
QDSmartPtr<QDRiffPacker> versionChunk(int32_t a, int32_t b, int32_t c, int32_t length = 16)
{
    uint8_t bytes[16] = {};
    QDEngineChunks::writeInt32(bytes, a);
    QDEngineChunks::writeInt32(bytes + 4, b);
    QDEngineChunks::writeInt32(bytes + 8, c);
    QDEngineChunks::writeInt32(bytes + 12, 1);
    return QDEngineChunks::makeChunk(QDEngineChunks::kVersion, bytes, length);
}

class PopulationTest : public ::testing::Test {
protected:
    void SetUp() override { QDRandom::getInstance()->setSeed(11); }

    // Appends `count` random genotypes of `genes` genes; answers their ids.
    std::vector<int64_t> addRandom(QDGenotypePopulation& pop, int32_t count, int32_t genes = 4)
    {
        std::vector<int64_t> ids;
        for (int32_t i = 0; i < count; ++i)
            ids.push_back(pop.addGenotypeCopy(rig_.makeRandom(genes)));
        return ids;
    }

    QDGenotypeRig rig_{2000};
};

TEST_F(PopulationTest, NewPopulationDefaultsAndSettingClamps)
{
    QDGenotypePopulation pop;
    EXPECT_EQ(pop.getCount(), 0);
    EXPECT_EQ(pop.getTargetSize(), 150);
    EXPECT_EQ(pop.getGeneCount(), 100);
    // This is 0.02 held as a float and widened to double, so an exact comparison with 0.02 would
    // fail.
    EXPECT_EQ(pop.getCrossoverFactor(), 0.019999999552965164);
    EXPECT_EQ(pop.getMutationFactor(), 0.0);
    EXPECT_EQ(pop.getThrottle(), 0);

    pop.setTargetSize(200);
    EXPECT_EQ(pop.getTargetSize(), 150);
    // The two ends differ: 12 is accepted and cut to 10, while -1 is refused and leaves the 10 in
    // place.
    EXPECT_TRUE(pop.setThrottle(12));
    EXPECT_EQ(pop.getThrottle(), 10);
    EXPECT_FALSE(pop.setThrottle(-1));
    EXPECT_EQ(pop.getThrottle(), 10);
    pop.setMutationFactor(0.5);
    EXPECT_EQ(pop.getMutationFactor(), 0.25);
    // Comparisons with NaN are false, so a plain range check can let it through. The factor stands
    // at 0.25 beforehand, which makes the fall to 0.0 visible.
    pop.setMutationFactor(std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(pop.getMutationFactor(), 0.0);
    pop.setCrossoverFactor(-3.0);
    EXPECT_EQ(pop.getCrossoverFactor(), 0.0);
    pop.setCrossoverFactor(0.3);
    EXPECT_EQ(pop.getCrossoverFactor(), 0.3);
}

TEST_F(PopulationTest, RatingsKillUnfitAndSelection)
{
    QDGenotypePopulation pop;
    const std::vector<int64_t> ids = addRandom(pop, 3);
    EXPECT_FALSE(pop.hasFitGenotypes());
    EXPECT_TRUE(pop.setFitness(ids[0], 2.0));
    EXPECT_TRUE(pop.setFitness(ids[1], 0.0));
    EXPECT_FALSE(pop.setFitness(12345, 1.0));
    EXPECT_TRUE(pop.hasFitGenotypes());
    // A negative rating is taken, as the true answer shows, but counts as unfit just like 0.0.
    EXPECT_TRUE(pop.setFitness(ids[0], -1.0));
    EXPECT_FALSE(pop.hasFitGenotypes());
    EXPECT_TRUE(pop.setFitness(ids[0], 2.0));

    // The selected genotype is an unrated one, so killUnfit has to drop it from the selection as
    // well as from the population.
    EXPECT_TRUE(pop.setSelected(ids[2], true));
    EXPECT_TRUE(pop.killUnfit());
    EXPECT_EQ(pop.getCount(), 1);
    EXPECT_EQ(pop.getIdAt(0), ids[0]);
    EXPECT_TRUE(pop.getSelection().empty());
    double fitness = 0.0;
    EXPECT_TRUE(pop.getFitness(ids[0], &fitness));
    EXPECT_EQ(fitness, 2.0);
    EXPECT_FALSE(pop.getFitness(ids[1], &fitness));
    // The culled genotypes went back to the pools.
    EXPECT_EQ(pop.getGenotypePool().freeCount(), pop.getGenotypePool().capacity() - 1);
    EXPECT_EQ(pop.getDataBlockPool().freeCount(), pop.getDataBlockPool().capacity() - 1);
    EXPECT_EQ(pop.getGenePool().freeCount(), pop.getGenePool().capacity() - 4);
}

TEST_F(PopulationTest, StoredPopulationRoundTripsByteIdentical)
{
    QDGenotypePopulation pop;
    const std::vector<int64_t> ids = addRandom(pop, 4, 5);
    pop.setFitness(ids[1], 3.5);
    pop.setFitness(ids[3], 0.25);
    const std::vector<uint8_t> written = packed(pop.writeRiff());

    QDGenotypePopulation copy;
    ASSERT_EQ(copy.readRiff(parsed(written)), QD_OK);
    ASSERT_EQ(copy.getCount(), 4);
    EXPECT_EQ(packed(copy.writeRiff()), written);
    double fitness = 0.0;
    ASSERT_TRUE(copy.getFitness(copy.getIdAt(1), &fitness));
    EXPECT_EQ(fitness, 3.5);
    ASSERT_TRUE(copy.getFitness(copy.getIdAt(0), &fitness));
    EXPECT_EQ(fitness, 0.0);
    // The packed bytes match although the ids differ, so ids are not stored; after a read a
    // genotype has to be found by its position.
    EXPECT_NE(copy.getIdAt(0), ids[0]);
}

TEST_F(PopulationTest, VersionTable)
{
    QDGenotypePopulation source;
    addRandom(source, 1);
    const QDSmartPtr<QDRiffPacker> gtyp = source.writeRiff()->findChild(QDGenotype::kGenotypeChunkId);
    struct Case {
        const char* name;
        QDSmartPtr<QDRiffPacker> version; // empty: no version chunk
        QDResult expected;
    };
    // The parts are compared from the left: 1.0.9 is refused despite its 9, and 1.1.0 is the
    // lowest version here that reads. The trees carry no rating chunk, so the accepted rows also
    // show that a rating is optional.
    const Case cases[] = {
        {"missing", {}, QD_BAD_VERSION},
        {"short", versionChunk(1, 4, 0, 8), QD_BAD_VERSION},
        {"1.0.9", versionChunk(1, 0, 9), QD_BAD_VERSION},
        {"1.1.0", versionChunk(1, 1, 0), QD_OK},
        {"1.4.0", versionChunk(1, 4, 0), QD_OK},
        {"1.4.1 (newer versions are read)", versionChunk(1, 4, 1), QD_OK},
        {"2.0.0", versionChunk(2, 0, 0), QD_OK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDSmartPtr<QDRiffPacker> tree(new QDRiffPacker(QDGenotypePopulation::kPopulationChunkId));
        if (!c.version.isEmpty())
            tree->addChild(c.version);
        tree->addChild(QDSmartPtr<QDRiffPacker>(new QDRiffPacker(*gtyp)));
        QDGenotypePopulation pop;
        EXPECT_EQ(pop.readRiff(tree), c.expected);
        EXPECT_EQ(pop.getCount(), c.expected == QD_OK ? 1 : 0);
    }
}

// Genotypes read before a damaged one stay (appended after those already there); the damaged one
// and those after it are not read, and its status is answered.
TEST_F(PopulationTest, DamagedRecordTable)
{
    QDGenotypePopulation source;
    addRandom(source, 3);
    const QDSmartPtr<QDRiffPacker> good = source.writeRiff();
    using Tree = QDSmartPtr<QDRiffPacker>;
    // The tree of the three good genotypes with the i-th "gtyp" (or "gatr") replaced.
    const auto withChild = [&](uint32_t id, int32_t index, const Tree& replacement) {
        Tree tree(new QDRiffPacker(QDGenotypePopulation::kPopulationChunkId));
        int32_t seen = 0;
        for (int32_t c = 0; c < good->getChildCount(); ++c) {
            Tree child = good->childAt(c);
            // seen only advances on chunks with the wanted id, because && stops at the first false
            // operand; index therefore counts within that kind. An id of 0 matches none of them,
            // so the last row gets a full copy and its empty replacement is not dereferenced.
            if (child->getChunkId() == id && seen++ == index)
                child = replacement;
            tree->addChild(Tree(new QDRiffPacker(*child)));
        }
        return tree;
    };
    const Tree noGenes(new QDRiffPacker(QDGenotype::kGenotypeChunkId));
    const uint8_t fourBytes[4] = {1, 2, 3, 4};
    const Tree shortRating = QDEngineChunks::makeChunk(QDGenotypePopulation::kFitnessChunkId, fourBytes, 4);
    struct Case {
        const char* what;
        Tree tree;
        QDResult expected;
        int32_t kept; // genotypes appended
    };
    const Case cases[] = {
        {"first genotype without genes", withChild(QDGenotype::kGenotypeChunkId, 0, noGenes), QD_MALFORMED, 0},
        {"third genotype without genes", withChild(QDGenotype::kGenotypeChunkId, 2, noGenes), QD_MALFORMED, 2},
        {"a rating under 8 bytes reads as unrated", withChild(QDGenotypePopulation::kFitnessChunkId, 1, shortRating),
         QD_OK, 3},
        {"nothing damaged", withChild(0, 0, Tree()), QD_OK, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QDGenotypePopulation pop;
        const std::vector<int64_t> before = addRandom(pop, 1);
        pop.setFitness(before[0], 2.0);
        EXPECT_EQ(pop.readRiff(c.tree), c.expected);
        ASSERT_EQ(pop.getCount(), 1 + c.kept);
        EXPECT_EQ(pop.getIdAt(0), before[0]) << "what was there stays";
        double fitness = 0.0;
        EXPECT_TRUE(pop.getFitness(before[0], &fitness));
        EXPECT_EQ(fitness, 2.0);
        EXPECT_EQ(pop.getGenotypePool().freeCount(), pop.getGenotypePool().capacity() - 1 - c.kept)
            << "a genotype that did not read went back to its pool";
        // What was kept is what was written, in order.
        const Tree written = pop.writeRiff();
        // The genotype that was there first takes position 0, so with two kept, written 1 and 2
        // are compared with good 0 and 1.
        for (int32_t i = 0; i < c.kept; ++i)
            EXPECT_EQ(packed(written->findChild(QDGenotype::kGenotypeChunkId, 1 + i)),
                      packed(good->findChild(QDGenotype::kGenotypeChunkId, i)));
    }

    QDGenotypePopulation pop;
    addRandom(pop, 1);
    QDSmartPtr<QDRiffPacker> wrongKind(new QDRiffPacker(QDRiffPacker::fourCC("ptch")));
    // A valid version chunk is added so that the refusal can only come from the outer id.
    wrongKind->addChild(QDEngineChunks::makeVersionChunk());
    EXPECT_EQ(pop.readRiff(wrongKind), QD_MALFORMED);
    EXPECT_EQ(pop.readRiff(QDSmartPtr<QDRiffPacker>()), QD_MALFORMED);
    EXPECT_EQ(pop.getCount(), 1);
}

TEST_F(PopulationTest, StoredRatingsBelowThresholdOrNotANumberReadAsUnrated)
{
    QDGenotypePopulation source;
    addRandom(source, 3);
    QDSmartPtr<QDRiffPacker> tree = source.writeRiff();
    // 0.0005 lies under the threshold and reads as 0.0; 0.5 comes through unchanged. The values go
    // straight into the tree's bytes, so it is the reading code that has to sort them out, not
    // setFitness.
    const double stored[] = {0.0005, std::numeric_limits<double>::quiet_NaN(), 0.5};
    for (int32_t i = 0; i < 3; ++i)
        QDEngineChunks::writeDouble(tree->findChild(QDGenotypePopulation::kFitnessChunkId, i)->getData(), stored[i]);
    QDGenotypePopulation pop;
    ASSERT_EQ(pop.readRiff(tree), QD_OK);
    const double expected[] = {0.0, 0.0, 0.5};
    for (int32_t i = 0; i < 3; ++i) {
        // Starting at -1.0 shows that an expected 0.0 was written by getFitness.
        double fitness = -1.0;
        ASSERT_TRUE(pop.getFitness(pop.getIdAt(i), &fitness));
        EXPECT_EQ(fitness, expected[i]);
    }
}

TEST_F(PopulationTest, ReadingStopsAtThePoolsCapacity)
{
    QDGenotypePopulation source;
    addRandom(source, 150, 1);
    QDSmartPtr<QDRiffPacker> tree = source.writeRiff();
    QDGenotypePopulation pop;
    ASSERT_EQ(pop.readRiff(tree), QD_OK);
    // The second read offers the same 150 again. Genotypes that find no room in the pool are left
    // out without an error, so a caller has to compare counts to notice.
    ASSERT_EQ(pop.readRiff(tree), QD_OK);
    EXPECT_EQ(pop.getCount(), QDGenotypePopulation::kGenotypePoolSize);
    EXPECT_EQ(pop.getGenotypePool().freeCount(), 0);
}

} // namespace
