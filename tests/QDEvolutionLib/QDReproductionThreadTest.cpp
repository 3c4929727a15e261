/*
 * Breeds genotypes on a population's own thread and checks what the run leaves behind: who the
 * parents were, which children joined, and whether rejected ones gave their pool slots back. The
 * callbacks run on the breeding thread and share one Observer with the test through the user
 * pointer; its atomics let the test change scores, refuse children or hold one in its test while
 * the run goes on. The usual order is to rate a parent, start the run, wait for a condition or for
 * the end, and then check. The offspring list is read only after the end of the run, because the
 * checks take no lock.
 */
#include "QDGenotypePopulation.h"
#include "QDGenotypeTestUtils.h"
#include "QDRandom.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

using namespace quendra;

namespace {

// What the callbacks saw; the run calls them on its own thread.
struct Observer {
    // Guards offspring while the callback appends to it. The tests read the list without the lock,
    // which holds only because they first wait for the run to end.
    std::mutex mutex;
    std::vector<std::vector<uint64_t>> offspring; // parent A, parent B, child
    std::atomic<int32_t> finished{0};
    // Counts up from 1, so two children never get the same score unless sameScore is set; an equal
    // score is what makes a child a duplicate.
    std::atomic<int32_t> nextScore{1};
    std::atomic<int32_t> tests{0};
    std::atomic<bool> acceptAll{true};
    std::atomic<bool> sameScore{false};
    // While set, the test of a child waits until it is cleared (a child "being tested").
    std::atomic<bool> holdTest{false};
    // Set by the first child's test and never cleared: it says that a child has reached the
    // callback, not that one is in there now.
    std::atomic<bool> inTest{false};
    // Counts the tests that received a filled patch and a length of 0.5 seconds. When it equals
    // tests, no call came with an empty patch or another length.
    std::atomic<int32_t> patchesSeen{0};
};

void onOffspring(void* user, int64_t, uint64_t a, uint64_t b, uint64_t child)
{
    auto* o = static_cast<Observer*>(user);
    std::lock_guard<std::mutex> hold(o->mutex);
    o->offspring.push_back({a, b, child});
}

void onFinished(void* user, int64_t, uint64_t, uint64_t) { static_cast<Observer*>(user)->finished.fetch_add(1); }

// Plays the part of the fitness test. A child is counted before the hold, so tests already
// includes one that is still waiting. The score and the verdict are read after the hold, so a flag
// changed in the meantime still applies to the held child. Without sameScore the scores are 1, 2,
// 3 and so on, as fetch_add returns the value before the addition.
void scoreChild(void* user, const QDSmartPtr<QDRiffPacker>& patch, int32_t* score, bool* accepted, uint32_t,
                double seconds, QDIRange, bool, int32_t, QDSmartPtr<QDRiffPacker>*)
{
    auto* o = static_cast<Observer*>(user);
    o->tests.fetch_add(1);
    if (!patch.isEmpty() && patch->getChildCount() > 0 && seconds == 0.5)
        o->patchesSeen.fetch_add(1);
    o->inTest.store(true);
    // The breeding thread stays here until the test clears holdTest, so a test that sets it must
    // clear it before waiting for the run to end.
    while (o->holdTest.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    *score = o->sameScore.load() ? 42 : o->nextScore.fetch_add(1);
    *accepted = o->acceptAll.load();
}

class ThreadedReproductionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fixed seed before each test makes the shared generator start from the same point every
        // time.
        QDRandom::getInstance()->setSeed(1234);
        pop_.setGeneCount(4);
        pop_.setTestCallback(scoreChild, &observer_);
        pop_.setOffspringCallback(onOffspring, &observer_);
        pop_.addFinishedListener(onFinished, &observer_);
    }

    // Returns the id under which the population knows the copy. The genotype starts without a
    // rating; the default of 4 genes matches the gene count set in SetUp.
    int64_t add(int32_t genes = 4) { return pop_.addGenotypeCopy(rig_.makeRandom(genes)); }

