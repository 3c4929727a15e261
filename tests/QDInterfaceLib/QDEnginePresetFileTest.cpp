// The engine preset file without a panel: round trips with the render engine's own preset bytes and
// strip states, and damaged files that must be refused whole with the right code and message.
#include "QDEngineChunks.h"
#include "QDEnginePresetFile.h"
#include "QDException.h"
#include "QDRenderEngine.h"
#include "QDRendererStripFile.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace quendra {
namespace {

using Chunk = QDSmartPtr<QDRiffPacker>;

// The array reference takes exactly five chars, so an id must be a literal of four characters plus
// its terminator, which is why "ver " carries a trailing space. Without data the chunk comes out
// empty, as the "empty version" and "empty engine" cases need.
Chunk chunk(const char (&id)[5], const void* data = nullptr, int32_t length = 0)
{
    return QDEngineChunks::makeChunk(QDRiffPacker::fourCC(id), data, length);
}

// The buffer is sized by the tree itself before packing. Passing false for the checksum yields
// bytes that are well formed except for that, which two of the damage cases rely on.
std::vector<uint8_t> packed(const Chunk& tree, bool checksum = true)
{
    std::vector<uint8_t> bytes(static_cast<size_t>(tree->getPackedSize()));
    EXPECT_TRUE(tree->pack(bytes.data(), checksum));
    return bytes;
}

// The size has to be asked for first, because the save call fills a buffer the caller provides and
// is told its length.
std::vector<uint8_t> enginePreset(QDRenderEngine& engine)
{
    int32_t size = 0;
    EXPECT_EQ(engine.getPresetDataSize(&size), 6);
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    EXPECT_EQ(engine.savePresetData(bytes.data(), size), 6);
    return bytes;
}

// The display mode counts only together with its flag, so both are set; the round trip looks for
// the 3 again.
Chunk stripState(int64_t rendererId, const std::string& name)
{
    QDRendererStripFile::StripState state;
    state.rendererId = rendererId;
    state.name = name;
    state.displayMode = 3;
    state.hasDisplayMode = true;
    return QDRendererStripFile::writeStripState(state);
}

// Each number takes four bytes, so the count of numbers decides the chunk's length: {1, 4} gives 8
// bytes, {1, 1, 0} gives 12 and {1, 4, 0, 1} gives 16.
Chunk version(std::vector<int32_t> numbers)
{
    std::vector<uint8_t> bytes(numbers.size() * 4);
    for (size_t i = 0; i < numbers.size(); ++i)
        QDEngineChunks::writeInt32(bytes.data() + 4 * i, numbers[i]);
    return chunk("ver ", bytes.data(), static_cast<int32_t>(bytes.size()));
}

struct Fixture : ::testing::Test {
    // A renderer is added before the bytes are taken, so the preset holds more than a bare engine.
    // The checks are EXPECT because the fatal ASSERT macros return from the function and cannot be
    // used in a constructor.
    Fixture()
    {
        int64_t id = 0;
        EXPECT_EQ(engine.addRenderer(true, &id), 1);
        engineBytes = enginePreset(engine);
    }
    // A file tree with the given version chunk (none when empty), engine chunk and layout.
    Chunk file(const Chunk& ver, const Chunk& deng, const Chunk& layout)
    {
        // The children are added in the order version, engine, layout, and an empty pointer leaves
        // its chunk out altogether. That differs from passing a chunk without data, which is
        // present in the file but empty.
        Chunk root = chunk("RIFF");
        if (!ver.isEmpty())
            root->addChild(ver);
        if (!deng.isEmpty())
            root->addChild(deng);
        if (!layout.isEmpty())
            root->addChild(layout);
        return root;
    }
    Chunk deng() { return chunk("deng", engineBytes.data(), static_cast<int32_t>(engineBytes.size())); }

