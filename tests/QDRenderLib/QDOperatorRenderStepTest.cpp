// The operators' busy guard: with the guard on, operators that are disarmed compute nothing (the
// signal tap of the base render never runs), the five classes that arm in their constructors render at
// once, deactivation keeps later steps out, a copy made during a step starts armed and idle; with the
// guard off nothing is skipped. Threaded: one thread renders while another activates, deactivates,
// resets and deletes the operator (run under ThreadSanitizer).
#include "QDOpFormavox.h"
#include "QDOpFreqTweaker.h"
#include "QDOpGate.h"
#include "QDOpNoise.h"
#include "QDOpPulseWidthModulator.h"
#include "QDOpSampleHold.h"
#include "QDOpSampler.h"
#include "QDOpSignalShaper.h"
#include "QDOpSmoother.h"
#include "QDOpTimeSequencer.h"
#include "QDOpValueSequencer.h"
#include "QDRenderEngineAttributes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string_view>
#include <thread>
#include <vector>

using namespace quendra;

namespace {

// Samples per block, used both to size the buffers and as the length passed to render, so the two
// cannot disagree.
constexpr int32_t kBlock = 64;

// One operator class with the guard behaviour expected of it. armsAtConstruction means that the
// busy counter stands at 1 before any setActive call; activationGuarded means that
// setActive(false) takes it back to 0 and stops later steps. In the table below exactly one of the
// two holds for each class, and a new row needs both set to match its class.
struct GuardedClass {
    const char* name;
    // Answers a new operator that the caller must delete.
    std::function<QDOperator*(QDRenderEngineAttributes*)> make;
    bool armsAtConstruction;
    bool activationGuarded;
};

const std::vector<GuardedClass>& guardedClasses()
{
    static const std::vector<GuardedClass> classes = {
        {"FreqTweaker", [](QDRenderEngineAttributes* a) { return new QDOpFreqTweaker(a); }, false, true},
        {"Gate", [](QDRenderEngineAttributes* a) { return new QDOpGate(a); }, false, true},
        {"Noise", [](QDRenderEngineAttributes* a) { return new QDOpNoise(a); }, false, true},
        {"PulseWidthModulator", [](QDRenderEngineAttributes* a) { return new QDOpPulseWidthModulator(a); }, true,
         false},
        {"SampleHold", [](QDRenderEngineAttributes* a) { return new QDOpSampleHold(a); }, true, false},
        {"Sampler", [](QDRenderEngineAttributes* a) { return new QDOpSampler(a); }, false, true},
        {"SignalShaper", [](QDRenderEngineAttributes* a) { return new QDOpSignalShaper(a); }, true, false},
        {"Formavox", [](QDRenderEngineAttributes* a) { return new QDOpFormavox(a); }, false, true},
        {"Smoother", [](QDRenderEngineAttributes* a) { return new QDOpSmoother(a); }, false, true},
        {"TimeSequencer", [](QDRenderEngineAttributes* a) { return new QDOpTimeSequencer(a); }, true, false},
        {"ValueSequencer", [](QDRenderEngineAttributes* a) { return new QDOpValueSequencer(a); }, true, false},
    };
    return classes;
}

// Counts the render steps that computed a block: the base render's meter tap runs only inside one.
struct StepProbe {
    // Atomic because the threaded tests read it while the rendering thread adds to it.
    std::atomic<int32_t> computed{0};
    // Not synchronised itself, so it has to be set before a rendering thread starts. It runs after
    // the count has been raised, so the current step is already included in computed.
    std::function<void()> during; // runs inside the step, on the rendering thread

    static void listener(void* user, int64_t, uint64_t, uint64_t)
    {
        auto* probe = static_cast<StepProbe*>(user);
        probe->computed.fetch_add(1);
        if (probe->during)
            probe->during();
    }
    // Registers this probe's address as the listener's user pointer, so the probe must stay in
    // place for as long as the operator renders. The function returns void because ASSERT_EQ needs
    // that; a failure leaves attach only, not the calling test.
    void attach(QDOperator& op)
    {
        op.setSignalTapsEnabled(true);
        ASSERT_EQ(op.addPortSignalListener(QD_PORT_OUTPUT, 0, &StepProbe::listener, this), QD_OK);
    }
};

// Silent input blocks and output blocks for one operator.
struct Blocks {
    std::vector<std::vector<double>> in, out;
    std::vector<const double*> inPointers;
    std::vector<double*> outPointers;

