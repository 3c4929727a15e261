/*
 * Keeps a population of pooled genotypes with their ratings and selection, and starts and stops
 * the background run that breeds more of them. A genotype and its data block are taken from two
 * pools as a pair, filled from a chunk or a copy, listed in `genotypes_`, and given back to the
 * pools on removal. Ratings are stored by unique id, while the selection holds plain pointers into
 * the list, so a removal has to clean up all three. One lock guards the lists, settings and
 * callbacks; changes are announced after it is let go. Many edits are refused while a run is
 * going, so callers stop it and wait for its end first.
 */
#include "QDGenotypePopulation.h"

#include "QDEngineChunks.h"
#include "QDGenotypeTranslator.h"
#include "QDReproductionThread.h"

#include <algorithm>
#include <cmath>

namespace quendra {

namespace {

// Factors outside their range are clamped; not-a-number and negative values give 0.
double clampFactor(double value, double top)
{
    // Written as a negated test because each comparison with not-a-number is false: `value <= 0.0`
    // would let it through to `std::min`. With a top of 0.25, 0.4 becomes 0.25, 0.1 stays and -1
    // becomes 0.
    if (!(value > 0.0))
        return 0.0;
    return std::min(value, top);
}

} // namespace

QDGenotypePopulation::QDGenotypePopulation()
    : lock_(std::make_unique<QDLocker>()),
      genePool_(std::make_unique<QDGenePool>(kGenePoolSize)),
      genotypePool_(std::make_unique<QDGenotypePool>(kGenotypePoolSize)),
      dataBlockPool_(std::make_unique<QDDataBlockPool>(kGenotypePoolSize)),
      thread_(std::make_unique<QDReproductionThread>(*this))
{
    // Room for the whole genotype pool is set aside at once, so that filling the lists up to that
    // size moves no elements.
    genotypes_.reserve(kGenotypePoolSize);
    selection_.reserve(kGenotypePoolSize);
}

// The order matters: end the run, drop its thread, then hand the genotypes back while the pools
// still exist. `selection_` needs no release of its own, as it only points at genotypes from the
// list.
QDGenotypePopulation::~QDGenotypePopulation()
{
    keepBreeding_.store(false);
    thread_->signalStop();
    // The run uses the pools and the lock: they may go only once it has ended.
    while (!thread_->waitForExit(1.0)) {
    }
    thread_.reset();
    Guard guard(*lock_);
    for (QDGenotype* genotype : genotypes_)
        giveBack(genotype);
    genotypes_.clear();
}

// Copies the settings but no genotypes, ratings, selection or callbacks: the copy starts empty,
// with its own pools, lock and thread. Only this object's lock is taken, since nobody else can
// know the copy yet.
QDObject* QDGenotypePopulation::clone() const
{
    auto* copy = new QDGenotypePopulation();
    Guard guard(*lock_);
    copy->flags_.store(flags_.load());
    copy->translateForTest_ = translateForTest_;
    copy->mutationFactor_ = mutationFactor_;
    copy->crossoverFactor_ = crossoverFactor_;
    copy->geneCount_ = geneCount_;
    copy->reservedCount_ = reservedCount_;
    copy->reservedSize_ = reservedSize_;
    copy->targetSize_ = targetSize_;
    copy->throttle_.store(throttle_.load());
    return copy;
}

const char* QDGenotypePopulation::getClassName() const { return "QDGenotypePopulation"; }

// Either value of the argument has the same effect: all ratings are dropped, so `hasFitGenotypes`
// answers false until a genotype is rated again.
void QDGenotypePopulation::setActive(bool /*active*/)
{
    Guard guard(*lock_);
    fitness_.clear();
}

bool QDGenotypePopulation::isBreeding() const { return thread_->isRunning(); }

// Answers ids in the order of selection instead of pointers, because a genotype may go back to the
// pool and be reused once the lock is released.
std::vector<int64_t> QDGenotypePopulation::getSelection() const
{
    Guard guard(*lock_);
    std::vector<int64_t> ids;
    for (const QDGenotype* genotype : selection_)
        ids.push_back(genotype->getUniqueId());
    return ids;
}

// A genotype without an entry in `fitness_` counts as unfit, just like one rated 0. A single
// positive rating is enough to let a normal run start.
bool QDGenotypePopulation::hasFitGenotypes() const
{
    Guard guard(*lock_);
    for (const QDGenotype* genotype : genotypes_) {
        const auto rating = fitness_.find(genotype->getUniqueId());
        if (rating != fitness_.end() && rating->second > 0.0)
            return true;
    }
    return false;
}

// Answers a genotype with an empty data block attached, or null when either pool is dry. It is in
// no list yet, so the caller must list it or pass it to `giveBack`.
QDGenotype* QDGenotypePopulation::takeGenotype()
{
    QDGenotype* genotype = genotypePool_->acquire();
    if (genotype == nullptr)
        return nullptr;
    QDDataBlock* block = dataBlockPool_->acquire();
    if (block == nullptr) {
        // Without a block the genotype is useless to the callers, so it goes straight back and the
        // two pools stay balanced.
        genotypePool_->release(genotype);
        return nullptr;
    }
    block->clear(false);
    genotype->setDataBlock(block);
    // A pooled genotype is reused; a new id keeps ids the interface still holds from naming it.
    genotype->setUniqueId(QDObject::newUniqueId());
    return genotype;
}

void QDGenotypePopulation::giveBack(QDGenotype* genotype)
{
    // The block pointer is read first because `releaseGenes` detaches the block; fetched
    // afterwards it would be null and the block would never return to its pool.
    QDDataBlock* block = genotype->getDataBlock();
    if (block != nullptr) {
        block->clear(false);
        dataBlockPool_->release(block);
    }
    genotype->releaseGenes(*genePool_);
    genotype->setDataBlock(nullptr);
    genotypePool_->release(genotype);
}

// Answers the new id, or 0 when nothing was added: during a run, for an empty chunk, with a dry
// pool or for a tree that does not read.
int64_t QDGenotypePopulation::addGenotypeFromRiff(const QDSmartPtr<QDRiffPacker>& chunk, double fitness)
{
    if (isBreeding() || chunk.isEmpty())
        return 0;
    QDGenotype* genotype = takeGenotype();
    if (genotype == nullptr)
        return 0;
    if (genotype->readRiff(chunk, *genePool_) != QD_OK) {
        // A tree that does not read adds nothing (an empty genotype would only confuse the views).
        giveBack(genotype);
        return 0;
    }
    // The id is kept in a local because, once the lock is released, another thread may remove the
    // genotype before the return.
    const int64_t id = genotype->getUniqueId();
    {
        Guard guard(*lock_);
        genotypes_.push_back(genotype);
        fitness_.emplace(id, fitness);
    }
    notifyChanged();
    return id;
}

// Unlike the batch form below, this also works during a run, as long as the list is below
// `kMaxSize`. If the gene pool runs dry midway, the genotype is still added with the genes it got.
// The copy starts with a rating of 0, whatever the source's rating was.
int64_t QDGenotypePopulation::addGenotypeCopy(const QDGenotype& source)
{
    int64_t id = 0;
    {
        Guard guard(*lock_);
        // While breeding the run needs a free genotype for its child: the list stays within its limit.
        if (isBreeding() && static_cast<int32_t>(genotypes_.size()) >= kMaxSize)
            return 0;
        QDGenotype* genotype = takeGenotype();
        if (genotype == nullptr)
            return 0;
        genotype->copyGenesFrom(source, *genePool_);
        id = genotype->getUniqueId();
        genotypes_.push_back(genotype);
        fitness_.emplace(id, 0.0);
    }
    notifyChanged();
    return id;
}

// Null sources are skipped. When the pools run dry the copies made so far stay and the answer is
// still true, so a caller who needs the exact number compares `getCount` before and after.
// Listeners hear of the whole batch once.
bool QDGenotypePopulation::addGenotypeCopies(const std::vector<const QDGenotype*>& sources)
{
    if (isBreeding())
        return false;
    {
        Guard guard(*lock_);
        for (const QDGenotype* source : sources) {
            if (source == nullptr)
                continue;
            QDGenotype* genotype = takeGenotype();
            if (genotype == nullptr)
                break;
            genotype->copyGenesFrom(*source, *genePool_);
            genotypes_.push_back(genotype);
            fitness_.emplace(genotype->getUniqueId(), 0.0);
        }
    }
    notifyChanged();
    return true;
}

int32_t QDGenotypePopulation::getCount() const
{
    Guard guard(*lock_);
    return static_cast<int32_t>(genotypes_.size());
}

// Answers 0 for an index outside the list. Removing a genotype shifts the later ones down, so an
// index is good only until the next change, while an id keeps naming the same genotype.
int64_t QDGenotypePopulation::getIdAt(int32_t index) const
{
    Guard guard(*lock_);
    if (index < 0 || index >= static_cast<int32_t>(genotypes_.size()))
        return 0;
    return genotypes_[static_cast<size_t>(index)]->getUniqueId();
}

bool QDGenotypePopulation::contains(int64_t id) const { return indexOfLocked(id) >= 0; }

// Takes the lock itself although callers such as `removeGenotype` already hold it, so the lock
// must allow the same thread to enter again. The answer stays valid only while the caller holds
// the lock.
int32_t QDGenotypePopulation::indexOfLocked(int64_t id) const
{
    Guard guard(*lock_);
    for (size_t i = 0; i < genotypes_.size(); ++i)
        if (genotypes_[i]->getUniqueId() == id)
            return static_cast<int32_t>(i);
    return -1;
}

// The caller must hold the lock for as long as it uses the pointer, since a removal gives the
// genotype back to the pool for reuse.
QDGenotype* QDGenotypePopulation::findLocked(int64_t id) const
{
    const int32_t index = indexOfLocked(id);
    return index < 0 ? nullptr : genotypes_[static_cast<size_t>(index)];
}

bool QDGenotypePopulation::setSelected(int64_t id, bool selected)
{
    {
        Guard guard(*lock_);
        QDGenotype* genotype = findLocked(id);
        if (genotype == nullptr)
            return false;
        // The search keeps each genotype in the selection at most once: selecting it again, or
        // deselecting one that is not selected, changes nothing, yet still answers true and
        // notifies.
        const auto at = std::find(selection_.begin(), selection_.end(), genotype);
        if (selected && at == selection_.end())
            selection_.push_back(genotype);
        else if (!selected && at != selection_.end())
            selection_.erase(at);
    }
    notifyChanged();
    return true;
}

bool QDGenotypePopulation::resetSelection(bool all)
{
    if (isBreeding())
        return false;
    {
        Guard guard(*lock_);
        selection_.clear();
        if (all)
            selection_ = genotypes_;
    }
    notifyChanged();
    return true;
}

// Rebuilds the selection in list order and drops pointers that are no longer listed. With a list
// of A, B, C and a selection of C, A, the result is A, C.
bool QDGenotypePopulation::pruneSelection()
{
    if (isBreeding())
        return false;
    {
        Guard guard(*lock_);
        std::vector<QDGenotype*> kept;
        for (QDGenotype* genotype : genotypes_)
            if (std::find(selection_.begin(), selection_.end(), genotype) != selection_.end())
                kept.push_back(genotype);
        selection_ = kept;
    }
    notifyChanged();
    return true;
}

// Expects the lock to be held and an index within the list, which it does not check. The rating
// and the selection entry go first, while the genotype still has its id; after `giveBack` it
// belongs to the pool and may come back under a new one.
void QDGenotypePopulation::removeAtLocked(int32_t index)
{
    QDGenotype* genotype = genotypes_[static_cast<size_t>(index)];
    fitness_.erase(genotype->getUniqueId());
    selection_.erase(std::remove(selection_.begin(), selection_.end(), genotype), selection_.end());
    genotypes_.erase(genotypes_.begin() + index);
    giveBack(genotype);
}

bool QDGenotypePopulation::deleteSelected()
{
    if (isBreeding())
        return false;
    {
        Guard guard(*lock_);
        // `removeAtLocked` also erases the genotype from `selection_`, so each turn shortens the
        // selection and the loop ends. An entry missing from the list is popped by hand for the
        // same reason.
        while (!selection_.empty()) {
            const int32_t index = indexOfLocked(selection_.back()->getUniqueId());
            if (index >= 0)
                removeAtLocked(index);
            else
                selection_.pop_back();
        }
    }
    notifyChanged();
    return true;
}

bool QDGenotypePopulation::removeGenotype(int64_t id)
{
    if (isBreeding())
        return false;
    {
        Guard guard(*lock_);
        const int32_t index = indexOfLocked(id);
        if (index < 0)
            return false;
        removeAtLocked(index);
    }
    notifyChanged();
    return true;
}

bool QDGenotypePopulation::killUnfit()
{
    if (isBreeding())
        return false;
    {
        Guard guard(*lock_);
        selection_.clear();
        // Walks from the back so that a removal shifts only slots already visited. Going forward,
        // removing slot 2 would move slot 3 into its place and the walk would skip it.
        for (int32_t i = static_cast<int32_t>(genotypes_.size()) - 1; i >= 0; --i) {
            const auto rating = fitness_.find(genotypes_[static_cast<size_t>(i)]->getUniqueId());
            if (rating == fitness_.end() || rating->second == 0.0)
                removeAtLocked(i);
        }
    }
    notifyChanged();
    return true;
}

bool QDGenotypePopulation::setChangedCallback(QDPopulationCallback callback, void* user)
{
    if (isBreeding())
        return false;
    Guard guard(*lock_);
    callbacks_.changed = callback;
    callbacks_.changedUser = user;
    return true;
}

void QDGenotypePopulation::setOffspringCallback(QDOffspringCallback callback, void* user)
{
    Guard guard(*lock_);
    callbacks_.offspring = callback;
    callbacks_.offspringUser = user;
}

// The two vectors run in parallel: the user pointer at a position belongs to the callback at the
// same position, so both must grow and empty together. A null callback removes all listeners, not
// just one.
bool QDGenotypePopulation::addFinishedListener(QDPopulationCallback callback, void* user)
{
    Guard guard(*lock_);
    if (callback == nullptr) {
        finishedListeners_.clear();
        finishedListenerUsers_.clear();
    } else {
        finishedListeners_.push_back(callback);
        finishedListenerUsers_.push_back(user);
    }
    return true;
}

bool QDGenotypePopulation::setTestCallback(QDGenotypeTestCallback callback, void* user)
{
    if (isBreeding())
        return false;
    Guard guard(*lock_);
    callbacks_.test = callback;
    callbacks_.testUser = user;
    return true;
}

// Hands out a copy of the whole set, so a function and its user pointer match even if another
// thread replaces them, and the call can be made without holding the lock.
QDGenotypePopulation::Callbacks QDGenotypePopulation::callbacks() const
{
    Guard guard(*lock_);
    return callbacks_;
}

// Callers let go of the lock before coming here, so a callback that is slow or waits for another
// thread does not hold up the population.
void QDGenotypePopulation::notifyChanged() const
{
    const Callbacks calls = callbacks();
    if (calls.changed != nullptr)
        calls.changed(calls.changedUser, getUniqueId(), 0, 0);
}

bool QDGenotypePopulation::setMutationFactor(double factor)
{
    Guard guard(*lock_);
    mutationFactor_ = clampFactor(factor, 0.25);
    return true;
}

double QDGenotypePopulation::getMutationFactor() const
{
    Guard guard(*lock_);
    return mutationFactor_;
}

bool QDGenotypePopulation::setCrossoverFactor(double factor)
{
    Guard guard(*lock_);
    crossoverFactor_ = clampFactor(factor, 1.0);
    return true;
}

double QDGenotypePopulation::getCrossoverFactor() const
{
    Guard guard(*lock_);
    return crossoverFactor_;
}

bool QDGenotypePopulation::setGeneCount(int32_t count)
{
    Guard guard(*lock_);
    geneCount_ = count;
    return true;
}

int32_t QDGenotypePopulation::getGeneCount() const
{
    Guard guard(*lock_);
    return geneCount_;
}

bool QDGenotypePopulation::setReservedSize(int32_t size)
{
    Guard guard(*lock_);
    reservedSize_ = size;
    return true;
}

bool QDGenotypePopulation::setTargetSize(int32_t size)
{
    Guard guard(*lock_);
    // Capped at the same `kMaxSize` that `addGenotypeCopy` respects during a run.
    targetSize_ = std::min(size, kMaxSize);
    return true;
}

int32_t QDGenotypePopulation::getTargetSize() const
{
    Guard guard(*lock_);
    return targetSize_;
}

bool QDGenotypePopulation::setFitness(int64_t id, double fitness)
{
    if (isBreeding())
        return false;
    {
        Guard guard(*lock_);
        if (indexOfLocked(id) < 0)
            return false;
        // The old rating is erased first because `emplace` leaves an existing entry as it is.
        // Zero, negative values and not-a-number fail the test below and leave the genotype
        // unrated.
        fitness_.erase(id);
        if (fitness > 0.0)
            fitness_.emplace(id, fitness);
    }
    notifyChanged();
    return true;
}

// False means the id is unknown, and then `*fitness` is left untouched. A listed genotype without
// a rating reads as 0.0, and a null pointer may be passed just to test for the id.
bool QDGenotypePopulation::getFitness(int64_t id, double* fitness) const
{
    Guard guard(*lock_);
    if (indexOfLocked(id) < 0)
        return false;
    const auto rating = fitness_.find(id);
    if (fitness != nullptr)
        *fitness = rating == fitness_.end() ? 0.0 : rating->second;
    return true;
}

bool QDGenotypePopulation::setThrottle(int32_t level)
{
    if (level < 0)
        return false;
    throttle_.store(std::min(level, 10));
    return true;
}

// Mode, counters and flags are set before the thread starts, so the run does not begin with the
// mode or the counts of the previous one.
bool QDGenotypePopulation::startRun(bool randomMode)
{
    if (isBreeding())
        return false;
    // The previous run may have returned without its thread being joined yet: `start` joins it.
    randomMode_.store(randomMode);
    rejectedUnfit_.store(0);
    rejectedDuplicates_.store(0);
    runGaveUp_.store(false);
    keepBreeding_.store(true);
    if (!thread_->start()) {
        randomMode_.store(false);
        return false;
    }
    return true;
}

bool QDGenotypePopulation::startRandomBreeding() { return startRun(true); }

// True only when this call started a run. Switching off merely lowers the flag and answers false
// at once; the run may still be going, so use `waitForBreedingEnd` before edits that are refused
// while breeding.
bool QDGenotypePopulation::setBreedingEnabled(bool enabled)
{
    if (!enabled) {
        keepBreeding_.store(false);
        return false;
    }
    if (isBreeding() || !hasFitGenotypes())
        return false;
    return startRun(false);
}

bool QDGenotypePopulation::waitForBreedingEnd(double timeoutSeconds) { return thread_->waitForExit(timeoutSeconds); }

QDSmartPtr<QDRiffPacker> QDGenotypePopulation::writeRiff() const
{
    QDSmartPtr<QDRiffPacker> root(new QDRiffPacker(kPopulationChunkId));
    root->addChild(QDEngineChunks::makeVersionChunk());
    Guard guard(*lock_);
    for (const QDGenotype* genotype : genotypes_) {
        root->addChild(genotype->writeRiff());
        const auto rating = fitness_.find(genotype->getUniqueId());
        uint8_t bytes[8];
        // Unrated genotypes are written as 0.0 instead of being left out, because `readRiff` pairs
        // the chunks by position. With ratings of 0.7, none and 0.4, leaving out the second would
        // give 0.4 to the wrong genotype.
        QDEngineChunks::writeDouble(bytes, rating == fitness_.end() ? 0.0 : rating->second);
        root->addChild(QDEngineChunks::makeChunk(kFitnessChunkId, bytes, 8));
    }
    return root;
}

// The chunk id and version are checked before the breeding test, so a bad chunk is reported even
// during a run, while a good one then answers QD_OK and adds nothing. Genotypes read are added to
// those already in the list.
QDResult QDGenotypePopulation::readRiff(const QDSmartPtr<QDRiffPacker>& chunk)
{
    if (chunk.isEmpty() || chunk->getChunkId() != kPopulationChunkId)
        return QD_MALFORMED;
    const QDSmartPtr<QDRiffPacker> version = chunk->findChild(QDEngineChunks::kVersion);
    // A version chunk that is absent or too short counts as version 0.
    const uint32_t number = version.isEmpty() || version->getDataLength() < QDEngineChunks::kVersionBytesRead
        ? 0
        : QDEngineChunks::versionNumber(*version);
    if (number < kOldestVersion)
        return QD_BAD_VERSION;
    if (isBreeding())
        return QD_OK;

    // The genotypes are read in order until one does not read: those before it are kept and its
    // status is answered. They are collected first and appended together under the lock.
    const int32_t count = chunk->countChildren(QDGenotype::kGenotypeChunkId);
    std::vector<QDGenotype*> read;
    std::vector<double> ratings;
    QDResult result = QD_OK;
    for (int32_t i = 0; i < count; ++i) {
        QDGenotype* genotype = takeGenotype();
        if (genotype == nullptr)
            break; // beyond the pools' room: the rest is skipped
        const QDResult status = genotype->readRiff(chunk->findChild(QDGenotype::kGenotypeChunkId, i), *genePool_);
        if (status != QD_OK) {
            giveBack(genotype);
            if (status != QD_CREATE_FAILED) // a full gene pool skips the rest like a full genotype pool
                result = status;
            break;
        }
        // A rating too short to read leaves its genotype unrated.
        double fitness = 0.0;
        const QDSmartPtr<QDRiffPacker> rating = chunk->findChild(kFitnessChunkId, i);
        if (!rating.isEmpty() && rating->getDataLength() >= 8) {
            fitness = QDEngineChunks::readDouble(rating->getConstData());
            if (std::isnan(fitness) || fitness < kFitThreshold)
                fitness = 0.0;
        }
        read.push_back(genotype);
        ratings.push_back(fitness);
    }
    {
        Guard guard(*lock_);
        for (size_t i = 0; i < read.size(); ++i) {
            genotypes_.push_back(read[i]);
            if (ratings[i] > 0.0)
                fitness_.emplace(read[i]->getUniqueId(), ratings[i]);
        }
    }
    if (!read.empty())
        notifyChanged();
    return result;
}

// Lets the test callback judge a bred child and possibly replace its genes. Without a callback the
// child is accepted and `score` is left as the caller set it. The patch handed over is empty
// unless `translateForTest_` is 1.
bool QDGenotypePopulation::testOffspring(QDGenotype& child, int32_t* score, const QDIRange& range)
{
    bool accepted = true;
    QDSmartPtr<QDRiffPacker> patch;
    QDSmartPtr<QDRiffPacker> replacement;
    if (translateForTest_ == 1) {
        if (child.getDataBlock() != nullptr)
            child.getDataBlock()->consolidate();
        patch = QDGenotypeTranslator::genotypeToPatch(child);
    }
    const Callbacks calls = callbacks();
    if (calls.test != nullptr)
        calls.test(calls.testUser, patch, score, &accepted, flags_.load(), kTestSeconds, range, true, throttle_.load(),
                   &replacement);
    if (accepted && !replacement.isEmpty() && translateForTest_ == 1) {
        // The pointer is saved because `releaseGenes` detaches the block from the child, and the
        // translation below needs it. The old genes go back first, which makes them available for
        // the replacement.
        QDDataBlock* block = child.getDataBlock();
        child.releaseGenes(*genePool_);
        block->clear(false);
        // A replacement that does not translate leaves a child without genes: it is not kept.
        if (!QDGenotypeTranslator::patchToGenotype(*genePool_, replacement, child, block)) {
            // Reattached so that the rejected child still carries its block and `giveBack` can
            // return both to their pools.
            child.setDataBlock(block);
            accepted = false;
        }
    }
    return accepted;
}

} // namespace quendra
