// Fuzz target for the population file reader: the bytes go through QDPopulationFile::read. An accepted
// file packs again to a file that reads back to the same contents, and its population data goes into
// an evolution engine population; data the engine accepts is stored again, and that stored form loads
// once more into a fresh population with the same genotype count.
#include "QDEvolutionEngine.h"
#include "QDPopulationFile.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

using namespace quendra;

namespace {

bool sameParameters(const QDPopulationFile::Contents& a, const QDPopulationFile::Contents& b)
{
    return a.hasParameters == b.hasParameters && a.parameters.geneCount == b.parameters.geneCount
        && a.parameters.targetPopulationSize == b.parameters.targetPopulationSize
        && a.parameters.breedingMode == b.parameters.breedingMode
        && (!a.hasParameters || a.parameters.mutationFactor == b.parameters.mutationFactor);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 16384)
        return 0;
    QDPopulationFile::Contents contents;
    if (!QDPopulationFile::read(data, static_cast<int64_t>(size), contents))
        return 0;
    if (contents.population.empty())
        std::abort();

    QDPopulationFile::Contents written = contents;
    if (!written.hasParameters)
        written.parameters = QDPopulationFile::Parameters();
    written.hasParameters = true;
    const std::vector<uint8_t> again = QDPopulationFile::pack(written);
    QDPopulationFile::Contents reread;
    if (!QDPopulationFile::read(again.data(), static_cast<int64_t>(again.size()), reread)
        || reread.population != contents.population || !sameParameters(reread, written))
        std::abort();

    static QDEvolutionEngine engine;
    int64_t id = 0;
    if (engine.createPopulation(0, 0, nullptr, &id) != QD_OK)
        std::abort();
    const auto length = static_cast<int32_t>(contents.population.size());
    if (engine.loadPopulationFromBuffer(id, contents.population.data(), length) == QD_OK) {
        int32_t count = 0;
        int32_t bytes = 0;
        if (engine.getGenotypeCount(id, &count) != QD_OK || engine.getPopulationBufferSize(id, &bytes) != QD_OK
            || bytes <= 0)
            std::abort();
        std::vector<uint8_t> stored(static_cast<size_t>(bytes));
        if (engine.savePopulationToBuffer(id, stored.data(), bytes) != QD_OK)
            std::abort();
        int64_t copy = 0;
        int32_t copied = -1;
        if (engine.createPopulation(0, 0, nullptr, &copy) != QD_OK
            || engine.loadPopulationFromBuffer(copy, stored.data(), bytes) != QD_OK
            || engine.getGenotypeCount(copy, &copied) != QD_OK || copied != count)
            std::abort();
        engine.deletePopulation(copy);
    }
    engine.deletePopulation(id);
    return 0;
}
