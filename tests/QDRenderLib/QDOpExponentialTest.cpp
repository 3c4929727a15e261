// The exponential envelope operator: attack and decay timing and curve measured on the envelope
// output, the block-peak trigger (threshold, magnitude, input scale, control value, held trigger),
// bounded output for every velocity, parameter changes, the stored form (including the older layout).
#include "QDOpExponential.h"
#include "QDOperatorClassFactory.h"
#include "QDOperatorTestUtils.h"
#include "QDRenderEngineAttributes.h"
#include "QDSignalTestUtils.h"
#include "QDMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

using namespace quendra;

namespace {

// Held as the single-precision value, which is slightly below the double 0.9. Tests that sit
// exactly on the threshold need this value and not the literal 0.9.
constexpr double kThreshold = qdSingle(0.9f); // the default threshold

// Renders blocks of 256 with a constant signal on input 0 and the trigger blocks given (the last one
// repeats); collects both outputs.
struct ExpDriver {
    // Keeps only a reference, so the operator must outlive the driver.
    explicit ExpDriver(QDOpExponential& op) : op(op) {}

    // The same trigger block is passed for each block of the run, so a peak in it triggers again
    // every 256 samples; a run meant to trigger once must be 256 samples long. The block needs at
    // least as many samples as the longest block rendered.
    void run(size_t count, const std::vector<double>& trigger)
    {
        const std::vector<double> signal(256, 0.5);
        std::vector<double> out0(256), out1(256);
        while (count > 0) {
            // The last block takes what is left: a count of 300 is rendered as 256 and then 44.
            const int32_t n = static_cast<int32_t>(std::min<size_t>(count, 256));
            const double* inputs[2] = {signal.data(), trigger.data()};
            double* outputs[2] = {out0.data(), out1.data()};
            op.render(2, inputs, 2, outputs, n, nullptr);
            // Output 1 is the bare envelope and output 0 is the input signal multiplied by it.
            envelope.insert(envelope.end(), out1.begin(), out1.begin() + n);
            scaled.insert(scaled.end(), out0.begin(), out0.begin() + n);
            count -= static_cast<size_t>(n);
        }
    }

