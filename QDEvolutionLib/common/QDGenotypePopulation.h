// QDGenotypePopulation: one breeding pool, an ordered list of genotypes with the user's ratings
// (fitness), a selection, the breeding settings and the callbacks through which the interface follows
// it. Its genes, genotypes and data blocks come from fixed pools made up front, so adding, removing
// and breeding never allocate them. The stored form is the chunk tree "gpop".
//
// Threads: the interface calls on its message thread while the population's reproduction thread
// breeds. The population lock guards the list, the selection, the ratings, the breeding settings and
// the callbacks; every use of a genotype of the list (reading, translating, breeding from it) happens
// under it, so a genotype pointer never outlives the lock that found it. "Breeding" means the
// reproduction thread runs; most changes are refused meanwhile so the run sees a stable list. The
// breeding flags, throttle, option bits and counters are atomics read without the lock.
#pragma once

#include "QDDataBlock.h"
#include "QDGenotype.h"
#include "QDIRange.h"
#include "QDItemBank.h"
#include "QDLocker.h"
#include "QDObject.h"
#include "QDResult.h"
#include "QDRiffPacker.h"
#include "QDSmartPtr.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace quendra {

class QDReproductionThread;

using QDGenotypePool = QDItemBank<QDGenotype>;
using QDDataBlockPool = QDItemBank<QDDataBlock>;

// (user, population id, 0, 0): population changed, and breeding run finished.
using QDPopulationCallback = void (*)(void* user, int64_t populationId, uint64_t, uint64_t);
// (user, population id, parent A id, parent B id, child id); 0 where there is none.
using QDOffspringCallback = void (*)(void* user, int64_t populationId, uint64_t parentA, uint64_t parentB,
                                     uint64_t child);
// The offspring test: (user, the child's "ptch" tree (empty when not translated), score out, accepted
// in/out (true on entry), option bits, seconds to render, accepted operator count range, repair
// allowed, throttle 0..10, replacement patch out (empty on entry)).
using QDGenotypeTestCallback = void (*)(void* user, const QDSmartPtr<QDRiffPacker>& patch, int32_t* score,
                                        bool* accepted, uint32_t flags, double seconds, QDIRange range,
                                        bool repairAllowed, int32_t throttle, QDSmartPtr<QDRiffPacker>* replacement);

class QDGenotypePopulation : public QDObject {
public:
    static constexpr uint32_t kPopulationChunkId = QDRiffPacker::fourCC("gpop");
    static constexpr uint32_t kFitnessChunkId = QDRiffPacker::fourCC("gatr");
    static constexpr int32_t kMaxSize = 150;
    static constexpr int32_t kGenePoolSize = 18750;
    static constexpr int32_t kGenotypePoolSize = 155;
    // Oldest stored version read (1.0.9.99 and older are refused); newer versions are read.
    static constexpr uint32_t kOldestVersion = 100999;
    // A rating at or below this (single-precision 0.001) counts as unrated when breeding or reading.
    static constexpr double kFitThreshold = static_cast<double>(0.001f);
    static constexpr double kTestSeconds = 0.5;
    // A run gives up when this many children in a row were rejected (unfit or duplicate): its settings
    // cannot breed a child that passes, and without a bound it would try for ever.
    static constexpr int32_t kMaxRejectedInARow = 2000;

    QDGenotypePopulation();
    // Stops a running breed (after its current child) and waits for the thread before the pools go.
    ~QDGenotypePopulation() override;
    QDGenotypePopulation(const QDGenotypePopulation&) = delete;
    QDGenotypePopulation& operator=(const QDGenotypePopulation&) = delete;

    // A population with the same settings, empty, with pools and a thread of its own.
    QDObject* clone() const override;
    const char* getClassName() const override;
    void reset() override {}
    // Whatever the flag: every rating is cleared.
    void setActive(bool active) override;

    bool isBreeding() const;

    // A copy of the selection's ids, in selection order.
    std::vector<int64_t> getSelection() const;
    bool hasFitGenotypes() const;
    // Refused (0) while breeding or for an empty tree; the id of the genotype read from a "gtyp" tree.
    int64_t addGenotypeFromRiff(const QDSmartPtr<QDRiffPacker>& chunk, double fitness);
    // A copy of the genotype appended (unrated); 0 when nothing was added. Allowed while breeding, but
    // then only while the list is below the largest population size, so the run always finds a child.
    int64_t addGenotypeCopy(const QDGenotype& genotype);
    bool addGenotypeCopies(const std::vector<const QDGenotype*>& genotypes);
    int32_t getCount() const;
    int32_t getMaxSize() const { return kMaxSize; }
    int64_t getIdAt(int32_t index) const;
    // Whether the id is in the list.
    bool contains(int64_t id) const;
    // Runs `use` on the genotype with the id under the population lock; false when there is none.
    // This is the way to read a genotype: the pointer must not be kept beyond the call.
    template <typename Use>
    bool withGenotype(int64_t id, Use&& use) const
    {
        Guard guard(*lock_);
        QDGenotype* genotype = findLocked(id);
        if (genotype == nullptr)
            return false;
        use(*genotype);
        return true;
    }
    bool setSelected(int64_t id, bool selected);
    bool resetSelection(bool all);
    // Keeps the selected genotypes that are still in the list, in list order.
    bool pruneSelection();
    bool deleteSelected();
    bool removeGenotype(int64_t id);
    bool killUnfit();

    bool setChangedCallback(QDPopulationCallback callback, void* user);
    void setOffspringCallback(QDOffspringCallback callback, void* user);
    // A null callback removes every listener.
    bool addFinishedListener(QDPopulationCallback callback, void* user);
    bool setTestCallback(QDGenotypeTestCallback callback, void* user);

