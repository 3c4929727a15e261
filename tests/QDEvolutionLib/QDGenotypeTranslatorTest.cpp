// The genotype translator: patches to genotypes and back, the folding of every value read from a
// genotype, and the patches that random and damaged genotypes give, loaded and played.
#include "QDGenotypeTestUtils.h"
#include "QDGenotypeTranslator.h"
#include "QDMath.h"
#include "QDOpBiquad.h"
#include "QDOpConstantPcm.h"
#include "QDOpOscillator.h"
#include "QDOpOutput.h"
#include "QDOpProduct.h"
#include "QDOpSum.h"
#include "QDOperatorChunkIds.h"
#include "QDOperatorClassIds.h"
#include "QDOperatorRegistry.h"
#include "QDOperatorTestUtils.h"
#include "QDRandom.h"
#include "QDRenderEngineAttributes.h"
#include "QDTestPatchLoader.h"
#include "QDTestVoice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

using namespace quendra;

namespace {

namespace ids = QDOperatorChunkIds;
using Translator = QDGenotypeTranslator;

// Tags of the patch root and of a route chunk, compared below against the ids that the translator
// writes.
constexpr uint32_t kPatch = QDRiffPacker::fourCC("ptch");
constexpr uint32_t kRoute = QDRiffPacker::fourCC("rout");

// Built on the first call and never deleted, so the address that operators and voices receive
// stays valid until the process ends. The tests share this one object, so a setting changed here
// would reach the tests that run later.
QDRenderEngineAttributes& engine()
{
    static QDRenderEngineAttributes* attributes = [] {
        auto* made = new QDRenderEngineAttributes();
        QDOperatorRegistry::registerAll(*made);
        return made;
    }();
    return *attributes;
}

// An engine at 8 kHz for the many-patch properties: sampler and delay buffers hold seconds of audio,
// and at this rate they stay small enough for the sanitizer builds.
QDRenderEngineAttributes& lowRateEngine()
{
    static QDRenderEngineAttributes* attributes = [] {
        auto* made = new QDRenderEngineAttributes();
        made->setEngineSampleRate(8000.0);
        QDOperatorRegistry::registerAll(*made);
        return made;
    }();
    return *attributes;
}

// Copies the first bytes of a chunk into a T. An empty pointer or a chunk shorter than T yields
// zero instead of a crash, so an expected value of 0 would not reveal an absent chunk; the values
// compared below are non-zero for that to work. A longer chunk is accepted and its tail ignored.
template <class T>
T readAs(const QDSmartPtr<QDRiffPacker>& chunk)
{
    T value{};
    if (!chunk.isEmpty() && chunk->getDataLength() >= static_cast<int32_t>(sizeof value))
        std::memcpy(&value, chunk->getConstData(), sizeof value);
    return value;
}

// A route chunk as the patch format stores it: source relative to its destination operator.
QDSmartPtr<QDRiffPacker> routeChunk(int32_t sourceOffset, int32_t sourcePort, int32_t destinationPort)
{
    // Six 32-bit fields, 24 bytes in all. Source offset -1 names the operator just before the
    // destination, and 0 names the destination itself, which makes a feedback route.
    const int32_t fields[6] = {0, 0, sourceOffset, sourcePort, destinationPort, 0};
    return QDSmartPtr<QDRiffPacker>(new QDRiffPacker(kRoute, fields, sizeof fields));
}

// A "ptch" tree of operators, each followed by its routes (source offset, source port, input).
struct PatchOp {
    // Must come from new and appear in one entry only: makePatch deletes it, so the pointer
    // dangles afterwards even though the list is passed as const.
    QDOperator* op;
    std::vector<std::array<int32_t, 3>> routes;
};
QDSmartPtr<QDRiffPacker> makePatch(const std::vector<PatchOp>& ops)
{
    QDSmartPtr<QDRiffPacker> patch(new QDRiffPacker(kPatch));
    // Four 32-bit values, the 16 bytes that expectWellFormedPatch demands of the first child.
    const int32_t version[4] = {1, 4, 0, 1};
    patch->addChild(QDSmartPtr<QDRiffPacker>(new QDRiffPacker(ids::kVersion, version, sizeof version)));
    for (const PatchOp& entry : ops) {
        // The operator writes its own chunks first and the routes are appended behind them.
        // Readers that address the fixed children by index depend on this order.
        QDSmartPtr<QDRiffPacker> chunk = entry.op->writeRiff();
        for (const auto& r : entry.routes)
            chunk->addChild(routeChunk(r[0], r[1], r[2]));
        patch->addChild(chunk);
        // The chunk tree now stands for the operator. A test that needs the operator's attribute
        // bytes for a later comparison has to take them before calling makePatch.
        delete entry.op;
    }
    return patch;
}

// Chunk-level check of a translated patch: the layout every reader relies on, with every value in range.
void expectWellFormedPatch(const QDSmartPtr<QDRiffPacker>& patch, const QDGenotype& genotype)
{
    // A failed ASSERT returns from this helper only and the calling test goes on, so a caller that
    // loops has to ask HasFailure() itself.
    ASSERT_EQ(patch->getChunkId(), kPatch);
    ASSERT_GE(patch->getChildCount(), 1);
    ASSERT_EQ(patch->childAt(0)->getChunkId(), ids::kVersion);
    EXPECT_EQ(patch->childAt(0)->getDataLength(), 16);
    // One child is the version chunk, the others are operators, one per gene up to the first empty
    // slot. With four slots of which the third is empty, two operators are expected.
    ASSERT_EQ(patch->getChildCount() - 1, std::min(genotype.countLeadingGenes(), genotype.getGeneCount()));
    for (int32_t c = 1; c < patch->getChildCount(); ++c) {
        const QDSmartPtr<QDRiffPacker> op = patch->childAt(c);
        ASSERT_EQ(op->getChunkId(), ids::kOperator);
        // Five fixed children come first: class, version, evolution flag, attributes and inputs.
        // Routes start at index 5, so an operator without routes has exactly five.
        ASSERT_GE(op->getChildCount(), 5);
        const int32_t classId = readAs<int32_t>(op->childAt(0));
        ASSERT_EQ(op->childAt(0)->getChunkId(), ids::kClass);
        // The index must be proven non-negative before it is used to look into kClassTable below.
        const int32_t index = Translator::classIndexOf(classId);
        ASSERT_GE(index, 0) << std::hex << classId;
        EXPECT_EQ(op->childAt(1)->getChunkId(), ids::kVersion);
        EXPECT_EQ(op->childAt(2)->getChunkId(), ids::kEvolution);
        EXPECT_EQ(readAs<uint8_t>(op->childAt(2)), 1);
        ASSERT_EQ(op->childAt(3)->getChunkId(), ids::kAttributes);
        // The attribute chunk has the size its class prescribes, whatever length the gene's own
        // attribute claimed. For a class without attributes the chunk is still present, with
        // length 0.
        EXPECT_EQ(op->childAt(3)->getDataLength(), Translator::kClassTable[index].attributeSize);
        const QDSmartPtr<QDRiffPacker> inputs = op->childAt(4);
        ASSERT_EQ(inputs->getChunkId(), ids::kInputs);
        ASSERT_EQ(inputs->countChildren(ids::kInputScale), 16);
        ASSERT_EQ(inputs->countChildren(ids::kControlMap), 16);
        // Both limits of the scale are allowed, since an infinite value folds to exactly 32768. A
        // control map of -1 is legal beside the indices 0 to 15.
        for (int32_t k = 0; k < 16; ++k) {
            const double scale = readAs<double>(inputs->findChild(ids::kInputScale, k));
            EXPECT_TRUE(std::isfinite(scale) && std::fabs(scale) <= 32768.0) << scale;
            const int32_t map = readAs<int32_t>(inputs->findChild(ids::kControlMap, k));
            EXPECT_TRUE(map >= -1 && map <= 15) << map;
        }
        for (int32_t r = 5; r < op->getChildCount(); ++r) {
            EXPECT_EQ(op->childAt(r)->getChunkId(), kRoute);
            // Translated routes fill a whole 80-byte slot, while routeChunk writes just the 24
            // bytes of its fields.
            EXPECT_EQ(op->childAt(r)->getDataLength(), 80);
        }
    }
}

// Loads the patch into a fresh voice, plays a note for a few blocks and checks every sample is finite.
struct Played {
    // The outcome of loading, and the samples of channel 0, 256 for each block rendered. The
    // samples stay empty when the patch could not be loaded or prepared, or has no operators.
    QDTestPatchLoad load;
    std::vector<double> left;
};
Played loadAndPlay(const QDSmartPtr<QDRiffPacker>& patch, int32_t blocks,
                   QDRenderEngineAttributes& attributes = engine())
{
    Played played;
    QDTestVoice voice(attributes);
    // Static storage keeps the sample pointers valid for every voice made here. Both host channels
    // read the same constant, non-zero buffer, so operators that use host input have a signal to
    // work on.
    static const std::vector<double> host(256, 0.25);
    static const double* hostBlocks[2] = {host.data(), host.data()};
    voice.setHostInput(2, hostBlocks);
    played.load = qdLoadTestPatch(voice, attributes, patch);
    // Nothing is rendered in these cases and no failure is recorded here, so the caller has to
    // judge the returned load result.
    if (played.load.status != QD_OK || played.load.operatorCount == 0 || !voice.prepare())
        return played;
    voice.noteEvent(60, 0.8);
    for (int32_t b = 0; b < blocks; ++b) {
        voice.renderBlock();
        // Every channel is checked for infinities and NaN, though only the first is kept for
        // comparison. The early return reports one bad sample rather than thousands.
        for (int32_t ch = 0; ch < voice.getChannelCount(); ++ch)
            for (int32_t i = 0; i < 256; ++i)
                if (!std::isfinite(voice.channel(ch)[i])) {
                    ADD_FAILURE() << "non-finite sample in block " << b << ", channel " << ch;
                    return played;
                }
        played.left.insert(played.left.end(), voice.channel(0), voice.channel(0) + 256);
    }
    return played;
}

TEST(QDGenotypeTranslator, PatchOfThreeOperatorsTranslatesToGenesAndBack)
{
    auto* osc = new QDOpOscillator(&engine());
    auto* filter = new QDOpBiquad(&engine());
    auto* output = new QDOpOutput(&engine());
    // 2.5 and 3 differ from the 1.0 and -1 that the translator gives inputs without data, so an
    // input setting lost on the way cannot pass unnoticed.
    filter->setInputScale(0, 2.5);
    filter->setInputControlIndex(0, 3);
    // Taken now because makePatch deletes both operators.
    const std::vector<uint8_t> oscAttributes = qdAttributeBytes(*osc);
    const std::vector<uint8_t> filterAttributes = qdAttributeBytes(*filter);
    const QDSmartPtr<QDRiffPacker> patch =
        makePatch({{osc, {}}, {filter, {{-1, 0, 0}}}, {output, {{-1, 0, 0}, {-2, 0, 1}}}});

    QDGenotypeRig rig;
    QDGenotype& genotype = rig.make();
    ASSERT_TRUE(Translator::patchToGenotype(rig.genes, patch, genotype, nullptr));
    ASSERT_EQ(genotype.getGeneCount(), 3);
    // Seven attributes, 0 to 6, are present in each gene and every route adds one: no route gives
    // 7, one gives 8, two give 9.
    EXPECT_EQ(genotype.getGene(0)->getAttributeCount(), 7u);
    EXPECT_EQ(genotype.getGene(1)->getAttributeCount(), 8u);
    EXPECT_EQ(genotype.getGene(2)->getAttributeCount(), 9u);
    EXPECT_EQ(genotype.getRotation(), 0) << "output at 2 of 3: 2 % 2";
    // Every attribute names a slice inside the data block, routes in 80-byte slots.
    const int64_t length = static_cast<int64_t>(qdGenotypeBytes(genotype).size());
    for (int32_t i = 0; i < 3; ++i) {
        for (uint32_t j = 0; j < genotype.getGene(i)->getAttributeCount(); ++j) {
            // The inputs take 16 doubles and 16 integers, 128 + 64 = 192 bytes. Attributes 3 to 6
            // hold 32 values of 4 bytes, 128 bytes, and their stored length counts values, so it
            // cannot serve as a byte size here. From 7 on, each route owns an 80-byte slot.
            const int64_t slice = j == 2 ? 192
                : j <= 1                 ? genotype.getGene(i)->getAttributeLength(j)
                : j <= 6                 ? 128
                                         : 80;
            EXPECT_LE(genotype.getGene(i)->getAttributeOffset(j) + slice, length) << i << ", " << j;
        }
    }
    // The stored length is that of the original route chunk, six fields of 4 bytes, even though
    // the slot around it is 80 bytes.
    EXPECT_EQ(genotype.getGene(2)->getAttributeLength(7), 24);

    const QDSmartPtr<QDRiffPacker> back = Translator::genotypeToPatch(genotype);
    expectWellFormedPatch(back, genotype);
    ASSERT_EQ(back->countChildren(ids::kOperator), 3);
    const uint32_t classes[3] = {QDOperatorClassIds::kOscillator, QDOperatorClassIds::kBiquad,
                                 QDOperatorClassIds::kOutput};
    for (int32_t k = 0; k < 3; ++k)
        EXPECT_EQ(static_cast<uint32_t>(readAs<int32_t>(back->findChild(ids::kOperator, k)->findChild(ids::kClass))),
                  classes[k]);
    // createOperator hands over a raw pointer that the caller must delete. Comparing the rebuilt
    // operators tests the chunks through the registry's own reader and not just their layout.
    std::unique_ptr<QDOperator> oscBack(engine().createOperator(back->findChild(ids::kOperator, 0)));
    std::unique_ptr<QDOperator> filterBack(engine().createOperator(back->findChild(ids::kOperator, 1)));
    ASSERT_TRUE(oscBack && filterBack);
    EXPECT_EQ(qdAttributeBytes(*oscBack), oscAttributes);
    EXPECT_EQ(qdAttributeBytes(*filterBack), filterAttributes);
    EXPECT_EQ(filterBack->getInputScale(0), 2.5);
    EXPECT_EQ(filterBack->getInputControlIndex(0), 3);
    EXPECT_EQ(back->findChild(ids::kOperator, 2)->countChildren(kRoute), 2);
}

TEST(QDGenotypeTranslator, TranslatedPatchPlaysTheSameSignal)
{
    auto makeOriginal = [] {
        auto constant = [](double value) {
            auto* op = new QDOpConstantPcm(&engine());
            EXPECT_EQ(op->setRealParameter(0, value), QD_OK);
            return op;
        };
        // The scale of 0.5 on the second input shapes the product, so losing it in translation
        // would change the samples.
        auto* product = new QDOpProduct(&engine());
        product->setInputScale(1, 0.5);
        // 440 Hz times a 30 Hz oscillator into the output.
        return makePatch({{constant(440.0), {}},
                          {new QDOpOscillator(&engine()), {{-1, 0, 0}}},
                          {constant(30.0), {}},
                          {new QDOpOscillator(&engine()), {{-1, 0, 0}}},
                          {product, {{-3, 0, 0}, {-1, 0, 1}}},
                          {new QDOpOutput(&engine()), {{-1, 0, 0}}}});
    };
    const QDSmartPtr<QDRiffPacker> original = makeOriginal();
    QDGenotypeRig rig;
    QDGenotype& genotype = rig.make();
    ASSERT_TRUE(Translator::patchToGenotype(rig.genes, original, genotype, nullptr));
    const QDSmartPtr<QDRiffPacker> translated = Translator::genotypeToPatch(genotype);

    // Each call builds a fresh voice and plays the same note, so no state from the first run can
    // leak into the second.
    const Played a = loadAndPlay(original, 16);
    const Played b = loadAndPlay(translated, 16);
    // One route into each oscillator, two into the product and one into the output.
    ASSERT_EQ(a.load.routeCount, 5);
    EXPECT_EQ(b.load.routeCount, 5);
    ASSERT_EQ(a.left.size(), b.left.size());
    // Two silent signals would also be equal, so the original must first be shown to make sound.
    EXPECT_GT(*std::max_element(a.left.begin(), a.left.end()), 0.1) << "the patch sounds";
    // Exact equality without a tolerance: translation must keep every value and route bit for bit,
    // not just approximately.
    EXPECT_EQ(a.left, b.left);
}

// A genotype of one gene whose attributes point at the given bytes: class index at 0, inputs at 4.
QDGenotype& handMade(QDGenotypeRig& rig, int32_t classValue, const std::vector<double>& scales,
                     const std::vector<int32_t>& maps)
{
    QDGenotype& genotype = rig.make();
    // 196 bytes: the class index at 0 to 3, sixteen scales at 4 to 131 and sixteen control maps at
    // 132 to 195. The scale of input 2, for example, starts at 4 + 8 * 2 = 20.
    std::vector<uint8_t> bytes(4 + 192, 0);
    std::memcpy(bytes.data(), &classValue, 4);
    for (int32_t k = 0; k < 16; ++k) {
        // Inputs beyond the given lists get 1.0 and -1, so a test names only those it cares about.
        const double scale = k < static_cast<int32_t>(scales.size()) ? scales[static_cast<size_t>(k)] : 1.0;
        const int32_t map = k < static_cast<int32_t>(maps.size()) ? maps[static_cast<size_t>(k)] : -1;
        std::memcpy(bytes.data() + 4 + 8 * k, &scale, 8);
        std::memcpy(bytes.data() + 4 + 128 + 4 * k, &map, 4);
    }
    genotype.appendData(bytes.data(), static_cast<int32_t>(bytes.size()));
    // The arguments after gene and attribute number are offset and length. Attribute 1 has length
    // 0, meaning no operator attributes are stored, and so may share offset 4 with the inputs.
    genotype.setGeneAttribute(0, 0, 0, 4, true, rig.genes);
    genotype.setGeneAttribute(0, 1, 4, 0, true, rig.genes);
    genotype.setGeneAttribute(0, 2, 4, 192, true, rig.genes);
    return genotype;
}

TEST(QDGenotypeTranslator, EveryValueReadFromAGenotypeIsFoldedIntoRange)
{
    QDGenotypeRig rig;
    struct ClassCase {
        int32_t stored;
        uint32_t classId;
    };
    // The stored class index can be any 32-bit value and must still lead to a known class.
    // INT32_MIN is a case of its own because its negation does not fit into an int32_t.
    for (const ClassCase& c : {ClassCase{26, 0xA70002}, ClassCase{-1, 0xA7001A}, ClassCase{INT32_MIN, 0xA70001},
                               ClassCase{9, 0xA7000B}, ClassCase{25, 0xA7001B}}) {
        const QDSmartPtr<QDRiffPacker> patch = Translator::genotypeToPatch(handMade(rig, c.stored, {}, {}));
        EXPECT_EQ(static_cast<uint32_t>(readAs<int32_t>(patch->findChild(ids::kOperator)->findChild(ids::kClass))),
                  c.classId)
            << c.stored;
    }

    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const QDSmartPtr<QDRiffPacker> patch =
        Translator::genotypeToPatch(handMade(rig, 4, {nan, 40000.0, -0.5, inf, -40000.0}, {20, INT32_MIN, 15, -2, 3}));
    const QDSmartPtr<QDRiffPacker> inputs = patch->findChild(ids::kOperator)->findChild(ids::kInputs);
    // Finite scales wrap in steps of 65536: 40000 - 65536 = -25536 and -40000 + 65536 = 25536.
    // Wrapping cannot help NaN or infinity, which become 1.0 and 32768.
    const double scales[5] = {1.0, -25536.0, -0.5, 32768.0, 25536.0};
    // Maps wrap in steps of 16 into -1 to 15: 20 - 16 = 4 and -2 + 16 = 14, while 15 stays.
    // INT32_MIN gives -1, not the 0 that steps of 16 would reach.
    const int32_t maps[5] = {4, -1, 15, 14, 3};
    for (int32_t k = 0; k < 5; ++k) {
        EXPECT_EQ(readAs<double>(inputs->findChild(ids::kInputScale, k)), scales[k]) << k;
        EXPECT_EQ(readAs<int32_t>(inputs->findChild(ids::kControlMap, k)), maps[k]) << k;
    }
}

TEST(QDGenotypeTranslator, GenotypesWithoutGenesOrDataGiveDefaultOperators)
{
    QDGenotypeRig rig;
    QDGenotype& empty = rig.make();
    const QDSmartPtr<QDRiffPacker> bare = Translator::genotypeToPatch(empty);
    ASSERT_EQ(bare->getChildCount(), 1);
    EXPECT_EQ(bare->childAt(0)->getChunkId(), ids::kVersion);
    // Constructed directly and not through the rig, so it was never given a gene pool; it must
    // still translate to a lone version chunk.
    QDGenotype detached;
    EXPECT_EQ(Translator::genotypeToPatch(detached)->getChildCount(), 1);

    // Genes without data: class 0xA70001, inputs 1.0 and -1, no routes even with route attributes.
    QDGenotype& noData = rig.make();
    noData.setGeneCount(2, rig.genes);
    // Index 9 lies in the route range, but its offset points into data that does not exist, so the
    // route has to be dropped instead of read.
    noData.getGene(1)->setAttribute(9, 1234, 80, true);
    const QDSmartPtr<QDRiffPacker> patch = Translator::genotypeToPatch(noData);
    expectWellFormedPatch(patch, noData);
    for (int32_t k = 0; k < 2; ++k) {
        const QDSmartPtr<QDRiffPacker> op = patch->findChild(ids::kOperator, k);
        EXPECT_EQ(readAs<int32_t>(op->findChild(ids::kClass)), 0xA70001);
        EXPECT_EQ(op->countChildren(kRoute), 0);
        EXPECT_EQ(readAs<double>(op->findChild(ids::kInputs)->findChild(ids::kInputScale, 15)), 1.0);
        EXPECT_EQ(readAs<int32_t>(op->findChild(ids::kInputs)->findChild(ids::kControlMap, 15)), -1);
    }

    // A gene slot left empty ends the patch.
    QDGenotype& gap = rig.makeRandom(4);
    // Both pointers are kept because the slots are rewritten below. The fourth gene is set again
    // behind the gap, so that stopping at the gap differs from merely skipping it: skipping would
    // give 3 operators.
    QDGene* third = gap.getGene(2);
    QDGene* fourth = gap.getGene(3);
    gap.setGene(2, nullptr);
    gap.setGene(3, fourth);
    // The genotype no longer holds this gene, so it has to go back to the pool by hand.
    rig.genes.release(third);
    EXPECT_EQ(Translator::genotypeToPatch(gap)->countChildren(ids::kOperator), 2);
}

TEST(QDGenotypeTranslator, OperatorWithoutAttributeBytesKeepsItsEvolvedInputs)
{
    QDGenotypeRig rig;
    // Class index 9 is the pass-through, whose "attr" is empty; its inputs must survive the factory.
    const QDSmartPtr<QDRiffPacker> patch = Translator::genotypeToPatch(handMade(rig, 9, {2.5}, {6}));
    const QDSmartPtr<QDRiffPacker> op = patch->findChild(ids::kOperator);
    // The empty chunk must be written all the same, since the inputs are expected at a fixed child
    // position behind it.
    ASSERT_EQ(op->countChildren(ids::kAttributes), 1);
    EXPECT_EQ(op->findChild(ids::kAttributes)->getDataLength(), 0);
    std::unique_ptr<QDOperator> made(engine().createOperator(op));
    ASSERT_TRUE(made);
    EXPECT_EQ(made->getClassId(), QDOperatorClassIds::kPassThrough);
    EXPECT_EQ(made->getInputScale(0), 2.5);
    EXPECT_EQ(made->getInputControlIndex(0), 6);
    EXPECT_EQ(made->getEvolutionFlag(), 1);
}

TEST(QDGenotypeTranslator, RotationFollowsTheOutputOperator)
{
    QDGenotypeRig rig;
    // The rotation is the output's position modulo the operator count less one. With five
    // operators: 2 % 4 = 2, 4 % 4 = 0 and 0 % 4 = 0, so an output in last place needs no rotation.
    for (const auto& [outputAt, rotation] : {std::pair{2, 2}, std::pair{4, 0}, std::pair{0, 0}}) {
        std::vector<PatchOp> ops;
        for (int32_t k = 0; k < 5; ++k)
            ops.push_back({k == outputAt ? static_cast<QDOperator*>(new QDOpOutput(&engine()))
                                         : static_cast<QDOperator*>(new QDOpSum(&engine())),
                           {}});
        QDGenotype& genotype = rig.make();
        ASSERT_TRUE(Translator::patchToGenotype(rig.genes, makePatch(ops), genotype, nullptr));
        EXPECT_EQ(genotype.getRotation(), rotation) << "output at " << outputAt;
    }
}

TEST(QDGenotypeTranslator, FillerIsAFibonacciSequenceModuloTheGenotypeId)
{
    QDGenotypeRig rig;
    QDGenotype& genotype = rig.make();
    ASSERT_TRUE(Translator::patchToGenotype(
        rig.genes, makePatch({{new QDOpSum(&engine()), {}}, {new QDOpOutput(&engine()), {}}}), genotype, nullptr));
    // Only the low 32 bits of the id count, read as a signed number. The arithmetic is done in 64
    // bits because the sum of two such remainders can exceed an int32_t.
    const int64_t modulus = static_cast<int32_t>(static_cast<uint32_t>(genotype.getUniqueId()));
    const std::vector<uint8_t> bytes = qdGenotypeBytes(genotype);
    // Positions 0 and 1 hold 0 and 1 themselves; from position 2 on each value is the sum of the
    // two before it, reduced by the modulus: 0, 1, 1, 2, 3, 5 while the sums stay below it.
    int64_t previous = 0;
    int64_t current = 1;
    int32_t position = 0;
    // The sequence runs through attributes 3 to 6 of both genes.
    for (int32_t gene = 0; gene < 2; ++gene) {
        for (uint32_t attribute = 3; attribute <= 6; ++attribute) {
            const QDGene* g = genotype.getGene(gene);
            ASSERT_EQ(g->getAttributeLength(attribute), 32);
            for (int32_t v = 0; v < 32; ++v, ++position) {
                int32_t stored = 0;
                std::memcpy(&stored, bytes.data() + g->getAttributeOffset(attribute) + 4 * v, 4);
                int64_t expected = position;
                if (position >= 2) {
                    expected = (previous + current) % modulus;
                    previous = current;
                    current = expected;
                }
                ASSERT_EQ(stored, expected) << "position " << position;
            }
        }
    }
}

TEST(QDGenotypeTranslator, RefusesTreesThatAreNoPatch)
{
    QDGenotypeRig rig;
    QDGenotype& genotype = rig.makeRandom(3);
    // The packed form covers the whole genotype, so the comparison after the three refusals shows
    // that none of them altered it.
    const std::vector<uint8_t> before = qdPackChunk(genotype.writeRiff());
    QDSmartPtr<QDRiffPacker> noOperators(new QDRiffPacker(kPatch));
    QDSmartPtr<QDRiffPacker> wrongId = makePatch({{new QDOpSum(&engine()), {}}});
    // The tree is otherwise a proper patch, so the root id alone must cause the refusal.
    wrongId->setChunkId(QDRiffPacker::fourCC("gtyp"));
    EXPECT_FALSE(Translator::patchToGenotype(rig.genes, noOperators, genotype, nullptr));
    EXPECT_FALSE(Translator::patchToGenotype(rig.genes, wrongId, genotype, nullptr));
    EXPECT_FALSE(Translator::patchToGenotype(rig.genes, QDSmartPtr<QDRiffPacker>(), genotype, nullptr));
    EXPECT_EQ(qdPackChunk(genotype.writeRiff()), before);

    // With no pool behind it the genotype cannot take the patch's data, and the call has to fail
    // without leaving genes in it.
    QDGenotype detached;
    EXPECT_FALSE(Translator::patchToGenotype(rig.genes, makePatch({{new QDOpSum(&engine()), {}}}), detached, nullptr));
    EXPECT_EQ(detached.getGeneCount(), 0);

    // A pool too small for the patch leaves the genotype without genes and the pool balanced.
    QDGenotypeRig small(2);
    QDGenotype& tight = small.make();
    EXPECT_FALSE(Translator::patchToGenotype(
        small.genes,
        makePatch({{new QDOpSum(&engine()), {}}, {new QDOpSum(&engine()), {}}, {new QDOpSum(&engine()), {}}}), tight,
        nullptr));
    EXPECT_EQ(tight.getGeneCount(), 0);
    EXPECT_EQ(small.genes.freeCount(), 2);
}

// Must-show property: random genotypes, and genotypes bred from a real patch with damaged data, always
// give well-formed patches whose operators the registry makes and which play finite samples.
TEST(QDGenotypeTranslator, SeededGenotypesTranslateIntoPatchesThatLoadAndPlay)
{
    // The same three genotypes are refilled for every seed. Each refill has to give its old genes
    // back to the pool, which the count at the end verifies.
    QDGenotypeRig rig;
    QDGenotype& random = rig.make();
    QDGenotype& patchGenes = rig.make();
    QDGenotype& child = rig.make();
    auto* osc = new QDOpOscillator(&engine());
    auto* filter = new QDOpBiquad(&engine());
    // The product multiplies the two oscillators. The filter takes the product and its own output,
    // the latter through offset 0. The sum at 4 takes the filter and, by 4 - 4 = 0, the first
    // oscillator. The output takes the sum and the filter.
    const QDSmartPtr<QDRiffPacker> seedPatch = makePatch({{osc, {}},
                                                          {new QDOpOscillator(&engine()), {}},
                                                          {new QDOpProduct(&engine()), {{-2, 0, 0}, {-1, 0, 1}}},
                                                          {filter, {{-1, 0, 0}, {0, 0, 1}}},
                                                          {new QDOpSum(&engine()), {{-1, 0, 0}, {-4, 0, 1}}},
                                                          {new QDOpOutput(&engine()), {{-1, 0, 0}, {-2, 0, 1}}}});
    int32_t routed = 0;
    for (int64_t seed = 1; seed <= 1000; ++seed) {
        // The generator is a shared singleton. Seeding it at the start of each pass makes the
        // draws depend on this seed alone and not on how many earlier passes consumed.
        QDRandom::getInstance()->setSeed(seed * 104729);
        // The added 1 keeps the genotype from having no genes, a case tested separately.
        const int32_t genes = 1 + QDRandom::getInstance()->nextInRange(QDIRange(0, 6));
        random.makeRandom(genes, 20 * genes, rig.genes);
        QDGenotype* subject = &random;
        if (seed % 2 == 0) {
            // A real patch's genes, data bit-flipped, bred with the random genotype.
            ASSERT_TRUE(Translator::patchToGenotype(rig.genes, seedPatch, patchGenes, nullptr));
            // Only a copy of the data block is damaged and then written back at its old size. The
            // genes and their offsets stay intact, so the flipped bits turn up in class indices,
            // attributes, inputs, routes and filler.
            std::vector<uint8_t> data = qdGenotypeBytes(patchGenes);
            for (int flips = 0; flips < 40; ++flips)
                QDRandom::getInstance()->flipRandomBit(data.data(), static_cast<int32_t>(data.size()));
            patchGenes.getDataBlock()->writeWrapped(data.data(), 0, static_cast<int32_t>(data.size()), 1);
            ASSERT_TRUE(patchGenes.breed(random, child, 6, rig.genes, 0.2, 0.1));
            // Odd seeds test the random genotype, multiples of 4 the child and the remaining even
            // seeds the damaged patch itself, which makes 500, 250 and 250 of the 1000 passes.
            subject = seed % 4 == 0 ? &child : &patchGenes;
        }
        const QDSmartPtr<QDRiffPacker> patch = Translator::genotypeToPatch(*subject);
        expectWellFormedPatch(patch, *subject);
        // Packing and parsing sends the patch through its byte form, so what is loaded is what a
        // stored patch would contain.
        const QDSmartPtr<QDRiffPacker> stored = qdParseChunk(qdPackChunk(patch));
        ASSERT_FALSE(stored.isEmpty());
        const Played played = loadAndPlay(stored, 2, lowRateEngine());
        ASSERT_EQ(played.load.status, QD_OK) << "seed " << seed;
        // Equal counts show that the registry made an operator from every chunk and dropped none.
        ASSERT_EQ(played.load.operatorCount, patch->countChildren(ids::kOperator)) << "seed " << seed;
        // Counts patches with at least one loaded route, not the routes themselves.
        routed += played.load.routeCount > 0 ? 1 : 0;
        // The two helpers record failures without ending this loop. Stopping here names the seed
        // that caused them.
        if (HasFailure())
            FAIL() << "seed " << seed;
    }
    // The damaged patches are tested in 250 passes only, so exceeding 300 requires routes in bred
    // or random genotypes as well.
    EXPECT_GT(routed, 300) << "the bred patches carry routes";
    // All genotypes must give up their genes before the pool is counted; a free count below
    // capacity would then mean a leaked gene.
    rig.releaseAll();
    EXPECT_EQ(rig.genes.freeCount(), rig.genes.capacity());
}

} // namespace