    QDOpExponential& op;
    // Both grow over successive runs, so an index counts from the first sample the driver
    // rendered, not from the start of the latest run.
    std::vector<double> envelope, scaled;
};

// A block of silence with one sample of the given peak. The position must be below 256; it does
// not move the restart, which happens at the start of the block.
std::vector<double> triggerBlock(double peak, size_t at = 100)
{
    std::vector<double> block(256, 0.0);
    block[at] = peak;
    return block;
}

const std::vector<double> kSilence(256, 0.0);

TEST(QDOpExponential, Description)
{
    QDRenderEngineAttributes attributes;
    QDOpExponential op(&attributes);
    EXPECT_FALSE(op.isInputMappable(1));
    EXPECT_EQ(op.getAttributeBlockSize(), 56);

    struct Row {
        double minimum, span, value;
    };
    // In index order: attack and decay velocity, Full On and Full Off level, attack and decay time
    // in seconds, and trigger threshold. Seven doubles make up the 56-byte block.
    const Row rows[] = {
        {-10.0, 20.0, 0.5},
        {-10.0, 20.0, 0.5},
        {-1.0, 2.0, 1.0},
        {-1.0, 2.0, 0.0},
        {qdSingle(0.01f), 4.990000000223517, qdSingle(0.05f)},
        {qdSingle(0.01f), 4.990000000223517, 1.5},
        {0.25, qdSingle(0.749f), kThreshold},
    };
    for (int32_t i = 0; i < 7; ++i) {
        EXPECT_EQ(op.getRealParameterRange(i).minimum, rows[i].minimum);
        EXPECT_EQ(op.getRealParameterRange(i).span, rows[i].span);
        EXPECT_EQ(op.getRealParameter(i), rows[i].value);
        EXPECT_FALSE(op.hasRealParameterDefault(i));
    }
    EXPECT_STREQ(op.getParameterDescription(5), "Decay Duration, time for full-off value to be reached after attack");
    // Index 7 is one past the last parameter and reads as 0.0.
    EXPECT_EQ(op.getRealParameter(7), 0.0);
    EXPECT_EQ(op.getRealParameterDefault(0), -1.0);
    EXPECT_FALSE(op.getBooleanParameter(0));
    // qdSingle(0.05f) x 44100 = 2205.00003 truncated.
    EXPECT_EQ(op.getAttackSamples(), 2205);
    // 1.5 seconds at 44100 samples per second.
    EXPECT_EQ(op.getDecaySamples(), 66150);
}

// A trigger in the first block: the envelope reaches Full On after 2205 samples along
// (t / 2205)^0.5, falls along 1 - (t / 66150)^2 and is at Full Off after 66150 more.
TEST(QDOpExponential, TimingAndCurve)
{
    QDRenderEngineAttributes attributes;
    QDOpExponential op(&attributes);
    op.setActive(true);
    ExpDriver driver(op);
    // One block with a trigger, then only silence, so nothing restarts the envelope while its
    // whole course is measured.
    driver.run(256, triggerBlock(1.0));
    driver.run(2205 + 66150 + 300, kSilence);
    const std::vector<double>& env = driver.envelope;

    // The first rendered sample is already one step into the attack, so index i stands for t = i +
    // 1, and t = 2205 falls on index 2204.
    for (size_t i = 0; i < 2205; i += 49)
        ASSERT_NEAR(env[i], std::sqrt((i + 1) / 2205.0), 1e-12) << i;
    EXPECT_LT(env[2203], 1.0);
    EXPECT_EQ(env[2204], 1.0) << "Full On at sample 2205";
    // Both velocities are 0.5, yet they bend the segments differently: the rise takes the square
    // root of its progress, while the fall takes the square.
    for (size_t p = 1; p < 66150; p += 1001) {
        const double x = p / 66150.0;
        ASSERT_NEAR(env[2204 + p], 1.0 - x * x, 1e-12) << p;
    }
    // Half of 66150 is 33075, and 1 - 0.5 squared is 0.75.
    EXPECT_NEAR(env[2204 + 33075], 0.75, 1e-12) << "half the decay time";
    // One sample before the end the fall is still about 0.00003 above zero, which pins the decay
    // length to the exact sample.
    EXPECT_GT(env[2204 + 66149], 0.0);
    for (size_t i = 2204 + 66150; i < env.size(); ++i)
        ASSERT_EQ(env[i], 0.0) << "Full Off held, sample " << i;
    // The signal is a constant 0.5 and halving a double is exact here, so the comparison needs no
    // tolerance.
    for (size_t i = 0; i < env.size(); ++i)
        ASSERT_EQ(driver.scaled[i], 0.5 * env[i]) << i;
}

// The trigger is the block's peak magnitude times input 1's scale and mapped control value,
// compared with the threshold (reaching it is enough); the restart is at the block's first sample.
TEST(QDOpExponential, TriggerTable)
{
    QDRenderEngineAttributes attributes;
    QDControlValue control;
    QDVector<QDControlValue*> table;
    table.append(&control);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* what;
        double peak, scale;
        int32_t controlIndex;
        double controlValue;
        bool restarts;
    };
    // Products against the threshold: 0.45 * 2 = 0.9 is just above the single-precision 0.9 and
    // triggers; 1.0 * 0.5 = 0.5 does not; 1.0 * 2 * 0.5 = 1.0 does. A comparison with NaN is
    // false, so a NaN scale can't trigger.
    const Case cases[] = {
        {"at the threshold", kThreshold, 1.0, -1, 0.0, true},
        {"just below", std::nextafter(kThreshold, 0.0), 1.0, -1, 0.0, false},
        {"negative peak counts by magnitude", -0.95, 1.0, -1, 0.0, true},
        {"scale 2 lifts 0.45", 0.45, 2.0, -1, 0.0, true},
        {"control 0.5 lowers 1.0", 1.0, 1.0, 0, 0.5, false},
        {"control 0.5 with scale 2", 1.0, 2.0, 0, 0.5, true},
        {"NaN scale never triggers", 1.0, nan, -1, 0.0, false},
    };
    for (const Case& c : cases) {
        QDOpExponential op(&attributes);
        op.setControlValueTable(&table);
        op.setInputScale(1, c.scale);
        // The table has a single entry, so index 0 selects the control; the rows with -1 have no
        // control mapped.
        op.setInputControlIndex(1, c.controlIndex);
        op.setActive(true);
        qdSetControl(control, c.controlValue);
        ExpDriver driver(op);
        // The peak sits at sample 200, yet the check looks at sample 0. The whole input block must
        // therefore be examined before the first output sample is produced.
        driver.run(256, triggerBlock(c.peak, 200));
        // A restart shows as one attack step, the square root of 1 / 2205 or about 0.021. Without
        // one the envelope rests at Full Off, which is 0.
        if (c.restarts)
            EXPECT_NEAR(driver.envelope[0], std::sqrt(1.0 / 2205), 1e-12) << c.what;
        else
            EXPECT_EQ(driver.envelope[0], 0.0) << c.what;
    }
}