    // The pointer lists refer to the inner vectors' storage, so they are filled once both outer
    // vectors have their final size. A copied Blocks would still point into the buffers of the
    // original.
    explicit Blocks(const QDOperator& op)
        : in(static_cast<size_t>(op.getPortCount(QD_PORT_INPUT)), std::vector<double>(kBlock, 0.0)),
          out(static_cast<size_t>(op.getPortCount(QD_PORT_OUTPUT)), std::vector<double>(kBlock, 0.0))
    {
        for (auto& block : in)
            inPointers.push_back(block.data());
        for (auto& block : out)
            outPointers.push_back(block.data());
    }
    void render(QDOperator& op)
    {
        op.render(static_cast<int32_t>(inPointers.size()), inPointers.data(), static_cast<int32_t>(outPointers.size()),
                  outPointers.data(), kBlock, nullptr);
    }
};

// The guard is a static switch shared by all operators, and the destructor turns it off even when
// an ASSERT ends the test early. The tests declare it first, so their operators are destroyed
// while the guard is still on.
class GuardOn {
public:
    GuardOn() { QDOperator::setBusyGuardEnabled(true); }
    ~GuardOn() { QDOperator::setBusyGuardEnabled(false); }
};

} // namespace

TEST(QDOperatorRenderStep, DisarmedOperatorsComputeNothingAndArmedOnesRender)
{
    const GuardOn guard;
    QDRenderEngineAttributes attributes;
    for (const GuardedClass& guarded : guardedClasses()) {
        SCOPED_TRACE(guarded.name);
        std::unique_ptr<QDOperator> op(guarded.make(&attributes));
        StepProbe probe;
        probe.attach(*op);
        Blocks blocks(*op);

        // Nothing has called setActive yet, so only classes that arm in their constructors compute
        // this block. Their counter is back at 1 after the step: armed, with no step running.
        blocks.render(*op);
        EXPECT_EQ(probe.computed.load(), guarded.armsAtConstruction ? 1 : 0);
        EXPECT_EQ(op->getBusyCounter(), guarded.armsAtConstruction ? 1 : 0);

        op->setActive(true);
        blocks.render(*op);
        blocks.render(*op);
        const int32_t afterActive = probe.computed.load();
        // Two more blocks, so 1 + 2 = 3 for a class armed from the start and 0 + 2 = 2 for the
        // others. The counter is 1 in both cases, since activating an operator that is already
        // armed does not add a second count.
        EXPECT_EQ(afterActive, guarded.armsAtConstruction ? 3 : 2);
        EXPECT_EQ(op->getBusyCounter(), 1);

        op->setActive(false);
        blocks.render(*op);
        // A class whose activation is not guarded stays armed after setActive(false) and computes
        // this block too.
        const int32_t skipped = guarded.activationGuarded ? 0 : 1;
        EXPECT_EQ(probe.computed.load(), afterActive + skipped) << "render after deactivation";
        EXPECT_EQ(op->getBusyCounter(), guarded.activationGuarded ? 0 : 1);
    }
}

TEST(QDOperatorRenderStep, GuardOffNeverSkipsNorTouchesTheCounter)
{
    // Set explicitly because the switch is static and this test must not depend on what ran before
    // it.
    QDOperator::setBusyGuardEnabled(false);
    QDRenderEngineAttributes attributes;
    for (const GuardedClass& guarded : guardedClasses()) {
        SCOPED_TRACE(guarded.name);
        std::unique_ptr<QDOperator> op(guarded.make(&attributes));
        StepProbe probe;
        probe.attach(*op);
        Blocks blocks(*op);
        op->setActive(true);
        // -1 is no counter value seen in these tests, so it reveals a step that never reached the
        // callback.
        int32_t counterDuringStep = -1;
        probe.during = [&] { counterDuringStep = op->getBusyCounter(); };
        blocks.render(*op);
        EXPECT_EQ(probe.computed.load(), 1);
        EXPECT_EQ(counterDuringStep, 1) << "armed, but the step did not announce itself";
    }
}

TEST(QDOperatorRenderStep, SamplerResetArmsAndACopyMadeDuringAStepStartsIdle)
{
    const GuardOn guard;
    QDRenderEngineAttributes attributes;
    QDOpSampler sampler(&attributes);
    EXPECT_EQ(sampler.getBusyCounter(), 0);
    sampler.reset();
    EXPECT_EQ(sampler.getBusyCounter(), 1) << "reset arms whether or not the sampler is active";

    QDOpTimeSequencer sequencer(&attributes);
    StepProbe probe;
    probe.attach(sequencer);
    std::unique_ptr<QDOperator> copy;
    int32_t counterDuringStep = -1;
    // Runs on the rendering thread in the middle of a step, when the counter is 2: one for armed
    // and one for the running step. The clone must start at 1, because no step of its own is
    // running that could later take the second count away.
    probe.during = [&] {
        counterDuringStep = sequencer.getBusyCounter();
        copy.reset(sequencer.clone());
    };
    Blocks blocks(sequencer);
    blocks.render(sequencer);
    EXPECT_EQ(counterDuringStep, 2);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->getBusyCounter(), 1);
    EXPECT_EQ(sequencer.getBusyCounter(), 1);
}

