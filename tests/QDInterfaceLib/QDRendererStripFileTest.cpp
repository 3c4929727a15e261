// The renderer strip's stored forms: ".qd_patch" files and "rndr" strip states written and read back,
// the version rule at its edges, the rule for trees without "data" (a bare patch tree loads, anything
// else is refused) and damaged files refused with their messages.
#include "QDEngineChunks.h"
#include "QDException.h"
#include "QDRendererStripFile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quendra::test {

namespace {

using Chunk = QDSmartPtr<QDRiffPacker>;

// These tests check QDRendererStripFile by building small chunk trees, packing them to bytes and
// reading them back. The helpers nest: one makes a single chunk, another hangs children on it, and
// a third flattens the tree into the buffer that the reader takes. Patch files are refused by an
// exception, which a further helper turns into plain text for table checks, while strip states are
// refused by a false return. Subtrees are compared by their packed bytes, so equality covers ids,
// data and order together.
Chunk chunk(const char (&id)[5], const std::vector<uint8_t>& data = {})
{
    return QDEngineChunks::makeChunk(QDRiffPacker::fourCC(id), data.data(), static_cast<int32_t>(data.size()));
}

// Adds to the given parent and returns that same pointer, so calls can be nested to write a tree
// in one expression. Children keep the order of the list.
Chunk with(Chunk parent, std::initializer_list<Chunk> children)
{
    for (const Chunk& c : children)
        parent->addChild(c);
    return parent;
}

std::vector<uint8_t> packed(const Chunk& tree, bool checksum = true)
{
    // The buffer must be sized from getPackedSize beforehand, since pack receives a bare pointer
    // and no length.
    std::vector<uint8_t> bytes(static_cast<size_t>(tree->getPackedSize()));
    tree->pack(bytes.data(), checksum);
    return bytes;
}

// Writes three numbers into 16 bytes and leaves the fourth at zero. The bytes argument then cuts
// the data short: with 11, the last byte of the third number is gone.
Chunk version(int32_t a, int32_t b, int32_t c, int32_t bytes = 16)
{
    std::vector<uint8_t> data(16, 0);
    QDEngineChunks::writeInt32(data.data(), a);
    QDEngineChunks::writeInt32(data.data() + 4, b);
    QDEngineChunks::writeInt32(data.data() + 8, c);
    data.resize(static_cast<size_t>(bytes));
    return chunk("ver ", data);
}

// Plain text is enough here because readPatch hands back the content of "data" as it stands.
const std::vector<uint8_t> kPatch = {'p', 'a', 't', 'c', 'h', ' ', 'b', 'y', 't', 'e', 's'};

std::string messageOf(const std::vector<uint8_t>& bytes, bool verify = true)
{
    // Success gives the word "read", so one expected column in a table can hold both outcomes.
    // Each refusal must also carry code 9.
    try {
        QDRendererStripFile::readPatch(bytes.data(), static_cast<int64_t>(bytes.size()), verify);
    }
    catch (const QDException& e) {
        EXPECT_EQ(e.getCode(), 9);
        return e.getMessage()->getText();
    }
    return "read";
}

} // namespace