// A trigger held at the threshold restarts every block from the level last rendered.
TEST(QDOpExponential, HeldTriggerRestartsEveryBlock)
{
    QDRenderEngineAttributes attributes;
    QDOpExponential op(&attributes);
    op.setActive(true);
    ExpDriver driver(op);
    driver.run(4 * 256, std::vector<double>(256, 1.0));
    // Starts at the second block, because the start level is the last sample of the block before.
    for (size_t block = 1; block < 4; ++block) {
        // The start level passes through the pulse's 31-bit fixed-point copy of the last output.
        const double start = driver.envelope[block * 256 - 1];
        // Each restart runs the attack curve over the distance still left to Full On. The first
        // block ends at about 0.341, the square root of 256 / 2205; the second ends at 0.341 *
        // 0.659 + 0.341, about 0.565.
        EXPECT_NEAR(driver.envelope[block * 256], std::sqrt(1.0 / 2205) * (1.0 - start) + start, 1e-9) << block;
        EXPECT_NEAR(driver.envelope[block * 256 + 255], std::sqrt(256.0 / 2205) * (1.0 - start) + start, 1e-9);
    }
    // Each block closes only about a third of the remaining distance, so after four blocks the
    // level is near 0.811.
    EXPECT_LT(driver.envelope.back(), 1.0) << "never reaches the end of the attack";
}

// Every velocity, negative ones included, gives finite output between the envelope's levels; a
// negative velocity makes its segment a step.
TEST(QDOpExponential, EveryVelocityStaysBetweenTheLevels)
{
    QDRenderEngineAttributes attributes;
    // Covers both signs, zero and values close to it, the lower end of the range and a value just
    // under the upper one.
    const double velocities[] = {-10.0, -2.5, -0.5, -0.001, 0.0, 0.001, 0.5, 2.0, 9.999};
    // The second pair puts Full On below Full Off, so the attack falls and the decay rises.
    const double levels[][2] = {{0.999, 0.0}, {-1.0, 0.5}};
    for (const auto& level : levels) {
        for (double attack : velocities) {
            for (double decay : velocities) {
                QDOpExponential op(&attributes);
                ASSERT_EQ(op.setRealParameter(0, attack), QD_OK);
                ASSERT_EQ(op.setRealParameter(1, decay), QD_OK);
                ASSERT_EQ(op.setRealParameter(2, level[0]), QD_OK);
                ASSERT_EQ(op.setRealParameter(3, level[1]), QD_OK);
                // 0.01 seconds is 441 samples, and the decay below is 882. The second trigger
                // comes at sample 1280, before the envelope would end at 1323.
                ASSERT_EQ(op.setRealParameter(4, 0.01), QD_OK);
                ASSERT_EQ(op.setRealParameter(5, 0.02), QD_OK);
                op.setActive(true);
                ExpDriver driver(op);
                driver.run(256, triggerBlock(1.0));
                driver.run(1024, kSilence);
                driver.run(256, triggerBlock(1.0)); // a restart during the fall as well
                driver.run(1024, kSilence);
                // The levels may be in either order, so the bounds are sorted first.
                const double lo = std::min(level[0], level[1]), hi = std::max(level[0], level[1]);
                for (size_t i = 0; i < driver.envelope.size(); ++i) {
                    const double v = driver.envelope[i];
                    // The finite check also catches NaN or infinity from the curve. The small
                    // margin leaves room for rounding, such as that of the fixed-point start level
                    // after a restart.
                    ASSERT_TRUE(std::isfinite(v) && v >= lo - 1e-9 && v <= hi + 1e-9)
                        << "attack " << attack << " decay " << decay << " sample " << i << ": " << v;
                }
                if (attack < 0.0) {
                    EXPECT_EQ(driver.envelope[0], level[0]) << "a negative attack velocity jumps to Full On";
                }
                if (decay < 0.0) {
                    // The attack fills indices 0 to 440, so 441 is the first sample of the fall.
                    EXPECT_EQ(driver.envelope[441], level[1]) << "a negative decay velocity drops to Full Off";
                }
            }
        }
    }
}

