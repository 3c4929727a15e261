// The operator registry: class table, registration order and prototypes, creation from stored
// chunks ("clas" edge cases), and the store -> bytes -> parse -> factory round trip of every
// registered class.
#include "QDOperatorClassFactory.h"
#include "QDOperatorClassIds.h"
#include "QDOperatorRegistry.h"
#include "QDOperatorTestUtils.h"
#include "QDProbeOperator.h"
#include "QDRenderEngineAttributes.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

using namespace quendra;

namespace {

class RegistryFixture : public ::testing::Test {
protected:
    void SetUp() override { QDOperatorRegistry::registerAll(attributes); }
    QDRenderEngineAttributes attributes;
};

TEST(QDOperatorClassTable, IdsNamesAndOrder)
{
    std::set<uint32_t> ids;
    for (const QDOperatorClassInfo& info : kQDOperatorClassTable) {
        EXPECT_GE(info.classId, 0xA70001u);
        EXPECT_LE(info.classId, 0xA7001Bu);
        EXPECT_NE(info.classId, 0xA7000Au);
        ids.insert(info.classId);
    }
    EXPECT_EQ(ids.size(), 26u);
    EXPECT_EQ(kQDOperatorClassTable[0].classId, QDOperatorClassIds::kOutput);
    EXPECT_EQ(kQDOperatorClassTable[25].classId, QDOperatorClassIds::kSmoother);
    EXPECT_STREQ(qdFindOperatorClassInfo(0xA7000B)->className, "QDOpWire");
    EXPECT_STREQ(qdFindOperatorClassInfo(0xA7000B)->displayName, "Thru");
    EXPECT_STREQ(qdFindOperatorClassInfo(0xA70001)->displayName, "ADSR-Env");
    EXPECT_EQ(qdFindOperatorClassInfo(0xA7000A), nullptr);
    EXPECT_EQ(qdFindOperatorClassInfo(QDOperatorClassIds::kUnknown), nullptr);
    EXPECT_EQ(QDOperatorClassIds::fromStored(0x13), 0xA70013u);
    EXPECT_EQ(QDOperatorClassIds::fromStored(static_cast<int32_t>(0xFFFF0005u)), 0xA70005u);
}

TEST_F(RegistryFixture, PrototypesAnswerTheirTableRow)
{
    int32_t registered = 0;
    for (const QDOperatorClassInfo& info : kQDOperatorClassTable) {
        QDOperator* prototype = attributes.getOperatorPrototype(info.classId);
        if (prototype == nullptr)
            continue; // a class not built yet
        ++registered;
        EXPECT_EQ(prototype->getClassId(), info.classId);
        EXPECT_STREQ(prototype->getClassName(), info.className);
        EXPECT_TRUE(prototype->isA(info.className));
        EXPECT_STREQ(prototype->getDisplayName(), info.displayName);
        EXPECT_EQ(prototype->getOwner(), &attributes);
    }
    EXPECT_EQ(registered, attributes.getRegisteredFactoryCount());
    EXPECT_GE(registered, 2);
    EXPECT_EQ(attributes.getOperatorPrototype(QDOperatorClassIds::kUnknown), nullptr);
}

TEST_F(RegistryFixture, ClasEdgeCases)
{
    const std::vector<uint8_t> value = {0, 0, 0, 0, 0, 0, 0x20, 0x40}; // 8.0 as a double
    struct Case {
        const char* name;
        QDSmartPtr<QDRiffPacker> chunk;
        const char* expectedClass; // null: no operator
    };
    QDSmartPtr<QDRiffPacker> noClas(new QDRiffPacker(QDOperatorChunkIds::kOperator));
    noClas->addChild(qdDataChunk(QDOperatorChunkIds::kAttributes, value.data(), 8));
    QDSmartPtr<QDRiffPacker> shortClas(new QDRiffPacker(QDOperatorChunkIds::kOperator));
    const uint8_t threeBytes[3] = {0x02, 0x00, 0xA7};
    shortClas->addChild(qdDataChunk(QDOperatorChunkIds::kClass, threeBytes, 3));
    QDSmartPtr<QDRiffPacker> emptyClas(new QDRiffPacker(QDOperatorChunkIds::kOperator));
    emptyClas->addChild(qdDataChunk(QDOperatorChunkIds::kClass, nullptr, 0));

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
        std::unique_ptr<QDOperator> op(attributes.createOperator(c.chunk));
        if (c.expectedClass == nullptr) {
            EXPECT_EQ(op, nullptr) << c.name;
        } else {
            ASSERT_NE(op, nullptr) << c.name;
            EXPECT_STREQ(op->getClassName(), c.expectedClass) << c.name;
        }
    }

    std::unique_ptr<QDOperator> read(attributes.createOperator(qdOperatorChunk(0xA70002, &value)));
    EXPECT_EQ(read->getRealParameter(0), 8.0);
    std::unique_ptr<QDOperator> unread(attributes.createOperator(qdOperatorChunk(0xA70002)));
    EXPECT_EQ(unread->getRealParameter(0), 1.0) << "without attr the chunk is not read";
}

TEST(QDOperatorRegistry, EmptyRegistryAndSecondRegistration)
{
    QDRenderEngineAttributes attributes;
    const std::vector<uint8_t> value(8, 0);
    EXPECT_EQ(attributes.createOperator(qdOperatorChunk(0xA70002, &value)), nullptr);

    attributes.registerOperatorFactory(QDProbeOperator::kProbeClassId, new QDOperatorClassFactory<QDProbeOperator>());
    QDOperator* first = attributes.getOperatorPrototype(QDProbeOperator::kProbeClassId);
    ASSERT_NE(first, nullptr);
    attributes.registerOperatorFactory(QDProbeOperator::kProbeClassId, new QDOperatorClassFactory<QDProbeOperator>());
    EXPECT_EQ(attributes.getOperatorPrototype(QDProbeOperator::kProbeClassId), first);
    EXPECT_EQ(attributes.getRegisteredFactoryCount(), 1);
}

TEST_F(RegistryFixture, EveryRegisteredClassRoundTrips)
{
    for (const QDOperatorClassInfo& info : kQDOperatorClassTable) {
        QDOperator* prototype = attributes.getOperatorPrototype(info.classId);
        if (prototype == nullptr)
            continue;
        SCOPED_TRACE(info.className);
        std::unique_ptr<QDOperator> op(static_cast<QDOperator*>(prototype->clone()));
        for (int32_t i = 0; i < op->getPortCount(QD_PORT_INPUT); ++i) {
            op->setInputScale(i, 0.5 + i);
            op->setInputControlIndex(i, 3 + i);
        }
        const std::unique_ptr<QDOperator> back = qdStoreAndReload(*op, attributes);
        ASSERT_NE(back, nullptr);
        qdExpectSameStoredState(*op, *back);
        EXPECT_EQ(back->getOwner(), &attributes);
    }
}

} // namespace