    QDRenderEngine engine;
    std::vector<uint8_t> engineBytes;
};

TEST_F(Fixture, WrittenFileReadsBackEngineBytesAndStripsInOrder)
{
    // The empty pointer among the strips must be skipped without leaving a gap, and the ids 7, 3,
    // 11 are unsorted so that a reader or writer that orders them would be noticed.
    const std::vector<uint8_t> bytes =
        QDEnginePresetFile::write(engineBytes.data(), static_cast<int32_t>(engineBytes.size()),
                                  {stripState(7, "first"), Chunk(), stripState(3, "second"), stripState(11, "third")});
    const QDEnginePresetFile::Contents contents =
        QDEnginePresetFile::read(bytes.data(), static_cast<int64_t>(bytes.size()));
    EXPECT_EQ(contents.engine, engineBytes);
    EXPECT_EQ(contents.stripRendererIds, (std::vector<int64_t>{7, 3, 11}));
    ASSERT_FALSE(contents.layout.isEmpty());
    QDRendererStripFile::StripState state;
    // Index 1 is "second" only because the empty pointer passed between the first two strips took
    // no place in the layout.
    ASSERT_TRUE(QDRendererStripFile::readStripState(*contents.layout->childAt(1), state));
    EXPECT_EQ(state.name, "second");
    EXPECT_EQ(state.displayMode, 3);

    // The file's tree is the documented one, the version first.
    const Chunk tree(new QDRiffPacker(bytes.data(), static_cast<int64_t>(bytes.size()), true));
    ASSERT_TRUE(tree->isValid());
    ASSERT_EQ(tree->getChildCount(), 3);
    EXPECT_EQ(tree->childAt(0)->getChunkId(), QDRiffPacker::fourCC("ver "));
    EXPECT_EQ(QDEngineChunks::versionNumber(*tree->childAt(0)), 104000u);
    EXPECT_EQ(tree->childAt(1)->getChunkId(), QDRiffPacker::fourCC("deng"));
    EXPECT_EQ(tree->childAt(2)->getChunkId(), QDRiffPacker::fourCC("vmlo"));

    // The engine takes the bytes back.
    QDRenderEngine other;
    other.setActive(true);
    EXPECT_EQ(other.loadPresetData(0.5, contents.engine.data(), static_cast<int32_t>(contents.engine.size())), 1);
}

TEST_F(Fixture, NoStripsWriteAnEmptyLayout)
{
    const std::vector<uint8_t> bytes =
        QDEnginePresetFile::write(engineBytes.data(), static_cast<int32_t>(engineBytes.size()), {});
    const QDEnginePresetFile::Contents contents =
        QDEnginePresetFile::read(bytes.data(), static_cast<int64_t>(bytes.size()));
    // An empty list of strips still writes a layout chunk, so the pointer is set and has no
    // children. A file that lacks the chunk reads back as an empty pointer instead.
    ASSERT_FALSE(contents.layout.isEmpty());
    EXPECT_EQ(contents.layout->getChildCount(), 0);
    EXPECT_TRUE(contents.stripRendererIds.empty());
}

TEST_F(Fixture, FilesWithoutVersionOrLayoutAreRead)
{
    const std::vector<uint8_t> noVersion = packed(file(Chunk(), deng(), chunk("vmlo")));
    EXPECT_EQ(QDEnginePresetFile::read(noVersion.data(), static_cast<int64_t>(noVersion.size())).engine, engineBytes);
    const std::vector<uint8_t> noLayout = packed(file(version({1, 4, 0, 1}), deng(), Chunk()));
    const QDEnginePresetFile::Contents contents =
        QDEnginePresetFile::read(noLayout.data(), static_cast<int64_t>(noLayout.size()));
    EXPECT_TRUE(contents.layout.isEmpty());
    EXPECT_EQ(contents.engine, engineBytes);
    // The oldest accepted version and a 12-byte version are read too.
    const std::vector<uint8_t> oldest = packed(file(version({1, 1, 0}), deng(), Chunk()));
    EXPECT_NO_THROW(QDEnginePresetFile::read(oldest.data(), static_cast<int64_t>(oldest.size())));
}

TEST_F(Fixture, DamagedFilesAreRefusedWithTheirCodeAndMessage)
{
    const std::vector<uint8_t> good =
        QDEnginePresetFile::write(engineBytes.data(), static_cast<int32_t>(engineBytes.size()), {stripState(1, "one")});
    std::vector<uint8_t> flipped = good;
    // XOR with a nonzero value is certain to change the byte, whatever it held.
    flipped[flipped.size() / 2] ^= 0x5a;
    const std::vector<uint8_t> truncated(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() - 9));
    Chunk badStrip = chunk("vmlo");
    badStrip->addChild(chunk("rndr", "abc", 3)); // no renderer id
    Chunk wrongRoot = file(version({1, 4, 0, 1}), deng(), Chunk());
    // The id is changed before packing, so the checksum covers it and the refusal must come from
    // the root id itself.
    wrongRoot->setChunkId(QDRiffPacker::fourCC("LIST"));
    const uint8_t notPreset[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        int32_t code;
    };
    // The first three cases spoil bytes that were already finished. The others, apart from "no
    // checksum", are packed with a valid outer checksum, so the reader gets past that test and has
    // to find the damage named.
    const Case cases[] = {
        {"corrupt byte", flipped, 9},
        {"truncated", truncated, 9},
        {"four bytes", std::vector<uint8_t>(good.begin(), good.begin() + 4), 9},
        {"no checksum", packed(file(version({1, 4, 0, 1}), deng(), Chunk()), false), 9},
        {"wrong version", packed(file(version({1, 0, 9, 0}), deng(), Chunk())), 18},
        {"short version", packed(file(version({1, 4}), deng(), Chunk())), 9},
        {"empty version", packed(file(chunk("ver "), deng(), Chunk())), 9},
        {"no engine", packed(file(version({1, 4, 0, 1}), Chunk(), chunk("vmlo"))), 9},
        {"empty engine", packed(file(version({1, 4, 0, 1}), chunk("deng"), Chunk())), 9},
        {"engine not a preset", packed(file(version({1, 4, 0, 1}), chunk("deng", notPreset, 16), Chunk())), 9},
        {"engine without checksum",
         packed(file(
             version({1, 4, 0, 1}),
             [&] {
                 // The engine's bytes are parsed into a tree and packed again without a checksum,
                 // then wrapped in a file that has one. Only the inner preset is at fault, which
                 // shows that the engine chunk is checked on its own.
                 const Chunk prst(new QDRiffPacker(engineBytes.data(), static_cast<int64_t>(engineBytes.size()), true));
                 const std::vector<uint8_t> bare = packed(prst, false);
                 return chunk("deng", bare.data(), static_cast<int32_t>(bare.size()));
             }(),
             Chunk())),
         9},
        {"unreadable strip", packed(file(version({1, 4, 0, 1}), deng(), badStrip)), 9},
        {"wrong root", packed(wrongRoot), 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            QDEnginePresetFile::read(c.bytes.data(), static_cast<int64_t>(c.bytes.size()));
            // Reached only when the read did not throw. It records a failure without ending the
            // loop, so the remaining cases still run.
            ADD_FAILURE() << "read";
        }
        catch (const QDException& e) {
            EXPECT_EQ(e.getCode(), c.code);
            // Code 18 belongs to the version message; every other case in the table shares the
            // corrupt message.
            EXPECT_STREQ(e.getMessage()->getText(),
                         c.code == 18 ? QDEnginePresetFile::kVersionMessage : QDEnginePresetFile::kCorruptMessage);
        }
    }
    // A null pointer is refused by an exception even when the length claims 100 bytes.
    EXPECT_THROW(QDEnginePresetFile::read(nullptr, 100), QDException);
}

} // namespace
} // namespace quendra
