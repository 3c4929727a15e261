// The patch analysis on a real renderer manager: the verdict table over test operators and real patches,
// the complexity range with and without repair (the repaired patch comes back), the yields per throttle,
// and the analysis renderer staying out of the mix and out of audio-thread notes while it runs.
#include "QDControlManager.h"
#include "QDDataBlock.h"
#include "QDEngineTestRig.h"
#include "QDEvolutionEngine.h"
#include "QDGenotypeTestUtils.h"
#include "QDGenotypeTranslator.h"
#include "QDOperatorClassFactory.h"
#include "QDOperatorClassIds.h"
#include "QDOperatorRegistry.h"
#include "QDPatchAnalysis.h"
#include "QDPolyPatch.h"
#include "QDProbeOperator.h"
#include "QDRandom.h"
#include "QDRenderEngine.h"
#include "QDRendererManager.h"
#include "QDRendererTestPatches.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using namespace quendra;

namespace {

class PatchAnalysisTest : public ::testing::Test {
protected:
    PatchAnalysisTest() : controls(&rig.hub(), &rig.attributes())
    {
        rig.attributes().registerOperatorFactory(QDProbeOperator::kProbeClassId,
                                                 new QDOperatorClassFactory<QDProbeOperator>());
        QDOperatorRegistry::registerAll(rig.attributes());
        controls.setSize(QDControlManager::getTableSizeFor(rig.attributes()));
        manager = std::make_unique<QDRendererManager>(&rig.hub(), &rig.attributes(), &controls);
        manager->setActive(true);
        manager->prepareBuffers(true);
        target.manager = manager.get();
        target.rendererId = manager->addRenderer(0, 1, false, 0, false);
        rig.pumpAudio();
    }

    // A patch built on a scratch voice: `build` adds operators and routes to layer 0.
    QDSmartPtr<QDRiffPacker> patchOf(const std::function<void(QDPolyPatch&)>& build)
    {
        QDPolyPatch voice(&rig.attributes());
        build(voice);
        return voice.writeLayerRiff(0);
    }

    int64_t add(QDPolyPatch& voice, uint32_t classId) { return voice.addOperator(0, classId, {}); }

    // A test operator whose output 2 holds the level throughout, into the output operator.
    QDSmartPtr<QDRiffPacker> levelPatch(double level)
    {
        return patchOf([&](QDPolyPatch& voice) {
            QDProbeOperator::Block block;
            block.level = level;
            const int64_t probe = voice.addOperator(0, QDProbeOperator::kProbeClassId,
                                                    QDSmartPtr<QDDataBlock>(new QDDataBlock(&block, sizeof block)));
            voice.addRouteById(0, probe, 2, add(voice, QDOperatorClassIds::kOutput), 0);
        });
    }

    // A 220 Hz sine (constant frequency into an oscillator) into the output; `spare` constants of
    // `spareValue` feed nothing.
    QDSmartPtr<QDRiffPacker> sinePatch(int32_t spare = 0, double spareValue = 1.0)
    {
        return patchOf([&](QDPolyPatch& voice) {
            const int64_t frequency = add(voice, QDOperatorClassIds::kConstantPcm);
            const double hz = 220.0;
            voice.setOperatorParameter(0, frequency, 0, QD_PARAMETER_REAL, &hz, {});
            const int64_t oscillator = add(voice, QDOperatorClassIds::kOscillator);
            voice.addRouteById(0, frequency, 0, oscillator, 0);
            voice.addRouteById(0, oscillator, 0, add(voice, QDOperatorClassIds::kOutput), 0);
            for (int32_t i = 0; i < spare; ++i)
                voice.setOperatorParameter(0, add(voice, QDOperatorClassIds::kConstantPcm), 0, QD_PARAMETER_REAL,
                                           &spareValue, {});
        });
    }

    struct Outcome {
        bool accepted = false;
        int32_t score = -1;
        QDSmartPtr<QDRiffPacker> replacement;
        std::string printed;
    };

