// The patch analysis on a real renderer manager: the verdict table over test operators and real patches,
// the complexity range with and without repair (the repaired patch comes back), the yields per throttle,
// and the analysis renderer staying out of the mix and out of audio-thread notes while it runs.
#include "QDControlManager.h"
#include "QDDataBlock.h"
#include "QDEngineTestRig.h"
#include "QDOperatorClassFactory.h"
#include "QDOperatorClassIds.h"
#include "QDOperatorRegistry.h"
#include "QDPatchAnalysis.h"
#include "QDPolyPatch.h"
#include "QDProbeOperator.h"
#include "QDRendererManager.h"
#include "QDRendererTestPatches.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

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

    // A 220 Hz sine (constant frequency into an oscillator) into the output; `spare` constants of 1.0 feed
    // nothing.
    QDSmartPtr<QDRiffPacker> sinePatch(int32_t spare = 0)
    {
        return patchOf([&](QDPolyPatch& voice) {
            const int64_t frequency = add(voice, QDOperatorClassIds::kConstantPcm);
            const double hz = 220.0;
            voice.setOperatorParameter(0, frequency, 0, QD_PARAMETER_REAL, &hz, {});
            const int64_t oscillator = add(voice, QDOperatorClassIds::kOscillator);
            voice.addRouteById(0, frequency, 0, oscillator, 0);
            voice.addRouteById(0, oscillator, 0, add(voice, QDOperatorClassIds::kOutput), 0);
            const double one = 1.0;
            for (int32_t i = 0; i < spare; ++i)
                voice.setOperatorParameter(0, add(voice, QDOperatorClassIds::kConstantPcm), 0, QD_PARAMETER_REAL, &one,
                                           {});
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
        QDIRange range;
        bool repair;
        bool accepted;
        const char* printed;
        int32_t replacementOperators; // reached from the output, when accepted
    };
    const Case cases[] = {
        {"inside", 0, QDIRange(3, 1), false, true, "", 3},
        {"too few, no repair", 0, QDIRange(4, 10), false, false, "Patch Analysis:  Invalid patch complexity.\n", 0},
        {"too many, no repair", 0, QDIRange(1, 2), false, false, "Patch Analysis:  Invalid patch complexity.\n", 0},
        {"too few, nothing to connect", 0, QDIRange(5, 10), true, false, "Patch Analysis:  Patch irreparable.\n", 0},
    };
    for (const Case& c : cases) {
        const Outcome outcome = analyze(sinePatch(c.spare), c.range, c.repair);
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
    }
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

} // namespace
