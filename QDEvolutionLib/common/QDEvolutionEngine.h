// QDEvolutionEngine: the interface's only door into the evolution engine. The interface holds 64-bit
// population and genotype ids, never objects; every call names the population first, answers a status
// code and passes values back through out-pointers. Each call holds a shared reference to its
// population for its own length, so a population deleted meanwhile lives until the call returns.
//
// Codes: 1 done; 6 genotype not found or patch not translatable; 9 refused by the population (mostly
// while it breeds) or failed; 11 null out-pointer, null or too small buffer, bad argument; 12 no such
// population; 13 index out of range; 14 malformed population tree; 22 no genotype made or added;
// 23 out of memory; 25 a population tree of another version. Out-pointers are checked before the
// population is looked up. All calls come from one (the message) thread; the map takes no lock.
#pragma once

#include "QDGenotypePopulation.h"
#include "QDObject.h"
#include "QDResult.h"
#include "QDSmartPtr.h"

#include <cstdint>
#include <map>

namespace quendra {

class QDEvolutionEngine : public QDObject {
public:
    QDEvolutionEngine() = default;
    ~QDEvolutionEngine() override;
    QDEvolutionEngine(const QDEvolutionEngine&) = delete;
    QDEvolutionEngine& operator=(const QDEvolutionEngine&) = delete;

    QDObject* clone() const override;
    const char* getClassName() const override;
    void reset() override {}
    void setActive(bool /*active*/) override {}

    QDResult createPopulation(int32_t unused1, int32_t unused2, void* unused3, int64_t* populationId);
    QDResult deletePopulation(int64_t populationId);

    QDResult addPopulationFlags(int64_t populationId, uint32_t bits);
    QDResult clearPopulationFlags(int64_t populationId);
    QDResult hasFitGenotypes(int64_t populationId, bool* fit);
    QDResult setOffspringCallback(int64_t populationId, QDOffspringCallback callback, void* user);
    QDResult getRejectionCounts(int64_t populationId, int64_t unused1, int64_t unused2, int32_t* unfit,
                                int32_t* duplicates);
    // Whether the current or last run gave up because every one of many children in a row was
    // rejected (QDGenotypePopulation::kMaxRejectedInARow); the counts above tell of what kind.
    QDResult hasBreedingGivenUp(int64_t populationId, bool* gaveUp);
    QDResult startRandomBreeding(int64_t populationId);
    QDResult setBreedingEnabled(int64_t populationId, bool enabled);
    QDResult setBreedingThrottle(int64_t populationId, int32_t level);
    QDResult setGenotypeTestCallback(int64_t populationId, QDGenotypeTestCallback callback, void* user);
    QDResult addBreedingFinishedListener(int64_t populationId, QDPopulationCallback callback, void* user);
    QDResult getTargetPopulationSize(int64_t populationId, int32_t* size);
    QDResult setTargetPopulationSize(int64_t populationId, int32_t size);
    QDResult getGeneCount(int64_t populationId, int32_t* count);
    QDResult setGeneCount(int64_t populationId, int32_t count);
    QDResult getCrossoverFactor(int64_t populationId, double* factor);
    QDResult setCrossoverFactor(int64_t populationId, double factor);
    QDResult getMutationFactor(int64_t populationId, double* factor);
    QDResult setMutationFactor(int64_t populationId, double factor);
    QDResult getGenotypeFitness(int64_t populationId, int64_t genotypeId, double* fitness);
    QDResult setGenotypeFitness(int64_t populationId, int64_t genotypeId, double fitness);
    QDResult setPopulationChangedCallback(int64_t populationId, QDPopulationCallback callback, void* user);
    // Buffers: ask for the size first, then pass a buffer of at least that capacity.
    QDResult savePopulationToBuffer(int64_t populationId, uint8_t* buffer, int32_t capacity);
    QDResult getPopulationBufferSize(int64_t populationId, int32_t* size);
    QDResult addGenotypeFromBuffer(int64_t populationId, const uint8_t* bytes, int32_t length, int64_t* genotypeId);
    QDResult loadPopulationFromBuffer(int64_t populationId, const uint8_t* bytes, int32_t length);
    QDResult getGenotypePatch(int64_t populationId, int64_t genotypeId, uint8_t* buffer, int32_t capacity);
    QDResult getGenotypePatchSize(int64_t populationId, int64_t genotypeId, int32_t* size);
    QDResult addGenotypeFromPatch(int64_t populationId, const uint8_t* bytes, int32_t length, int64_t* genotypeId);
    QDResult getGenotypeGeneCount(int64_t populationId, int64_t genotypeId, int32_t* count);
    // `capacity` ints of the caller's buffer; 128 are needed.
    QDResult getGenotypeProfile(int64_t populationId, int64_t genotypeId, int32_t* profile, int32_t capacity);
    QDResult saveGenotypeToBuffer(int64_t populationId, int64_t genotypeId, uint8_t* buffer, int32_t capacity);
    QDResult getGenotypeBufferSize(int64_t populationId, int64_t genotypeId, int32_t* size);
    QDResult killUnfitGenotypes(int64_t populationId);
    QDResult removeGenotype(int64_t populationId, int64_t genotypeId);
    QDResult deleteSelectedGenotypes(int64_t populationId);
    QDResult selectGenotype(int64_t populationId, int64_t genotypeId);
    QDResult getGenotypeIdAt(int64_t populationId, int32_t index, int64_t* genotypeId);
    QDResult getGenotypeCount(int64_t populationId, int32_t* count);

private:
    QDSmartPtr<QDGenotypePopulation> find(int64_t populationId) const;

    std::map<int64_t, QDSmartPtr<QDGenotypePopulation>> populations_;
};

} // namespace quendra
