/*
 * Packs the engine's bytes and the strip states into one chunk tree, and checks such a tree when
 * reading it back. `write` returns an empty vector when packing fails. `read` works from the
 * outside in, through root, version, engine and strips, and throws at the first failure, so a
 * caller gets complete contents or none.
 */
#include "QDEnginePresetFile.h"

#include "QDEngineChunks.h"
#include "QDException.h"
#include "QDRendererStripFile.h"

namespace quendra {

namespace {

[[noreturn]] void refuse() { throw QDException(QDEnginePresetFile::kCorruptCode, QDEnginePresetFile::kCorruptMessage); }

} // namespace

std::vector<uint8_t> QDEnginePresetFile::write(const void* engineBytes, int32_t engineSize,
                                               const std::vector<QDSmartPtr<QDRiffPacker>>& stripStates)
{
    QDSmartPtr<QDRiffPacker> root(new QDRiffPacker(kRootChunkId));
    root->addChild(QDEngineChunks::makeVersionChunk());
    // A negative size counts as 0; `read` refuses a file whose engine chunk is empty.
    root->addChild(QDEngineChunks::makeChunk(kEngineChunkId, engineBytes, engineSize > 0 ? engineSize : 0));
    QDSmartPtr<QDRiffPacker> layout(new QDRiffPacker(kLayoutChunkId));
    for (const QDSmartPtr<QDRiffPacker>& state : stripStates)
        if (!state.isEmpty())
            layout->addChild(state);
    root->addChild(layout);
    // The size is asked for only after the last child is added, because the buffer must hold the
    // whole tree.
    std::vector<uint8_t> bytes(static_cast<size_t>(root->getPackedSize()));
    if (!root->pack(bytes.data(), true))
        bytes.clear();
    return bytes;
}

QDEnginePresetFile::Contents QDEnginePresetFile::read(const uint8_t* bytes, int64_t length)
{
    if (bytes == nullptr || length <= 4)
        refuse();
    const QDSmartPtr<QDRiffPacker> tree(new QDRiffPacker(bytes, length, true));
    if (!tree->isValid() || tree->getChunkId() != kRootChunkId)
        refuse();

    const QDSmartPtr<QDRiffPacker> version = tree->findChild(QDEngineChunks::kVersion);
    if (!version.isEmpty()) {
        // The length has to be checked before `versionNumber` reads the chunk's data.
        if (version->getDataLength() < QDEngineChunks::kVersionBytesRead)
            refuse();
        if (QDEngineChunks::versionNumber(*version) < kOldestVersion)
            throw QDException(kVersionCode, kVersionMessage);
    }

    const QDSmartPtr<QDRiffPacker> engine = tree->findChild(kEngineChunkId);
    if (engine.isEmpty() || engine->getDataLength() <= 0)
        refuse();
    // The engine chunk's data is itself a packed tree. It is parsed here only to check it; the
    // caller receives the raw bytes.
    const QDSmartPtr<QDRiffPacker> enginePreset(
        new QDRiffPacker(engine->getConstData(), engine->getDataLength(), true));
    if (!enginePreset->isValid() || enginePreset->getChunkId() != kEnginePresetChunkId)
        refuse();

    Contents contents;
    contents.layout = tree->findChild(kLayoutChunkId);
    if (!contents.layout.isEmpty()) {
        for (int32_t i = 0; i < contents.layout->getChildCount(); ++i) {
            const QDSmartPtr<QDRiffPacker> child = contents.layout->childAt(i);
            QDRendererStripFile::StripState state;
            // Parsing validates the strip and yields its renderer id; the rest of the state
            // travels on in `contents.layout`.
            if (child.isEmpty() || !QDRendererStripFile::readStripState(*child, state))
                refuse();
            contents.stripRendererIds.push_back(state.rendererId);
        }
    }
    // Copied, so the result does not depend on the local tree's buffer.
    contents.engine.assign(engine->getConstData(), engine->getConstData() + engine->getDataLength());
    return contents;
}

} // namespace quendra