    Outcome analyze(const QDSmartPtr<QDRiffPacker>& patch, QDIRange range = QDIRange(1, 100), bool repair = true,
                    int32_t throttle = 10)
    {
        Outcome outcome;
        testing::internal::CaptureStdout();
        QDPatchAnalysis::testCallback(&target, patch, &outcome.score, &outcome.accepted, 0, 0.5, range, repair,
                                      throttle, &outcome.replacement);
        outcome.printed = testing::internal::GetCapturedStdout();
        return outcome;
    }

    test::QDEngineTestHub rig;
    QDControlManager controls;
    std::unique_ptr<QDRendererManager> manager;
    QDPatchAnalysisTarget target;
};

TEST_F(PatchAnalysisTest, VerdictTableOverTestOperatorsAndRealPatches)
{
    struct Case {
        const char* what;
        QDSmartPtr<QDRiffPacker> patch;
        bool accepted;
    };
    const Case cases[] = {
        {"silent", levelPatch(0.0), false},
        // The renderer's DC filter takes a constant offset down to silence.
        {"constant offset", levelPatch(0.25), false},
        {"jumps (noise)", patchOf([&](QDPolyPatch& v) {
             v.addRouteById(0, add(v, QDOperatorClassIds::kNoise), 0, add(v, QDOperatorClassIds::kOutput), 0);
         }),
         false},
        {"smooth sine", sinePatch(), true},
        {"key oscillator at note 99", qdKeyOscillatorPatch(rig.attributes()), false}, // 2.5 kHz steps pass 0.1
    };
    for (const Case& c : cases) {
        const Outcome outcome = analyze(c.patch);
        EXPECT_EQ(outcome.accepted, c.accepted) << c.what;
        EXPECT_EQ(outcome.replacement.isEmpty(), !c.accepted) << c.what;
        // Every analysis leaves the renderer silent, with an empty layer 0, back in its former state.
        EXPECT_FALSE(manager->isLayerFilled(target.rendererId, 0)) << c.what;
        EXPECT_EQ(manager->getPartCount(target.rendererId), 0) << c.what;
        EXPECT_FALSE(manager->isRendererOffline(target.rendererId)) << c.what;
    }
}

TEST_F(PatchAnalysisTest, ComplexityOutsideTheRangeIsRejectedOrRepairedAndTheRepairComesBack)
{
    struct Case {
        const char* what;
        int32_t spare;
        double spareValue;
        QDIRange range;
        bool repair;
        bool accepted;
        const char* printed;
        int32_t replacementOperators; // reached from the output, when accepted
    };
    const Case cases[] = {
        {"inside", 0, 1.0, QDIRange(3, 1), false, true, "", 3},
        {"inside, spares left unconnected", 2, 0.0, QDIRange(3, 1), false, true, "", 3},
        {"too few, no repair", 0, 1.0, QDIRange(4, 10), false, false, "Patch Analysis:  Invalid patch complexity.\n",
         0},
        {"too many, no repair", 0, 1.0, QDIRange(1, 2), false, false, "Patch Analysis:  Invalid patch complexity.\n",
         0},
        {"too few, nothing to connect", 0, 1.0, QDIRange(5, 10), true, false, "Patch Analysis:  Patch irreparable.\n",
         0},
        {"too few, too little to connect", 1, 0.0, QDIRange(5, 10), true, false,
         "Patch Analysis:  Patch irreparable.\n", 0},
        // Silent constants joined to the output's free inputs: the repaired patch still plays the sine.
        {"too few, repaired", 2, 0.0, QDIRange(5, 10), true, true, "", 5},
        {"too few, repaired up to the start only", 3, 0.0, QDIRange(4, 10), true, true, "", 4},
        // A constant 1.0 joined to the output steps from silence at once: repaired, then judged and failed.
        {"repaired into a jump", 1, 1.0, QDIRange(4, 10), true, false, "", 0},
    };
    for (const Case& c : cases) {
        const Outcome outcome = analyze(sinePatch(c.spare, c.spareValue), c.range, c.repair);
        EXPECT_EQ(outcome.accepted, c.accepted) << c.what;
        EXPECT_EQ(outcome.printed, c.printed) << c.what;
        if (!c.accepted) {
            EXPECT_TRUE(outcome.replacement.isEmpty()) << c.what;
            continue;
        }
        ASSERT_FALSE(outcome.replacement.isEmpty()) << c.what;
        // Counted again in a renderer of its own, the returned patch holds the repaired order.
        const int64_t check = manager->addRenderer(0, 1, false, 0, false);
        ASSERT_EQ(manager->loadLayerPatch(check, 0, QDSmartPtr<QDObject>(outcome.replacement)), QD_OK);
        EXPECT_EQ(manager->getLayerComplexity(check, 0), c.replacementOperators) << c.what;
        EXPECT_EQ(manager->getExecutionCount(check, 0), c.replacementOperators) << c.what;
        manager->removeRenderer(check, false);
        // And it passes again as it is, with no repair.
        EXPECT_TRUE(analyze(outcome.replacement, c.range, false).accepted) << c.what;
    }
}

TEST_F(PatchAnalysisTest, TranslatedGenotypesAreJudgedAndAcceptedOnesPlayFromTheirReplacement)
{
    // Patches the way a population hands them over: genotype to patch.
    QDGenotypeRig genotypes;
    auto translated = [&](const QDSmartPtr<QDRiffPacker>& patch) {
        QDGenotype& genotype = genotypes.make();
        EXPECT_TRUE(QDGenotypeTranslator::patchToGenotype(genotypes.genes, patch, genotype, nullptr));
        return QDGenotypeTranslator::genotypeToPatch(genotype);
    };
    auto randomGenotype = [&](int64_t seed, int32_t genes) {
        QDRandom::getInstance()->setSeed(seed);
        return QDGenotypeTranslator::genotypeToPatch(genotypes.makeRandom(genes));
    };
    // Peak of the replacement played offline in a renderer of its own, or -1 when it does not load.
    auto replay = [&](const QDSmartPtr<QDRiffPacker>& patch) {
        const int64_t check = manager->addRenderer(0, 1, false, 0, false);
        rig.pumpAudio();
        manager->setRendererOffline(check, true);
        double peak = -1.0;
        if (manager->loadLayerPatch(check, 0, QDSmartPtr<QDObject>(patch), 0) == QD_OK) {
            manager->startPlaying(check);
            manager->noteOn(check, QDPatchAnalysis::kNoteKey, 1.0, 0.5);
            peak = 0.0;
            double out[QDRendererManager::kMaxOutputChannels][256];
            double* outs[QDRendererManager::kMaxOutputChannels];
            for (int32_t c = 0; c < QDRendererManager::kMaxOutputChannels; ++c)
                outs[c] = out[c];
            const int32_t outputs = rig.attributes().getOutputChannelCount();
            for (int32_t block = 0; block < 40; ++block) {
                EXPECT_EQ(manager->renderOffline(check, 0, nullptr, outputs, outs, 256, 0), QD_OK);
                for (int32_t c = 0; c < outputs; ++c)
                    for (double sample : out[c])
                        peak = std::max(peak, std::fabs(sample));
            }
        }
        manager->removeRenderer(check, false);
        return peak;
    };

    struct Row {
        std::string what;
        QDSmartPtr<QDRiffPacker> patch;
        int expected; // 1 accepted, 0 rejected, -1 either (random genotypes)
    };
    std::vector<Row> rows = {
        {"sine", translated(sinePatch()), 1},
        {"noise", translated(patchOf([&](QDPolyPatch& v) {
             v.addRouteById(0, add(v, QDOperatorClassIds::kNoise), 0, add(v, QDOperatorClassIds::kOutput), 0);
         })),
         0},
        {"key oscillator", translated(qdKeyOscillatorPatch(rig.attributes())), 0},
        {"reference synth", translated(qdReferenceSynthPatch(rig.attributes())), -1},
    };
    for (int64_t seed = 1; seed <= 8; ++seed)
        rows.push_back({"random genotype, seed " + std::to_string(seed), randomGenotype(seed, 12), -1});
    QDGenotype& sine = genotypes.make();
    QDGenotypeTranslator::patchToGenotype(genotypes.genes, sinePatch(), sine, nullptr);
    QDGenotype& synth = genotypes.make();
    QDGenotypeTranslator::patchToGenotype(genotypes.genes, qdReferenceSynthPatch(rig.attributes()), synth, nullptr);
    // Children bred from the sine and the reference synth, as a population breeds them.
    for (int64_t seed = 1; seed <= 16; ++seed) {
        QDRandom::getInstance()->setSeed(seed);
        QDGenotype& child = genotypes.make();
        EXPECT_TRUE(sine.breed(seed % 2 ? sine : synth, child, sine.getGeneCount(), genotypes.genes, 0.02, 0.02));
        rows.push_back({"bred child, seed " + std::to_string(seed), QDGenotypeTranslator::genotypeToPatch(child), -1});
    }

    int32_t accepted = 0;
    for (const Row& row : rows) {
        const Outcome outcome = analyze(row.patch, QDIRange(1, 40));
        if (row.expected >= 0) {
            EXPECT_EQ(outcome.accepted, row.expected == 1) << row.what;
        }
        EXPECT_EQ(outcome.replacement.isEmpty(), !outcome.accepted) << row.what;
        EXPECT_FALSE(manager->isLayerFilled(target.rendererId, 0)) << row.what;
        if (!outcome.accepted)
            continue;
        ++accepted;
        EXPECT_NE(outcome.score, 0) << row.what;
        // The returned patch loads and sounds on its own.
        EXPECT_GT(replay(outcome.replacement), 0.05) << row.what;
    }
    EXPECT_GE(accepted, 2);
    EXPECT_LT(accepted, static_cast<int32_t>(rows.size()));
}

// A fingerprint of every verdict, score and returned patch over a fixed set of children: random
// genotypes from 12 to 100 genes and children bred from a sine and the reference synth, each from its
// own seed, judged with a population's range (a quarter of the genes up to all of them). The figures
// were taken from the analysis before its buffers were kept and reused between children; any change in
// which children pass, in a single rendered sample's signature or in a repaired patch shows here.
TEST_F(PatchAnalysisTest, FixedChildrenKeepTheirVerdictsScoresAndReturnedPatches)
{
    // FNV-1a over the chunk tree, leaving out the operators' unique ids (they differ from run to run).
    struct Fingerprint {
        uint64_t hash = 1469598103934665603ull;
        void add(const void* bytes, size_t count)
        {
            for (size_t i = 0; i < count; ++i) {
                hash ^= static_cast<const uint8_t*>(bytes)[i];
                hash *= 1099511628211ull;
            }
        }
        void add(int64_t value) { add(&value, sizeof value); }
        void addTree(const QDRiffPacker& chunk)
        {
            add(chunk.getChunkId());
            if (chunk.getChunkId() == QDRiffPacker::fourCC("guid"))
                return;
            add(chunk.getConstData(), static_cast<size_t>(chunk.getDataLength()));
            for (int32_t i = 0; i < chunk.getChildCount(); ++i)
                addTree(*chunk.childAt(i));
        }
    };

    QDGenotypeRig genotypes;
    // The translation's filler values come from the genotype's id: fixed ids make the same parents every run.
    QDGenotype& sine = genotypes.make();
    sine.setUniqueId(1);
    QDGenotypeTranslator::patchToGenotype(genotypes.genes, sinePatch(), sine, nullptr);
    QDGenotype& synth = genotypes.make();
    synth.setUniqueId(2);
    QDGenotypeTranslator::patchToGenotype(genotypes.genes, qdReferenceSynthPatch(rig.attributes()), synth, nullptr);

    QDGenotypeRig randoms;
    Fingerprint fingerprint;
    int32_t accepted = 0;
    int64_t scores = 0;
    auto judge = [&](int64_t child, const QDGenotype& genotype, int32_t genes) {
        const int32_t start = genes / 4;
        const Outcome outcome =
            analyze(QDGenotypeTranslator::genotypeToPatch(genotype), QDIRange(start, genes - start));
        fingerprint.add(child);
        fingerprint.add(outcome.accepted ? 1 : 0);
        fingerprint.add(outcome.score);
        if (outcome.accepted) {
            ++accepted;
            fingerprint.addTree(*outcome.replacement);
        }
        scores += outcome.score;
    };
    for (int64_t seed = 1; seed <= 400; ++seed) {
        const int32_t genes = seed % 3 == 0 ? 100 : static_cast<int32_t>(12 + seed % 29);
        QDRandom::getInstance()->setSeed(seed);
        judge(seed, randoms.makeRandom(genes), genes);
        randoms.releaseAll(); // the pool serves every child in turn
    }
    for (int64_t seed = 1; seed <= 64; ++seed) {
        QDRandom::getInstance()->setSeed(1000 + seed);
        QDGenotype& child = genotypes.make();
        QDGenotype& parent = seed % 4 == 0 ? synth : sine;
        const int32_t genes = parent.getGeneCount();
        EXPECT_TRUE(parent.breed(parent, child, genes, genotypes.genes, 0.02, 0.02));
        judge(1000 + seed, child, genes);
    }
    EXPECT_EQ(accepted, 13);
    EXPECT_EQ(scores, 10761146);
    EXPECT_EQ(fingerprint.hash, 15324450441605902709ull);
}

TEST_F(PatchAnalysisTest, YieldsFollowTheThrottle)
{
    // 87 blocks at 44100 Hz: every block (plus once after the load) at 9, every 8th at 5, never at 0 or 10.
    struct Case {
        int32_t throttle;
        int32_t yields;
    };
    const Case cases[] = {{9, 88}, {8, 44}, {5, 11}, {0, 0}, {10, 0}};
    for (const Case& c : cases) {
        target.yields.store(0);
        const Outcome outcome = analyze(sinePatch(), QDIRange(1, 100), true, c.throttle);
        EXPECT_TRUE(outcome.accepted);
        EXPECT_EQ(target.yields.load(), c.yields) << "throttle " << c.throttle;
    }
}

TEST_F(PatchAnalysisTest, AnalysisRendererIsNeverMixedWhileItRuns)
{
    // A stop read between blocks ends the analysis at once, rejecting the child.
    std::atomic<bool> keepRunning{false};
    target.keepRunning = &keepRunning;
    EXPECT_FALSE(analyze(sinePatch()).accepted);
    target.keepRunning = nullptr;

    // Held offline by its owner before, it stays so after; the mix never renders it meanwhile.
    manager->setRendererOffline(target.rendererId, true);
    EXPECT_TRUE(analyze(sinePatch()).accepted);
    EXPECT_TRUE(manager->isRendererOffline(target.rendererId));

    // A renderer that is gone: nothing is judged, nothing crashes.
    target.rendererId = 12345;
    const Outcome outcome = analyze(sinePatch());
    EXPECT_FALSE(outcome.accepted);
    EXPECT_EQ(outcome.score, 0);
}

std::vector<uint8_t> packed(const QDSmartPtr<QDRiffPacker>& tree)
{
    std::vector<uint8_t> bytes(static_cast<size_t>(tree->getPackedSize()));
    tree->pack(bytes.data(), true);
    return bytes;
}

void countFinished(void* user, int64_t, uint64_t, uint64_t) { static_cast<std::atomic<int32_t>*>(user)->fetch_add(1); }

void countKept(void* user, int64_t, uint64_t, uint64_t, uint64_t child)
{
    if (child != 0)
        static_cast<std::atomic<int32_t>*>(user)->fetch_add(1);
}

// The whole offspring test in motion: the audio thread renders the engine, its event thread loads
// patches, the interface thread calls both engines, and two populations breed, each child analysed on
// the population's own renderer. The analysis renderers are never heard: the one renderer in the mix is
// muted, so the engine's output stays exactly 0.
TEST(PatchAnalysisThreaded, TwoPopulationsBreedWhileTheEnginePlays)
{
    QDRenderEngine engine;
    engine.setActive(true);
    int64_t player = 0;
    ASSERT_EQ(engine.addRenderer(true, &player), QD_OK);
    engine.startPlaying(player);
    engine.setOutputMuted(player, true);
    const std::vector<uint8_t> patches[] = {packed(qdKeyOscillatorPatch(engine.getAttributes())),
                                            packed(qdReferenceSynthPatch(engine.getAttributes()))};

    // Each population gets its analysis renderer, at volume 0.5 and playing, and a sine parent.
    QDEvolutionEngine evolution;
    QDPolyPatch scratch(&engine.getAttributes());
    {
        const int64_t frequency = scratch.addOperator(0, QDOperatorClassIds::kConstantPcm, {});
        const double hz = 330.0;
        scratch.setOperatorParameter(0, frequency, 0, QD_PARAMETER_REAL, &hz, {});
        const int64_t oscillator = scratch.addOperator(0, QDOperatorClassIds::kOscillator, {});
        scratch.addRouteById(0, frequency, 0, oscillator, 0);
        scratch.addRouteById(0, oscillator, 0, scratch.addOperator(0, QDOperatorClassIds::kOutput, {}), 0);
    }
    const std::vector<uint8_t> sine = packed(scratch.writeLayerRiff(0));
    constexpr int32_t kPopulations = 2;
    int64_t populations[kPopulations] = {};
    int64_t parents[kPopulations] = {};
    QDPatchAnalysisTarget targets[kPopulations];
    std::atomic<int32_t> finished[kPopulations] = {};
    std::atomic<int32_t> kept[kPopulations] = {};
    for (int32_t p = 0; p < kPopulations; ++p) {
        int64_t renderer = 0;
        ASSERT_EQ(engine.addRenderer(false, &renderer), QD_OK);
        unsigned short volume = 0;
        ASSERT_EQ(engine.getRendererVolumeControlId(renderer, &volume), QD_OK);
        engine.setControlValue(volume, 0.5);
        engine.startPlaying(renderer);
        targets[p].engine = &engine;
        targets[p].rendererId = renderer;
        targets[p].manager = engine.getRendererManager();

        ASSERT_EQ(evolution.createPopulation(0, 0, nullptr, &populations[p]), QD_OK);
        ASSERT_EQ(evolution.setGeneCount(populations[p], 3), QD_OK);
        ASSERT_EQ(evolution.setTargetPopulationSize(populations[p], QDGenotypePopulation::kMaxSize), QD_OK);
        ASSERT_EQ(evolution.setMutationFactor(populations[p], 0.02 * p), QD_OK);
        ASSERT_EQ(evolution.setBreedingThrottle(populations[p], 9 - 4 * p), QD_OK);
        ASSERT_EQ(evolution.setGenotypeTestCallback(populations[p], QDPatchAnalysis::testCallback, &targets[p]), QD_OK);
        ASSERT_EQ(evolution.addBreedingFinishedListener(populations[p], countFinished, &finished[p]), QD_OK);
        ASSERT_EQ(evolution.setOffspringCallback(populations[p], countKept, &kept[p]), QD_OK);
        ASSERT_EQ(
            evolution.addGenotypeFromPatch(populations[p], sine.data(), static_cast<int32_t>(sine.size()), &parents[p]),
            QD_OK);
    }

    std::atomic<bool> stop{false};
    std::atomic<int64_t> passes{0};
    std::atomic<double> loudest{0.0};
    std::thread audio([&] {
        std::vector<float> in(2 * 512, 0.1f), out(2 * 512);
        float* inPointers[2] = {in.data(), in.data() + 512};
        float* outPointers[2] = {out.data(), out.data() + 512};
        int32_t frames = 0;
        double peak = 0.0;
        while (!stop.load()) {
            engine.writeInputSamples(inPointers, 2, 256, &frames);
            engine.processAudio(outPointers, 256, &frames);
            for (float sample : out)
                peak = std::max(peak, static_cast<double>(std::fabs(sample)));
            passes.fetch_add(1);
            // A host asks for 256 frames about every 5.8 ms; this one asks a little more often.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        loudest.store(peak);
    });

    // The interface thread: rate and breed, stop and restart, load patches and play notes, ask both engines.
    // It goes on for 2.5 s and then until each population has bred twice and kept children, which a
    // loaded machine may take much longer to reach (bounded generously).
    int32_t runs[kPopulations] = {};
    const auto busyFor = std::chrono::steady_clock::now() + std::chrono::milliseconds(2500);
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    const auto progressed = [&] {
        for (int32_t p = 0; p < kPopulations; ++p)
            if (runs[p] < 2 || kept[p].load() < 2)
                return false;
        return true;
    };
    const auto goOn = [&] {
        const auto now = std::chrono::steady_clock::now();
        return now < busyFor || (!progressed() && now < bound);
    };
    for (int32_t round = 0; goOn(); ++round) {
        for (int32_t p = 0; p < kPopulations; ++p) {
            const int64_t pop = populations[p];
            if (finished[p].load() == runs[p]) { // every run started has ended: rate the parent, breed again
                const bool rated = evolution.setGenotypeFitness(pop, parents[p], 1.0) == QD_OK;
                if (rated && evolution.setBreedingEnabled(pop, true) == QD_OK)
                    ++runs[p];
            }
            int32_t count = 0;
            int32_t unfit = 0;
            int32_t duplicates = 0;
            EXPECT_EQ(evolution.getGenotypeCount(pop, &count), QD_OK);
            EXPECT_EQ(evolution.getRejectionCounts(pop, 0, 0, &unfit, &duplicates), QD_OK);
            if (count > 1) {
                int64_t id = 0;
                int32_t size = 0;
                if (evolution.getGenotypeIdAt(pop, count - 1, &id) == QD_OK)
                    evolution.getGenotypePatchSize(pop, id, &size);
            }
            bool loaded = true;
            EXPECT_EQ(engine.isPatchLoaded(targets[p].rendererId, &loaded), QD_OK);
        }
        // Every few rounds a run is asked to stop; it ends after its current child.
        if (round % 7 == 3)
            evolution.setBreedingEnabled(populations[round % 2], false);
        const auto& bytes = patches[round % 2];
        engine.loadPatchData(bytes.data(), static_cast<int32_t>(bytes.size()), player, 0.01, nullptr, nullptr);
        const uint8_t note[] = {0x90, static_cast<uint8_t>(48 + round % 24),        100,
                                0x80, static_cast<uint8_t>(48 + (round + 12) % 24), 0};
        engine.processMidiData(note, sizeof note);
        int32_t renderers = 0;
        EXPECT_EQ(engine.getRendererCount(&renderers), QD_OK);
        EXPECT_EQ(renderers, 3);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }

    // Both runs stop after their current child, and the populations' threads are joined.
    for (int32_t p = 0; p < kPopulations; ++p)
        evolution.setBreedingEnabled(populations[p], false);
    for (int32_t p = 0; p < kPopulations; ++p) {
        for (int32_t wait = 0; wait < 60000 && finished[p].load() != runs[p]; ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_EQ(finished[p].load(), runs[p]) << "population " << p;
        EXPECT_GE(runs[p], 2) << "population " << p;
        // Every run culls the unrated children of the run before; children passed the analysis all along.
        EXPECT_GT(kept[p].load(), 1) << "population " << p;
        EXPECT_EQ(evolution.deletePopulation(populations[p]), QD_OK);
        EXPECT_FALSE(engine.getRendererManager()->isRendererOffline(targets[p].rendererId));
        EXPECT_FALSE(engine.getRendererManager()->isLayerFilled(targets[p].rendererId, 0));
    }
    stop.store(true);
    audio.join();
    EXPECT_GT(passes.load(), 10);
    EXPECT_EQ(loudest.load(), 0.0);
}

} // namespace
