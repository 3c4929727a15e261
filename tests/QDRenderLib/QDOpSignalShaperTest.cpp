// The signal shaper: the identity and a three-point curve measured through the operator, the drive
// ramp of a mapped control value, how any stored or given curve is brought to a valid one, the two
// older stored layouts, clones and the stored round trip.
#include "QDAllocationCounter.h"
#include "QDOpSignalShaper.h"
#include "QDOperatorRegistry.h"
#include "QDOpStoredFormTestUtils.h"
#include "QDRenderEngineAttributes.h"
#include "QDSignalTestUtils.h"
#include "QDRenderInBlocks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

using namespace quendra;

namespace {

// Renders `input` through the shaper in blocks of `blockLength`.
std::vector<double> shape(QDOpSignalShaper& op, const std::vector<double>& input, int32_t blockLength = 256)
{
    return test::renderInBlocks(op, input, blockLength, nullptr, -9.0);
}

// The curve read back as pairs.
std::vector<double> curve(const QDOpSignalShaper& op)
{
    const double* points = nullptr;
    const int32_t count = op.getBreakpointParameter(0, &points);
    return std::vector<double>(points, points + 2 * count);
}

std::vector<int32_t> codes(QDOpSignalShaper& op)
{
    const auto* block = static_cast<const QDOpSignalShaper::Attributes*>(op.getAttributeBlock());
    return std::vector<int32_t>(block->codes, block->codes + 2 * block->count);
}

// The piecewise-linear curve through (x, y) pairs at position p in [0, 1].
double curveAt(const std::vector<double>& points, double p)
{
    for (size_t i = 2; i < points.size(); i += 2)
        if (p <= points[i])
            return points[i - 1] + (points[i + 1] - points[i - 1]) * (p - points[i - 2]) / (points[i] - points[i - 2]);
    return points.back();
}

TEST(QDOpSignalShaper, Description)
{
    QDRenderEngineAttributes attributes;
    QDOpSignalShaper op(&attributes);
    EXPECT_FALSE(op.isInputMappable(0));
    EXPECT_EQ(op.getAttributeBlockSize(), 132);
    EXPECT_STREQ(op.getParameterDescription(0), "Segment Breakpoint Editor");
    EXPECT_EQ(op.getEnumerationOptionCount(0), 0);
    const double* points = nullptr;
    EXPECT_EQ(op.getBreakpointParameter(1, &points), 0);
    EXPECT_EQ(op.setBreakpointParameter(1, 0, nullptr), QD_REJECTED);
    EXPECT_EQ(op.setBreakpointParameter(0, 2, nullptr), QD_REJECTED);
    EXPECT_EQ(op.setRealParameter(0, 0.5), QD_REJECTED);
    EXPECT_EQ(op.setValueArrayParameter(0, 0, nullptr), QD_REJECTED);
}

// The default line maps every input onto itself (to the table's 4096 steps); outside [-1, 1] the
// ends hold. Inactive, the shaper has no table and is silent.
TEST(QDOpSignalShaper, IdentityCurve)
{
    QDRenderEngineAttributes attributes;
    QDOpSignalShaper op(&attributes);
    EXPECT_EQ(curve(op), std::vector<double>({0.0, 0.0, 1.0, 1.0}));
    const std::vector<double> input = test::makeRamp(4001, -1.0, 0.0005);
    EXPECT_EQ(test::peak(shape(op, input)), 0.0) << "inactive";
    op.setActive(true);
    for (int32_t blockLength : {1, 17, 256}) {
        const std::vector<double> out = shape(op, input, blockLength);
        for (size_t i = 0; i < input.size(); ++i) {
            ASSERT_LE(out[i], input[i] + 1e-12) << i;
            ASSERT_GT(out[i], input[i] - 1.0 / 2048.0 - 1e-12) << i;
        }
    }
    const std::vector<double> beyond = shape(op, {-3.0, 3.0, 0.25});
    EXPECT_EQ(beyond[0], -1.0);
    EXPECT_NEAR(beyond[1], 1.0, 1.0 / 2048.0);
    EXPECT_EQ(beyond[2], 0.25);
}

TEST(QDOpSignalShaper, ThreePointCurve)
{
    QDRenderEngineAttributes attributes;
    QDOpSignalShaper op(&attributes);
    op.setActive(true);
    const double points[] = {0.0, 0.0, 0.5, 0.9, 1.0, 0.2};
    ASSERT_EQ(op.setBreakpointParameter(0, 3, points), QD_OK);
    // A new curve of no more points on an active shaper (as from the audio path) allocates nothing.
    const double flat[] = {0.0, 0.5, 1.0, 0.5};
    const int64_t before = test::qdAllocationCount();
    ASSERT_EQ(op.setBreakpointParameter(0, 2, flat), QD_OK);
    ASSERT_EQ(op.setBreakpointParameter(0, 3, points), QD_OK);
    EXPECT_EQ(test::qdAllocationCount(), before);
    EXPECT_EQ(codes(op), std::vector<int32_t>({0, 0, 16383, 29490, 32767, 6553}));
    const std::vector<double> read = curve(op);
    ASSERT_EQ(read.size(), 6u);
    EXPECT_DOUBLE_EQ(read[2], 0.499984740745262);
    EXPECT_DOUBLE_EQ(read[3], 0.8999908444471572);
    EXPECT_DOUBLE_EQ(read[4], 1.0);
    EXPECT_DOUBLE_EQ(read[5], 0.1999877925962096);

    // Measured: output = 2 x curve((input + 1) / 2) - 1, to the table's resolution.
    const std::vector<double> input = test::makeRamp(2001, -1.0, 0.001);
    const std::vector<double> out = shape(op, input);
    for (size_t i = 0; i < input.size(); ++i)
        ASSERT_NEAR(out[i], 2.0 * curveAt(read, (input[i] + 1.0) * 0.5) - 1.0, 2.0 / 2048.0) << input[i];
    EXPECT_EQ(out[0], -1.0);
    EXPECT_NEAR(out[1000], 0.8, 1e-4) << "input 0 reaches the middle point";
    EXPECT_LT(out[2000], -0.59);
}

// Any curve is brought to a valid one: 2..16 points sorted by x, x 0 first and 1 last, a repeated
// x replaced by the later point, codes cut to 15 bits.
TEST(QDOpSignalShaper, CurvesAreMadeValid)
{
    QDRenderEngineAttributes attributes;
    QDOpSignalShaper op(&attributes);
    struct Case {
        const char* what;
        std::vector<double> points;
        int32_t count;
        std::vector<double> expected; // pairs, to within one code
    };
    const Case cases[] = {
        {"ends forced to x 0 and 1", {0.2, 0.1, 0.7, 0.6}, 2, {0.0, 0.1, 1.0, 0.6}},
        {"sorted by x", {0.0, 0.0, 0.75, 0.5, 0.25, 0.75, 1.0, 1.0}, 4, {0.0, 0.0, 0.25, 0.75, 0.75, 0.5, 1.0, 1.0}},
        {"a repeated x keeps the later point",
         {0.0, 0.0, 0.5, 0.2, 0.5, 0.8, 1.0, 1.0},
         4,
         {0.0, 0.0, 0.5, 0.8, 1.0, 1.0}},
        {"a count of 20 uses 16 points", {}, 20, {}},
        {"coordinates above 1 keep their low 15 bits",
         {0.0, 40000.0 / 32767.0, 1.0, 0.5},
         2,
         {0.0, 7232.0 / 32767.0, 1.0, 0.5}},
    };
    for (const Case& c : cases) {
        std::vector<double> given = c.points;
        std::vector<double> expected = c.expected;
        if (given.empty()) { // 20 points along a line, x = i / 19
            for (int32_t i = 0; i < 20; ++i) {
                given.push_back(i / 19.0);
                given.push_back(0.5);
            }
            for (int32_t i = 0; i < 15; ++i) {
                expected.push_back(i / 19.0);
                expected.push_back(0.5);
            }
            expected.push_back(1.0); // the 16th point's x becomes 1
            expected.push_back(0.5);
        }
        ASSERT_EQ(op.setBreakpointParameter(0, c.count, given.data()), QD_OK) << c.what;
        const std::vector<double> read = curve(op);
        ASSERT_EQ(read.size(), expected.size()) << c.what;
        for (size_t i = 0; i < read.size(); ++i)
            EXPECT_NEAR(read[i], expected[i], 1.0 / 32767.0 + 1e-12) << c.what << " " << i;
        const std::vector<int32_t> stored = codes(op);
        for (size_t i = 0; i < read.size(); ++i)
            EXPECT_EQ(stored[i], static_cast<int32_t>(read[i] * 32767.0)) << c.what << " " << i;
        EXPECT_EQ(stored.front(), 0);
        EXPECT_EQ(stored[stored.size() - 2], 32767);
    }
}

// Codes are re-derived from the doubles by truncation: 257 comes back as 256 once; a second pass
// keeps every code. Stored counts wrap into 2..16 (1 -> 15, 17 -> 3).
TEST(QDOpSignalShaper, StoredBlocksAreSettled)
{
    QDRenderEngineAttributes attributes;
    QDOpSignalShaper::Attributes block{};
    block.codes[2] = 257;
    block.codes[3] = 261;
    block.codes[4] = 32767;
    block.codes[5] = 32767;
    block.count = 3;
    const std::vector<uint8_t> payload = qdRecordBytes(block);
    QDOpSignalShaper op(&attributes, qdOperatorChunk(0xA70008, &payload));
    std::vector<int32_t> first = codes(op);
    EXPECT_EQ(first, std::vector<int32_t>({0, 0, 256, 260, 32767, 32767}));
    int32_t changed = 0;
    for (int32_t code = 0; code < 32768; ++code) {
        QDOpSignalShaper::Attributes probe{};
        probe.codes[2] = code == 0 ? 1 : code; // x distinct from the ends
        probe.codes[2] = 16000;
        probe.codes[3] = code;
        probe.codes[4] = 32767;
        probe.count = 3;
        op.setAttributes(&probe);
        const int32_t once = codes(op)[3];
        changed += once != code;
        op.setAttributes(op.getAttributeBlock());
        ASSERT_EQ(codes(op)[3], once) << "second pass, code " << code;
    }
    EXPECT_EQ(changed, 448);

    struct CountCase {
        int32_t stored, expected;
    };
    for (const CountCase& c : {CountCase{1, 15}, CountCase{17, 3}, CountCase{0, 14}, CountCase{16, 16}}) {
        QDOpSignalShaper::Attributes counted{};
        for (int32_t i = 0; i < 16; ++i) {
            counted.codes[2 * i] = i * 2000;
            counted.codes[2 * i + 1] = 100 * i;
        }
        counted.count = c.stored;
        op.setAttributes(&counted);
        const double* points = nullptr;
        EXPECT_EQ(op.getBreakpointParameter(0, &points), c.expected) << c.stored;
    }
}

TEST(QDOpSignalShaper, OlderStoredLayouts)
{
    QDRenderEngineAttributes attributes;
    const double curvePoints[] = {0.0, 0.0, 0.3, 0.7, 1.0, 0.5};
    QDOpSignalShaper reference(&attributes);
    ASSERT_EQ(reference.setBreakpointParameter(0, 3, curvePoints), QD_OK);

    // Doubles then the count (up to 1.2.x, in "attr"); the count then doubles (before 0.9.3, in the
    // operator chunk's own payload). Both convert x 32767.
    std::vector<uint8_t> doublesFirst(264, 0), countFirst(264, 0);
    const int32_t three = 3;
    std::memcpy(doublesFirst.data(), curvePoints, sizeof curvePoints);
    std::memcpy(doublesFirst.data() + 256, &three, 4);
    std::memcpy(countFirst.data(), &three, 4);
    std::memcpy(countFirst.data() + 8, curvePoints, sizeof curvePoints);

    const int32_t v120[4] = {1, 2, 0, 0};
    QDOpSignalShaper formA(&attributes, qdVersionedOperatorChunk(0xA70008, doublesFirst, &v120));
    EXPECT_EQ(codes(formA), codes(reference));

    const int32_t v092[4] = {0, 9, 2, 0};
    QDSmartPtr<QDRiffPacker> old(new QDRiffPacker(QDOperatorChunkIds::kOperator, countFirst.data(), 264));
    old->addChild(qdValueChunk(QDOperatorChunkIds::kClass, int32_t{0xA70008}));
    const std::vector<uint8_t> ignored(132, 0xFF);
    old->addChild(qdDataChunk(QDOperatorChunkIds::kAttributes, ignored.data(), 132));
    old->addChild(qdDataChunk(QDOperatorChunkIds::kVersion, v092, 16));
    QDOpSignalShaper formB(&attributes, old);
    EXPECT_EQ(codes(formB), codes(reference));

    // Short payloads keep the default line's missing parts; the current layout without "ver ".
    const std::vector<uint8_t> shortA(doublesFirst.begin(), doublesFirst.begin() + 20);
    QDOpSignalShaper fromShortA(&attributes, qdVersionedOperatorChunk(0xA70008, shortA, &v120));
    EXPECT_EQ(codes(fromShortA), std::vector<int32_t>({0, 0, 32767, 32767})) << "count 2 from the defaults";
    QDSmartPtr<QDRiffPacker> emptyOld(new QDRiffPacker(QDOperatorChunkIds::kOperator));
    emptyOld->addChild(qdDataChunk(QDOperatorChunkIds::kAttributes, ignored.data(), 4));
    emptyOld->addChild(qdDataChunk(QDOperatorChunkIds::kVersion, v092, 16));
    QDOpSignalShaper fromEmptyB(&attributes, emptyOld);
    EXPECT_EQ(codes(fromEmptyB), std::vector<int32_t>({0, 0, 32767, 32767}));

    const std::vector<uint8_t> current =
        qdRecordBytes(*static_cast<const QDOpSignalShaper::Attributes*>(reference.getAttributeBlock()));
    QDOpSignalShaper noVersion(&attributes, qdOperatorChunk(0xA70008, &current));
    EXPECT_EQ(codes(noVersion), codes(reference));
    const int32_t shortVersion[2] = {0, 9};
    QDSmartPtr<QDRiffPacker> withShortVersion = qdOperatorChunk(0xA70008, &current);
    withShortVersion->addChild(qdDataChunk(QDOperatorChunkIds::kVersion, shortVersion, 8));
    QDOpSignalShaper shortVersionOp(&attributes, withShortVersion);
    EXPECT_EQ(codes(shortVersionOp), codes(reference)) << "a short \"ver \" reads as the current layout";
}

// A control value mapped onto the input at 0.5: the first block after reset ramps the drive from 0
// to 0.5, every later block holds 0.5.
TEST(QDOpSignalShaper, DriveFollowsTheMappedControl)
{
    QDRenderEngineAttributes attributes;
    QDOpSignalShaper op(&attributes);
    QDControlValue drive;
    QDVector<QDControlValue*> table;
    table.append(&drive);
    op.setControlValueTable(&table);
    op.setInputControlIndex(0, 0);
    qdSetControl(drive, 0.5);
    op.setActive(true);
    op.reset();
    EXPECT_EQ(op.getDriveTrack().source, &drive);
    const std::vector<double> ones(256, 1.0);
    const std::vector<double> first = shape(op, ones);
    EXPECT_EQ(first[0], -1.0 + 2.0 * 2048.0 / 4096.0) << "gain 0: the middle of the table";
    for (size_t i = 0; i < 256; ++i)
        ASSERT_NEAR(first[i], 0.5 * static_cast<double>(i) / 256.0, 1.0 / 2048.0 + 1e-9) << i;
    const std::vector<double> second = shape(op, ones);
    for (double s : second)
        ASSERT_NEAR(s, 0.5, 1.0 / 2048.0 + 1e-9);
}

TEST(QDOpSignalShaper, RoundTripAndClone)
{
    QDRenderEngineAttributes registry;
    QDOperatorRegistry::registerAll(registry);
    QDOpSignalShaper op(&registry);
    const double points[] = {0.0, 1.0, 0.2, 0.1, 0.6, 0.9, 1.0, 0.0};
    ASSERT_EQ(op.setBreakpointParameter(0, 4, points), QD_OK);
    op.setInputScale(0, 0.5);
    op.setInputControlIndex(0, 4);
    std::unique_ptr<QDOperator> reloaded = qdStoreAndReload(op, registry);
    ASSERT_NE(reloaded, nullptr);
    qdExpectSameStoredState(op, *reloaded);

    op.setActive(true);
    std::unique_ptr<QDOpSignalShaper> copy(op.clone());
    const std::vector<double> input = test::makeSine(440.0, 44100.0, 1024);
    const std::vector<double> expected = shape(op, input);
    EXPECT_FALSE(copy->isActive());
    EXPECT_EQ(test::peak(shape(*copy, input)), 0.0) << "a copy starts inactive, without a table";
    copy->setActive(true);
    op.setActive(false);
    EXPECT_EQ(shape(*copy, input), expected) << "the copy has its own distorter";
    EXPECT_EQ(curve(*copy), curve(op));
}

} // namespace