// Render on one thread, activate / deactivate / reset on another: once setActive(false) has returned no
// step may compute until the operator is activated again.
TEST(QDOperatorRenderStepThreaded, NoStepComputesAfterDeactivationReturns)
{
    const GuardOn guard;
    QDRenderEngineAttributes attributes;
    for (const GuardedClass& guarded : guardedClasses()) {
        // The other classes go on computing after setActive(false), so the promise tested here
        // does not apply to them.
        if (!guarded.activationGuarded)
            continue;
        SCOPED_TRACE(guarded.name);
        std::unique_ptr<QDOperator> op(guarded.make(&attributes));
        StepProbe probe;
        probe.attach(*op);
        // Raised only after setActive(false) has returned, so a callback that finds it set belongs
        // to a step that computed too late.
        std::atomic<bool> deactivated{false};
        std::atomic<int32_t> stepsAfterDeactivation{0};
        probe.during = [&] {
            if (deactivated.load())
                stepsAfterDeactivation.fetch_add(1);
        };
        std::atomic<bool> stop{false};
        std::atomic<int32_t> steps{0};
        std::thread audio([&] {
            Blocks blocks(*op);
            while (!stop.load()) {
                blocks.render(*op);
                // Counts render calls whether or not they computed, unlike probe.computed. That
                // shows the thread is still calling render while the operator is deactivated.
                steps.fetch_add(1);
                // A device renders once per block; back-to-back steps would starve the 1 ms poll.
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            }
        });
        for (int32_t round = 0; round < 40; ++round) {
            op->setActive(true);
            if (round % 3 == 0 && std::string_view(guarded.name) == "Sampler")
                op->reset(); // the only class whose reset waits for a running step
            // Waits for two computed steps so that deactivation meets a thread that is really
            // rendering. The deadline, shared with the second wait of the round, keeps a stalled
            // operator from hanging the test.
            const int32_t before = probe.computed.load();
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (probe.computed.load() < before + 2 && std::chrono::steady_clock::now() < deadline)
                std::this_thread::yield();
            op->setActive(false);
            deactivated.store(true);
            const int32_t stepsNow = steps.load();
            // The first call to finish may have begun before the flag was raised; with three, at
            // least two ran entirely after it and had the chance to compute wrongly.
            while (steps.load() < stepsNow + 3 && std::chrono::steady_clock::now() < deadline)
                std::this_thread::yield();
            // Must come before the next round's setActive(true), or that round's legitimate steps
            // would be counted as late.
            deactivated.store(false);
        }
        stop.store(true);
        // The thread uses op, probe and the flags by reference, so it has to end before they go
        // out of scope.
        audio.join();
        EXPECT_EQ(stepsAfterDeactivation.load(), 0);
        // Each round that meets its deadline adds at least two steps, 80 in all, so this limit
        // only shows that the operator really did compute between deactivations.
        EXPECT_GT(probe.computed.load(), 40);
    }
}

// Deleting a rendering operator waits for the running step to end: the step finishes on an intact
// object and the destructor returns only after it.
TEST(QDOperatorRenderStepThreaded, DeletionWaitsForTheRunningStep)
{
    const GuardOn guard;
    QDRenderEngineAttributes attributes;
    for (const GuardedClass& guarded : guardedClasses()) {
        SCOPED_TRACE(guarded.name);
        // A raw pointer, because the test itself deletes the operator while the other thread is
        // inside render.
        QDOperator* op = guarded.make(&attributes);
        op->setActive(true);
        StepProbe probe;
        probe.attach(*op);
        std::atomic<bool> inside{false};
        std::atomic<bool> tapFinished{false};
        probe.during = [&] {
            inside.store(true);
            // The pause holds the step open long enough for the delete to fall within it. A
            // destructor that did not wait would return while tapFinished is still false.
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            tapFinished.store(true);
        };
        std::thread audio([&] {
            Blocks blocks(*op);
            blocks.render(*op);
        });
        // Deleting before the step has begun would test nothing and leave the thread with a dead
        // operator, so the main thread first waits until the callback is running.
        while (!inside.load())
            std::this_thread::yield();
        delete op;
        EXPECT_TRUE(tapFinished.load()) << "the destructor returned while the step was still running";
        audio.join();
    }
}
