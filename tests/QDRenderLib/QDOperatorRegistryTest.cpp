// The operator registry and factories: class table, registration order and prototypes, creation
// from stored chunks ("clas" edge cases), and the store -> bytes -> parse -> factory round trip of
// every registered class, with its parameters moved away from their defaults through the generic
// parameter interface.
#include "QDOperatorClassFactory.h"
#include "QDOperatorClassIds.h"
#include "QDOperatorRegistry.h"
#include "QDOperatorTestUtils.h"
#include "QDProbeOperator.h"
#include "QDRenderEngineAttributes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

using namespace quendra;

namespace {

// GoogleTest builds a new fixture object for each test, so every TEST_F below starts from its own
// freshly filled registry and cannot see what another test did to it.
class RegistryFixture : public ::testing::Test {
protected:
    void SetUp() override { QDOperatorRegistry::registerAll(attributes_); }
    QDRenderEngineAttributes attributes_;
};

TEST(QDOperatorClassTable, IdsNamesAndOrder)
{
    // The set drops duplicates, so a repeated id shows up as a size below 26. The bounds span 0x01
    // to 0x1B, which is 27 numbers, and 0x0A is left out. 26 distinct ids inside them therefore
    // mean that each permitted number is taken exactly once.
    std::set<uint32_t> ids;
    for (const QDOperatorClassInfo& info : kQDOperatorClassTable) {
        EXPECT_GE(info.classId, 0xA70001u);
        EXPECT_LE(info.classId, 0xA7001Bu);
        EXPECT_NE(info.classId, 0xA7000Au);
        ids.insert(info.classId);
    }
    EXPECT_EQ(ids.size(), 26u);
    // The position in the table matters as well as its content: the output class must come first
    // and the smoother last. A new row at either end breaks these two checks along with the size
    // above.
    EXPECT_EQ(kQDOperatorClassTable[0].classId, QDOperatorClassIds::kOutput);
    EXPECT_EQ(kQDOperatorClassTable[25].classId, QDOperatorClassIds::kSmoother);
    EXPECT_STREQ(qdFindOperatorClassInfo(0xA7000B)->className, "QDOpWire");
    EXPECT_STREQ(qdFindOperatorClassInfo(0xA7000B)->displayName, "Thru");
    EXPECT_STREQ(qdFindOperatorClassInfo(0xA70001)->displayName, "ADSR-Env");
    EXPECT_EQ(qdFindOperatorClassInfo(0xA7000A), nullptr);
    EXPECT_EQ(qdFindOperatorClassInfo(QDOperatorClassIds::kUnknown), nullptr);
    // fromStored keeps the low 16 bits and puts the 0xA7 class prefix over them: 0x13 becomes
    // 0xA70013, and 0xFFFF0005 loses its 0xFFFF and becomes 0xA70005. The cast is needed because
    // the stored integer is signed.
    EXPECT_EQ(QDOperatorClassIds::fromStored(0x13), 0xA70013u);
    EXPECT_EQ(QDOperatorClassIds::fromStored(static_cast<int32_t>(0xFFFF0005u)), 0xA70005u);
}

TEST_F(RegistryFixture, PrototypesAnswerTheirTableRow)
{
    // Counts the table rows that have a prototype. Comparing it with the registry's own count
    // afterwards exposes a factory registered under an id that the table does not list, which the
    // loop alone would never visit.
    int32_t registered = 0;
    for (const QDOperatorClassInfo& info : kQDOperatorClassTable) {
        QDOperator* prototype = attributes_.getOperatorPrototype(info.classId);
        if (prototype == nullptr)
            continue; // a class not built yet
        ++registered;
        EXPECT_EQ(prototype->getClassId(), info.classId);
        EXPECT_STREQ(prototype->getClassName(), info.className);
        EXPECT_TRUE(prototype->isA(info.className));
        EXPECT_STREQ(prototype->getDisplayName(), info.displayName);
        // A prototype belongs to the attributes object that holds the registry, and operators
        // created through it are expected to report the same owner.
        EXPECT_EQ(prototype->getOwner(), &attributes_);
    }
    EXPECT_EQ(registered, attributes_.getRegisteredFactoryCount());
    EXPECT_GE(registered, 2);
    EXPECT_EQ(attributes_.getOperatorPrototype(QDOperatorClassIds::kUnknown), nullptr);
}

TEST_F(RegistryFixture, ClasEdgeCases)
{
    // The bytes are in little-endian order, so they read as 0x4020000000000000: exponent 0x402 -
    // 0x3FF = 3 with an empty mantissa, hence 2^3 = 8.
    const std::vector<uint8_t> value = {0, 0, 0, 0, 0, 0, 0x20, 0x40}; // 8.0 as a double
    struct Case {
        const char* name;
        QDSmartPtr<QDRiffPacker> chunk;
        const char* expectedClass; // null: no operator
    };
    QDSmartPtr<QDRiffPacker> noClas(new QDRiffPacker(QDOperatorChunkIds::kOperator));
    noClas->addChild(qdDataChunk(QDOperatorChunkIds::kAttributes, value.data(), 8));
    QDSmartPtr<QDRiffPacker> shortClas(new QDRiffPacker(QDOperatorChunkIds::kOperator));
    // These are the first three bytes of 0xA70002 in little-endian order. Only the last byte is
    // absent, so a reader that padded the value with zero would find a valid class; the case
    // demands that it gives no operator instead.
    const uint8_t threeBytes[3] = {0x02, 0x00, 0xA7};
    shortClas->addChild(qdDataChunk(QDOperatorChunkIds::kClass, threeBytes, 3));
    QDSmartPtr<QDRiffPacker> emptyClas(new QDRiffPacker(QDOperatorChunkIds::kOperator));
    emptyClas->addChild(qdDataChunk(QDOperatorChunkIds::kClass, nullptr, 0));

    // The accepted ids all reduce to a table number through their low 16 bits, for example
    // 0x7FFF000B to 0x0B, the wire class. The rejected numbers are the gap at 0x0A and the first
    // two past the end of the table at 0x1B. The remaining rows have no complete class integer to
    // read, down to an empty smart pointer, and must yield null rather than crash.
    const Case cases[] = {
        {"full id", qdOperatorChunk(0xA70002, &value), "QDOpConstantPcm"},
        {"low 16 bits only", qdOperatorChunk(0x2, &value), "QDOpConstantPcm"},
        {"high bits ignored", qdOperatorChunk(static_cast<int32_t>(0x7FFF000B), &value), "QDOpWire"},
        {"no attr: default operator", qdOperatorChunk(0xA70002), "QDOpConstantPcm"},
        {"class number 0x0A", qdOperatorChunk(0xA7000A, &value), nullptr},
        {"class number 0x1C", qdOperatorChunk(0x1C, &value), nullptr},
        {"class number 0x1D", qdOperatorChunk(0x1D, &value), nullptr},
        {"no clas child", noClas, nullptr},
        {"clas of 3 bytes", shortClas, nullptr},
        {"clas without data", emptyClas, nullptr},
        {"empty pointer", QDSmartPtr<QDRiffPacker>(), nullptr},
    };
    for (const Case& c : cases) {
        // The caller owns what createOperator returns, so the unique_ptr frees it at the end of
        // each pass, also when an assertion leaves the test early.
        std::unique_ptr<QDOperator> op(attributes_.createOperator(c.chunk));
        if (c.expectedClass == nullptr) {
            EXPECT_EQ(op, nullptr) << c.name;
        } else {
            // ASSERT rather than EXPECT, because the next line dereferences the operator.
            ASSERT_NE(op, nullptr) << c.name;
            EXPECT_STREQ(op->getClassName(), c.expectedClass) << c.name;
        }
    }

    // The same class id with and without the attribute chunk: the first operator takes 8.0 from
    // the stored bytes, the second keeps the constructor's 1.0. Exact comparison is fine since
    // both values have an exact binary form.
    std::unique_ptr<QDOperator> read(attributes_.createOperator(qdOperatorChunk(0xA70002, &value)));
    EXPECT_EQ(read->getRealParameter(0), 8.0);
    std::unique_ptr<QDOperator> unread(attributes_.createOperator(qdOperatorChunk(0xA70002)));
    EXPECT_EQ(unread->getRealParameter(0), 1.0) << "without attr the chunk is not read";
}

TEST(QDOperatorRegistry, EmptyRegistryAndSecondRegistration)
{
    QDRenderEngineAttributes attributes;
    const std::vector<uint8_t> value(8, 0);
    // A valid class id is not enough: without a registered factory the result is null, even though
    // the table knows the class.
    EXPECT_EQ(attributes.createOperator(qdOperatorChunk(0xA70002, &value)), nullptr);

    attributes.registerOperatorFactory(QDProbeOperator::kProbeClassId, new QDOperatorClassFactory<QDProbeOperator>());
    QDOperator* first = attributes.getOperatorPrototype(QDProbeOperator::kProbeClassId);
    ASSERT_NE(first, nullptr);
    // The first registration for an id wins. The prototype pointer has to stay the same, since
    // callers may still hold it, and the count stays at 1 because the id was already present.
    attributes.registerOperatorFactory(QDProbeOperator::kProbeClassId, new QDOperatorClassFactory<QDProbeOperator>());
    EXPECT_EQ(attributes.getOperatorPrototype(QDProbeOperator::kProbeClassId), first);
    EXPECT_EQ(attributes.getRegisteredFactoryCount(), 1);
}

TEST_F(RegistryFixture, EveryRegisteredClassRoundTrips)
{
    for (const QDOperatorClassInfo& info : kQDOperatorClassTable) {
        QDOperator* prototype = attributes_.getOperatorPrototype(info.classId);
        if (prototype == nullptr)
            continue;
        SCOPED_TRACE(info.className);
        // Works on a clone, so the settings made below do not alter the registry's prototype, from
        // which later operators could take their state.
        std::unique_ptr<QDOperator> op(static_cast<QDOperator*>(prototype->clone()));
        for (int32_t i = 0; i < op->getPortCount(QD_PORT_INPUT); ++i) {
            // Scale and control index differ from port to port (0.5 and 3 for input 0, 1.5 and 4
            // for input 1), so a reload that swaps ports or gives them all one value is noticed.
            op->setInputScale(i, 0.5 + i);
            op->setInputControlIndex(i, 3 + i);
        }
        const std::unique_ptr<QDOperator> back = qdStoreAndReload(*op, attributes_);
        ASSERT_NE(back, nullptr);
        qdExpectSameStoredState(*op, *back);
        EXPECT_EQ(back->getOwner(), &attributes_);
    }
}

// Moves every offered parameter away from its current value through the generic interface: a real
// or integer to a point inside its range, the next enumeration option, the other boolean, a value
// array reversed and breakpoints with their levels halved. Answers how many setters accepted.
int32_t setNonDefaultParameters(QDOperator& op)
{
    int32_t accepted = 0;
    for (int32_t index = 0; index < op.getParameterCount(); ++index) {
        // Starts as rejected so that a parameter without a setter call, such as an empty array or
        // an unlisted type, is not counted as accepted.
        QDResult result = QD_REJECTED;
        switch (op.getParameterType(index)) {
        case QD_PARAMETER_REAL: {
            const QDFRange range = op.getRealParameterRange(index);
            const double current = op.getRealParameter(index);
            // Two fixed points of the range are enough: the current value can equal only one of
            // them. For a range from 0 to 10 the choice is 3.7, or 6.1 if the parameter already
            // stands at 3.7.
            double value = range.minimum + 0.37 * range.span;
            if (value == current)
                value = range.minimum + 0.61 * range.span;
            result = op.setRealParameter(index, value);
            break;
        }
        case QD_PARAMETER_INTEGER: {
            const QDIRange range = op.getIntegerParameterRange(index);
            // The integer version of the same scheme, at one third and two thirds of the range
            // with truncating division: start 0 and length 10 give 3, or 6 if 3 is already set.
            int64_t value = range.getStart() + range.getLength() / 3;
            if (value == op.getIntegerParameter(index))
                value = range.getStart() + 2 * range.getLength() / 3;
            result = op.setIntegerParameter(index, static_cast<int32_t>(value));
            break;
        }
        case QD_PARAMETER_ENUMERATION: {
            const int32_t count = op.getEnumerationOptionCount(index);
            // The modulo wraps the last option round to the first, so with 3 options 2 becomes 0.
            // A single option has no neighbour, and the result then stays rejected.
            if (count > 1)
                result = op.setEnumerationParameter(index, (op.getEnumerationParameter(index) + 1) % count);
            break;
        }
        case QD_PARAMETER_BOOLEAN:
            result = op.setBooleanParameter(index, !op.getBooleanParameter(index));
            break;
        case QD_PARAMETER_VALUE_ARRAY: {
            const double* values = nullptr;
            const int32_t count = op.getValueArrayParameter(index, &values);
            if (count > 0 && values != nullptr) {
                std::vector<double> changed(values, values + count);
                std::reverse(changed.begin(), changed.end());
                // Reversing alone would leave a symmetric or one-element array as it was, so the
                // first value is also shifted: {1, 2, 4} becomes {4, 2, 1} and then {2.1, 2, 1}.
                changed[0] = changed[0] * 0.5 + 0.1;
                result = op.setValueArrayParameter(index, count, changed.data());
            }
            break;
        }
        case QD_PARAMETER_BREAKPOINTS: {
            const double* points = nullptr;
            const int32_t count = op.getBreakpointParameter(index, &points);
            if (count > 0 && points != nullptr) {
                // The count is in points and each point takes two doubles, the level being the
                // second, hence 2 * count values and the index 2 * i + 1. The first number of each
                // pair is left alone, so the points keep their order. Levels from 0 to 1 stay in
                // that range: 0 becomes 0.25 and 1 becomes 0.75.
                std::vector<double> changed(points, points + 2 * count);
                for (int32_t i = 0; i < count; ++i)
                    changed[static_cast<size_t>(2 * i + 1)] = 0.5 * changed[static_cast<size_t>(2 * i + 1)] + 0.25;
                result = op.setBreakpointParameter(index, count, changed.data());
            }
            break;
        }
        default:
            break;
        }
        // Both codes mean that the setter took the value; anything else leaves the parameter out
        // of the count.
        if (result == QD_OK || result == QD_CHANGED)
            ++accepted;
    }
    return accepted;
}

// Every parameter the operator offers, as text, so two operators' settings compare at once.
std::string describeParameters(const QDOperator& op)
{
    // Each entry is index, colon, value and semicolon, as in "0:8.000000;1:true;". std::to_string
    // prints six decimals, so smaller differences do not appear here; the byte comparisons in the
    // round trip test cover those.
    std::string text;
    for (int32_t index = 0; index < op.getParameterCount(); ++index) {
        text += std::to_string(index) + ":";
        switch (op.getParameterType(index)) {
        case QD_PARAMETER_REAL:
            text += std::to_string(op.getRealParameter(index));
            break;
        case QD_PARAMETER_INTEGER:
            text += std::to_string(op.getIntegerParameter(index));
            break;
        case QD_PARAMETER_ENUMERATION:
            text += std::to_string(op.getEnumerationParameter(index));
            break;
        case QD_PARAMETER_BOOLEAN:
            text += op.getBooleanParameter(index) ? "true" : "false";
            break;
        case QD_PARAMETER_VALUE_ARRAY:
        case QD_PARAMETER_BREAKPOINTS: {
            const double* values = nullptr;
            const bool isArray = op.getParameterType(index) == QD_PARAMETER_VALUE_ARRAY;
            // The array getter answers a number of doubles but the breakpoint getter a number of
            // points, so the latter is doubled to list both halves of each pair.
            const int32_t count =
                isArray ? op.getValueArrayParameter(index, &values) : 2 * op.getBreakpointParameter(index, &values);
            for (int32_t i = 0; values != nullptr && i < count; ++i)
                text += std::to_string(values[i]) + ",";
            break;
        }
        default:
            break;
        }
        text += ";";
    }
    return text;
}

TEST_F(RegistryFixture, AllClassesAreRegistered)
{
    // Stricter than the tests that skip a class without a prototype: here a missing registration
    // fails, and the message names the class.
    EXPECT_EQ(attributes_.getRegisteredFactoryCount(), kQDOperatorClassCount);
    for (const QDOperatorClassInfo& info : kQDOperatorClassTable)
        EXPECT_NE(attributes_.getOperatorPrototype(info.classId), nullptr) << info.className;
}

TEST_F(RegistryFixture, NonDefaultParametersRoundTripToIdenticalBytes)
{
    int32_t checked = 0;
    for (const QDOperatorClassInfo& info : kQDOperatorClassTable) {
        QDOperator* prototype = attributes_.getOperatorPrototype(info.classId);
        if (prototype == nullptr)
            continue;
        SCOPED_TRACE(info.className);
        ++checked;
        std::unique_ptr<QDOperator> op(static_cast<QDOperator*>(prototype->clone()));
        const int32_t accepted = setNonDefaultParameters(*op);
        if (op->getParameterCount() > 0) {
            // These two checks keep the round trip from passing trivially. If no setter took
            // effect, the operator would store its defaults, and a reader that ignored the
            // attribute chunk would still reproduce them.
            EXPECT_GT(accepted, 0);
            EXPECT_NE(qdAttributeBytes(*op), qdAttributeBytes(*prototype)) << "parameters left at their defaults";
        }
        for (int32_t i = 0; i < op->getPortCount(QD_PORT_INPUT); ++i) {
            op->setInputScale(i, 0.25 + i);
            op->setInputControlIndex(i, 7 - i);
        }

        const std::vector<uint8_t> written = qdPackChunk(op->writeRiff());
        const QDSmartPtr<QDRiffPacker> parsed = qdParseChunk(written);
        ASSERT_FALSE(parsed.isEmpty());
        std::unique_ptr<QDOperator> back(attributes_.createOperator(parsed));
        ASSERT_NE(back, nullptr);
        // Writing the reloaded operator again must give the same bytes, which covers stored
        // content that has no getter. The comparisons after it help to locate a difference that
        // the raw bytes only reveal.
        EXPECT_EQ(qdPackChunk(back->writeRiff()), written);
        qdExpectSameStoredState(*op, *back);
        EXPECT_EQ(describeParameters(*back), describeParameters(*op));
        EXPECT_STREQ(back->getDisplayName(), info.displayName);
        EXPECT_EQ(back->getOwner(), &attributes_);

        // A clone stores the same settings (under its own unique id).
        std::unique_ptr<QDOperator> copy(static_cast<QDOperator*>(back->clone()));
        // Only the attribute bytes are compared, not the whole chunk, because the clone's unique
        // id differs.
        EXPECT_EQ(qdAttributeBytes(*copy), qdAttributeBytes(*back));
        EXPECT_EQ(describeParameters(*copy), describeParameters(*back));
    }
    // Shows that the skip at the top of the loop did not hide a registered class.
    EXPECT_EQ(checked, attributes_.getRegisteredFactoryCount());
}

TEST_F(RegistryFixture, EveryClassFromItsStoredNumber)
{
    // The stored "clas" integer selects by its low 16 bits alone, for every class; a chunk without
    // "attr" gives the default operator of the class.
    for (const QDOperatorClassInfo& info : kQDOperatorClassTable) {
        if (attributes_.getOperatorPrototype(info.classId) == nullptr)
            continue;
        const int32_t number = static_cast<int32_t>(info.classId & 0xFFFFu);
        // For class number 0x13 the three stored values are 0x13, 0x12340013 and 0xFFFF0013, the
        // last one negative as a signed integer.
        for (const int32_t stored : {number, number | 0x12340000, static_cast<int32_t>(0xFFFF0000u) | number}) {
            std::unique_ptr<QDOperator> op(attributes_.createOperator(qdOperatorChunk(stored)));
            ASSERT_NE(op, nullptr) << info.className << " " << stored;
            EXPECT_EQ(op->getClassId(), info.classId);
            EXPECT_STREQ(op->getClassName(), info.className);
        }
    }
    // Numbers with the right prefix but no class: zero, the gap, the first one past the table and
    // the largest 16-bit value. The temporary unique_ptr frees an operator that is created against
    // expectation.
    for (const int32_t number : {0, 0x0A, 0x1C, 0xFFFF})
        EXPECT_EQ(std::unique_ptr<QDOperator>(attributes_.createOperator(qdOperatorChunk(0xA70000 | number))), nullptr)
            << number;
}

} // namespace
