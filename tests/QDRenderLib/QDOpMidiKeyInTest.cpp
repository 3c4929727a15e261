// The MIDI key input operator: note frequencies measured after smoothing (keys, transposition, the
// pitch control's bend), velocities (held, note-off, percussive decay towards the rest level), the
// parameter ranges, stored attributes (wrapping, files older than 0.93, the stored smoothing) and
// the stored round trip.
#include "QDOpMidiKeyIn.h"
#include "QDOperatorRegistry.h"
#include "QDOpStoredFormTestUtils.h"
#include "QDRenderEngineAttributes.h"
#include "QDMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

using namespace quendra;

namespace {

constexpr int32_t kMidiKeyInClass = 0xA70004;

// Renders whole blocks of both outputs.
class KeyRenderer {
public:
    explicit KeyRenderer(QDOpMidiKeyIn& op_) : op(op_) {}

    void block(int32_t n = 256)
    {
        double* outputs[2] = {pitch.data(), velocity.data()};
        op.render(0, nullptr, 2, outputs, n, nullptr);
    }

    // The value each output holds after `blocks` blocks (the smoothers have settled).
    double settledPitch(int32_t blocks = 4)
    {
        for (int32_t b = 0; b < blocks; ++b)
            block();
        return pitch[255];
    }

    // The first sample of the latest velocity block before smoothing: the previous block's velocity.
    double unsmoothedVelocityStart(double before) const
    {
        return before + (velocity[0] - before) / op.getSmoothingCoefficient();
    }