    bool setMutationFactor(double factor);
    double getMutationFactor() const;
    bool setCrossoverFactor(double factor);
    double getCrossoverFactor() const;
    bool setGeneCount(int32_t count);
    int32_t getGeneCount() const;
    int32_t getReservedCount() const { return reservedCount_; }
    bool setReservedSize(int32_t size);
    bool setTargetSize(int32_t size);
    int32_t getTargetSize() const;
    bool setFitness(int64_t id, double fitness);
    // False for an id not in the list; else the rating (0 when unrated).
    bool getFitness(int64_t id, double* fitness) const;
    bool setThrottle(int32_t level);
    int32_t getThrottle() const { return throttle_.load(std::memory_order_relaxed); }

    // Starts a run that replaces the population by random genotypes; false when breeding.
    bool startRandomBreeding();
    // True starts a run of children bred from the rated genotypes: false when breeding already or
    // when no genotype has a positive rating (a run without parents cannot choose any). False asks a
    // running breed to stop after its current child and answers false.
    bool setBreedingEnabled(bool enabled);
    // Waits until the reproduction thread has ended (tests and shutdown); false after the time-out.
    bool waitForBreedingEnd(double timeoutSeconds);
    int32_t getRejectedUnfit() const { return rejectedUnfit_.load(std::memory_order_relaxed); }
    int32_t getRejectedDuplicates() const { return rejectedDuplicates_.load(std::memory_order_relaxed); }
    // The current or last run ended because kMaxRejectedInARow children in a row were rejected.
    bool hasRunGivenUp() const { return runGaveUp_.load(); }

    // "gpop": "ver " then a "gtyp" and a "gatr" (fitness) per genotype in list order.
    QDSmartPtr<QDRiffPacker> writeRiff() const;
    // Appends the genotypes of a "gpop" tree. QD_BAD_VERSION for a missing, short or older version;
    // QD_MALFORMED for a tree that is not "gpop"; the status of the first "gtyp" that does not read
    // (the genotypes before it are kept, the rest is not read); QD_OK otherwise, also while breeding
    // (nothing is read then). Genotypes beyond the pools' room are skipped; a "gatr" under 8 bytes
    // leaves its genotype unrated.
    QDResult readRiff(const QDSmartPtr<QDRiffPacker>& chunk);
    void clearFlags() { flags_.store(0, std::memory_order_relaxed); }
    void addFlags(uint32_t bits) { flags_.fetch_or(bits, std::memory_order_relaxed); }
    uint32_t getFlags() const { return flags_.load(std::memory_order_relaxed); }

    QDGenePool& getGenePool() { return *genePool_; }
    QDGenotypePool& getGenotypePool() { return *genotypePool_; }
    QDDataBlockPool& getDataBlockPool() { return *dataBlockPool_; }

    // Translates the child into a patch, offers it to the test callback and, when it is accepted with a
    // replacement patch, makes the child that patch. Answers whether the child was accepted.
    bool testOffspring(QDGenotype& child, int32_t* score, const QDIRange& range);

private:
    friend class QDReproductionThread;

    // Holds the (re-entrant) population lock for a scope.
    class Guard {
    public:
        explicit Guard(QDLocker& lock) : lock_(lock) { lock_.lock(); }
        ~Guard() { lock_.unlock(); }
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;

    private:
        QDLocker& lock_;
    };

    struct Callbacks {
        QDPopulationCallback changed = nullptr;
        void* changedUser = nullptr;
        QDOffspringCallback offspring = nullptr;
        void* offspringUser = nullptr;
        QDGenotypeTestCallback test = nullptr;
        void* testUser = nullptr;
    };

    QDGenotype* findLocked(int64_t id) const;
    int32_t indexOfLocked(int64_t id) const;
    // A pooled genotype with an emptied pooled data block attached; null (nothing taken) when a pool
    // is dry.
    QDGenotype* takeGenotype();
    // Gives the genotype's genes, data block and itself back to the pools.
    void giveBack(QDGenotype* genotype);
    // Removes the list entry (under the lock): back to the pools, out of the selection and ratings.
    void removeAtLocked(int32_t index);
    Callbacks callbacks() const;
    void notifyChanged() const;
    bool startRun(bool randomMode);

    std::unique_ptr<QDLocker> lock_;
    std::unique_ptr<QDGenePool> genePool_;
    std::unique_ptr<QDGenotypePool> genotypePool_;
    std::unique_ptr<QDDataBlockPool> dataBlockPool_;
    std::vector<QDGenotype*> genotypes_; // the list, in order; pooled genotypes
    std::vector<QDGenotype*> selection_;
    std::map<int64_t, double> fitness_; // ratings by genotype id
    Callbacks callbacks_;
    std::vector<QDPopulationCallback> finishedListeners_;
    std::vector<void*> finishedListenerUsers_;
    double mutationFactor_ = 0.0;
    double crossoverFactor_ = static_cast<double>(0.02f);
    int32_t geneCount_ = 100;
    int32_t reservedCount_ = 100;
    int32_t reservedSize_ = 20;
    int32_t targetSize_ = kMaxSize;
    int32_t translateForTest_ = 1;
    std::atomic<int32_t> throttle_{0};
    std::atomic<uint32_t> flags_{0};
    std::atomic<bool> keepBreeding_{false};
    std::atomic<bool> randomMode_{false};
    std::atomic<int32_t> rejectedUnfit_{0};
    std::atomic<int32_t> rejectedDuplicates_{0};
    std::atomic<bool> runGaveUp_{false};
    // Last: destroyed first, after the destructor has joined it.
    std::unique_ptr<QDReproductionThread> thread_;
};

} // namespace quendra
