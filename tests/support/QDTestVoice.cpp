#include "QDTestVoice.h"

#include <algorithm>

namespace quendra {

namespace {
constexpr int32_t kLayer = 0;
}

QDTestVoice::QDTestVoice(QDRenderEngineAttributes& attributes, int32_t outputChannels) : voice_(&attributes)
{
    channels_.assign(static_cast<size_t>(std::max(outputChannels, 0)), std::vector<double>(kBlockLength, 0.0));
    for (std::vector<double>& c : channels_)
        channelPointers_.push_back(c.data());
}

QDTestVoice::~QDTestVoice() = default;

int32_t QDTestVoice::add(QDOperator* op)
{
    voice_.addNode(kLayer, op);
    return voice_.getNodeCount(kLayer) - 1;
}

bool QDTestVoice::connect(int32_t sourceSlot, int32_t sourcePort, int32_t destinationSlot, int32_t destinationPort)
{
    return voice_.addRoute(kLayer, sourceSlot, sourcePort, destinationSlot, destinationPort, false) != nullptr;
}

void QDTestVoice::setHostInput(int32_t channelCount, const double* const* blocks)
{
    hostChannels_ = channelCount;
    hostBlocks_ = blocks;
}

QDOperator* QDTestVoice::getOperator(int32_t slot) const
{
    return dynamic_cast<QDOperator*>(voice_.getNode(kLayer, slot));
}

const QDNetworkInfo* QDTestVoice::getPlan() const { return voice_.getNetworkInfo(kLayer).get(); }

bool QDTestVoice::prepare()
{
    const QDSmartPtr<QDNetworkInfo> plan = voice_.buildNetworkInfo(kLayer, rootSlot_);
    if (plan.isEmpty() || plan->getNodeCount() == 0)
        return false;
    voice_.connectLayerControls(kLayer);
    if (!voice_.isActive())
        voice_.setActive(true);
    voice_.refreshLayer(kLayer);
    voice_.setLayerOn(kLayer, 0, true);
    voice_.setPlaying(true);
    return voice_.isLayerBound(kLayer);
}

const double* QDTestVoice::getOutputBlock(int32_t slot, int32_t port) const
{
    return voice_.getLatestOutputBlock(kLayer, slot, port);
}

void QDTestVoice::fillChannels(double value)
{
    for (std::vector<double>& c : channels_)
        std::fill(c.begin(), c.end(), value);
}

void QDTestVoice::renderBlock(int32_t sampleCount, bool clearChannels)
{
    sampleCount = std::clamp(sampleCount, 0, kBlockLength);
    if (clearChannels)
        fillChannels(0.0);
    voice_.render(hostChannels_, hostBlocks_, getChannelCount(), channelPointers_.data(), sampleCount, 0);
}

std::vector<double> QDTestVoice::render(int32_t sampleCount, int32_t channelIndex)
{
    std::vector<double> collected;
    collected.reserve(static_cast<size_t>(std::max(sampleCount, 0)));
    while (static_cast<int32_t>(collected.size()) < sampleCount) {
        renderBlock(kBlockLength);
        const int32_t take = std::min(kBlockLength, sampleCount - static_cast<int32_t>(collected.size()));
        const double* c = channel(channelIndex);
        collected.insert(collected.end(), c, c + take);
    }
    return collected;
}

} // namespace quendra