    QDOpMidiKeyIn& op;
    std::vector<double> pitch = std::vector<double>(256);
    std::vector<double> velocity = std::vector<double>(256);
};

TEST(QDOpMidiKeyIn, Description)
{
    QDRenderEngineAttributes attributes;
    QDOpMidiKeyIn op(&attributes);
    EXPECT_EQ(op.getAttributeBlockSize(), 24);
    EXPECT_EQ(op.getSmoothingCoefficient(), qdSingle(0.3f));

    const char* descriptions[4] = {"The detuning transposition for this node, in key key increments.",
                                   "Percussive mode enable, for decaying velocity.",
                                   "Percussive mode velocity decay factor.",
                                   "Rest velocity as ratio of initial velocity."};
    for (int32_t i = 0; i < 4; ++i)
        EXPECT_STREQ(op.getParameterDescription(i), descriptions[i]);
    EXPECT_EQ(op.getIntegerParameterRange(0).start, -24);
    EXPECT_EQ(op.getIntegerParameterRange(0).length, 48);
    for (int32_t i : {2, 3}) {
        EXPECT_EQ(op.getRealParameterRange(i).minimum, 0.0);
        EXPECT_EQ(op.getRealParameterRange(i).span, 4.0);
    }
    EXPECT_EQ(op.getEnumerationOptionCount(0), 0);
}

TEST(QDOpMidiKeyIn, Setters)
{
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    QDRenderEngineAttributes attributes;
    QDOpMidiKeyIn op(&attributes);
    EXPECT_EQ(op.setIntegerParameter(0, 24), QD_REJECTED);
    EXPECT_EQ(op.setIntegerParameter(0, -25), QD_REJECTED);
    EXPECT_EQ(op.setIntegerParameter(1, 3), QD_REJECTED);
    EXPECT_EQ(op.setIntegerParameter(0, -24), QD_OK);
    EXPECT_EQ(op.getIntegerParameter(0), -24);
    EXPECT_EQ(op.setIntegerParameter(0, 23), QD_OK);
    EXPECT_EQ(op.getIntegerParameter(0), 23);

    EXPECT_EQ(op.setBooleanParameter(0, true), QD_REJECTED);
    EXPECT_EQ(op.setBooleanParameter(1, true), QD_OK);
    EXPECT_TRUE(op.getBooleanParameter(1));
    EXPECT_FALSE(op.getBooleanParameter(0));

    struct Case {
        int32_t index;
        double value;
        QDResult result;
    };
    const Case cases[] = {
        {2, 0.0, QD_OK},         {2, 3.75, QD_OK},       {3, 1.5, QD_OK},       {2, 4.0, QD_REJECTED},
        {3, -0.01, QD_REJECTED}, {3, kNaN, QD_REJECTED}, {1, 1.0, QD_REJECTED}, {0, 1.0, QD_REJECTED},
    };
    for (const Case& c : cases) {
        const double before = op.getRealParameter(c.index);
        EXPECT_EQ(op.setRealParameter(c.index, c.value), c.result) << c.index << " " << c.value;
        EXPECT_EQ(op.getRealParameter(c.index), c.result == QD_OK ? c.value : before);
    }
    EXPECT_EQ(op.getRealParameter(2), 3.75);
    EXPECT_EQ(op.getRealParameter(3), 1.5);
    EXPECT_EQ(op.getRealParameter(0), 0.0);
}

TEST(QDOpMidiKeyIn, NoteFrequenciesAfterSmoothing)
{
    struct Case {
        int32_t key, transposition;
        double frequencyHz, tolerance;
    };
    const Case cases[] = {
        {69, 0, 440.0, 1e-9},
        {81, 0, 880.0, 1e-9},
        {60, 0, 261.6256, 1e-4},
        {57, 12, 440.0, 1e-9},
        // Keys below 1 are raised to 1; the exponent -68 / 12 is formed in single precision.
        {10, -24, 8.661957218027252, 2e-6},
        {-40, 0, 8.661957218027252, 2e-6},
        {127, 23, 440.0 * std::exp2((150.0 - 69.0) / 12.0), 1e-6},
    };
    for (double rate : {44100.0, 96000.0}) {
        QDRenderEngineAttributes attributes;
        attributes.setEngineSampleRate(rate);
        for (const Case& c : cases) {
            QDOpMidiKeyIn op(&attributes);
            ASSERT_EQ(op.setIntegerParameter(0, c.transposition), QD_OK);
            op.setActive(true);
            KeyRenderer keys(op);
            op.noteEvent(c.key, 0.75);
            EXPECT_NEAR(keys.settledPitch(), c.frequencyHz, c.tolerance) << "key " << c.key;
            EXPECT_NEAR(keys.velocity[255], 0.75, 1e-12);
        }
    }
}

TEST(QDOpMidiKeyIn, GlideWithinOneBlockAndNoteOff)
{
    QDRenderEngineAttributes attributes;
    QDOpMidiKeyIn op(&attributes);
    op.setActive(true);
    KeyRenderer keys(op);
    op.noteEvent(69, 1.0);
    keys.settledPitch();
    op.noteEvent(81, 1.0);
    keys.block();
    // The pitch rises from 440 towards 880 through the block: never past 880, monotonic, and the
    // ramp (sample i = 440 + 440 i / 256) is reached within the smoothing lag by the block's end.
    for (size_t i = 1; i < 256; ++i)
        ASSERT_GE(keys.pitch[i], keys.pitch[i - 1]);
    EXPECT_LT(keys.pitch[0], 445.0);
    EXPECT_NEAR(keys.pitch[255], 440.0 + 440.0 * 255.0 / 256.0, 5.0);
    EXPECT_NEAR(keys.settledPitch(), 880.0, 1e-9);

    op.noteEvent(81, 0.0); // note-off drops frequency and velocity to 0
    keys.settledPitch();
    EXPECT_NEAR(keys.pitch[255], 0.0, 1e-9);
    EXPECT_NEAR(keys.velocity[255], 0.0, 1e-12);
}

// A note from silence (a fresh voice, or after a note-off has played out) starts at its pitch in its
// first sample; with the pitch control bent it starts at the bent pitch.
TEST(QDOpMidiKeyIn, ANoteFromSilenceStartsAtItsPitch)
{
    QDRenderEngineAttributes attributes;
    for (const bool percussive : {false, true}) {
        SCOPED_TRACE(percussive);
        QDControlValue pitch;
        qdSetControl(pitch, percussive ? 0.5 : 1.0);
        QDOpMidiKeyIn op(&attributes);
        ASSERT_EQ(op.setBooleanParameter(1, percussive), QD_OK);
        op.setPitchControl(&pitch);
        op.setActive(true);
        KeyRenderer keys(op);
        op.noteEvent(69, 1.0); // the pitch track's first reading, as in a fresh voice
        keys.block();
        const double expected = percussive ? 440.0 : 880.0;
        for (size_t i = 0; i < 256; ++i)
            ASSERT_NEAR(keys.pitch[i], expected, 1e-9) << "sample " << i;
        if (percussive)
            continue; // a percussive note holds its pitch after the note-off
        op.noteEvent(69, 0.0);
        keys.settledPitch();
        op.noteEvent(57, 1.0);
        keys.block();
        for (size_t i = 0; i < 256; ++i)
            ASSERT_NEAR(keys.pitch[i], 440.0, 1e-9) << "after a note-off, sample " << i;
    }
}

TEST(QDOpMidiKeyIn, PitchControlBendsOneOctave)
{
    struct Case {
        double control;
        bool percussive;
        double frequencyHz;
    };
    const Case cases[] = {
        {1.0, false, 880.0}, {0.0, false, 220.0}, {0.75, false, 440.0 * std::sqrt(2.0)},
        {1.0, true, 440.0},  {0.0, true, 440.0}, // percussive mode ignores the pitch control
    };
    QDRenderEngineAttributes attributes;
    for (const Case& c : cases) {
        QDControlValue pitch;
        qdSetControl(pitch, c.control);
        QDOpMidiKeyIn op(&attributes);
        ASSERT_EQ(op.setBooleanParameter(1, c.percussive), QD_OK);
        op.setPitchControl(&pitch);
        op.setActive(true);
        KeyRenderer keys(op);
        op.noteEvent(69, 1.0);
        EXPECT_NEAR(keys.settledPitch(), c.frequencyHz, 1e-6) << c.control << " " << c.percussive;
    }
}

TEST(QDOpMidiKeyIn, PercussiveVelocityDecaysTowardsTheRestLevel)
{
    QDRenderEngineAttributes attributes;
    QDOpMidiKeyIn op(&attributes);
    ASSERT_EQ(op.setBooleanParameter(1, true), QD_OK);
    ASSERT_EQ(op.setRealParameter(2, 2.0), QD_OK);
    ASSERT_EQ(op.setRealParameter(3, 0.25), QD_OK);
    op.setActive(true);
    KeyRenderer keys(op);
    op.noteEvent(60, 1.0);
    keys.block();
    // Each block starts at the velocity reached by the block before (then ramps and is smoothed).
    const double blockSeconds = 256.0 / 44100.0;
    double before = keys.velocity[255];
    keys.block();
    EXPECT_NEAR(keys.unsmoothedVelocityStart(before), 1.25, 1e-9) << "first block: velocity + rest";
    before = keys.velocity[255];
    op.noteEvent(60, 0.0); // ignored in percussive mode
    keys.block();
    EXPECT_NEAR(keys.unsmoothedVelocityStart(before), std::exp(-2.0 * blockSeconds) + 0.25, 1e-9);
    before = keys.velocity[255];
    keys.block();
    EXPECT_NEAR(keys.unsmoothedVelocityStart(before), std::exp(-4.0 * blockSeconds) + 0.25, 1e-9);
    EXPECT_NEAR(keys.pitch[255], 261.6256, 1e-4) << "the frequency holds after the note-off";
    for (int32_t b = 0; b < 2000; ++b)
        keys.block();
    EXPECT_NEAR(keys.velocity[255], 0.25, 1e-6) << "rests at velocity x rest ratio";
}

TEST(QDOpMidiKeyIn, StoredAttributes)
{
    QDRenderEngineAttributes attributes;
    struct Case {
        QDOpMidiKeyIn::AttributeBlock stored;
        int32_t version[4];
        int32_t transposition;
        double decay, rest;
        bool percussive;
    };
    const Case cases[] = {
        {{1.5, 0.5, 24, 1, {}}, {1, 4, 0, 1}, 24, 1.5, 0.5, true}, // 24 is kept though the setter refuses it
        {{1.5, 0.5, 25, 0, {}}, {1, 4, 0, 1}, -23, 1.5, 0.5, false},
        {{5.0, -1.0, -30, 7, {}}, {1, 4, 0, 1}, 18, 1.0, 3.0, true},
        {{1.5, 0.5, 3, 1, {}}, {0, 9, 3, 0}, 3, 1.5, 0.5, true},  // 0.93: read
        {{1.5, 0.5, 3, 1, {}}, {0, 9, 2, 9}, 0, 0.0, 0.0, false}, // older: all zero
    };
    for (const Case& c : cases) {
        QDOpMidiKeyIn op(&attributes, qdVersionedOperatorChunk(kMidiKeyInClass, qdRecordBytes(c.stored), &c.version));
        EXPECT_EQ(op.getIntegerParameter(0), c.transposition);
        EXPECT_EQ(op.getRealParameter(2), c.decay);
        EXPECT_EQ(op.getRealParameter(3), c.rest);
        EXPECT_EQ(op.getBooleanParameter(1), c.percussive);
        EXPECT_EQ(op.getSmoothingCoefficient(), qdSingle(0.4f)) << "read from a chunk";
    }
    // A payload of 10 bytes sets the decay and 2 bytes of the ratio; nothing past it is read.
    QDOpMidiKeyIn::AttributeBlock block{2.5, 0.0, 0, 0, {}};
    std::vector<uint8_t> bytes = qdRecordBytes(block);
    bytes.resize(10);
    QDOpMidiKeyIn shortOne(&attributes, qdOperatorChunk(kMidiKeyInClass, &bytes));
    EXPECT_EQ(shortOne.getRealParameter(2), 2.5);
    EXPECT_EQ(shortOne.getIntegerParameter(0), 0);
}

TEST(QDOpMidiKeyIn, CloneAndRoundTrip)
{
    QDRenderEngineAttributes attributes;
    QDOperatorRegistry::registerAll(attributes);
    QDOpMidiKeyIn op(&attributes);
    ASSERT_EQ(op.setIntegerParameter(0, -7), QD_OK);
    ASSERT_EQ(op.setBooleanParameter(1, true), QD_OK);
    ASSERT_EQ(op.setRealParameter(2, 1.25), QD_OK);
    ASSERT_EQ(op.setRealParameter(3, 0.5), QD_OK);
    const std::unique_ptr<QDOperator> back = qdStoreAndReload(op, attributes);
    ASSERT_NE(back, nullptr);
    qdExpectSameStoredState(op, *back);
    EXPECT_EQ(back->getIntegerParameter(0), -7);
    EXPECT_TRUE(back->getBooleanParameter(1));

    // A clone keeps its own smoothers: rendering it leaves the source's output untouched.
    op.setActive(true);
    std::unique_ptr<QDOpMidiKeyIn> copy(op.clone());
    EXPECT_NE(copy->getUniqueId(), op.getUniqueId());
    KeyRenderer source(op), cloned(*copy);
    copy->noteEvent(76, 1.0); // 76 - 7 = 69
    EXPECT_NEAR(cloned.settledPitch(), 440.0, 1e-9);
    EXPECT_EQ(source.settledPitch(), 0.0);
}

} // namespace