TEST(QDRendererStripFileTest, PatchFileRoundTripKeepsPatchLayoutAndMetadata)
{
    const Chunk layout = with(chunk("pcom"), {chunk("node", {1, 2, 3, 4})});
    const Chunk meta = with(chunk("meta"), {chunk("name", {'x'})});
    const std::vector<uint8_t> file =
        QDRendererStripFile::writePatch(kPatch.data(), static_cast<int32_t>(kPatch.size()), layout, meta);

    // The written tree is "RIFF" { "ver " {1, 4, 0, 1}, "mpat" { "data", "pcom", "meta" } }.
    const QDRiffPacker tree(file.data(), static_cast<int64_t>(file.size()), true);
    // The fatal checks on validity and child count guard the childAt calls that follow.
    ASSERT_TRUE(tree.isValid());
    EXPECT_EQ(tree.getChunkId(), QDRiffPacker::fourCC("RIFF"));
    ASSERT_EQ(tree.getChildCount(), 2);
    // Version 1.4.0 becomes 1 * 100000 + 4 * 1000 + 0 = 104000.
    EXPECT_EQ(QDEngineChunks::versionNumber(*tree.childAt(0)), 104000u);
    const Chunk group = tree.childAt(1);
    EXPECT_EQ(group->getChunkId(), QDRiffPacker::fourCC("mpat"));
    ASSERT_EQ(group->getChildCount(), 3);

    const auto parts = QDRendererStripFile::readPatch(file.data(), static_cast<int64_t>(file.size()), true);
    EXPECT_EQ(parts.patch, kPatch);
    // The parts read back are new chunk objects, so their packed bytes are compared, without
    // checksums, rather than the pointers.
    EXPECT_EQ(packed(parts.layout, false), packed(layout, false));
    EXPECT_EQ(packed(parts.meta, false), packed(meta, false));
    // No mode was passed to writePatch, and the flag is what tells "none stored" from a real mode
    // value.
    EXPECT_FALSE(parts.hasDisplayMode);

    // With a display mode the file carries it beside "mpat".
    const std::vector<uint8_t> withMode =
        QDRendererStripFile::writePatch(kPatch.data(), static_cast<int32_t>(kPatch.size()), layout, meta, 7);
    const auto shown = QDRendererStripFile::readPatch(withMode.data(), static_cast<int64_t>(withMode.size()), true);
    EXPECT_EQ(shown.patch, kPatch);
    EXPECT_TRUE(shown.hasDisplayMode);
    EXPECT_EQ(shown.displayMode, 7);
}

TEST(QDRendererStripFileTest, BankBlobGivesTheDisplayModeFromPaneThumb)
{
    // Here "data" sits directly under the root, with neither "ver " nor "mpat" around it, and is
    // still found. The four bytes 5, 0, 0, 0 are a little-endian 5.
    const Chunk blob =
        with(chunk("RIFF"),
             {chunk("data", kPatch), chunk("pcom"), with(chunk("pane"), {chunk("thum", {5, 0, 0, 0})}), chunk("meta")});
    // Packed without a checksum, so it is also read with verification off.
    const std::vector<uint8_t> bytes = packed(blob, false);
    const auto parts = QDRendererStripFile::readPatch(bytes.data(), static_cast<int64_t>(bytes.size()), false);
    EXPECT_EQ(parts.patch, kPatch);
    EXPECT_TRUE(parts.hasDisplayMode);
    EXPECT_EQ(parts.displayMode, 5);
}

TEST(QDRendererStripFileTest, VersionRuleAndDamagedFiles)
{
    // The first message answers a bad version or a file that is too short; the second answers a
    // tree that cannot be parsed, fails its checksum or holds no patch.
    const std::string corrupt = QDRendererStripFile::kCorruptPatch;
    const std::string invalid = QDRendererStripFile::kInvalidPatchData;
    // Only the "ver " chunk varies between these files, so a different outcome can come from
    // nothing else.
    auto wrapped = [](const Chunk& ver) {
        return packed(with(chunk("RIFF"), {ver, with(chunk("mpat"), {chunk("data", kPatch)})}));
    };
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        std::string expected;
    } cases[] = {
        {"1.0.0 (100000) is too old", wrapped(version(1, 0, 0)), corrupt},
        {"1.1.0 (101000) is read", wrapped(version(1, 1, 0)), "read"},
        {"1.4.0 is read", wrapped(version(1, 4, 0)), "read"},
        {"a ver of 11 bytes is refused", wrapped(version(1, 4, 0, 11)), corrupt},
        {"no ver at all is read", packed(with(chunk("RIFF"), {with(chunk("mpat"), {chunk("data", kPatch)})})), "read"},
        {"31 bytes", std::vector<uint8_t>(31, 0), corrupt},
        {"not a chunk tree", std::vector<uint8_t>(64, 0x5a), invalid},
        {"no data and no bare patch", packed(with(chunk("RIFF"), {version(1, 4, 0), chunk("pcom")})), invalid},
    };
    for (const auto& c : cases)
        EXPECT_EQ(messageOf(c.bytes), c.expected) << c.name;

    // A damaged checksum is refused when checked, as a file's is.
    std::vector<uint8_t> damaged = wrapped(version(1, 4, 0));
    // Flips a single bit and keeps the length, so the size check still passes and the damage has
    // to be found by verification.
    damaged[damaged.size() - 20] ^= 0x40;
    EXPECT_EQ(messageOf(damaged, true), invalid);
}

