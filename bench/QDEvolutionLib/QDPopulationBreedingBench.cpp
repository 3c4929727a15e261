// Breeding a real population as the population window does it: an evolution engine whose population
// tests every child with the patch analysis on an analysis renderer of a real render engine (half a
// second per child), 100 genes, mutation 0.05, random numbers from a fixed seed. One iteration breeds
// a random first generation of `range(0)` genotypes, rates every fourth of them, then breeds a second
// generation of as many from those parents.
//   random_children_per_s / bred_children_per_s: children tested per second of processor time (the
//     reproduction thread does all the work, so per core);
//   random_s / bred_s: processor seconds each generation took; random_pass / bred_pass: share of the
//     children tested that were kept.
#include "QDAnalysisEngineBench.h"
#include "QDEvolutionEngine.h"
#include "QDPatchAnalysis.h"
#include "QDRandom.h"
#include "QDRenderEngine.h"
#include "QDRendererManager.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

using namespace quendra;

namespace {

constexpr int32_t kGenes = 100;
constexpr double kMutation = 0.05;
constexpr uint32_t kSeed = 1234;
constexpr double kGenerationLimitSeconds = 1800.0;

double processSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

// The children the analysis rejects print why; the benchmark's table stays readable without them.
class QuietStdout {
public:
    QuietStdout()
    {
        std::fflush(stdout);
        saved_ = dup(STDOUT_FILENO);
        const int quiet = open("/dev/null", O_WRONLY);
        if (quiet >= 0) {
            dup2(quiet, STDOUT_FILENO);
            close(quiet);
        }
    }
    ~QuietStdout()
    {
        std::fflush(stdout);
        if (saved_ >= 0) {
            dup2(saved_, STDOUT_FILENO);
            close(saved_);
        }
    }
    QuietStdout(const QuietStdout&) = delete;
    QuietStdout& operator=(const QuietStdout&) = delete;

private:
    int saved_ = -1;
};

// A render engine with one analysis renderer (volume 0.5, playing) and a population that tests with it.
struct BreedingBench : QDAnalysisEngineBench {
    explicit BreedingBench(int32_t size)
    {
        evolution.createPopulation(0, 0, nullptr, &population);
        evolution.setGeneCount(population, kGenes);
        evolution.setMutationFactor(population, kMutation);
        evolution.setTargetPopulationSize(population, size);
        evolution.setGenotypeTestCallback(population, &QDPatchAnalysis::testCallback, &target);
        evolution.setOffspringCallback(population, &countChild, &children);
        evolution.addBreedingFinishedListener(population, &countRun, &runsFinished);
    }
    ~BreedingBench() { evolution.deletePopulation(population); }

    struct Generation {
        int32_t tested = 0;
        int32_t kept = 0;
        double seconds = 0.0;
        bool finished = false;
    };

    // Starts a run and waits for its end; the processor time is the reproduction thread's.
    template <typename Start>
    Generation breed(Start&& start)
    {
        Generation generation;
        const int32_t runs = runsFinished.load();
        const int32_t before = children.load();
        const double began = processSeconds();
        if (!start())
            return generation;
        const auto limit = std::chrono::steady_clock::now() + std::chrono::duration<double>(kGenerationLimitSeconds);
        while (runsFinished.load() == runs && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        generation.seconds = processSeconds() - began;
        generation.tested = children.load() - before;
        evolution.getGenotypeCount(population, &generation.kept);
        generation.finished = runsFinished.load() != runs;
        return generation;
    }

    static void countChild(void* user, int64_t, uint64_t, uint64_t, uint64_t)
    {
        static_cast<std::atomic<int32_t>*>(user)->fetch_add(1);
    }
    static void countRun(void* user, int64_t, uint64_t, uint64_t)
    {
        static_cast<std::atomic<int32_t>*>(user)->fetch_add(1);
    }

    QDEvolutionEngine evolution;
    int64_t population = 0;
    std::atomic<int32_t> children{0};
    std::atomic<int32_t> runsFinished{0};
};

} // namespace

static void BM_PopulationBreeding(benchmark::State& state)
{
    const auto size = static_cast<int32_t>(state.range(0));
    BreedingBench::Generation random;
    BreedingBench::Generation bred;
    for (auto _ : state) {
        BreedingBench bench(size);
        QuietStdout quiet;
        QDRandom::getInstance()->setSeed(kSeed);
        random = bench.breed([&] { return bench.evolution.startRandomBreeding(bench.population) == QD_OK; });
        for (int32_t i = 0; i < random.kept; i += 4) {
            int64_t id = 0;
            bench.evolution.getGenotypeIdAt(bench.population, i, &id);
            bench.evolution.setGenotypeFitness(bench.population, id, 1.0);
        }
        // The unrated children are culled at the start of the run; it breeds the rated back up to the size.
        const int32_t parents = (random.kept + 3) / 4;
        bred = bench.breed([&] { return bench.evolution.setBreedingEnabled(bench.population, true) == QD_OK; });
        bred.kept -= parents;
    }
    if (!random.finished || !bred.finished || random.kept != size) {
        state.SkipWithError("a generation did not finish");
        return;
    }
    state.SetItemsProcessed(state.iterations() * (random.tested + bred.tested));
    state.counters["random_children_per_s"] = random.tested / random.seconds;
    state.counters["random_s"] = random.seconds;
    state.counters["random_pass"] = static_cast<double>(random.kept) / random.tested;
    state.counters["bred_children_per_s"] = bred.tested / bred.seconds;
    state.counters["bred_s"] = bred.seconds;
    state.counters["bred_pass"] = static_cast<double>(bred.kept) / bred.tested;
}
BENCHMARK(BM_PopulationBreeding)->Arg(60)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
