/*
 * Exercises the engine that keeps populations of genotypes under numeric ids and reports every
 * outcome as a result code. The fixture creates one population, and genotypes enter it as packed
 * trees or patches in byte buffers. The tests cover argument checks, buffer capacities, separation
 * of populations, and which calls are refused during breeding. For the last one, a callback blocks
 * on an atomic flag, so the run stays in progress while the test thread goes on calling the
 * engine.
 */
#include "QDEvolutionEngine.h"
#include "QDGenotypeTestUtils.h"
#include "QDGenotypeTranslator.h"
#include "QDRandom.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

using namespace quendra;

namespace {

std::atomic<bool> gHold{false};
// Every tested child takes the next number, so no two children get the same score.
std::atomic<int32_t> gScore{1};

// Holds the child under test while gHold is set, so the population stays breeding.
void holdingTest(void*, const QDSmartPtr<QDRiffPacker>&, int32_t* score, bool* accepted, uint32_t, double, QDIRange,
                 bool, int32_t, QDSmartPtr<QDRiffPacker>*)
{
    // Sleeps between polls, so a held child does not occupy a core while the test goes through its
    // calls.
    while (gHold.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    *score = gScore.fetch_add(1);
    *accepted = true;
}

// Stands in where a call needs a valid function pointer but the notification itself does not
// matter.
void noCallback(void*, int64_t, uint64_t, uint64_t) {}

// Gives each test its own engine with one empty population. The random generator is shared by the
// process, so it is seeded again for each test to keep the genotypes independent of what ran
// before.
class EvolutionEngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QDRandom::getInstance()->setSeed(5);
        ASSERT_EQ(engine_.createPopulation(0, 0, nullptr, &pop_), QD_OK);
        // Matches the four genes that the rig puts into its random genotypes.
        engine_.setGeneCount(pop_, 4);
    }

    // Adds a random genotype through a stored "gtyp"; answers its id.
    int64_t addGenotype()
    {
        QDGenotype& genotype = rig_.makeRandom(4);
        const QDSmartPtr<QDRiffPacker> tree = genotype.writeRiff();
        // Packing writes into memory supplied by the caller, so the size is asked first and the
        // buffer made to fit.
        std::vector<uint8_t> bytes(static_cast<size_t>(tree->getPackedSize()));
        EXPECT_TRUE(tree->pack(bytes.data(), false));
        int64_t id = 0;
        EXPECT_EQ(engine_.addGenotypeFromBuffer(pop_, bytes.data(), static_cast<int32_t>(bytes.size()), &id), QD_OK);
        return id;
    }

    // Declared before the engine, so it is destroyed after it.
    QDGenotypeRig rig_{400};
    QDEvolutionEngine engine_;
    int64_t pop_ = 0;
};

