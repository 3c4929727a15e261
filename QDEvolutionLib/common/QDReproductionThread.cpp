/*
 * Runs one breeding session in three stages: cull, breeding loop, wrap-up. The cull notes the
 * rated genotypes as parents and hands the rest back. In the loop each child taken from the
 * population ends up either in its list or handed back, so no genotype is left hanging. The list,
 * the ratings and the breeding settings are shared with other threads and are touched under the
 * population's lock, while parents are remembered by id and not by pointer. However the loop ends,
 * the wrap-up still clears the ratings and calls the listeners.
 */
#include "QDReproductionThread.h"

#include "QDGenotypePopulation.h"
#include "QDRandom.h"
#include "QDVector.h"

#include <algorithm>
#include <vector>

namespace quendra {

// The run works on a reference to the population and on this object, so neither may go away while
// it lasts. A short stop is tried first, then a wait long enough for a child still being tested.
QDReproductionThread::~QDReproductionThread()
{
    // The run uses the population; its owner has joined the thread before, this only makes sure.
    if (!stop(0.1))
        waitForExit(3600.0);
}

void QDReproductionThread::run()
{
    QDGenotypePopulation& pop = population_;
    using Guard = QDGenotypePopulation::Guard;
    // Read once, so that the cull and each child of this run follow the same mode even if the flag
    // changes meanwhile.
    const bool randomMode = pop.randomMode_.load();

    // These two run in parallel: the index drawn from the weights selects the id at the same
    // position, so both must grow together.
    std::vector<int64_t> parentIds;
    QDVector<double> weights;
    {
        Guard guard(*pop.lock_);
        // Parents: the rated genotypes, by ascending id; exactly those that survive the cull.
        for (const auto& [id, fitness] : pop.fitness_)
            if (id != 0 && fitness > QDGenotypePopulation::kFitThreshold && pop.indexOfLocked(id) >= 0) {
                parentIds.push_back(id);
                weights.append(fitness);
            }
        pop.selection_.clear();
        // Walking from the back means that erasing entry i shifts only entries already visited.
        for (int32_t i = static_cast<int32_t>(pop.genotypes_.size()) - 1; i >= 0; --i) {
            QDGenotype* genotype = pop.genotypes_[static_cast<size_t>(i)];
            const auto rating = pop.fitness_.find(genotype->getUniqueId());
            const double fitness = rating == pop.fitness_.end() ? 0.0 : rating->second;
            // Written as a negated comparison, so a rating equal to the threshold, or one that is
            // not a number, is culled as well.
            if (randomMode || !(fitness > QDGenotypePopulation::kFitThreshold)) {
                pop.genotypes_.erase(pop.genotypes_.begin() + i);
                pop.giveBack(genotype);
            }
        }
    }
    pop.notifyChanged();

    std::vector<int32_t> scores;
    scores.reserve(QDGenotypePopulation::kGenotypePoolSize);
    int32_t rejectedInARow = 0;
    while (pop.keepBreeding_.load() && !isStopRequested()) {
        int32_t geneCount = 0;
        double mutation = 0.0;
        double crossover = 0.0;
        {
            Guard guard(*pop.lock_);
            const auto count = static_cast<int32_t>(pop.genotypes_.size());
            // Survivors count towards the target: with a target of 20 and 5 parents left, at most
            // 15 children are added. An empty list ends a rated run for want of parents, whereas a
            // random run may start from nothing.
            if ((!randomMode && count == 0) || count >= pop.targetSize_)
                break;
            geneCount = pop.geneCount_;
            mutation = pop.mutationFactor_;
            crossover = pop.crossoverFactor_;
        }
        QDGenotype* child = pop.takeGenotype();
        if (child == nullptr) {
            // Only the interface's own copies can hold the pools for a moment; wait for them.
            sleepSeconds(0.001);
            continue;
        }
        uint64_t parentA = 0;
        uint64_t parentB = 0;
        bool made = true;
        if (randomMode) {
            child->makeRandom(geneCount, 20 * geneCount, pop.getGenePool());
        } else {
            Guard guard(*pop.lock_);
            QDRandom* random = QDRandom::getInstance();
            // The two draws are independent, so one genotype can be both mother and father. A
            // negative index, meaning no draw, leads to a null parent and a failed child.
            const int32_t a = random->rouletteIndex(&weights);
            const int32_t b = random->rouletteIndex(&weights);
            QDGenotype* mother = a >= 0 ? pop.findLocked(parentIds[static_cast<size_t>(a)]) : nullptr;
            QDGenotype* father = b >= 0 ? pop.findLocked(parentIds[static_cast<size_t>(b)]) : nullptr;
            made = mother != nullptr && father != nullptr
                && mother->breed(*father, *child, geneCount, pop.getGenePool(), mutation, crossover);
            if (made) {
                parentA = static_cast<uint64_t>(mother->getUniqueId());
                parentB = static_cast<uint64_t>(father->getUniqueId());
            }
        }
        // A child without a gene (the gene pool ran dry) could be stored but never read back.
        made = made && child->countLeadingGenes() > 0;
        int32_t score = 0;
        bool kept = made;
        if (kept && pop.callbacks().test != nullptr) {
            // Integer division: 20 genes give a start of 5, and the range is built from 5 and 15.
            const int32_t start = geneCount / 4;
            if (!pop.testOffspring(*child, &score, QDIRange(start, geneCount - start))) {
                pop.rejectedUnfit_.fetch_add(1);
                kept = false;
            }
        } else if (!made) {
            pop.rejectedUnfit_.fetch_add(1);
        }
        if (kept && std::find(scores.begin(), scores.end(), score) != scores.end()) {
            pop.rejectedDuplicates_.fetch_add(1);
            kept = false;
        }
        uint64_t childId = 0;
        rejectedInARow = kept ? 0 : rejectedInARow + 1;
        if (kept) {
            scores.push_back(score);
            Guard guard(*pop.lock_);
            pop.genotypes_.push_back(child);
            // The id is read under the lock because other threads can reach the child once it is
            // in the list.
            childId = static_cast<uint64_t>(child->getUniqueId());
        } else {
            pop.giveBack(child);
        }
        pop.notifyChanged();
        const QDGenotypePopulation::Callbacks calls = pop.callbacks();
        // A child id of 0 tells the listener that the child was rejected; parent ids of 0 mean it
        // was not bred from a pair.
        if (calls.offspring != nullptr)
            calls.offspring(calls.offspringUser, pop.getUniqueId(), parentA, parentB, childId);
        if (rejectedInARow >= QDGenotypePopulation::kMaxRejectedInARow) {
            pop.runGaveUp_.store(true);
            break;
        }
        sleepSeconds(0.0);
        std::this_thread::yield();
    }

    // The listeners are copied under the lock and called after it is released, so a slow one does
    // not hold up users of the population.
    std::vector<QDPopulationCallback> listeners;
    std::vector<void*> users;
    {
        Guard guard(*pop.lock_);
        pop.fitness_.clear();
        listeners = pop.finishedListeners_;
        users = pop.finishedListenerUsers_;
    }
    for (size_t i = 0; i < listeners.size(); ++i)
        listeners[i](users[i], pop.getUniqueId(), 0, 0);
    // Reset last, so the listeners still find the mode of the run that has just ended.
    pop.randomMode_.store(false);
}

} // namespace quendra
