// Fuzz target for the two ways genotypes come into a population window from outside: the first byte
// chooses the reader. Even: the rest is a chunk tree read as a genotype clipboard tree
// (QDPopulationClipboard::read); what it reads builds a tree that reads back the same, and every
// genotype goes into a population through the engine, which keeps it or refuses it whole. Odd: the
// rest is an imported patch file (QDPatchFileReader::extractPatch), whose patch goes to the engine.
// The population is emptied after each input and must be empty then.
#include "QDEvolutionEngine.h"
#include "QDException.h"
#include "QDPatchFileReader.h"
#include "QDPopulationClipboard.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

using namespace quendra;

namespace {

QDEvolutionEngine& engine()
{
    static QDEvolutionEngine made;
    return made;
}

int64_t population()
{
    static const int64_t id = [] {
        int64_t made = 0;
        if (engine().createPopulation(0, 0, nullptr, &made) != QD_OK)
            std::abort();
        return made;
    }();
    return id;
}

void empty(int64_t id)
{
    int32_t count = 0;
    while (engine().getGenotypeCount(id, &count) == QD_OK && count > 0) {
        int64_t genotype = 0;
        if (engine().getGenotypeIdAt(id, 0, &genotype) != QD_OK || engine().removeGenotype(id, genotype) != QD_OK)
            std::abort();
    }
}

void readClipboard(const uint8_t* data, size_t size)
{
    const QDSmartPtr<QDRiffPacker> tree(new QDRiffPacker(data, static_cast<int64_t>(size), false));
    const std::vector<QDPopulationClipboard::Entry> entries = QDPopulationClipboard::read(tree);
    const std::vector<QDPopulationClipboard::Entry> again =
        QDPopulationClipboard::read(QDPopulationClipboard::createRiff(entries));
    if (again.size() != entries.size())
        std::abort();
    for (size_t i = 0; i < entries.size(); ++i)
        if (again[i].genotype != entries[i].genotype || again[i].fitness != entries[i].fitness
            || again[i].parentFlag != entries[i].parentFlag || !(entries[i].fitness >= 0.0))
            std::abort();
    const int64_t id = population();
    for (const QDPopulationClipboard::Entry& entry : entries) {
        int64_t genotype = 0;
        if (engine().addGenotypeFromBuffer(id, entry.genotype.data(), static_cast<int32_t>(entry.genotype.size()),
                                           &genotype)
            == QD_OK) {
            engine().setGenotypeFitness(id, genotype, entry.fitness);
            double fitness = -1.0;
            if (engine().getGenotypeFitness(id, genotype, &fitness) != QD_OK)
                std::abort();
        }
    }
}

void readPatchFile(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> patch;
    try {
        patch = QDPatchFileReader::extractPatch(data, static_cast<int64_t>(size));
    }
    catch (const QDException& e) {
        if (e.getCode() != 5 && e.getCode() != 9 && e.getCode() != 19)
            std::abort();
        return;
    }
    if (patch.empty() || patch.size() > size)
        std::abort();
    int64_t genotype = 0;
    engine().addGenotypeFromPatch(population(), patch.data(), static_cast<int32_t>(patch.size()), &genotype);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 16384)
        return 0;
    if (data[0] % 2 == 0)
        readClipboard(data + 1, size - 1);
    else
        readPatchFile(data + 1, size - 1);
    const int64_t id = population();
    empty(id);
    int32_t count = -1;
    if (engine().getGenotypeCount(id, &count) != QD_OK || count != 0)
        std::abort();
    return 0;
}
