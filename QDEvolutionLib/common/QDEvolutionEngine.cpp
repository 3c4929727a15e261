/*
 * Turns calls that name a population, and often a genotype, by id into calls on the population
 * object, and turns the outcome into a status code. The shared state is the id map:
 * createPopulation puts a population in, deletePopulation takes it out, and the other calls copy
 * its smart pointer through find before using it. Saving runs in two stages: a chunk tree is built
 * from the population or genotype, then measured or packed into the caller's buffer. Loading goes
 * the other way: the bytes become a tree, the tree is checked, and then it is handed to the
 * population or the translator.
 */
#include "QDEvolutionEngine.h"

#include "QDEngineChunks.h"
#include "QDGenotypeTranslator.h"

#include <new>

namespace quendra {

namespace {

// Packs the tree into the caller's buffer: 11 for a null or too small buffer, 9 when packing fails.
QDResult packInto(const QDSmartPtr<QDRiffPacker>& tree, uint8_t* buffer, int32_t capacity, bool withChecksum)
{
    // The sign is tested before the cast, since a negative capacity turned into uint64_t would
    // become a huge number and let any tree pass as fitting.
    if (buffer == nullptr || capacity < 0 || tree->getPackedSize() > static_cast<uint64_t>(capacity))
        return QD_BAD_ARGUMENT;
    return tree->pack(buffer, withChecksum) ? QD_OK : QD_FAILED;
}

int32_t packedSize(const QDSmartPtr<QDRiffPacker>& tree)
{
    const uint64_t size = tree->getPackedSize();
    // The interface measures buffers in int32_t, so a larger tree is reported as -1, which the
    // size calls turn into code 9.
    return size > static_cast<uint64_t>(INT32_MAX) ? -1 : static_cast<int32_t>(size);
}

// The patch of a genotype ("ptch" with a trailing version chunk); empty when translation fails.
QDSmartPtr<QDRiffPacker> patchOf(const QDGenotypePopulation& population, int64_t genotypeId, bool* found)
{
    // Stays empty when the genotype is unknown as well as when translation gives nothing; the two
    // cases can be told apart by *found alone.
    QDSmartPtr<QDRiffPacker> patch;
    *found = population.withGenotype(genotypeId, [&](QDGenotype& genotype) {
        // Merges the block's pending appends first, so that the translator meets its bytes as one
        // run.
        if (genotype.getDataBlock() != nullptr)
            genotype.getDataBlock()->consolidate();
        patch = QDGenotypeTranslator::genotypeToPatch(genotype);
    });
    // The version chunk goes only onto a patch that already has children. Added to a childless
    // patch, it would raise the child count to 1 and defeat the callers' test for an
    // untranslatable genotype.
    if (!patch.isEmpty() && patch->getChildCount() > 0)
        patch->addChild(QDEngineChunks::makeVersionChunk());
    return patch;
}

} // namespace

// Drops the map's references; a population still held by another smart pointer outlives the
// engine.
QDEvolutionEngine::~QDEvolutionEngine() { populations_.clear(); }

// Gives an engine with no populations. Ids known to this engine mean nothing to the clone.
QDObject* QDEvolutionEngine::clone() const { return new QDEvolutionEngine(); }

const char* QDEvolutionEngine::getClassName() const { return "QDEvolutionEngine"; }

// Uses the map's find and not operator[], which would insert an empty entry for an unknown id. The
// pointer is returned by value, so the caller holds its own reference.
QDSmartPtr<QDGenotypePopulation> QDEvolutionEngine::find(int64_t populationId) const
{
    const auto at = populations_.find(populationId);
    return at == populations_.end() ? QDSmartPtr<QDGenotypePopulation>() : at->second;
}

// The population's own unique id serves as its key, so no separate counter is kept. The first
// three arguments are ignored, and *populationId is written only on success.
QDResult QDEvolutionEngine::createPopulation(int32_t, int32_t, void*, int64_t* populationId)
{
    if (populationId == nullptr)
        return QD_BAD_ARGUMENT;
    // The nothrow form turns a failed allocation of the population object into a null pointer,
    // which can be answered as a status.
    QDGenotypePopulation* made = new (std::nothrow) QDGenotypePopulation();
    if (made == nullptr)
        return QD_OUT_OF_MEMORY;
    const int64_t id = made->getUniqueId();
    // From here the smart pointer owns the object; the raw pointer must not be deleted or wrapped
    // a second time.
    populations_[id] = QDSmartPtr<QDGenotypePopulation>(made);
    *populationId = id;
    return QD_OK;
}

QDResult QDEvolutionEngine::deletePopulation(int64_t populationId)
{
    // erase answers how many entries it removed, 0 or 1, so one step serves as both lookup and
    // removal.
    if (populations_.erase(populationId) == 0)
        return QD_UNKNOWN_ID;
    return QD_OK;
}

// Looks the population up into `pop` (held until the call returns) or answers 12.
#define QD_POPULATION(pop)                                                                                             \
    const QDSmartPtr<QDGenotypePopulation> pop = find(populationId);                                                   \
    if (pop.isEmpty())                                                                                                 \
        return QD_UNKNOWN_ID;

QDResult QDEvolutionEngine::addPopulationFlags(int64_t populationId, uint32_t bits)
{
    QD_POPULATION(pop)
    pop->addFlags(bits);
    return QD_OK;
}

QDResult QDEvolutionEngine::clearPopulationFlags(int64_t populationId)
{
    QD_POPULATION(pop)
    pop->clearFlags();
    return QD_OK;
}

QDResult QDEvolutionEngine::hasFitGenotypes(int64_t populationId, bool* fit)
{
    if (fit == nullptr)
        return QD_BAD_ARGUMENT;
    QD_POPULATION(pop)
    *fit = pop->hasFitGenotypes();
    return QD_OK;
}

QDResult QDEvolutionEngine::setOffspringCallback(int64_t populationId, QDOffspringCallback callback, void* user)
{
    QD_POPULATION(pop)
    pop->setOffspringCallback(callback, user);
    return QD_OK;
}

// The two unnamed ids are ignored: the counts are those the population holds now. Both outputs are
// written after all checks, so an error leaves both as they were.
QDResult QDEvolutionEngine::getRejectionCounts(int64_t populationId, int64_t, int64_t, int32_t* unfit,
                                               int32_t* duplicates)
{
    if (unfit == nullptr || duplicates == nullptr)
        return QD_BAD_ARGUMENT;
    QD_POPULATION(pop)
    *unfit = pop->getRejectedUnfit();
    *duplicates = pop->getRejectedDuplicates();
    return QD_OK;
}

QDResult QDEvolutionEngine::hasBreedingGivenUp(int64_t populationId, bool* gaveUp)
{
    if (gaveUp == nullptr)
        return QD_BAD_ARGUMENT;
    QD_POPULATION(pop)
    *gaveUp = pop->hasRunGivenUp();
    return QD_OK;
}

QDResult QDEvolutionEngine::startRandomBreeding(int64_t populationId)
{
    QD_POPULATION(pop)
    return pop->startRandomBreeding() ? QD_OK : QD_FAILED;
}

QDResult QDEvolutionEngine::setBreedingEnabled(int64_t populationId, bool enabled)
{
    QD_POPULATION(pop)
    return pop->setBreedingEnabled(enabled) ? QD_OK : QD_FAILED;
}

// A refused level answers 11, unlike setBreedingEnabled, where a refusal by the population answers
// 9.
QDResult QDEvolutionEngine::setBreedingThrottle(int64_t populationId, int32_t level)
{
    QD_POPULATION(pop)
    return pop->setThrottle(level) ? QD_OK : QD_BAD_ARGUMENT;
}

QDResult QDEvolutionEngine::setGenotypeTestCallback(int64_t populationId, QDGenotypeTestCallback callback, void* user)
{
    QD_POPULATION(pop)
    return pop->setTestCallback(callback, user) ? QD_OK : QD_FAILED;
}

QDResult QDEvolutionEngine::addBreedingFinishedListener(int64_t populationId, QDPopulationCallback callback, void* user)
{
    QD_POPULATION(pop)
    pop->addFinishedListener(callback, user);
    return QD_OK;
}

QDResult QDEvolutionEngine::getTargetPopulationSize(int64_t populationId, int32_t* size)
{
    if (size == nullptr)
        return QD_BAD_ARGUMENT;
    QD_POPULATION(pop)
    *size = pop->getTargetSize();
    return QD_OK;
}

// Done means here that the population exists; whatever it makes of an unusual size is not
// reported.
QDResult QDEvolutionEngine::setTargetPopulationSize(int64_t populationId, int32_t size)
{
    QD_POPULATION(pop)
    pop->setTargetSize(size);
    return QD_OK;
}

QDResult QDEvolutionEngine::getGeneCount(int64_t populationId, int32_t* count)
{
    if (count == nullptr)
        return QD_BAD_ARGUMENT;
    QD_POPULATION(pop)
    *count = pop->getGeneCount();
    return QD_OK;
}

QDResult QDEvolutionEngine::setGeneCount(int64_t populationId, int32_t count)
{
    QD_POPULATION(pop)
    pop->setGeneCount(count);
    return QD_OK;
}

QDResult QDEvolutionEngine::getCrossoverFactor(int64_t populationId, double* factor)
{
    if (factor == nullptr)
        return QD_BAD_ARGUMENT;
    QD_POPULATION(pop)
    *factor = pop->getCrossoverFactor();
    return QD_OK;
}

QDResult QDEvolutionEngine::setCrossoverFactor(int64_t populationId, double factor)
{
    QD_POPULATION(pop)
    pop->setCrossoverFactor(factor);
    return QD_OK;
}

QDResult QDEvolutionEngine::getMutationFactor(int64_t populationId, double* factor)
{
    if (factor == nullptr)
        return QD_BAD_ARGUMENT;
    QD_POPULATION(pop)
    *factor = pop->getMutationFactor();
    return QD_OK;
}

QDResult QDEvolutionEngine::setMutationFactor(int64_t populationId, double factor)
{
    QD_POPULATION(pop)
    pop->setMutationFactor(factor);
    return QD_OK;
}

// A false answer from the population becomes 9 here, whereas the calls built on withGenotype
// answer 6 for an unknown genotype.
QDResult QDEvolutionEngine::getGenotypeFitness(int64_t populationId, int64_t genotypeId, double* fitness)
{
    if (fitness == nullptr)
        return QD_BAD_ARGUMENT;
    QD_POPULATION(pop)
    return pop->getFitness(genotypeId, fitness) ? QD_OK : QD_FAILED;
}

QDResult QDEvolutionEngine::setGenotypeFitness(int64_t populationId, int64_t genotypeId, double fitness)
{
    QD_POPULATION(pop)
    return pop->setFitness(genotypeId, fitness) ? QD_OK : QD_FAILED;
}

QDResult QDEvolutionEngine::setPopulationChangedCallback(int64_t populationId, QDPopulationCallback callback,
                                                         void* user)
{
    QD_POPULATION(pop)
    return pop->setChangedCallback(callback, user) ? QD_OK : QD_FAILED;
}

QDResult QDEvolutionEngine::savePopulationToBuffer(int64_t populationId, uint8_t* buffer, int32_t capacity)
{
    // packInto tests for null too, but testing here avoids building the whole tree for nothing and
    // puts the buffer check before the lookup.
    if (buffer == nullptr)
        return QD_BAD_ARGUMENT;
    QD_POPULATION(pop)
    return packInto(pop->writeRiff(), buffer, capacity, true);
}

// Builds the full tree just to measure it, so it costs about as much as a save without the
// packing. The save builds its tree anew: if the population has grown in between, the old size may
// be too small and the save answers 11.
QDResult QDEvolutionEngine::getPopulationBufferSize(int64_t populationId, int32_t* size)
{
    if (size == nullptr)
        return QD_BAD_ARGUMENT;
    QD_POPULATION(pop)
    const int32_t bytes = packedSize(pop->writeRiff());
    if (bytes < 0)
        return QD_FAILED;
    *size = bytes;
    return QD_OK;
}

QDResult QDEvolutionEngine::addGenotypeFromBuffer(int64_t populationId, const uint8_t* bytes, int32_t length,
                                                  int64_t* genotypeId)
{
    if (genotypeId == nullptr)
        return QD_BAD_ARGUMENT;
    QD_POPULATION(pop)
    if (bytes == nullptr)
        return QD_UNKNOWN_ID;
    *genotypeId = 0;
    // The tree is read with the same flag, false, that saveGenotypeToBuffer packs with. The id was
    // set to 0 beforehand, so a caller finds 0 when the bytes turn out to be unreadable.
    const QDSmartPtr<QDRiffPacker> tree(new QDRiffPacker(bytes, length, false));
    if (!tree->isValid())
        return QD_FAILED;
    *genotypeId = pop->addGenotypeFromRiff(tree, 0.0);
    // 0 is the id for "no genotype", so it doubles as the population's failure answer.
    return *genotypeId != 0 ? QD_OK : QD_FAILED;
}

QDResult QDEvolutionEngine::loadPopulationFromBuffer(int64_t populationId, const uint8_t* bytes, int32_t length)
{
    QD_POPULATION(pop)
    if (bytes == nullptr)
        return QD_UNKNOWN_ID;
    // Read with the flag that savePopulationToBuffer packs with. A tree that cannot be parsed is
    // answered here, while the result of readRiff is passed on unchanged.
    const QDSmartPtr<QDRiffPacker> tree(new QDRiffPacker(bytes, length, true));
    if (!tree->isValid())
        return QD_MALFORMED;
    return pop->readRiff(tree);
}

QDResult QDEvolutionEngine::getGenotypePatch(int64_t populationId, int64_t genotypeId, uint8_t* buffer,
                                             int32_t capacity)
{
    QD_POPULATION(pop)
    if (buffer == nullptr)
        return QD_BAD_ARGUMENT;
    bool found = false;
    const QDSmartPtr<QDRiffPacker> patch = patchOf(*pop, genotypeId, &found);
    // This test comes before the one for an empty patch, because an unknown genotype also leaves
    // the patch empty and would otherwise be reported as 9 and not 6.
    if (!found)
        return QD_NOT_FOUND;
    if (patch.isEmpty() || patch->getChildCount() == 0)
        return QD_FAILED;
    return packInto(patch, buffer, capacity, true);
}

QDResult QDEvolutionEngine::getGenotypePatchSize(int64_t populationId, int64_t genotypeId, int32_t* size)
{
    if (size == nullptr)
        return QD_BAD_ARGUMENT;
    QD_POPULATION(pop)
    bool found = false;
    const QDSmartPtr<QDRiffPacker> patch = patchOf(*pop, genotypeId, &found);
    if (!found)
        return QD_NOT_FOUND;
    // Must accept and reject the same patches as getGenotypePatch. An untranslatable genotype is
    // folded into the -1 of an oversized tree, so one test covers both.
    const int32_t bytes = patch.isEmpty() || patch->getChildCount() == 0 ? -1 : packedSize(patch);
    if (bytes < 0)
        return QD_FAILED;
    *size = bytes;
    return QD_OK;
}

// Translates the patch into a borrowed genotype and block, lets the population copy the result,
// then hands everything back. There is one exit after the borrowing, so that no path skips the
// returns. genotypeId may be null here, for a caller that does not need the id.
QDResult QDEvolutionEngine::addGenotypeFromPatch(int64_t populationId, const uint8_t* bytes, int32_t length,
                                                 int64_t* genotypeId)
{
    QD_POPULATION(pop)
    if (bytes == nullptr)
        return QD_BAD_ARGUMENT;
    const QDSmartPtr<QDRiffPacker> tree(new QDRiffPacker(bytes, length, true));
    // Both are requested before either is tested; the clean-up below therefore tests them one by
    // one and returns whichever was obtained.
    QDGenotype* temporary = pop->getGenotypePool().acquire();
    QDDataBlock* block = pop->getDataBlockPool().acquire();
    QDResult result = QD_OK;
    if (temporary == nullptr || block == nullptr) {
        result = QD_CREATE_FAILED;
    } else {
        // Pooled blocks are reused, so old bytes are dropped before the translator fills the
        // block.
        block->clear(false);
        // The validity test comes first, so a broken tree never reaches the translator; both
        // failures answer 6.
        if (!tree->isValid() || !QDGenotypeTranslator::patchToGenotype(pop->getGenePool(), tree, *temporary, block)) {
            result = QD_NOT_FOUND;
        } else {
            // The population keeps a copy, so the genes of the temporary still belong to it and
            // have to be given back below.
            const int64_t id = pop->addGenotypeCopy(*temporary);
            if (id == 0)
                result = QD_CREATE_FAILED;
            else if (genotypeId != nullptr)
                *genotypeId = id;
        }
        // Runs after a failed translation too, since genes may have been taken from the pool
        // before it failed. It must precede the release of the genotype, which is the holder of
        // those gene pointers.
        temporary->releaseGenes(pop->getGenePool());
    }
    if (temporary != nullptr) {
        // Also covers the path where no block was obtained and releaseGenes did not run: a pooled
        // genotype must not keep a pointer to a block it no longer holds.
        temporary->setDataBlock(nullptr);
        pop->getGenotypePool().release(temporary);
    }
    if (block != nullptr) {
        block->clear(false);
        pop->getDataBlockPool().release(block);
    }
    return result;
}

// Counts up to the first empty slot, which can be fewer than the genotype's gene count. *count is
// written inside the callback, so an unknown genotype leaves it alone.
QDResult QDEvolutionEngine::getGenotypeGeneCount(int64_t populationId, int64_t genotypeId, int32_t* count)
{
    if (count == nullptr)
        return QD_BAD_ARGUMENT;
    QD_POPULATION(pop)
    const bool found =
        pop->withGenotype(genotypeId, [&](QDGenotype& genotype) { *count = genotype.countLeadingGenes(); });
    return found ? QD_OK : QD_NOT_FOUND;
}

QDResult QDEvolutionEngine::getGenotypeProfile(int64_t populationId, int64_t genotypeId, int32_t* profile,
                                               int32_t capacity)
{
    // getProfile fills all its bins without knowing the capacity, so a shorter buffer has to be
    // turned away here.
    if (profile == nullptr || capacity < QDGenotype::kProfileBins)
        return QD_BAD_ARGUMENT;
    QD_POPULATION(pop)
    const bool found = pop->withGenotype(genotypeId, [&](QDGenotype& genotype) { genotype.getProfile(profile); });
    return found ? QD_OK : QD_NOT_FOUND;
}

QDResult QDEvolutionEngine::saveGenotypeToBuffer(int64_t populationId, int64_t genotypeId, uint8_t* buffer,
                                                 int32_t capacity)
{
    QD_POPULATION(pop)
    if (buffer == nullptr)
        return QD_BAD_ARGUMENT;
    // The tree is built while withGenotype lends the genotype and packed after it has returned;
    // the tree needs no access to the genotype by then.
    QDSmartPtr<QDRiffPacker> tree;
    if (!pop->withGenotype(genotypeId, [&](QDGenotype& genotype) { tree = genotype.writeRiff(); }))
        return QD_NOT_FOUND;
    // Packed without a checksum, unlike populations and patches; addGenotypeFromBuffer reads with
    // the matching flag.
    return packInto(tree, buffer, capacity, false);
}

QDResult QDEvolutionEngine::getGenotypeBufferSize(int64_t populationId, int64_t genotypeId, int32_t* size)
{
    if (size == nullptr)
        return QD_BAD_ARGUMENT;
    QD_POPULATION(pop)
    QDSmartPtr<QDRiffPacker> tree;
    if (!pop->withGenotype(genotypeId, [&](QDGenotype& genotype) { tree = genotype.writeRiff(); }))
        return QD_NOT_FOUND;
    const int32_t bytes = packedSize(tree);
    if (bytes < 0)
        return QD_FAILED;
    *size = bytes;
    return QD_OK;
}

QDResult QDEvolutionEngine::killUnfitGenotypes(int64_t populationId)
{
    QD_POPULATION(pop)
    return pop->killUnfit() ? QD_OK : QD_FAILED;
}

QDResult QDEvolutionEngine::removeGenotype(int64_t populationId, int64_t genotypeId)
{
    QD_POPULATION(pop)
    return pop->removeGenotype(genotypeId) ? QD_OK : QD_FAILED;
}

QDResult QDEvolutionEngine::deleteSelectedGenotypes(int64_t populationId)
{
    QD_POPULATION(pop)
    return pop->deleteSelected() ? QD_OK : QD_FAILED;
}

QDResult QDEvolutionEngine::selectGenotype(int64_t populationId, int64_t genotypeId)
{
    QD_POPULATION(pop)
    return pop->setSelected(genotypeId, true) ? QD_OK : QD_FAILED;
}

// An index outside 0 to count - 1 answers 13; an id of 0 at a valid index answers 9. Indices can
// shift when genotypes are added or removed, so ids are the lasting handle.
QDResult QDEvolutionEngine::getGenotypeIdAt(int64_t populationId, int32_t index, int64_t* genotypeId)
{
    if (genotypeId == nullptr)
        return QD_BAD_ARGUMENT;
    QD_POPULATION(pop)
    if (index < 0 || index >= pop->getCount())
        return QD_OUT_OF_RANGE;
    *genotypeId = pop->getIdAt(index);
    return *genotypeId != 0 ? QD_OK : QD_FAILED;
}

QDResult QDEvolutionEngine::getGenotypeCount(int64_t populationId, int32_t* count)
{
    if (count == nullptr)
        return QD_BAD_ARGUMENT;
    QD_POPULATION(pop)
    *count = pop->getCount();
    return QD_OK;
}

#undef QD_POPULATION

} // namespace quendra