TEST_F(EvolutionEngineTest, UnknownPopulationAnswers12AndNullOutPointers11)
{
    // An engine without populations makes every id unknown, so the result can only come from the
    // lookup.
    QDEvolutionEngine empty;
    int32_t count = 0;
    uint8_t buffer[8];
    EXPECT_EQ(empty.getGenotypeCount(1, &count), QD_UNKNOWN_ID);
    EXPECT_EQ(empty.getGenotypePatch(1, 2, buffer, 8), QD_UNKNOWN_ID);
    EXPECT_EQ(empty.killUnfitGenotypes(1), QD_UNKNOWN_ID);
    EXPECT_EQ(empty.deletePopulation(1), QD_UNKNOWN_ID);
    // Null out-pointers are checked before the lookup.
    EXPECT_EQ(empty.getGenotypeCount(1, nullptr), QD_BAD_ARGUMENT);
    EXPECT_EQ(engine_.getGenotypeCount(pop_, nullptr), QD_BAD_ARGUMENT);
    EXPECT_EQ(engine_.hasFitGenotypes(pop_, nullptr), QD_BAD_ARGUMENT);
    EXPECT_EQ(engine_.getTargetPopulationSize(pop_, nullptr), QD_BAD_ARGUMENT);
    EXPECT_EQ(engine_.getCrossoverFactor(pop_, nullptr), QD_BAD_ARGUMENT);
    EXPECT_EQ(engine_.getMutationFactor(pop_, nullptr), QD_BAD_ARGUMENT);
    EXPECT_EQ(engine_.getGeneCount(pop_, nullptr), QD_BAD_ARGUMENT);
    EXPECT_EQ(engine_.getPopulationBufferSize(pop_, nullptr), QD_BAD_ARGUMENT);
    EXPECT_EQ(engine_.getGenotypeFitness(pop_, 1, nullptr), QD_BAD_ARGUMENT);
    EXPECT_EQ(engine_.getGenotypeIdAt(pop_, 0, nullptr), QD_BAD_ARGUMENT);
    // Only one of the two outputs is null here, and that is enough for a refusal.
    EXPECT_EQ(engine_.getRejectionCounts(pop_, 0, 0, nullptr, &count), QD_BAD_ARGUMENT);
    EXPECT_EQ(engine_.hasBreedingGivenUp(pop_, nullptr), QD_BAD_ARGUMENT);
    // Starts as true, so the later false must have been written by the successful call.
    bool gaveUp = true;
    EXPECT_EQ(empty.hasBreedingGivenUp(1, &gaveUp), QD_UNKNOWN_ID);
    EXPECT_EQ(engine_.hasBreedingGivenUp(pop_, &gaveUp), QD_OK);
    EXPECT_FALSE(gaveUp);
    EXPECT_EQ(engine_.savePopulationToBuffer(pop_, nullptr, 100), QD_BAD_ARGUMENT);
    EXPECT_EQ(engine_.createPopulation(0, 0, nullptr, nullptr), QD_BAD_ARGUMENT);
}

TEST_F(EvolutionEngineTest, BuffersTakeTheirCapacity)
{
    const int64_t id = addGenotype();
    int32_t size = 0;
    ASSERT_EQ(engine_.getPopulationBufferSize(pop_, &size), QD_OK);
    // Four spare bytes beyond the reported size reveal a write past the capacity.
    std::vector<uint8_t> buffer(static_cast<size_t>(size) + 4, 0xEE);
    // One byte too few is refused before anything is written, as the untouched first byte shows.
    EXPECT_EQ(engine_.savePopulationToBuffer(pop_, buffer.data(), size - 1), QD_BAD_ARGUMENT);
    EXPECT_EQ(buffer[0], 0xEE);
    ASSERT_EQ(engine_.savePopulationToBuffer(pop_, buffer.data(), size), QD_OK);
    EXPECT_EQ(buffer[static_cast<size_t>(size)], 0xEE);

    // Loading the saved population appends a copy; a damaged one answers 14 and changes nothing.
    ASSERT_EQ(engine_.loadPopulationFromBuffer(pop_, buffer.data(), size), QD_OK);
    int32_t count = 0;
    engine_.getGenotypeCount(pop_, &count);
    EXPECT_EQ(count, 2);
    // Flips bits in the middle of the saved data while the size stays right, so the damage has to
    // be found in the content.
    buffer[static_cast<size_t>(size) / 2] ^= 0x55;
    EXPECT_EQ(engine_.loadPopulationFromBuffer(pop_, buffer.data(), size), QD_MALFORMED);
    engine_.getGenotypeCount(pop_, &count);
    EXPECT_EQ(count, 2);

    ASSERT_EQ(engine_.getGenotypePatchSize(pop_, id, &size), QD_OK);
    std::vector<uint8_t> patch(static_cast<size_t>(size));
    EXPECT_EQ(engine_.getGenotypePatch(pop_, id, patch.data(), size - 1), QD_BAD_ARGUMENT);
    ASSERT_EQ(engine_.getGenotypePatch(pop_, id, patch.data(), size), QD_OK);
    EXPECT_EQ(engine_.getGenotypePatchSize(pop_, id + 1000, &size), QD_NOT_FOUND);
    EXPECT_EQ(engine_.getGenotypePatch(pop_, id, nullptr, 100), QD_BAD_ARGUMENT);

    // The patch comes back as a genotype.
    int64_t fromPatch = 0;
    ASSERT_EQ(engine_.addGenotypeFromPatch(pop_, patch.data(), static_cast<int32_t>(patch.size()), &fromPatch), QD_OK);
    int32_t genes = 0;
    ASSERT_EQ(engine_.getGenotypeGeneCount(pop_, fromPatch, &genes), QD_OK);
    EXPECT_EQ(genes, 4);
    int32_t profile[128];
    // A profile has 128 entries, so a capacity of 127 is one short and is refused.
    EXPECT_EQ(engine_.getGenotypeProfile(pop_, fromPatch, profile, 127), QD_BAD_ARGUMENT);
    EXPECT_EQ(engine_.getGenotypeProfile(pop_, fromPatch, profile, 128), QD_OK);
    // Trees that do not parse are refused.
    const uint8_t junk[] = {1, 2, 3, 4, 5, 6, 7, 8};
    // Starts at a nonzero value to show that a failed add resets the id to 0.
    int64_t none = 7;
    EXPECT_EQ(engine_.addGenotypeFromBuffer(pop_, junk, 8, &none), QD_FAILED);
    EXPECT_EQ(none, 0);
    EXPECT_EQ(engine_.addGenotypeFromBuffer(pop_, nullptr, 8, &none), QD_UNKNOWN_ID);
    EXPECT_EQ(engine_.addGenotypeFromPatch(pop_, junk, 8, nullptr), QD_NOT_FOUND);
    // Every temporary went back to its pool.
    engine_.getGenotypeCount(pop_, &count);
    // The three are the genotype added first, its copy from the loaded population and the one made
    // from the patch; the refused adds left nothing behind.
    EXPECT_EQ(count, 3);

    ASSERT_EQ(engine_.getGenotypeBufferSize(pop_, id, &size), QD_OK);
    std::vector<uint8_t> stored(static_cast<size_t>(size));
    EXPECT_EQ(engine_.saveGenotypeToBuffer(pop_, id, stored.data(), size), QD_OK);
    // Positions run from 0 to count - 1, so count itself is the first one out of range.
    EXPECT_EQ(engine_.getGenotypeIdAt(pop_, count, &none), QD_OUT_OF_RANGE);
}