// A parameter change, a reset or an activation leaves a finished envelope at Full Off.
TEST(QDOpExponential, ChangesDiscardTheRunningEnvelope)
{
    QDRenderEngineAttributes attributes;
    QDOpExponential op(&attributes);
    op.setActive(true);
    ExpDriver driver(op);
    driver.run(256, triggerBlock(1.0));
    // Makes sure the envelope is really running, at about 0.34, when the change arrives; otherwise
    // the checks below would prove nothing.
    ASSERT_GT(driver.envelope.back(), 0.1);
    ASSERT_EQ(op.setRealParameter(3, 0.25), QD_OK);
    driver.run(256, kSilence);
    // Index 256 is the first sample after the change: it is at the new Full Off at once, with no
    // tail of the old envelope.
    EXPECT_EQ(driver.envelope[256], 0.25);
    EXPECT_EQ(driver.envelope.back(), 0.25);

    driver.run(256, triggerBlock(1.0));
    // Full On is 1.0 and Full Off 0.25, so the attack covers 0.75 and its first step lands at
    // about 0.266.
    EXPECT_NEAR(driver.envelope[512], std::sqrt(1.0 / 2205) * 0.75 + 0.25, 1e-9) << "rises from Full Off";
    op.reset();
    driver.run(256, kSilence);
    EXPECT_EQ(driver.envelope.back(), 0.25);
    driver.run(256, triggerBlock(1.0));
    // The operator is already active. Activating it again still discards the running envelope.
    op.setActive(true);
    driver.run(256, kSilence);
    EXPECT_EQ(driver.envelope.back(), 0.25);
}

TEST(QDOpExponential, SetterRangesAndStoredWrapping)
{
    QDRenderEngineAttributes attributes;
    QDOpExponential op(&attributes);
    // Minimum plus span is the excluded upper end, as for the velocity of 10.0 below; the lower
    // end is accepted, as -10.0 shows.
    EXPECT_EQ(op.setRealParameter(6, qdSingle(0.999f)), QD_REJECTED);
    EXPECT_EQ(op.setRealParameter(6, 0.2), QD_REJECTED);
    EXPECT_EQ(op.setRealParameter(0, 10.0), QD_REJECTED);
    EXPECT_EQ(op.setRealParameter(2, std::numeric_limits<double>::quiet_NaN()), QD_REJECTED);
    EXPECT_EQ(op.setRealParameter(7, 0.5), QD_REJECTED);
    EXPECT_EQ(op.setRealParameter(0, -10.0), QD_OK);
    EXPECT_EQ(op.setRealParameter(4, 1.0), QD_OK);
    // The sample count follows the new duration at once, without an activation.
    EXPECT_EQ(op.getAttackSamples(), 44100);
    EXPECT_EQ(op.getRealParameter(6), kThreshold);

    const QDOpExponential::Attributes stored = {15.0, -10.0, 1.5, -1.0, 6.0, 0.0, 0.1};
    std::vector<uint8_t> payload(sizeof stored);
    std::memcpy(payload.data(), &stored, sizeof stored);
    QDOpExponential wrapped(&attributes, qdOperatorChunk(0xA70010, &payload));
    // Wrapped by each parameter's span: 15 - 20 = -5, 1.5 - 2 = -0.5, 6 - 4.99 = 1.01, 0 + 4.99 =
    // 4.99 and 0.1 + 0.749 = 0.849. The two values on the lower end, -10 and -1, stay as they are.
    const double expected[7] = {-5.0, -10.0, -0.5, -1.0, 1.0099999997764826, 5.0 - qdSingle(0.01f), 0.8490000128746032};
    for (int32_t i = 0; i < 7; ++i)
        EXPECT_NEAR(wrapped.getRealParameter(i), expected[i], 1e-12) << i;

    // Sixteen bytes hold two doubles; the five parameters after them keep their defaults.
    payload.resize(16); // the velocities only
    QDOpExponential shortBlock(&attributes, qdOperatorChunk(0xA70010, &payload));
    EXPECT_EQ(shortBlock.getRealParameter(1), -10.0);
    EXPECT_EQ(shortBlock.getRealParameter(2), 1.0);
    EXPECT_EQ(shortBlock.getRealParameter(6), kThreshold);
}

