/*
 * Turns the parts of a renderer strip into chunk trees or packed bytes and back again. Patch data
 * goes through packed bytes: the reader parses a buffer and picks out its parts, and the writer
 * builds a tree and hands it on to be packed. Strip state stays a tree in both directions, so a
 * caller can place it inside a larger one. Both forms share the helpers for the display mode and
 * for absent trees. A refused patch raises an exception, while a refused strip state is answered
 * with false. Nothing is kept between calls.
 */
#include "QDRendererStripFile.h"

#include "QDEngineChunks.h"
#include "QDException.h"

namespace quendra {

namespace {

constexpr uint32_t kData = QDRiffPacker::fourCC("data");
constexpr uint32_t kLayout = QDRiffPacker::fourCC("pcom");
constexpr uint32_t kMeta = QDRiffPacker::fourCC("meta");
constexpr uint32_t kPane = QDRiffPacker::fourCC("pane");
constexpr uint32_t kThumb = QDRiffPacker::fourCC("thum");
constexpr uint32_t kBarePatch = QDRiffPacker::fourCC("ptch");
constexpr uint32_t kRiff = QDRiffPacker::fourCC("RIFF");
constexpr uint32_t kPatchGroup = QDRiffPacker::fourCC("mpat");
constexpr uint32_t kStrip = QDRiffPacker::fourCC("rndr");
constexpr uint32_t kName = QDRiffPacker::fourCC("name");
constexpr uint32_t kActive = QDRiffPacker::fourCC("actv");
constexpr uint32_t kId = QDRiffPacker::fourCC("id  ");

// Writes `mode` only when it returns true, so the caller's default survives a missing or short
// chunk: 0 in PatchParts, 1 in a fresh StripState. A longer "thum" is accepted and its first four
// bytes are read.
bool readDisplayMode(const QDRiffPacker& root, int32_t& mode)
{
    const QDSmartPtr<QDRiffPacker> pane = root.findChild(kPane);
    if (pane.isEmpty())
        return false;
    const QDSmartPtr<QDRiffPacker> thumb = pane->findChild(kThumb);
    if (thumb.isEmpty() || thumb->getDataLength() < 4)
        return false;
    mode = QDEngineChunks::readInt32(thumb->getConstData());
    return true;
}

QDSmartPtr<QDRiffPacker> paneChunk(int32_t mode)
{
    uint8_t bytes[4];
    QDEngineChunks::writeInt32(bytes, mode);
    QDSmartPtr<QDRiffPacker> pane = QDEngineChunks::makeChunk(kPane);
    pane->addChild(QDEngineChunks::makeChunk(kThumb, bytes, 4));
    return pane;
}

// Keeps the chunk present in the written tree even without content. An empty handle therefore
// comes back from a reader as a chunk of length zero, not as an empty handle.
QDSmartPtr<QDRiffPacker> orEmpty(const QDSmartPtr<QDRiffPacker>& tree, uint32_t id)
{
    return tree.isEmpty() ? QDEngineChunks::makeChunk(id) : tree;
}

} // namespace

QDRendererStripFile::PatchParts QDRendererStripFile::readPatch(const uint8_t* bytes, int64_t length,
                                                               bool verifyChecksum)
{
    if (bytes == nullptr || length < kMinimumPatchBytes)
        throw QDException(9, kCorruptPatch);
    const QDSmartPtr<QDRiffPacker> tree(new QDRiffPacker(bytes, length, verifyChecksum));
    if (!tree->isValid())
        throw QDException(9, kInvalidPatchData);

    const QDSmartPtr<QDRiffPacker> version = tree->findDescendant(QDEngineChunks::kVersion);
    // A tree without "ver " passes. The length is tested first because the version number is
    // computed from those bytes. Version 1.1.0 gives (101 x 10 + 0) x 100 = 101000 and is
    // accepted; 1.0.9 gives 100900 and is refused.
    if (!version.isEmpty()
        && (version->getDataLength() < QDEngineChunks::kVersionBytesRead
            || QDEngineChunks::versionNumber(*version) < kOldestVersion))
        throw QDException(9, kCorruptPatch);

    PatchParts parts;
    const QDSmartPtr<QDRiffPacker> data = tree->findDescendant(kData);
    if (data.isEmpty()) {
        if (tree->getChunkId() != kBarePatch)
            throw QDException(9, kInvalidPatchData);
        // The copy includes the root chunk's own header. Layout and metadata stay empty and no
        // display mode is reported, as the function returns before looking for them.
        parts.patch.assign(bytes, bytes + length);
        return parts;
    }
    if (data->getDataLength() > 0)
        parts.patch.assign(data->getConstData(), data->getConstData() + data->getDataLength());
    parts.layout = tree->findDescendant(kLayout);
    parts.meta = tree->findDescendant(kMeta);
    parts.hasDisplayMode = readDisplayMode(*tree, parts.displayMode);
    return parts;
}

std::vector<uint8_t> QDRendererStripFile::writePatch(const void* patchBytes, int32_t patchSize,
                                                     const QDSmartPtr<QDRiffPacker>& layout,
                                                     const QDSmartPtr<QDRiffPacker>& meta, int32_t displayMode)
{
    QDSmartPtr<QDRiffPacker> group = QDEngineChunks::makeChunk(kPatchGroup);
    // A null pointer forces the size to 0, whatever `patchSize` says.
    group->addChild(QDEngineChunks::makeChunk(kData, patchBytes, patchBytes == nullptr ? 0 : patchSize));
    group->addChild(orEmpty(layout, kLayout));
    group->addChild(orEmpty(meta, kMeta));
    QDSmartPtr<QDRiffPacker> root = QDEngineChunks::makeChunk(kRiff);
    root->addChild(QDEngineChunks::makeVersionChunk());
    root->addChild(group);
    return packPatchFile(root, displayMode);
}

std::vector<uint8_t> QDRendererStripFile::packPatchFile(const QDSmartPtr<QDRiffPacker>& tree, int32_t displayMode)
{
    if (tree.isEmpty())
        return {};
    // The pane goes into the caller's own tree, not into a copy, so packing one tree twice with a
    // mode adds two panes.
    if (displayMode >= 0)
        tree->addChild(paneChunk(displayMode));
    // The size must be asked after the pane is added, or the buffer would be too small for it. A
    // failed pack returns an empty vector, just as an empty tree does.
    std::vector<uint8_t> bytes(static_cast<size_t>(tree->getPackedSize()));
    if (!tree->pack(bytes.data(), true))
        bytes.clear();
    return bytes;
}

QDSmartPtr<QDRiffPacker> QDRendererStripFile::writeStripState(const StripState& state)
{
    QDSmartPtr<QDRiffPacker> strip = QDEngineChunks::makeChunk(kStrip);
    const std::string name = state.name.empty() ? std::string(kNoName) : state.name;
    strip->addChild(QDEngineChunks::makeChunk(kName, name.data(), static_cast<int32_t>(name.size())));
    uint8_t active[4];
    QDEngineChunks::writeInt32(active, 1);
    strip->addChild(QDEngineChunks::makeChunk(kActive, active, 4));
    uint8_t id[8];
    // The id is stored lowest byte first, independent of the machine's byte order: 258 becomes 02
    // 01 00 00 00 00 00 00. Going through an unsigned type keeps the bits of a negative id.
    const auto bits = static_cast<uint64_t>(state.rendererId);
    for (int32_t i = 0; i < 8; ++i)
        id[i] = static_cast<uint8_t>(bits >> (8 * i));
    strip->addChild(QDEngineChunks::makeChunk(kId, id, 8));
    strip->addChild(orEmpty(state.layout, kLayout));
    strip->addChild(paneChunk(state.displayMode));
    strip->addChild(orEmpty(state.meta, kMeta));
    return strip;
}

// The root and the id are checked before the first assignment, so a false answer leaves `state`
// untouched.
bool QDRendererStripFile::readStripState(const QDRiffPacker& tree, StripState& state)
{
    if (!tree.isValid() || tree.getChunkId() != kStrip)
        return false;
    const QDSmartPtr<QDRiffPacker> id = tree.findChild(kId);
    if (id.isEmpty() || id->getDataLength() != 8)
        return false;
    uint64_t bits = 0;
    // Starts at the highest byte and shifts the earlier ones up: for 02 01 followed by zeros,
    // `bits` is 1 after index 1 and (1 << 8) | 2 = 258 after index 0.
    for (int32_t i = 7; i >= 0; --i)
        bits = (bits << 8) | id->getConstData()[i];
    state.rendererId = static_cast<int64_t>(bits);
    const QDSmartPtr<QDRiffPacker> name = tree.findChild(kName);
    if (!name.isEmpty() && name->getDataLength() > 0) {
        const auto* text = reinterpret_cast<const char*>(name->getConstData());
        // The chunk's length bounds the name, so the stored text needs no terminating zero.
        state.name.assign(text, static_cast<size_t>(name->getDataLength()));
    } else {
        state.name = kNoName;
    }
    state.layout = tree.findChild(kLayout);
    state.meta = tree.findChild(kMeta);
    state.hasDisplayMode = readDisplayMode(tree, state.displayMode);
    return true;
}

} // namespace quendra
