// Helpers of the bank tests and benchmarks: small playable patches in the stored slot form of a bank
// ("RIFF" {"data": a packed "ptch" layer, "pcom"}) and their rendered output, so that a patch that
// went through a bank can be checked sample for sample.
#pragma once

#include "QDDataBlock.h"
#include "QDOperator.h"
#include "QDOperatorClassIds.h"
#include "QDOperatorRegistry.h"
#include "QDPolyPatch.h"
#include "QDRenderEngineAttributes.h"
#include "QDRiffPacker.h"

#include <array>
#include <cstdint>
#include <vector>

namespace quendra::test {

inline std::vector<uint8_t> qdPackTree(const QDSmartPtr<QDRiffPacker>& tree, bool withChecksum = false)
{
    std::vector<uint8_t> bytes(static_cast<size_t>(tree->getPackedSize()));
    tree->pack(bytes.data(), withChecksum);
    return bytes;
}

class QDBankPatchMaker {
public:
    QDBankPatchMaker() { QDOperatorRegistry::registerAll(attributes_); }

    // A constant of the given level into the output, as a stored slot.
    std::vector<uint8_t> makeStoredSlot(double level)
    {
        QDPolyPatch voice(&attributes_);
        const int64_t constant = voice.addOperator(0, QDOperatorClassIds::kConstantPcm, QDSmartPtr<QDDataBlock>());
        voice.setOperatorParameter(0, constant, 0, QD_PARAMETER_REAL, &level, QDSmartPtr<QDDataBlock>());
        voice.addOperator(0, QDOperatorClassIds::kOutput, QDSmartPtr<QDDataBlock>());
        voice.addRoute(0, 0, 0, 1, 0, false);
        const std::vector<uint8_t> patch = qdPackTree(voice.writeLayerRiff(0), true);
        QDSmartPtr<QDRiffPacker> stored(new QDRiffPacker(QDRiffPacker::fourCC("RIFF")));
        stored->addChild(QDSmartPtr<QDRiffPacker>(
            new QDRiffPacker(QDRiffPacker::fourCC("data"), patch.data(), static_cast<int32_t>(patch.size()))));
        const uint8_t layout[4] = {1, 2, 3, static_cast<uint8_t>(level * 10)};
        stored->addChild(QDSmartPtr<QDRiffPacker>(new QDRiffPacker(QDRiffPacker::fourCC("pcom"), layout, 4)));
        return qdPackTree(stored);
    }

    // Four blocks of channel 0 played from a stored slot; empty when it does not load.
    std::vector<double> render(const std::vector<uint8_t>& stored)
    {
        QDRiffPacker tree(stored.data(), static_cast<int64_t>(stored.size()), false);
        const QDSmartPtr<QDRiffPacker> data = tree.findChild(QDRiffPacker::fourCC("data"), 0);
        if (!tree.isValid() || data.isEmpty())
            return {};
        QDPolyPatch voice(&attributes_);
        QDSmartPtr<QDObject> block(new QDDataBlock(data->getConstData(), data->getDataLength()));
        if (voice.loadLayer(block, 0) != QD_OK)
            return {};
        voice.buildNetworkInfo(0, voice.getOutputOperatorIndex(0));
        voice.setActive(true);
        voice.refreshLayer(0);
        voice.setLayerOn(0, 0, true);
        voice.noteOn(60, 1.0);
        constexpr int32_t kBlock = QDPolyPatch::kBlockLength;
        std::vector<double> out;
        std::array<std::vector<double>, 2> channels{std::vector<double>(kBlock), std::vector<double>(kBlock)};
        double* pointers[2] = {channels[0].data(), channels[1].data()};
        for (int32_t b = 0; b < 4; ++b) {
            std::fill(channels[0].begin(), channels[0].end(), 0.0);
            std::fill(channels[1].begin(), channels[1].end(), 0.0);
            voice.render(0, nullptr, 2, pointers, kBlock, 0);
            out.insert(out.end(), channels[0].begin(), channels[0].end());
        }
        return out;
    }

private:
    QDRenderEngineAttributes attributes_;
};

} // namespace quendra::test