// Older writers kept the block as the operator chunk's own data, which is read after "attr".
TEST(QDOpExponential, OlderLayoutWithTheBlockAsChunkData)
{
    QDRenderEngineAttributes attributes;
    const QDOpExponential::Attributes attr = {2.0, 2.0, 1.0, 0.0, 0.1, 0.2, 0.5};
    std::vector<uint8_t> attrBytes(sizeof attr);
    std::memcpy(attrBytes.data(), &attr, sizeof attr);
    // Differs from the other block in each field, so a value read back tells which of the two it
    // came from.
    const QDOpExponential::Attributes own = {3.0, 4.0, 0.5, 0.25, 0.3, 0.4, 0.75};

    QDSmartPtr<QDRiffPacker> chunk = qdOperatorChunk(0xA70010, &attrBytes);
    QDOpExponential attrOnly(&attributes, chunk);
    EXPECT_EQ(attrOnly.getRealParameter(0), 2.0);
    EXPECT_EQ(attrOnly.getRealParameter(6), 0.5);

    // Carries the same two children as the chunk above plus data of its own, so the results below
    // show that the chunk's own data wins over the child's block.
    QDSmartPtr<QDRiffPacker> withData(new QDRiffPacker(QDOperatorChunkIds::kOperator, &own, sizeof own));
    withData->addChild(chunk->childAt(0));
    withData->addChild(chunk->childAt(1));
    QDOpExponential older(&attributes, withData);
    EXPECT_EQ(older.getRealParameter(0), 3.0);
    EXPECT_EQ(older.getRealParameter(3), 0.25);
    EXPECT_EQ(older.getRealParameter(6), 0.75);
}

TEST(QDOpExponential, CloneAndRoundTrip)
{
    QDRenderEngineAttributes attributes;
    attributes.registerOperatorFactory(0xA70010, new QDOperatorClassFactory<QDOpExponential>());
    QDOpExponential op(&attributes);
    // Each value lies inside its parameter's range and differs from the default, so a parameter
    // lost in storage can't go unnoticed.
    const double values[7] = {1.5, -2.0, 0.75, -0.25, 0.2, 2.5, 0.5};
    for (int32_t i = 0; i < 7; ++i)
        ASSERT_EQ(op.setRealParameter(i, values[i]), QD_OK);
    op.setInputScale(1, 1.5);
    // No control table is set on this operator. The index is there to be stored, and the trigger
    // below still works.
    op.setInputControlIndex(1, 0);
    const std::unique_ptr<QDOperator> back = qdStoreAndReload(op, attributes);
    ASSERT_NE(back, nullptr);
    qdExpectSameStoredState(op, *back);
    for (int32_t i = 0; i < 7; ++i)
        EXPECT_EQ(back->getRealParameter(i), values[i]);

    // The clone has a pulse of its own, finished, with the same settings.
    op.setActive(true);
    ExpDriver driver(op);
    driver.run(256, triggerBlock(1.0));
    // Cloned 256 samples into an attack of 8820, so the original is still running. The copy takes
    // the settings but not the progress.
    std::unique_ptr<QDOpExponential> copy(op.clone());
    EXPECT_NE(&copy->getPulse(), &op.getPulse());
    EXPECT_TRUE(copy->getPulse().isFinished());
    EXPECT_FALSE(op.getPulse().isFinished());
    ExpDriver copied(*copy);
    copied.run(256, triggerBlock(1.0));
    // Full On 0.75 and Full Off -0.25 are 1.0 apart, so the curve needs no factor. The attack time
    // of 0.2 seconds gives 8820 samples, and the attack velocity 1.5 is the exponent.
    EXPECT_NEAR(copied.envelope[0], std::pow(1.0 / 8820, 1.5) - 0.25, 1e-9) << "rises from Full Off";
}

} // namespace
