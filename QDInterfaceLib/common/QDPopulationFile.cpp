/*
 * Turns the contents of a population window into one chunk tree and its packed bytes, and parses
 * such bytes back. Packing goes through the tree builder, so tree and file cannot differ in
 * layout. Reading checks the root and the population chunk first, collects into a local result and
 * hands it over only at the end. Numbers sit at fixed offsets that writer and reader must share,
 * since nothing in a record names its fields.
 */
#include "QDPopulationFile.h"

#include "QDEngineChunks.h"

#include <cmath>

namespace quendra {

using QDEngineChunks::readDouble;
using QDEngineChunks::readInt32;
using QDEngineChunks::writeDouble;
using QDEngineChunks::writeInt32;

QDSmartPtr<QDRiffPacker> QDPopulationFile::createRiff(const Contents& contents)
{
    QDSmartPtr<QDRiffPacker> root(new QDRiffPacker(kRootChunkId));
    for (const IconBounds& icon : contents.icons) {
        // Zeroed first, so the 56 bytes behind the four numbers are written as zeros rather than
        // stack contents.
        uint8_t record[kIconRecordBytes] = {};
        writeInt32(record, icon.x);
        writeInt32(record + 4, icon.y);
        writeInt32(record + 8, icon.width);
        writeInt32(record + 12, icon.height);
        root->addChild(QDSmartPtr<QDRiffPacker>(new QDRiffPacker(kIconChunkId, record, kIconRecordBytes)));
    }
    uint8_t parameters[kParametersBytes] = {};
    writeInt32(parameters, contents.parameters.geneCount);
    // Starts at offset 8, leaving bytes 4 to 7 zero; `read` relies on the same offsets 0, 8, 16
    // and 20.
    writeDouble(parameters + 8, contents.parameters.mutationFactor);
    writeInt32(parameters + 16, contents.parameters.targetPopulationSize);
    writeInt32(parameters + 20, contents.parameters.breedingMode);
    root->addChild(QDSmartPtr<QDRiffPacker>(new QDRiffPacker(kParametersChunkId, parameters, kParametersBytes)));
    root->addChild(QDSmartPtr<QDRiffPacker>(new QDRiffPacker(kPopulationChunkId, contents.population.data(),
                                                             static_cast<int32_t>(contents.population.size()))));
    return root;
}

std::vector<uint8_t> QDPopulationFile::pack(const Contents& contents)
{
    const QDSmartPtr<QDRiffPacker> tree = createRiff(contents);
    std::vector<uint8_t> bytes(static_cast<size_t>(tree->getPackedSize()));
    if (!tree->pack(bytes.data(), true))
        bytes.clear();
    return bytes;
}

bool QDPopulationFile::read(const uint8_t* bytes, int64_t length, Contents& contents)
{
    if (bytes == nullptr || length <= 0)
        return false;
    const QDSmartPtr<QDRiffPacker> tree(new QDRiffPacker(bytes, length, true));
    if (!tree->isValid() || tree->getChunkId() != kRootChunkId)
        return false;
    const QDSmartPtr<QDRiffPacker> population = tree->findChild(kPopulationChunkId);
    if (population.isEmpty() || population->getDataLength() <= 0)
        return false;

    Contents read;
    read.population.assign(population->getConstData(), population->getConstData() + population->getDataLength());
    const QDSmartPtr<QDRiffPacker> parameters = tree->findChild(kParametersChunkId);
    // The last field read starts at 20 and takes 4 bytes, so a length of 24 covers all four reads.
    if (!parameters.isEmpty() && parameters->getDataLength() >= kParametersBytesRead) {
        const uint8_t* p = parameters->getConstData();
        const double mutation = readDouble(p + 8);
        if (std::isfinite(mutation)) {
            read.hasParameters = true;
            read.parameters.geneCount = readInt32(p);
            read.parameters.mutationFactor = mutation;
            read.parameters.targetPopulationSize = readInt32(p + 16);
            read.parameters.breedingMode = readInt32(p + 20);
        }
    }
    // Replaces everything the caller held, so its icon list is empty afterwards.
    contents = std::move(read);
    return true;
}

} // namespace quendra
