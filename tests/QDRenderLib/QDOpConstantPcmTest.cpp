// The constant operator: stored values are wrapped into [0, 32768], the setter's range, the
// parameter description, and blocks of any length holding exactly the value.
#include "QDOpConstantPcm.h"
#include "QDOperatorClassFactory.h"
#include "QDOperatorTestUtils.h"
#include "QDRenderEngineAttributes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace quendra;

namespace {

// The payload is the double's own bytes in host order, eight of them, which is exactly the
// attribute block size that the Description test expects.
std::vector<uint8_t> storedDouble(double value)
{
    std::vector<uint8_t> bytes(8);
    std::memcpy(bytes.data(), &value, 8);
    return bytes;
}

TEST(QDOpConstantPcm, StoredValuesAreWrapped)
{
    QDRenderEngineAttributes attributes;
    struct Case {
        double stored, expected;
    };
    // The wrap moves a value by 32768 until it fits: -1 + 32768 = 32767 and 40000 - 32768 = 7232.
    // The top end is kept, so 32768 stays as it is, and -32768 also lands on 32768 and not on 0.
    const Case cases[] = {
        {-1.0, 32767.0}, {40000.0, 7232.0}, {32768.0, 32768.0}, {0.0, 0.0}, {123.5, 123.5}, {-32768.0, 32768.0},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> payload = storedDouble(c.stored);
        QDOpConstantPcm op(&attributes, qdOperatorChunk(0xA70002, &payload));
        EXPECT_EQ(op.getRealParameter(0), c.expected) << "stored " << c.stored;
    }
    // A payload shorter than the block keeps the default's missing bytes; an empty one keeps 1.0.
    const std::vector<uint8_t> empty;
    EXPECT_EQ(QDOpConstantPcm(&attributes, qdOperatorChunk(0xA70002, &empty)).getRealParameter(0), 1.0);
    const std::vector<uint8_t> twoBytes = {0x12, 0x34};
    // The two bytes replace the first two of the stored form of 1.0. What number that gives
    // depends on the byte order, so only the range is checked.
    const double mixed = QDOpConstantPcm(&attributes, qdOperatorChunk(0xA70002, &twoBytes)).getRealParameter(0);
    EXPECT_TRUE(mixed >= 0.0 && mixed <= 32768.0);
}

TEST(QDOpConstantPcm, SetterRange)
{
    QDRenderEngineAttributes attributes;
    QDOpConstantPcm op(&attributes);
    EXPECT_EQ(op.getRealParameter(0), 1.0) << "default constructor";
    struct Case {
        int32_t index;
        double value;
        QDResult expected;
    };
    // The setter's range is half-open: it rejects 32768.0, although a stored 32768.0 is kept on
    // loading. It rejects bad values and does not wrap them.
    const Case cases[] = {
        {0, -0.5, QD_REJECTED},
        {0, 32768.0, QD_REJECTED},
        {0, std::numeric_limits<double>::quiet_NaN(), QD_REJECTED},
        {0, std::numeric_limits<double>::infinity(), QD_REJECTED},
        {1, 5.0, QD_REJECTED},
        {-1, 5.0, QD_REJECTED},
        {0, 0.0, QD_OK},
        {0, 32767.75, QD_OK},
    };
    // Follows the last accepted value, so each rejected row also proves that the operator kept
    // what it had. The rejected rows come first and are checked against the constructed 1.0.
    double expectedValue = 1.0;
    for (const Case& c : cases) {
        EXPECT_EQ(op.setRealParameter(c.index, c.value), c.expected) << c.index << " " << c.value;
        if (c.expected == QD_OK)
            expectedValue = c.value;
        EXPECT_EQ(op.getRealParameter(0), expectedValue);
    }
    EXPECT_EQ(op.setIntegerParameter(0, 1), QD_REJECTED);
}

TEST(QDOpConstantPcm, Description)
{
    QDRenderEngineAttributes attributes;
    QDOpConstantPcm op(&attributes);
    EXPECT_EQ(op.getAttributeBlockSize(), 8);
    EXPECT_STREQ(op.getParameterDescription(0), "Constant value");
    EXPECT_EQ(op.getRealParameterRange(0).minimum, 0.0);
    EXPECT_EQ(op.getRealParameterRange(0).span, 32768.0);
    EXPECT_EQ(op.getRealParameterRange(1).span, 0.0);
    EXPECT_EQ(op.getIntegerParameterRange(0).start, -1);
    EXPECT_TRUE(op.hasRealParameterDefault(0));
    EXPECT_FALSE(op.hasRealParameterDefault(1));
    // The reported default is 0.0, while a newly constructed operator holds 1.0; the two are
    // separate values. An index without a parameter reports -1.0.
    EXPECT_EQ(op.getRealParameterDefault(0), 0.0);
    EXPECT_EQ(op.getRealParameterDefault(1), -1.0);
    EXPECT_EQ(op.getEnumerationOptionCount(0), 0);
    EXPECT_FALSE(op.isInputMappable(0));
}

TEST(QDOpConstantPcm, EveryBlockLengthHoldsExactlyTheValue)
{
    QDRenderEngineAttributes attributes;
    QDOpConstantPcm op(&attributes);
    // 0.1 has no exact binary form, but both sides of the later comparison are the same double, so
    // exact equality is the right check.
    ASSERT_EQ(op.setRealParameter(0, 0.1), QD_OK);
    for (int32_t n : {0, 1, 17, 64, 256}) {
        // One sample longer than the largest block, so out[n] is a valid guard even for n = 256.
        // The fill value -9.0 lies outside the operator's range and can't be mistaken for output.
        std::vector<double> out(257, -9.0);
        double* outputs[1] = {out.data()};
        op.render(0, nullptr, 1, outputs, n, nullptr);
        for (int32_t i = 0; i < n; ++i)
            ASSERT_EQ(out[static_cast<size_t>(i)], 0.1) << "n " << n << " sample " << i;
        // For n = 0 this looks at the first sample, so an empty block must write nothing.
        EXPECT_EQ(out[static_cast<size_t>(n)], -9.0) << "nothing past the block";
    }
}

TEST(QDOpConstantPcm, CloneAndRoundTrip)
{
    QDRenderEngineAttributes attributes;
    // Registered before the reload below, which has to turn the stored id back into an operator of
    // this class.
    attributes.registerOperatorFactory(0xA70002, new QDOperatorClassFactory<QDOpConstantPcm>());
    QDOpConstantPcm op(&attributes);
    op.setRealParameter(0, 440.25);
    // The caller owns the pointer that clone returns. The copy takes over the value but gets a
    // unique id of its own.
    std::unique_ptr<QDOpConstantPcm> copy(op.clone());
    EXPECT_EQ(copy->getRealParameter(0), 440.25);
    EXPECT_NE(copy->getUniqueId(), op.getUniqueId());
    const std::unique_ptr<QDOperator> back = qdStoreAndReload(op, attributes);
    ASSERT_NE(back, nullptr);
    qdExpectSameStoredState(op, *back);
    EXPECT_EQ(back->getRealParameter(0), 440.25);
}

} // namespace
