/*
 * Wraps an engine preset in a chunk tree and unwraps it again. The reader works from the outside
 * in, from root to version, state format and finally the preset, and throws at the first check
 * that fails. Its refusals carry one of two codes, corrupt or incompatible version, whereas the
 * writer signals failure with an empty vector.
 */
#include "VelmoraPluginState.h"

#include "QDEngineChunks.h"
#include "QDEnginePresetFile.h"
#include "QDException.h"

#include <cstdint>

namespace quendra {

namespace {

[[noreturn]] void refuse() { throw QDException(VelmoraPluginState::kCorruptCode, VelmoraPluginState::kCorruptMessage); }

} // namespace

std::vector<uint8_t> VelmoraPluginState::write(const std::vector<uint8_t>& preset)
{
    // The chunk length below is an int32_t, so a larger size would not survive the cast.
    if (preset.size() > static_cast<size_t>(INT32_MAX))
        return {};
    QDSmartPtr<QDRiffPacker> root(new QDRiffPacker(kRootChunkId));
    root->addChild(QDEngineChunks::makeVersionChunk());
    uint8_t format[4];
    QDEngineChunks::writeInt32(format, kFormat);
    root->addChild(QDEngineChunks::makeChunk(kFormatChunkId, format, 4));
    root->addChild(QDEngineChunks::makeChunk(kPresetChunkId, preset.data(), static_cast<int32_t>(preset.size())));
    std::vector<uint8_t> bytes(static_cast<size_t>(root->getPackedSize()));
    if (!root->pack(bytes.data(), true))
        bytes.clear();
    return bytes;
}

std::vector<uint8_t> VelmoraPluginState::read(const uint8_t* bytes, int64_t length)
{
    if (bytes == nullptr || length <= 4)
        refuse();
    const QDSmartPtr<QDRiffPacker> tree(new QDRiffPacker(bytes, length, true));
    if (!tree->isValid() || tree->getChunkId() != kRootChunkId)
        refuse();

    const QDSmartPtr<QDRiffPacker> version = tree->findChild(QDEngineChunks::kVersion);
    if (version.isEmpty() || version->getDataLength() < QDEngineChunks::kVersionBytesRead)
        refuse();
    const QDSmartPtr<QDRiffPacker> format = tree->findChild(kFormatChunkId);
    if (format.isEmpty() || format->getDataLength() < 4)
        refuse();
    // Tested before the preset is looked at, so another format is reported as a version mismatch
    // and not as corruption.
    if (QDEngineChunks::readInt32(format->getConstData()) != kFormat)
        throw QDException(kVersionCode, kVersionMessage);

    const QDSmartPtr<QDRiffPacker> preset = tree->findChild(kPresetChunkId);
    if (preset.isEmpty() || preset->getDataLength() <= 0)
        refuse();
    try {
        // Called only for its checks; the result is dropped.
        QDEnginePresetFile::read(preset->getConstData(), preset->getDataLength());
    }
    catch (const QDException& e) {
        if (e.getCode() == QDEnginePresetFile::kVersionCode)
            throw QDException(kVersionCode, kVersionMessage);
        refuse();
    }
    // Copies the bytes out, because the chunk that holds them is released on return.
    return {preset->getConstData(), preset->getConstData() + preset->getDataLength()};
}

} // namespace quendra