    // Polls up to 5000 times with 1 ms sleeps, so it gives up after 5 seconds or somewhat more.
    // The condition is asked once more at the end, so one that comes true during the last sleep
    // still counts.
    bool waitFor(const std::function<bool()>& condition)
    {
        for (int i = 0; i < 5000 && !condition(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return condition();
    }

    QDGenotypeRig rig_{200};
    Observer observer_;
    // Declared last and so destroyed first: its thread calls back into observer_, which must still
    // exist until the thread has ended.
    QDGenotypePopulation pop_;
};

// Ratings of 1.0 and 0.5 should make the strong genotype a parent in 2 of 3 draws. The 148
// children take two draws each, 296 in all, so about 197.3 strong and 98.7 weak draws are
// expected.
TEST_F(ThreadedReproductionTest, ParentsAreChosenByFitnessTwoToOne)
{
    const int64_t strong = add();
    const int64_t weak = add();
    const int64_t unrated = add();
    pop_.setFitness(strong, 1.0);
    pop_.setFitness(weak, 0.5);
    ASSERT_TRUE(pop_.setBreedingEnabled(true));
    ASSERT_TRUE(pop_.waitForBreedingEnd(10.0));

    // The unrated genotype was culled; the rest is the two parents and 148 children.
    EXPECT_EQ(pop_.getCount(), 150);
    EXPECT_EQ(pop_.getIdAt(0), strong);
    EXPECT_EQ(pop_.getIdAt(1), weak);
    // The two parents keep their places, so index 2, where the unrated genotype stood, now belongs
    // to a child.
    EXPECT_NE(pop_.getIdAt(2), unrated);
    EXPECT_EQ(observer_.finished.load(), 1);
    // A run uses up the ratings: the parents are still there, but a further run needs new ones.
    EXPECT_FALSE(pop_.hasFitGenotypes());
    EXPECT_EQ(observer_.patchesSeen.load(), observer_.tests.load());

    double strongDraws = 0.0;
    double weakDraws = 0.0;
    for (const auto& entry : observer_.offspring)
        for (int k = 0; k < 2; ++k) {
            strongDraws += entry[static_cast<size_t>(k)] == static_cast<uint64_t>(strong) ? 1.0 : 0.0;
            weakDraws += entry[static_cast<size_t>(k)] == static_cast<uint64_t>(weak) ? 1.0 : 0.0;
        }
    const double total = strongDraws + weakDraws;
    // Entries 0 and 1 of a record are the parents. A draw of some other genotype would be counted
    // on neither side and leave the sum short of 296.
    ASSERT_EQ(total, 2.0 * 148.0);
    // Chi-square with one degree of freedom against 2:1; 10.83 is its 0.1 % point.
    const double expectedStrong = total * 2.0 / 3.0;
    const double expectedWeak = total / 3.0;
    // An even split of 148 : 148 would be off by 49.3 on both sides and give 12.3 + 24.7 = 37, far
    // over the limit, while 210 : 86 gives about 2.4 and passes.
    const double chi2 = (strongDraws - expectedStrong) * (strongDraws - expectedStrong) / expectedStrong
        + (weakDraws - expectedWeak) * (weakDraws - expectedWeak) / expectedWeak;
    EXPECT_LT(chi2, 10.83) << strongDraws << " : " << weakDraws;
}

// The first child scores 42 and joins; the later ones score 42 too and are turned away. The target
// of 5 is thus out of reach, and the test has to stop the run itself.
TEST_F(ThreadedReproductionTest, ChildrenScoringLikeAnEarlierChildAreDuplicates)
{
    pop_.setFitness(add(), 1.0);
    pop_.setTargetSize(5);
    observer_.sameScore.store(true);
    ASSERT_TRUE(pop_.setBreedingEnabled(true));
    ASSERT_TRUE(waitFor([&] { return pop_.getRejectedDuplicates() >= 20; }));
    EXPECT_FALSE(pop_.setBreedingEnabled(false));
    ASSERT_TRUE(pop_.waitForBreedingEnd(5.0));
    EXPECT_EQ(pop_.getCount(), 2); // the parent and the first child
    EXPECT_EQ(pop_.getRejectedUnfit(), 0);
    // Only the two members hold a slot, so the rejected children, 20 or more, have returned
    // theirs.
    EXPECT_EQ(pop_.getGenotypePool().freeCount(), pop_.getGenotypePool().capacity() - 2);
}

TEST_F(ThreadedReproductionTest, RejectedChildrenNeverJoinAndGoBackToThePools)
{
    pop_.setFitness(add(), 1.0);
    observer_.acceptAll.store(false);
    ASSERT_TRUE(pop_.setBreedingEnabled(true));
    ASSERT_TRUE(waitFor([&] { return pop_.getRejectedUnfit() >= 20; }));
    pop_.setBreedingEnabled(false);
    ASSERT_TRUE(pop_.waitForBreedingEnd(5.0));
    EXPECT_EQ(pop_.getCount(), 1);
    EXPECT_EQ(pop_.getGenotypePool().freeCount(), pop_.getGenotypePool().capacity() - 1);
    // The 4 genes still in use are those of the one parent.
    EXPECT_EQ(pop_.getGenePool().freeCount(), pop_.getGenePool().capacity() - 4);
}

// Settings under which no child can pass (every child unfit, or every child scoring like the first)
// end the run by themselves after a bounded number of tries, and say so; the next run that can breed
// starts with a clean slate and fills the population.
TEST_F(ThreadedReproductionTest, ARunWhoseChildrenAllFailGivesUpAfterABoundedNumberOfTries)
{
    constexpr int32_t kBound = QDGenotypePopulation::kMaxRejectedInARow;
    // The flags that make the children fail, and the counters and population size expected once
    // the run has given up.
    struct Case {
        const char* name;
        bool accept;
        bool sameScore;
        int32_t unfit;
        int32_t duplicates;
        int32_t count;
    };
    const Case cases[] = {
        {"every child unfit", false, false, kBound, 0, 1},
        {"every child a duplicate", true, true, 0, kBound, 2}, // the first child is kept
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDGenotypePopulation pop;
        Observer observer;
        pop.setGeneCount(4);
        pop.setTargetSize(10);
        pop.setTestCallback(scoreChild, &observer);
        pop.addFinishedListener(onFinished, &observer);
        const int64_t parent = pop.addGenotypeCopy(rig_.makeRandom(4));
        pop.setFitness(parent, 1.0);
        observer.acceptAll.store(c.accept);
        observer.sameScore.store(c.sameScore);
        ASSERT_TRUE(pop.setBreedingEnabled(true));
        // Nobody stops it: the run ends on its own.
        ASSERT_TRUE(pop.waitForBreedingEnd(300.0));
        EXPECT_TRUE(pop.hasRunGivenUp());
        EXPECT_EQ(pop.getRejectedUnfit(), c.unfit);
        EXPECT_EQ(pop.getRejectedDuplicates(), c.duplicates);
        // With unfit children the count is 1 and the run makes kBound tests. With duplicates the
        // count is 2, as the kept first child costs one test on top of the kBound rejected ones.
        EXPECT_EQ(observer.tests.load(), kBound + c.count - 1);
        EXPECT_EQ(pop.getCount(), c.count);
        EXPECT_EQ(observer.finished.load(), 1);
        EXPECT_EQ(pop.getGenotypePool().freeCount(), pop.getGenotypePool().capacity() - c.count);

        // Children that pass again: the next run breeds up to its target and has not given up.
        observer.acceptAll.store(true);
        observer.sameScore.store(false);
        // The failed run used up the parent's rating, so without a new one the next start would be
        // refused.
        pop.setFitness(parent, 1.0);
        ASSERT_TRUE(pop.setBreedingEnabled(true));
        ASSERT_TRUE(pop.waitForBreedingEnd(300.0));
        EXPECT_FALSE(pop.hasRunGivenUp());
        // The rejection counters belong to a single run: the kBound failures of the one before no
        // longer show.
        EXPECT_EQ(pop.getRejectedUnfit() + pop.getRejectedDuplicates(), 0);
        EXPECT_EQ(pop.getCount(), 10);
    }
}

TEST_F(ThreadedReproductionTest, StopEndsTheRunAfterTheChildUnderTest)
{
    pop_.setFitness(add(), 1.0);
    observer_.holdTest.store(true);
    ASSERT_TRUE(pop_.setBreedingEnabled(true));
    // Stopping before a child is in its test could end the run with no child at all, and the
    // counts below would not hold.
    ASSERT_TRUE(waitFor([&] { return observer_.inTest.load(); }));
    EXPECT_FALSE(pop_.setBreedingEnabled(false)); // a stop request answers false
    // The stop is only a request. The run goes on for as long as the held child is in its test.
    EXPECT_TRUE(pop_.isBreeding());
    observer_.holdTest.store(false);
    ASSERT_TRUE(pop_.waitForBreedingEnd(5.0));
    EXPECT_EQ(observer_.tests.load(), 1);
    // The child under test when the stop came is still finished and kept: one parent and one
    // child.
    EXPECT_EQ(pop_.getCount(), 2);
    EXPECT_EQ(observer_.offspring.size(), 1u);
    EXPECT_EQ(observer_.finished.load(), 1);
}

TEST_F(ThreadedReproductionTest, BreedingNeedsAPositiveRating)
{
    add();
    const int64_t rated = add();
    EXPECT_FALSE(pop_.setBreedingEnabled(true));
    EXPECT_FALSE(pop_.isBreeding());
    pop_.setFitness(rated, 0.0);
    EXPECT_FALSE(pop_.setBreedingEnabled(true));
    // A refused start changes nothing; even the unrated genotype, which a real run would cull, is
    // still there.
    EXPECT_EQ(pop_.getCount(), 2);
}

// Random children have no parents, so both parent ids are 0, and even a genotype rated 1.0 does
// not outlive the run.
TEST_F(ThreadedReproductionTest, RandomModeReplacesEveryGenotype)
{
    const int64_t old = add();
    pop_.setFitness(old, 1.0);
    pop_.setTargetSize(12);
    pop_.setGeneCount(6);
    // The first child's test is held, so that the second start meets a run under way.
    observer_.holdTest.store(true);
    ASSERT_TRUE(pop_.startRandomBreeding());
    ASSERT_TRUE(waitFor([&] { return observer_.inTest.load(); }));
    EXPECT_FALSE(pop_.startRandomBreeding());
    observer_.holdTest.store(false);
    ASSERT_TRUE(pop_.waitForBreedingEnd(10.0));
    ASSERT_EQ(pop_.getCount(), 12);
    EXPECT_FALSE(pop_.contains(old));
    for (const auto& entry : observer_.offspring) {
        EXPECT_EQ(entry[0], 0u);
        EXPECT_EQ(entry[1], 0u);
    }
    // The children have the 6 genes set before the start, not the 4 of the genotype they replaced.
    EXPECT_TRUE(pop_.withGenotype(pop_.getIdAt(0), [](QDGenotype& genotype) {
        EXPECT_EQ(genotype.getGeneCount(), 6);
        EXPECT_EQ(genotype.getDataBlock()->getLength(), 120);
    }));
}

TEST_F(ThreadedReproductionTest, DestroyingABreedingPopulationStopsItsThread)
{
    auto pop = std::make_unique<QDGenotypePopulation>();
    pop->setGeneCount(4);
    pop->setTestCallback(scoreChild, &observer_);
    observer_.acceptAll.store(false);
    ASSERT_TRUE(pop->startRandomBreeding());
    ASSERT_TRUE(waitFor([&] { return observer_.tests.load() > 3; }));
    // Refused children keep the population from filling up, so the destructor meets a thread still
    // at work. Nothing is checked afterwards: a hang or a crash here is what would fail the test.
    pop.reset();
    SUCCEED();
}

} // namespace