TEST(QDRendererStripFileTest, BarePatchTreeWithoutDataIsHandedOverWhole)
{
    const std::vector<uint8_t> bare = packed(with(chunk("ptch"), {chunk("oper", {1, 2, 3}), chunk("rout")}));
    const auto parts = QDRendererStripFile::readPatch(bare.data(), static_cast<int64_t>(bare.size()), true);
    // The patch is the entire input, root header included, not just the children of "ptch".
    EXPECT_EQ(parts.patch, bare);
    EXPECT_TRUE(parts.layout.isEmpty());
    EXPECT_TRUE(parts.meta.isEmpty());
}

TEST(QDRendererStripFileTest, StripStateRoundTripAndRefusals)
{
    QDRendererStripFile::StripState state;
    state.name = "Bell pad";
    // All eight bytes differ, so a truncated or byte-swapped id would not compare equal.
    state.rendererId = 0x0123456789abcdefLL;
    state.layout = with(chunk("pcom"), {chunk("node", {9})});
    // This chunk carries data directly while the layout carries a child, so both shapes go through
    // the round trip.
    state.meta = chunk("meta", {7});
    state.displayMode = 4;
    state.hasDisplayMode = true;
    const Chunk tree = QDRendererStripFile::writeStripState(state);

    const uint32_t order[] = {QDRiffPacker::fourCC("name"), QDRiffPacker::fourCC("actv"), QDRiffPacker::fourCC("id  "),
                              QDRiffPacker::fourCC("pcom"), QDRiffPacker::fourCC("pane"), QDRiffPacker::fourCC("meta")};
    // Must be fatal, because the loop below indexes six children. Their order is checked as well
    // as their presence.
    ASSERT_EQ(tree->getChildCount(), 6);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(tree->childAt(i)->getChunkId(), order[i]) << i;
    // The state above sets nothing for activation, yet the strip is written with "actv" at 1.
    EXPECT_EQ(QDEngineChunks::readInt32(tree->findChild(QDRiffPacker::fourCC("actv"))->getConstData()), 1);

    // Through the packed form, as a preset keeps it.
    const std::vector<uint8_t> bytes = packed(tree);
    // packed adds a checksum by default, which is why parsing can verify it here.
    const QDRiffPacker parsed(bytes.data(), static_cast<int64_t>(bytes.size()), true);
    QDRendererStripFile::StripState back;
    ASSERT_TRUE(QDRendererStripFile::readStripState(parsed, back));
    EXPECT_EQ(back.name, state.name);
    EXPECT_EQ(back.rendererId, state.rendererId);
    EXPECT_TRUE(back.hasDisplayMode);
    EXPECT_EQ(back.displayMode, 4);
    EXPECT_EQ(packed(back.layout, false), packed(state.layout, false));
    EXPECT_EQ(packed(back.meta, false), packed(state.meta, false));

    // An empty name is written as "No name available".
    QDRendererStripFile::StripState unnamed;
    // Just the id is set, leaving the name empty and the layout, meta and display mode at their
    // defaults; such a state must still be readable.
    unnamed.rendererId = 5;
    QDRendererStripFile::StripState read;
    ASSERT_TRUE(QDRendererStripFile::readStripState(*QDRendererStripFile::writeStripState(unnamed), read));
    EXPECT_EQ(read.name, QDRendererStripFile::kNoName);

    // Another chunk id, or an id that is not 8 bytes, is refused.
    QDRendererStripFile::StripState ignored;
    // A refusal here is a false return, so the caller has to test it; readPatch throws instead.
    EXPECT_FALSE(QDRendererStripFile::readStripState(*chunk("rndx"), ignored));
    EXPECT_FALSE(QDRendererStripFile::readStripState(*with(chunk("rndr"), {chunk("id  ", {1, 2, 3})}), ignored));
}

} // namespace quendra::test
