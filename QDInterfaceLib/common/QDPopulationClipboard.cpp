/*
 * Turns genotype entries into a chunk tree and back. createRiff writes two chunks per entry, and
 * read pairs them again by their index, so both have to keep the same order and the same info
 * layout.
 */
#include "QDPopulationClipboard.h"

#include "QDEngineChunks.h"

#include <cmath>

namespace quendra {

QDSmartPtr<QDRiffPacker> QDPopulationClipboard::createRiff(const std::vector<Entry>& entries)
{
    QDSmartPtr<QDRiffPacker> root(new QDRiffPacker(kRootChunkId));
    for (const Entry& entry : entries) {
        root->addChild(QDSmartPtr<QDRiffPacker>(
            new QDRiffPacker(kGenotypeChunkId, entry.genotype.data(), static_cast<int32_t>(entry.genotype.size()))));
        // Bytes 9 to 71 are not assigned and stay zero.
        uint8_t info[kInfoBytes] = {};
        QDEngineChunks::writeDouble(info, entry.fitness);
        info[8] = entry.parentFlag ? 1 : 0;
        root->addChild(QDSmartPtr<QDRiffPacker>(new QDRiffPacker(kInfoChunkId, info, kInfoBytes)));
    }
    return root;
}

std::vector<QDPopulationClipboard::Entry> QDPopulationClipboard::read(const QDSmartPtr<QDRiffPacker>& tree)
{
    std::vector<Entry> entries;
    if (tree.isEmpty() || !tree->isValid() || tree->getChunkId() != kRootChunkId)
        return entries;
    const int32_t count = tree->countChildren(kGenotypeChunkId);
    // With three genotype chunks and two info chunks, the third entry keeps the default rating and
    // flag.
    for (int32_t i = 0; i < count; ++i) {
        const QDSmartPtr<QDRiffPacker> genotype = tree->findChild(kGenotypeChunkId, i);
        Entry entry;
        if (genotype->getDataLength() > 0)
            entry.genotype.assign(genotype->getConstData(), genotype->getConstData() + genotype->getDataLength());
        const QDSmartPtr<QDRiffPacker> info = tree->findChild(kInfoChunkId, i);
        // Nine bytes are the least that hold the double (0 to 7) and the flag (8); a longer chunk
        // is accepted and its rest ignored.
        if (!info.isEmpty() && info->getDataLength() >= 9) {
            const double fitness = QDEngineChunks::readDouble(info->getConstData());
            // Ratings of -0.5, NaN or infinity become 0, while 0.7 stays 0.7.
            entry.fitness = std::isfinite(fitness) && fitness > 0.0 ? fitness : 0.0;
            entry.parentFlag = info->getConstData()[8] != 0;
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

} // namespace quendra