TEST_F(EvolutionEngineTest, TwoPopulationsAreIndependent)
{
    int64_t second = 0;
    ASSERT_EQ(engine_.createPopulation(0, 0, nullptr, &second), QD_OK);
    EXPECT_NE(second, pop_);
    // Goes into the first population only, so the second must still report 0 after the first is
    // deleted.
    addGenotype();
    EXPECT_EQ(engine_.deletePopulation(pop_), QD_OK);
    int32_t count = -1;
    EXPECT_EQ(engine_.getGenotypeCount(pop_, &count), QD_UNKNOWN_ID);
    EXPECT_EQ(engine_.getGenotypeCount(second, &count), QD_OK);
    EXPECT_EQ(count, 0);
}

// Which calls answer what while the population breeds.
TEST_F(EvolutionEngineTest, ThreadedRefusalMatrixWhileBreeding)
{
    const int64_t a = addGenotype();
    const int64_t b = addGenotype();
    // Only a is rated; b stays without a fitness, which is why the cull below removes it and not
    // a.
    ASSERT_EQ(engine_.setGenotypeFitness(pop_, a, 1.0), QD_OK);
    // Has to be installed while the population is idle, because the same call is refused once
    // breeding runs.
    ASSERT_EQ(engine_.setGenotypeTestCallback(pop_, holdingTest, nullptr), QD_OK);
    EXPECT_EQ(engine_.killUnfitGenotypes(pop_), QD_OK); // idle: allowed (b is culled)
    // Replaces the culled b, so the run starts with two rated genotypes, a and c.
    const int64_t c = addGenotype();
    ASSERT_EQ(engine_.setGenotypeFitness(pop_, c, 1.0), QD_OK);

    // Set before breeding starts; otherwise children could pass the test before the hold takes
    // effect.
    gHold.store(true);
    ASSERT_EQ(engine_.setBreedingEnabled(pop_, true), QD_OK);
    int32_t size = 0;
    std::vector<uint8_t> tree;
    {
        // Builds a well-formed tree, so that the refused add in the table is due to breeding and
        // not to a parse error.
        QDGenotype& genotype = rig_.makeRandom(4);
        const QDSmartPtr<QDRiffPacker> stored = genotype.writeRiff();
        tree.resize(static_cast<size_t>(stored->getPackedSize()));
        stored->pack(tree.data(), false);
    }
    int64_t id = 0;
    double fitness = 0.0;
    bool fit = false;
    int32_t unfit = 0;
    int32_t duplicates = 0;
    // The calls run while this table is being initialised, and braced initialisers are evaluated
    // from top to bottom, so the order of rows is the order of calls. All of them happen while the
    // child is held. The stop request has to remain last: it answers QD_FAILED because the run has
    // not ended yet, but it still takes effect once the child is let go.
    const struct {
        const char* call;
        QDResult answer;
        QDResult expected;
    } matrix[] = {
        {"setBreedingEnabled(true)", engine_.setBreedingEnabled(pop_, true), QD_FAILED},
        {"startRandomBreeding", engine_.startRandomBreeding(pop_), QD_FAILED},
        {"setGenotypeTestCallback", engine_.setGenotypeTestCallback(pop_, holdingTest, nullptr), QD_FAILED},
        {"setPopulationChangedCallback", engine_.setPopulationChangedCallback(pop_, noCallback, nullptr), QD_FAILED},
        {"setGenotypeFitness", engine_.setGenotypeFitness(pop_, a, 2.0), QD_FAILED},
        {"killUnfitGenotypes", engine_.killUnfitGenotypes(pop_), QD_FAILED},
        {"removeGenotype", engine_.removeGenotype(pop_, a), QD_FAILED},
        {"deleteSelectedGenotypes", engine_.deleteSelectedGenotypes(pop_), QD_FAILED},
        {"addGenotypeFromBuffer",
         engine_.addGenotypeFromBuffer(pop_, tree.data(), static_cast<int32_t>(tree.size()), &id), QD_FAILED},
        {"selectGenotype", engine_.selectGenotype(pop_, a), QD_OK},
        {"setBreedingThrottle", engine_.setBreedingThrottle(pop_, 3), QD_OK},
        {"setBreedingThrottle(-1)", engine_.setBreedingThrottle(pop_, -1), QD_BAD_ARGUMENT},
        {"addPopulationFlags", engine_.addPopulationFlags(pop_, 4), QD_OK},
        {"setOffspringCallback", engine_.setOffspringCallback(pop_, nullptr, nullptr), QD_OK},
        {"addBreedingFinishedListener", engine_.addBreedingFinishedListener(pop_, noCallback, nullptr), QD_OK},
        {"setMutationFactor", engine_.setMutationFactor(pop_, 0.1), QD_OK},
        {"getGenotypeFitness", engine_.getGenotypeFitness(pop_, a, &fitness), QD_OK},
        {"getGenotypeFitness(culled)", engine_.getGenotypeFitness(pop_, b, &fitness), QD_FAILED},
        {"hasFitGenotypes", engine_.hasFitGenotypes(pop_, &fit), QD_OK},
        {"getRejectionCounts", engine_.getRejectionCounts(pop_, 0, 0, &unfit, &duplicates), QD_OK},
        {"hasBreedingGivenUp", engine_.hasBreedingGivenUp(pop_, &fit), QD_OK},
        {"getGenotypePatchSize", engine_.getGenotypePatchSize(pop_, a, &size), QD_OK},
        {"getPopulationBufferSize", engine_.getPopulationBufferSize(pop_, &size), QD_OK},
        {"setBreedingEnabled(false)", engine_.setBreedingEnabled(pop_, false), QD_FAILED},
    };
    for (const auto& row : matrix)
        EXPECT_EQ(row.answer, row.expected) << row.call;
    // Must come after the table is filled and before the wait below, since the run cannot end
    // while its child is held.
    gHold.store(false);
    // The stop request above ends the run after the child under test.
    for (int i = 0; i < 5000; ++i) {
        // Serves as the test for idleness, as this call is refused during breeding. It is tried up
        // to 5000 times with a pause of at least 1 ms, which gives the run about five seconds to
        // finish. The call that succeeds also culls genotypes without a rating, as it did with b.
        if (engine_.killUnfitGenotypes(pop_) == QD_OK)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(engine_.setGenotypeFitness(pop_, a, 1.0), QD_FAILED); // a was unrated by the run's end
}

} // namespace
