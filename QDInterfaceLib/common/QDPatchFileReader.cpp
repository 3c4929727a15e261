/*
 * Picks the bytes handed to the engine from an imported file by testing in a fixed order: minimum
 * size, chunk tree or not, version, bare patch root, lock, then the wrapped data. Each test either
 * ends the work or lets the next one rely on it. A refusal is thrown as a QDException, and a
 * successful answer is a fresh vector of its own.
 */
#include "QDPatchFileReader.h"

#include "QDEngineChunks.h"
#include "QDException.h"
#include "QDMetaData.h"
#include "QDRiffPacker.h"

namespace quendra {

namespace {

constexpr uint32_t kDataChunkId = QDRiffPacker::fourCC("data");
constexpr uint32_t kMetaChunkId = QDRiffPacker::fourCC("meta");
constexpr uint32_t kPatchChunkId = QDRiffPacker::fourCC("ptch");

} // namespace

std::vector<uint8_t> QDPatchFileReader::extractPatch(const uint8_t* bytes, int64_t length)
{
    if (bytes == nullptr || length < kMinimumFileBytes)
        throw QDException(9, "Error:  Invalid or corrupt patch.");
    const QDSmartPtr<QDRiffPacker> tree(new QDRiffPacker(bytes, length, true));
    if (!tree->isValid())
        return std::vector<uint8_t>(bytes, bytes + length);

    // This runs before the bare patch test, so a bare tree that carries a version chunk is held to
    // the same limit. A tree without one passes. The length is compared first because
    // versionNumber reads from the chunk.
    const QDSmartPtr<QDRiffPacker> version = tree->findDescendant(QDEngineChunks::kVersion);
    if (!version.isEmpty()) {
        if (version->getDataLength() < QDEngineChunks::kVersionBytesRead
            || QDEngineChunks::versionNumber(*version) < kOldestVersion)
            throw QDException(9, "Error:  Invalid or corrupt patch.");
    }
    // A bare patch tree is what the engine reads itself.
    if (tree->getChunkId() == kPatchChunkId)
        return std::vector<uint8_t>(bytes, bytes + length);

    const QDSmartPtr<QDRiffPacker> meta = tree->findDescendant(kMetaChunkId);
    // Metadata is optional, and a wrapped tree without it counts as unlocked.
    if (!meta.isEmpty()) {
        QDMetaData metaData;
        metaData.readRiff(meta);
        if (metaData.isLocked())
            throw QDException(5, "Patch is locked, thus not loadable.");
    }
    const QDSmartPtr<QDRiffPacker> data = tree->findDescendant(kDataChunkId);
    if (data.isEmpty() || data->getDataLength() <= 0)
        throw QDException(19, "Internal Error.  Could not load.");
    return std::vector<uint8_t>(data->getConstData(), data->getConstData() + data->getDataLength());
}

} // namespace quendra
