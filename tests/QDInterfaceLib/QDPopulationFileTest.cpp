// The stored forms of a population window, without a display: the ".qd_pln" file, the genotype
// clipboard tree and the patch files a population imports. Round trips with a real population of the
// evolution engine, and damaged input that must be refused whole.
#include "QDEngineChunks.h"
#include "QDEvolutionEngine.h"
#include "QDException.h"
#include "QDMetaData.h"
#include "QDPatchFileReader.h"
#include "QDPopulationClipboard.h"
#include "QDPopulationFile.h"
#include "QDOperator.h"
#include "QDOperatorClassIds.h"
#include "QDPolyPatch.h"
#include "QDRenderEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace quendra {
namespace {

// Sends populations from a real evolution engine through the packed file and the clipboard tree,
// and extracts patches from wrapped and bare files. Population creates an engine with rated and
// unrated genotypes and hands out their saved bytes; the round-trip tests load what was read into
// a second Population and compare the bytes it saves. Trees built by hand are packed here with or
// without a checksum, so that a refusal can be tied to a single cause. The engine works on ids, so
// a population has to exist before genotypes are added, rated or saved.
std::vector<uint8_t> packedTree(const QDSmartPtr<QDRiffPacker>& tree, bool checksum)
{
    std::vector<uint8_t> bytes(static_cast<size_t>(tree->getPackedSize()));
    EXPECT_TRUE(tree->pack(bytes.data(), checksum));
    return bytes;
}

// A population of the engine holding four sine tones, the second one rated.
struct Population {
    // The engine and id members are initialised before this body runs, although they are declared
    // at the end of the struct, so createPopulation can store its result in id.
    Population()
    {
        // Being static, one render engine is built at the first construction and shared by all
        // later populations; the scratch patches take just its attributes.
        static QDRenderEngine renderEngine;
        EXPECT_EQ(engine.createPopulation(0, 0, nullptr, &id), QD_OK);
        for (double hz : {220.0, 330.0, 440.0, 660.0}) {
            // The scratch patch lives for one pass of the loop. Only the packed bytes of its layer
            // 0 are given to the evolution engine.
            QDPolyPatch scratch(&renderEngine.getAttributes());
            const int64_t frequency = scratch.addOperator(0, QDOperatorClassIds::kConstantPcm, {});
            scratch.setOperatorParameter(0, frequency, 0, QD_PARAMETER_REAL, &hz, {});
            const int64_t oscillator = scratch.addOperator(0, QDOperatorClassIds::kOscillator, {});
            scratch.addRouteById(0, frequency, 0, oscillator, 0);
            // The output operator is created while the arguments are evaluated, so it exists
            // before addRouteById runs. The finished chain is constant, oscillator, output.
            scratch.addRouteById(0, oscillator, 0, scratch.addOperator(0, QDOperatorClassIds::kOutput, {}), 0);
            const std::vector<uint8_t> patch = packedTree(scratch.writeLayerRiff(0), true);
            int64_t added = 0;
            EXPECT_EQ(engine.addGenotypeFromPatch(id, patch.data(), static_cast<int32_t>(patch.size()), &added), QD_OK);
        }
        EXPECT_EQ(engine.setGenotypeFitness(id, genotype(1), 0.7), QD_OK);
    }
    // Turns a position in the population into the id that the other engine calls need. The result
    // starts at 0 and stays so if the engine stores nothing.
    int64_t genotype(int32_t index)
    {
        int64_t genotypeId = 0;
        engine.getGenotypeIdAt(id, index, &genotypeId);
        return genotypeId;
    }
    // Saving takes two steps: ask for the size, then fill a buffer of exactly that size. The
    // population must not change between the two calls, or the size may no longer fit.
    std::vector<uint8_t> bytes()
    {
        int32_t size = 0;
        EXPECT_EQ(engine.getPopulationBufferSize(id, &size), QD_OK);
        std::vector<uint8_t> data(static_cast<size_t>(size));
        EXPECT_EQ(engine.savePopulationToBuffer(id, data.data(), size), QD_OK);
        return data;
    }
    // Follows the same two steps as bytes(), for a single genotype named by its id and not by its
    // position.
    std::vector<uint8_t> genotypeBytes(int64_t genotypeId)
    {
        int32_t size = 0;
        EXPECT_EQ(engine.getGenotypeBufferSize(id, genotypeId, &size), QD_OK);
        std::vector<uint8_t> data(static_cast<size_t>(size));
        EXPECT_EQ(engine.saveGenotypeToBuffer(id, genotypeId, data.data(), size), QD_OK);
        return data;
    }
    QDEvolutionEngine engine;
    int64_t id = 0;
};

TEST(PopulationFile, RoundTripThroughTheEngine)
{
    Population source;
    QDPopulationFile::Contents contents;
    // The two icons differ only in their first number, so reading 40 from the second child shows
    // that both the order and the start of the record are right.
    contents.icons = {{10, 10, 25, 72}, {40, 10, 25, 72}};
    contents.hasParameters = true;
    // In order: gene count, mutation factor, target population size and breeding mode. All four
    // differ, so swapped fields would show.
    contents.parameters = {17, 0.0123, 33, 1};
    contents.population = source.bytes();
    const std::vector<uint8_t> file = QDPopulationFile::pack(contents);

    // The layout as stored: "RIFF" { "GTUI" x2 (72 bytes), "PREP" (80), "PLND" }.
    const QDSmartPtr<QDRiffPacker> tree(new QDRiffPacker(file.data(), static_cast<int64_t>(file.size()), true));
    ASSERT_TRUE(tree->isValid());
    EXPECT_EQ(tree->getChunkId(), QDRiffPacker::fourCC("RIFF"));
    // Two icons, one parameter chunk and the population make four children; the fixed indexes
    // below rely on this order.
    ASSERT_EQ(tree->getChildCount(), 4);
    EXPECT_EQ(tree->childAt(1)->getDataLength(), 72);
    EXPECT_EQ(QDEngineChunks::readInt32(tree->childAt(1)->getConstData()), 40);
    EXPECT_EQ(tree->childAt(2)->getChunkId(), QDRiffPacker::fourCC("PREP"));
    EXPECT_EQ(tree->childAt(2)->getDataLength(), 80);
    // The target population size is stored as an int32 at byte 16 of the parameter chunk.
    EXPECT_EQ(QDEngineChunks::readInt32(tree->childAt(2)->getConstData() + 16), 33);

    QDPopulationFile::Contents read;
    ASSERT_TRUE(QDPopulationFile::read(file.data(), static_cast<int64_t>(file.size()), read));
    EXPECT_TRUE(read.hasParameters);
    EXPECT_EQ(read.parameters.geneCount, 17);
    EXPECT_EQ(read.parameters.mutationFactor, 0.0123);
    EXPECT_EQ(read.parameters.targetPopulationSize, 33);
    EXPECT_EQ(read.parameters.breedingMode, 1);
    EXPECT_TRUE(read.icons.empty()); // written for the record, never read

    // The target already holds its own four tones, so a new empty population is created for
    // loading. Pointing target.id at it makes bytes() save the loaded population and not the one
    // from the constructor.
    Population target;
    int64_t fresh = 0;
    ASSERT_EQ(target.engine.createPopulation(0, 0, nullptr, &fresh), QD_OK);
    target.id = fresh;
    ASSERT_EQ(target.engine.loadPopulationFromBuffer(fresh, read.population.data(),
                                                     static_cast<int32_t>(read.population.size())),
              QD_OK);
    // Equal bytes after loading and saving again cover everything the engine stores, without
    // comparing genotypes one by one.
    EXPECT_EQ(target.bytes(), source.bytes());
    double fitness = 0.0;
    int64_t second = 0;
    // The rating was given to index 1 in the source, so this also shows that the genotypes keep
    // their order.
    ASSERT_EQ(target.engine.getGenotypeIdAt(fresh, 1, &second), QD_OK);
    ASSERT_EQ(target.engine.getGenotypeFitness(fresh, second, &fitness), QD_OK);
    EXPECT_DOUBLE_EQ(fitness, 0.7);
}

TEST(PopulationFile, DamagedFilesAreRefusedWhole)
{
    Population source;
    QDPopulationFile::Contents contents;
    contents.hasParameters = true;
    contents.population = source.bytes();
    const std::vector<uint8_t> good = QDPopulationFile::pack(contents);

    // Packs with a matching checksum, so the trees built here can be refused for their contents or
    // root only.
    auto withChildren = [&](std::vector<QDSmartPtr<QDRiffPacker>> children, uint32_t root) {
        QDSmartPtr<QDRiffPacker> tree(new QDRiffPacker(root));
        for (const auto& child : children)
            tree->addChild(child);
        return packedTree(tree, true);
    };
    auto chunk = [](const char(&id)[5], std::vector<uint8_t> data) {
        return QDSmartPtr<QDRiffPacker>(
            new QDRiffPacker(QDRiffPacker::fourCC(id), data.data(), static_cast<int32_t>(data.size())));
    };
    // Changes a single bit in the middle and leaves the length as it was, so the damage is in the
    // contents and not in the size.
    std::vector<uint8_t> flipped = good;
    flipped[flipped.size() / 2] ^= 0x20;
    const std::vector<uint8_t> truncated(good.begin(), good.end() - 7);

    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    // The last case holds the same contents as the good file but is packed without a checksum,
    // which shows that the reader insists on one. A "PLND" chunk that is present but empty counts
    // as no population.
    const Case refused[] = {
        {"empty", {}},
        {"a flipped byte", flipped},
        {"truncated", truncated},
        {"no PLND", withChildren({chunk("PREP", std::vector<uint8_t>(80))}, QDRiffPacker::fourCC("RIFF"))},
        {"empty PLND", withChildren({chunk("PLND", {})}, QDRiffPacker::fourCC("RIFF"))},
        {"root not RIFF", withChildren({chunk("PLND", contents.population)}, QDRiffPacker::fourCC("LIST"))},
        {"no checksum", packedTree(QDPopulationFile::createRiff(contents), false)},
    };
    for (const Case& c : refused) {
        QDPopulationFile::Contents read;
        // The marker -5 would be overwritten by a reader that fills its output before it has
        // accepted the file. Finding it unchanged proves that a refusal leaves the caller's
        // contents alone.
        read.parameters.geneCount = -5;
        EXPECT_FALSE(QDPopulationFile::read(c.bytes.data(), static_cast<int64_t>(c.bytes.size()), read)) << c.name;
        EXPECT_EQ(read.parameters.geneCount, -5) << c.name;
        EXPECT_TRUE(read.population.empty()) << c.name;
    }

    // Parameters that are short or not numbers are ignored; the population still reads.
    std::vector<uint8_t> nanParameters(80, 0);
    // Only the double at byte 8 is spoiled; the chunk has its full 80 bytes, so the value and not
    // the length makes the reader ignore it.
    QDEngineChunks::writeDouble(nanParameters.data() + 8, std::numeric_limits<double>::quiet_NaN());
    // The cases are a parameter chunk of 23 bytes, one with the bad double, and none at all. Each
    // one must clear hasParameters and still deliver the population.
    const std::vector<uint8_t> ignored[] = {
        withChildren({chunk("PREP", std::vector<uint8_t>(23, 1)), chunk("PLND", contents.population)},
                     QDRiffPacker::fourCC("RIFF")),
        withChildren({chunk("PREP", nanParameters), chunk("PLND", contents.population)}, QDRiffPacker::fourCC("RIFF")),
        withChildren({chunk("PLND", contents.population)}, QDRiffPacker::fourCC("RIFF")),
    };
    for (const auto& bytes : ignored) {
        QDPopulationFile::Contents read;
        ASSERT_TRUE(QDPopulationFile::read(bytes.data(), static_cast<int64_t>(bytes.size()), read));
        EXPECT_FALSE(read.hasParameters);
        EXPECT_EQ(read.population, contents.population);
    }
}

TEST(PopulationClipboard, GenotypesTravelWithRatingAndParentFlag)
{
    Population source;
    std::vector<QDPopulationClipboard::Entry> entries;
    for (int32_t i = 0; i < 3; ++i) {
        const int64_t genotype = source.genotype(i);
        double fitness = 0.0;
        source.engine.getGenotypeFitness(source.id, genotype, &fitness);
        // Only the third entry gets the parent flag and only the second has the rating 0.7, so a
        // rating or flag attached to the wrong genotype would show.
        entries.push_back({source.genotypeBytes(genotype), fitness, i == 2});
    }
    const QDSmartPtr<QDRiffPacker> tree = QDPopulationClipboard::createRiff(entries);
    // Each entry becomes two children, the genotype and then its "DPIF" record, so three entries
    // give six and genotype i sits at index 2 * i.
    ASSERT_EQ(tree->getChildCount(), 6);
    EXPECT_EQ(tree->childAt(0)->getChunkId(), QDRiffPacker::fourCC("GECP"));
    EXPECT_EQ(tree->childAt(1)->getChunkId(), QDRiffPacker::fourCC("DPIF"));
    EXPECT_EQ(tree->childAt(1)->getDataLength(), 72);

    // Through packed bytes, as a tree read back from anywhere.
    const std::vector<uint8_t> bytes = packedTree(tree, false);
    const std::vector<QDPopulationClipboard::Entry> read = QDPopulationClipboard::read(
        QDSmartPtr<QDRiffPacker>(new QDRiffPacker(bytes.data(), static_cast<int64_t>(bytes.size()), false)));
    ASSERT_EQ(read.size(), 3u);
    Population target;
    for (size_t i = 0; i < read.size(); ++i) {
        EXPECT_EQ(read[i].genotype, entries[i].genotype);
        EXPECT_EQ(read[i].fitness, entries[i].fitness);
        EXPECT_EQ(read[i].parentFlag, entries[i].parentFlag);
        int64_t added = 0;
        ASSERT_EQ(target.engine.addGenotypeFromBuffer(target.id, read[i].genotype.data(),
                                                      static_cast<int32_t>(read[i].genotype.size()), &added),
                  QD_OK);
        // Saving the added genotype gives the original bytes again, even though the target
        // population already holds four others.
        EXPECT_EQ(target.genotypeBytes(added), entries[i].genotype);
    }

    // A missing or damaged "DPIF" gives an unrated genotype without the flag; other trees give nothing.
    QDSmartPtr<QDRiffPacker> damaged(new QDRiffPacker(QDPopulationClipboard::kRootChunkId));
    damaged->addChild(tree->childAt(0));
    uint8_t info[72] = {};
    QDEngineChunks::writeDouble(info, std::numeric_limits<double>::infinity());
    // Byte 8, directly after the rating, holds the parent flag.
    info[8] = 1;
    damaged->addChild(QDSmartPtr<QDRiffPacker>(new QDRiffPacker(QDPopulationClipboard::kInfoChunkId, info, 72)));
    // Index 2 is the second genotype; its own record at index 3 is left out on purpose.
    damaged->addChild(tree->childAt(2));
    const auto partial = QDPopulationClipboard::read(damaged);
    ASSERT_EQ(partial.size(), 2u);
    // The parts of a record are judged separately: the infinite rating falls back to 0.0, while
    // the flag beside it is still taken.
    EXPECT_EQ(partial[0].fitness, 0.0);
    EXPECT_TRUE(partial[0].parentFlag);
    EXPECT_EQ(partial[1].fitness, 0.0);
    EXPECT_FALSE(partial[1].parentFlag);
    // The child is a valid genotype, so the root id alone makes the reader return nothing.
    QDSmartPtr<QDRiffPacker> other(new QDRiffPacker(QDRiffPacker::fourCC("LIST")));
    other->addChild(tree->childAt(0));
    EXPECT_TRUE(QDPopulationClipboard::read(other).empty());
    // A null tree is allowed and gives an empty list.
    EXPECT_TRUE(QDPopulationClipboard::read(QDSmartPtr<QDRiffPacker>()).empty());
}

TEST(PatchFileReader, WrappedBareAndForeignFiles)
{
    Population source;
    int32_t size = 0;
    // The patch of a genotype is fetched by size and then contents. These bytes form a chunk tree
    // of their own, which is why they can serve both as a bare file and as the "data" chunk of a
    // wrapped one.
    ASSERT_EQ(source.engine.getGenotypePatchSize(source.id, source.genotype(0), &size), QD_OK);
    std::vector<uint8_t> bare(static_cast<size_t>(size));
    ASSERT_EQ(source.engine.getGenotypePatch(source.id, source.genotype(0), bare.data(), size), QD_OK);

    // Builds "RIFF" { version, "mpat" { "data", metadata } } with a matching checksum. Each
    // argument spoils one thing: the version, the lock or the presence of the patch bytes.
    auto wrapped = [&](const std::vector<int32_t>& version, bool locked, bool withData) {
        QDSmartPtr<QDRiffPacker> root(new QDRiffPacker(QDRiffPacker::fourCC("RIFF")));
        // There is room for four int32 values, so version may have at most four entries; any left
        // out stay zero.
        uint8_t v[16] = {};
        for (size_t i = 0; i < version.size(); ++i)
            QDEngineChunks::writeInt32(v + 4 * i, version[i]);
        root->addChild(QDSmartPtr<QDRiffPacker>(new QDRiffPacker(QDEngineChunks::kVersion, v, 16)));
        QDSmartPtr<QDRiffPacker> mpat(new QDRiffPacker(QDRiffPacker::fourCC("mpat")));
        if (withData)
            mpat->addChild(QDSmartPtr<QDRiffPacker>(
                new QDRiffPacker(QDRiffPacker::fourCC("data"), bare.data(), static_cast<int32_t>(bare.size()))));
        QDMetaData meta;
        meta.setName("tone");
        // The lock is stored in the metadata while the patch bytes stay readable, so the refusal
        // has to come from the extractor looking at the metadata.
        if (locked)
            meta.setLockedWithoutPassword(true);
        mpat->addChild(meta.writeRiff());
        root->addChild(mpat);
        return packedTree(root, true);
    };

    struct Case {
        const char* name;
        std::vector<uint8_t> file;
        int32_t code; // 0: accepted
        std::vector<uint8_t> patch;
    };
    const std::vector<uint8_t> foreign(64, 0x5A);
    // Data that is no chunk tree is not an error: the 64 foreign bytes come back unchanged with
    // code 0. The 31-byte file and version 1.0.9 share code 9, while a locked file gives 5 and a
    // missing "data" chunk 19.
    const Case cases[] = {
        {"strip file", wrapped({1, 4, 0, 1}, false, true), 0, bare},
        {"bare patch tree", bare, 0, bare},
        {"not a chunk tree", foreign, 0, foreign},
        {"too short", std::vector<uint8_t>(31, 1), 9, {}},
        {"version 1.0.9", wrapped({1, 0, 9, 0}, false, true), 9, {}},
        {"locked", wrapped({1, 4, 0, 1}, true, true), 5, {}},
        {"no data chunk", wrapped({1, 4, 0, 1}, false, false), 19, {}},
    };
    for (const Case& c : cases) {
        // Both results start as they would be for an accepted, empty patch. When extractPatch
        // throws, the assignment never takes place, so patch stays empty as the refused cases
        // expect.
        int32_t code = 0;
        std::vector<uint8_t> patch;
        try {
            patch = QDPatchFileReader::extractPatch(c.file.data(), static_cast<int64_t>(c.file.size()));
        }
        catch (const QDException& error) {
            code = error.getCode();
        }
        EXPECT_EQ(code, c.code) << c.name;
        EXPECT_EQ(patch, c.patch) << c.name;
    }
}

} // namespace
} // namespace quendra
