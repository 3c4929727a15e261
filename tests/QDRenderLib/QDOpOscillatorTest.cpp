// The oscillator operator: frequency from input 0 x scale x mapped control (measured), stored
// blocks wrapped into range, the waveform and phase parameters, old stored layouts, clones and the
// stored round trip.
#include "QDOpOscillator.h"
#include "QDOperatorRegistry.h"
#include "QDOperatorTestUtils.h"
#include "QDRenderEngineAttributes.h"
#include "QDSignalTestUtils.h"
#include "QDRenderInBlocks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

using namespace quendra;

namespace {

// Pi rounded to single precision, about 8.7e-8 above the double value. The range check compares
// exactly, so the double constant would not match.
constexpr double kSinglePi = 3.1415927410125732;

std::vector<uint8_t> storedBlock(double phase, int32_t code)
{
    // The current layout has the phase in bytes 0 to 7 and the waveform code from byte 8;
    // OlderStoredLayouts relies on this when it cuts a payload to 8 bytes.
    QDOpOscillator::AttributeBlock block;
    block.phase = phase;
    block.waveformCode = code;
    std::vector<uint8_t> bytes(sizeof block);
    std::memcpy(bytes.data(), &block, sizeof block);
    return bytes;
}

// Renders `length` samples in blocks of `blockLength` from a constant frequency input.
std::vector<double> renderConstant(QDOpOscillator& op, double frequencyHz, size_t length, int32_t blockLength = 256)
{
    // The operator keeps its phase and control ramp between calls, so a test can render a settling
    // block first and measure the next call.
    return test::renderInBlocks(op, std::vector<double>(length, frequencyHz), blockLength);
}

TEST(QDOpOscillator, Description)
{
    QDRenderEngineAttributes attributes;
    QDOpOscillator op(&attributes);
    EXPECT_TRUE(op.isInputMappable(0));
    EXPECT_FALSE(op.setPortCount(QD_PORT_INPUT, 2));
    EXPECT_FALSE(op.canAddPort(QD_PORT_INPUT));

    EXPECT_EQ(op.getAttributeBlockSize(), 16);
    EXPECT_STREQ(op.getParameterDescription(0), "The oscillating waveform.");
    EXPECT_STREQ(op.getParameterDescription(1), "The phase of oscillation in radians.");
    EXPECT_EQ(op.getRealParameterRange(1).minimum, 0.0);
    EXPECT_EQ(op.getRealParameterRange(1).span, kSinglePi);
    EXPECT_FALSE(op.hasRealParameterDefault(1));
    EXPECT_EQ(op.getEnumerationOptionCount(1), 0);
    EXPECT_EQ(op.getEnumerationParameter(0), 0);
    EXPECT_EQ(op.getRealParameter(1), 0.0);
}

TEST(QDOpOscillator, StoredBlocksAreWrapped)
{
    QDRenderEngineAttributes attributes;
    struct Case {
        double phase;
        int32_t code;
        double expectedPhase;
        int32_t expectedCode;
        int32_t expectedOption;
    };
    // Phases keep only their fraction, so 1.25 becomes 0.25 and -0.25 becomes 0.75, while NaN
    // becomes 0. Code 0 becomes 10 and 12 becomes 2, a shift by 10, while 11 stays. After
    // wrapping, codes 2, 3 and 4 read as options 1, 2 and 3; the others here read as option 0.
    const Case cases[] = {
        {0.0, 0, 0.0, 10, 0},  {0.5, 12, 0.5, 2, 1},
        {1.25, 3, 0.25, 3, 2}, {-0.25, 4, 0.75, 4, 3},
        {0.1, 1, 0.1, 1, 0},   {0.2, 5, 0.2, 5, 0},
        {0.2, 11, 0.2, 11, 0}, {std::numeric_limits<double>::quiet_NaN(), INT32_MIN, 0.0, 1, 0},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> payload = storedBlock(c.phase, c.code);
        QDOpOscillator op(&attributes, qdOperatorChunk(0xA70005, &payload));
        // The raw block is inspected because the enumeration getter cannot tell codes 1, 5, 10 and
        // 11 apart: they all read as option 0.
        const auto* block = static_cast<const QDOpOscillator::AttributeBlock*>(op.getAttributeBlock());
        SCOPED_TRACE(c.code);
        EXPECT_NEAR(block->phase, c.expectedPhase, 1e-12);
        EXPECT_EQ(block->waveformCode, c.expectedCode);
        EXPECT_EQ(op.getEnumerationParameter(0), c.expectedOption);
    }
}

TEST(QDOpOscillator, Setters)
{
    QDRenderEngineAttributes attributes;
    QDOpOscillator op(&attributes);
    struct Case {
        int32_t index;
        double value;
        QDResult expected;
        double phaseAfter;
    };
    // One operator runs through the rows in order, so a refused row expects the phase left by the
    // row before. The upper limit is excluded: kSinglePi is refused, while 3.14159 is accepted and
    // stored as its fraction, 0.14159.
    const Case cases[] = {
        {1, 2.0, QD_OK, 0.0}, // accepted, then wrapped into [0, 1]
        {1, 0.5, QD_OK, 0.5},          {1, kSinglePi, QD_REJECTED, 0.5},
        {1, -0.001, QD_REJECTED, 0.5}, {1, std::numeric_limits<double>::quiet_NaN(), QD_REJECTED, 0.5},
        {0, 0.25, QD_REJECTED, 0.5},   {1, 3.14159, QD_OK, 3.14159 - 3.0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(op.setRealParameter(c.index, c.value), c.expected) << c.value;
        EXPECT_NEAR(op.getRealParameter(1), c.phaseAfter, 1e-12) << c.value;
    }
    for (int32_t option = 0; option < 4; ++option) {
        EXPECT_EQ(op.setEnumerationParameter(0, option), QD_OK);
        EXPECT_EQ(op.getEnumerationParameter(0), option);
    }
    EXPECT_EQ(op.setEnumerationParameter(0, 4), QD_REJECTED);
    EXPECT_EQ(op.setEnumerationParameter(0, -1), QD_REJECTED);
    EXPECT_EQ(op.setEnumerationParameter(1, 0), QD_REJECTED);
    EXPECT_EQ(op.getEnumerationParameter(0), 3) << "refused options change nothing";
    EXPECT_EQ(op.setIntegerParameter(0, 1), QD_REJECTED);
}

// A constant 440 Hz input gives 440 Hz at every rate and block length.
TEST(QDOpOscillator, FrequencyFromConstantInput)
{
    for (double rate : {44100.0, 48000.0, 96000.0}) {
        // Short and odd block lengths put the block borders at changing points of the cycle, so a
        // phase lost or repeated between blocks would show as a wrong frequency.
        for (int32_t blockLength : {1, 17, 64, 256}) {
            QDRenderEngineAttributes attributes;
            attributes.setEngineSampleRate(rate);
            QDOpOscillator op(&attributes);
            op.setActive(true);
            const std::vector<double> out = renderConstant(op, 440.0, static_cast<size_t>(rate), blockLength);
            EXPECT_NEAR(test::zeroCrossingFrequency(out, rate), 440.0, 0.5) << rate << " Hz, blocks of " << blockLength;
            // At 44100 Hz the sample phases are multiples of 1/2205 cycle, so the nearest sample
            // misses the crest by a quarter of that step and reaches about 1 - 2.5e-7; the
            // tolerance has to cover this.
            EXPECT_NEAR(test::peak(out), 1.0, 1e-6);
        }
    }
}

TEST(QDOpOscillator, ScaleAndMappedControl)
{
    QDRenderEngineAttributes attributes;
    QDControlValue control;
    QDVector<QDControlValue*> table;
    table.append(&control);
    qdSetControl(control, 0.5);

    QDOpOscillator op(&attributes);
    op.setControlValueTable(&table);
    op.setInputControlIndex(0, 0);
    op.setInputScale(0, 2.0);
    op.setActive(true);
    ASSERT_EQ(op.getFrequencyTrack().source, &control);
    renderConstant(op, 440.0, 256); // the first block ramps from 0 to the control's value
    EXPECT_NEAR(test::zeroCrossingFrequency(renderConstant(op, 440.0, 44100), 44100.0), 440.0, 0.5)
        << "440 x scale 2 x control 0.5";

    // The scale is changed on the active operator and takes effect without reactivation: 440 x 1 x
    // 0.5 = 220.
    op.setInputScale(0, 1.0);
    std::vector<double> halved = renderConstant(op, 440.0, 44100);
    EXPECT_NEAR(test::zeroCrossingFrequency(halved, 44100.0), 220.0, 0.5) << "the mapped control halves it";

    // The control moves: the next block ramps from 220 to 440 Hz, later blocks hold 440 Hz.
    qdSetControl(control, 1.0);
    // This block contains the ramp and is thrown away; measuring it would blend the two
    // frequencies into the result.
    renderConstant(op, 440.0, 256);
    EXPECT_NEAR(test::zeroCrossingFrequency(renderConstant(op, 440.0, 44100), 44100.0), 440.0, 0.5);

    // A control index outside the table leaves the scale alone.
    QDOpOscillator unmapped(&attributes);
    unmapped.setControlValueTable(&table);
    unmapped.setInputControlIndex(0, 5);
    unmapped.setActive(true);
    EXPECT_EQ(unmapped.getFrequencyTrack().source, nullptr);
    EXPECT_NEAR(test::zeroCrossingFrequency(renderConstant(unmapped, 440.0, 44100), 44100.0), 440.0, 0.5);
}

TEST(QDOpOscillator, WaveformsAndPhase)
{
    QDRenderEngineAttributes attributes;
    struct Case {
        int32_t option;
        // Expected RMS for a peak of 1: sqrt(1/2) for a sine, and sqrt(1/3) for shapes that run in
        // straight lines between -1 and 1.
        double rms;
    };
    // The square table's edges are short ramps (about 4 % of a period), which lowers its RMS a little.
    const Case cases[] = {{0, std::sqrt(0.5)}, {1, 0.989}, {2, std::sqrt(1.0 / 3.0)}, {3, std::sqrt(1.0 / 3.0)}};
    for (const Case& c : cases) {
        QDOpOscillator op(&attributes);
        op.setActive(true);
        ASSERT_EQ(op.setEnumerationParameter(0, c.option), QD_OK) << "set while active";
        // 441 Hz: 100 samples per period, one second holds whole periods.
        const std::vector<double> out = renderConstant(op, 441.0, 44100);
        EXPECT_NEAR(test::rms(out), c.rms, 2e-3) << "option " << c.option;
        EXPECT_NEAR(test::zeroCrossingFrequency(out, 44100.0), 441.0, 0.5) << "option " << c.option;
    }

    // Phase 0.25 of a sine starts at the crest; reset returns there.
    QDOpOscillator op(&attributes);
    // The value acts as a fraction of a cycle, so 0.25 gives sin(2 pi x 0.25) = 1; taken as
    // radians it would give about 0.247.
    ASSERT_EQ(op.setRealParameter(1, 0.25), QD_OK);
    op.setActive(true);
    EXPECT_NEAR(renderConstant(op, 441.0, 1)[0], 1.0, 1e-9);
    // The first sample and these 1000 advance the phase by 1001 / 100 = 10.01 cycles. Without the
    // reset the next sample would sit 0.01 cycle past the crest, at about 0.998, which the 1e-9
    // tolerance rejects.
    renderConstant(op, 441.0, 1000);
    op.reset();
    EXPECT_NEAR(renderConstant(op, 441.0, 1)[0], 1.0, 1e-9);
}

TEST(QDOpOscillator, InactiveRendersSilence)
{
    QDRenderEngineAttributes attributes;
    QDOpOscillator op(&attributes);
    const std::vector<double> out = renderConstant(op, 440.0, 256);
    EXPECT_EQ(test::peak(out), 0.0);
    // No input at all: frequency 0, nothing read past the arguments.
    op.setActive(true);
    // The fill value -9 lies outside the waveform's range, so a sample that render() leaves
    // unwritten shows up as a peak of 9.
    std::vector<double> block(256, -9.0);
    double* outputs[1] = {block.data()};
    op.render(0, nullptr, 1, outputs, 256, nullptr);
    EXPECT_LE(test::peak(block), 1.0);
}

TEST(QDOpOscillator, OlderStoredLayouts)
{
    QDRenderEngineAttributes attributes;
    const std::vector<uint8_t> payload = storedBlock(0.25, 2);
    struct Case {
        int32_t version[4];
        bool read;
    };
    const Case cases[] = {{{0, 9, 2, 9}, false}, {{0, 9, 3, 0}, true}, {{1, 4, 0, 1}, true}};
    for (const Case& c : cases) {
        QDSmartPtr<QDRiffPacker> chunk = qdOperatorChunk(0xA70005, &payload);
        // The version has to be in the chunk before the operator is constructed from it, since the
        // constructor reads the attributes.
        chunk->addChild(qdDataChunk(QDOperatorChunkIds::kVersion, c.version, sizeof c.version));
        QDOpOscillator op(&attributes, chunk);
        EXPECT_EQ(op.getEnumerationParameter(0), c.read ? 1 : 0) << c.version[1] << "." << c.version[2];
        EXPECT_EQ(op.getRealParameter(1), c.read ? 0.25 : 0.0);
        op.setActive(true);
        EXPECT_NEAR(test::zeroCrossingFrequency(renderConstant(op, 440.0, 44100), 44100.0), 440.0, 0.5)
            << "an oscillator in every case";
    }
    // An empty payload keeps the defaults; a short one completes them.
    const std::vector<uint8_t> empty;
    QDOpOscillator fromEmpty(&attributes, qdOperatorChunk(0xA70005, &empty));
    EXPECT_EQ(fromEmpty.getEnumerationParameter(0), 0);
    std::vector<uint8_t> shortPayload = storedBlock(0.5, 3);
    // Eight bytes keep the phase of 0.5 and drop the code, so the waveform stays at the default
    // option 0 instead of option 2, which code 3 would select.
    shortPayload.resize(8);
    QDOpOscillator fromShort(&attributes, qdOperatorChunk(0xA70005, &shortPayload));
    EXPECT_EQ(fromShort.getRealParameter(1), 0.5);
    EXPECT_EQ(fromShort.getEnumerationParameter(0), 0);

    // The older block: waveform code at byte 0, phase at byte 8.
    uint8_t old[16] = {};
    const int32_t code = 4;
    const double phase = 0.125;
    std::memcpy(old, &code, 4);
    std::memcpy(old + 8, &phase, 8);
    QDOpOscillator legacy(&attributes);
    // The call gets a bare pointer without a length, so the buffer must span the whole 16-byte old
    // block. Code 4 maps to option 3, as in the current layout.
    legacy.setLegacyAttributes(old);
    EXPECT_EQ(legacy.getEnumerationParameter(0), 3);
    EXPECT_EQ(legacy.getRealParameter(1), 0.125);
}

TEST(QDOpOscillator, CloneAndRoundTrip)
{
    QDRenderEngineAttributes attributes;
    // The operator classes are registered before the round trip, so that the reload can create an
    // oscillator from its stored form.
    QDOperatorRegistry::registerAll(attributes);
    QDOpOscillator op(&attributes);
    ASSERT_EQ(op.setEnumerationParameter(0, 2), QD_OK);
    // 0.375 is exact in binary, so the phase can be compared with EXPECT_EQ after the round trip.
    ASSERT_EQ(op.setRealParameter(1, 0.375), QD_OK);
    op.setInputScale(0, 0.5);
    op.setInputControlIndex(0, 3);

    const std::unique_ptr<QDOperator> back = qdStoreAndReload(op, attributes);
    ASSERT_NE(back, nullptr);
    qdExpectSameStoredState(op, *back);
    EXPECT_EQ(back->getEnumerationParameter(0), 2);
    EXPECT_EQ(back->getRealParameter(1), 0.375);

    // The clone has its own oscillator: rendering one does not move the other.
    op.setActive(true);
    std::unique_ptr<QDOpOscillator> copy(op.clone());
    copy->setActive(true);
    // The copy renders first. If both shared one phase, the source would start 512 x 1000 / 44100
    // = 11.61 cycles later and the two vectors would differ.
    const std::vector<double> fromCopy = renderConstant(*copy, 1000.0, 512);
    const std::vector<double> fromSource = renderConstant(op, 1000.0, 512);
    EXPECT_EQ(fromCopy, fromSource);
}

} // namespace
