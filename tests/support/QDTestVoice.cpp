/*
 * Plays a single network layer block by block without the full renderer. Operators and routes are
 * added first and a root is set, then preparation builds the plan that sizes the buffer banks and
 * activates the operators. Each rendered block walks that plan, resolves buffer numbers to
 * pointers into the two banks, and ends by swapping the banks. Note, release and finish calls
 * bypass the plan and go to the layer's slots directly.
 */
#include "QDTestVoice.h"

#include "QDNodeExecDesc.h"
#include "QDOperatorClassIds.h"

#include <algorithm>

namespace quendra {

namespace {
constexpr int32_t kLayer = 0;
}

QDTestVoice::QDTestVoice(QDRenderEngineAttributes& attributes_, int32_t outputChannels)
    : attributes_(attributes_), network_(1)
{
    // The channel vectors get their final size before their addresses are taken. Resizing them
    // later would leave the stored pointers dangling.
    channels_.assign(static_cast<size_t>(std::max(outputChannels, 0)), std::vector<double>(kBlockLength, 0.0));
    for (std::vector<double>& c : channels_)
        channelPointers_.push_back(c.data());
}

QDTestVoice::~QDTestVoice() = default;

int32_t QDTestVoice::add(QDOperator* op)
{
    network_.addNode(kLayer, op);
    return network_.getNodeCount(kLayer) - 1;
}

bool QDTestVoice::connect(int32_t sourceSlot, int32_t sourcePort, int32_t destinationSlot, int32_t destinationPort)
{
    return network_.addRoute(kLayer, sourceSlot, sourcePort, destinationSlot, destinationPort, false) != nullptr;
}

// Just the pointers are kept, so the blocks must stay alive, and hold at least channelCount
// channels, for as long as rendering reads them.
void QDTestVoice::setHostInput(int32_t channelCount, const double* const* blocks)
{
    hostChannels_ = channelCount;
    hostBlocks_ = blocks;
}

QDOperator* QDTestVoice::getOperator(int32_t slot) const
{
    return static_cast<QDOperator*>(const_cast<QDNetwork&>(network_).getNode(kLayer, slot));
}

// Call this after the operators, routes and root are in place, since rendering follows the plan
// built here. When it returns false, no operator has been activated.
bool QDTestVoice::prepare()
{
    plan_ = network_.buildNetworkInfo(kLayer, rootSlot_);
    if (plan_.isEmpty() || plan_->getNodeCount() == 0)
        return false;
    bufferCount_ = plan_->getBufferCount();
    // Both banks start at zero, so a feedback input reads silence in the first block. Three
    // buffers take 2 * 3 * 256 = 1536 samples; the minimum of one buffer keeps the storage from
    // being empty.
    banks_.assign(static_cast<size_t>(2 * std::max(bufferCount_, 1) * kBlockLength), 0.0);
    currentBank_ = 0;
    // This covers all slots, including operators that the plan does not reach from the root.
    for (int32_t slot = 0; slot < network_.getNodeCount(kLayer); ++slot) {
        QDOperator* op = getOperator(slot);
        if (op == nullptr)
            continue;
        op->setControlValueTable(controlTable_);
        op->setPitchControl(pitchControl_);
        op->setActive(true);
    }
    return true;
}

void QDTestVoice::noteEvent(int32_t key, double velocity)
{
    for (int32_t slot = 0; slot < network_.getNodeCount(kLayer); ++slot)
        if (QDOperator* op = getOperator(slot))
            op->noteEvent(key, velocity);
}

void QDTestVoice::release()
{
    for (int32_t slot = 0; slot < network_.getNodeCount(kLayer); ++slot)
        if (QDOperator* op = getOperator(slot))
            op->releaseVoice();
}

// One unfinished operator keeps the voice going; a layer without operators counts as finished.
bool QDTestVoice::isFinished()
{
    for (int32_t slot = 0; slot < network_.getNodeCount(kLayer); ++slot)
        if (QDOperator* op = getOperator(slot); op != nullptr && !op->isVoiceFinished())
            return false;
    return true;
}

double* QDTestVoice::bankBuffer(int32_t bank, int32_t buffer)
{
    // Banks lie one after the other: with three buffers, bank 1 buffer 2 starts at (1 * 3 + 2) *
    // 256 = 1280.
    return banks_.data()
        + (static_cast<size_t>(bank) * static_cast<size_t>(bufferCount_) + static_cast<size_t>(buffer))
        * static_cast<size_t>(kBlockLength);
}

// Returns null before a plan exists, for a slot outside the plan and for a port out of range. The
// samples survive the next block, which writes the other bank, and are overwritten by the one
// after.
const double* QDTestVoice::getOutputBlock(int32_t slot, int32_t port) const
{
    if (plan_.isEmpty())
        return nullptr;
    for (int32_t r = 0; r < plan_->getNodeCount(); ++r) {
        const QDNodeExecDesc* record = plan_->getNodeExecDesc(r);
        if (record->getNode() != slot || port < 0 || port >= record->getOutputCount())
            continue;
        // The latest block was written into the bank before the current one.
        return const_cast<QDTestVoice*>(this)->bankBuffer(1 - currentBank_, record->getOutputBuffer(port));
    }
    return nullptr;
}

void QDTestVoice::fillChannels(double value)
{
    for (std::vector<double>& c : channels_)
        std::fill(c.begin(), c.end(), value);
}

void QDTestVoice::renderBlock(int32_t sampleCount, bool clearChannels)
{
    sampleCount = std::clamp(sampleCount, 0, kBlockLength);
    // Clearing comes before the plan check, so a voice without a plan still delivers silence
    // rather than old samples.
    if (clearChannels)
        fillChannels(0.0);
    if (plan_.isEmpty())
        return;
    const int32_t previousBank = 1 - currentBank_;
    const double* inputs[kQDMaxOperatorPorts];
    double* outputs[kQDMaxOperatorPorts];
    for (int32_t r = 0; r < plan_->getNodeCount(); ++r) {
        const QDNodeExecDesc* record = plan_->getNodeExecDesc(r);
        QDOperator* op = getOperator(record->getNode());
        if (op == nullptr)
            continue;
        const int32_t inputCount = std::min(op->getPortCount(QD_PORT_INPUT), kQDMaxOperatorPorts);
        for (int32_t j = 0; j < inputCount; ++j) {
            const int32_t buffer = record->getInputBuffer(j);
            // A buffer number outside the banks marks an input with nothing to read, so the
            // operator gets zeros instead of a stray pointer.
            if (buffer < 0 || buffer >= bufferCount_)
                inputs[j] = attributes_.getSilenceBuffer();
            else
                inputs[j] = bankBuffer(record->getFeedbackFlag(j) != 0 ? previousBank : currentBank_, buffer);
        }
        const int32_t outputCount = std::min(record->getOutputCount(), kQDMaxOperatorPorts);
        for (int32_t k = 0; k < outputCount; ++k)
            outputs[k] = bankBuffer(currentBank_, record->getOutputBuffer(k));

        const uint32_t classId = op->getClassId();
        // The output operator gets the voice's channels here, so its result appears in them and
        // not in a bank buffer.
        if (classId == QDOperatorClassIds::kOutput)
            op->render(inputCount, inputs, getChannelCount(), channelPointers_.data(), sampleCount, record);
        else if (classId == QDOperatorClassIds::kInput)
            op->render(hostChannels_, hostBlocks_, outputCount, outputs, sampleCount, record);
        else
            op->render(inputCount, inputs, outputCount, outputs, sampleCount, record);
    }
    // Swapping must wait until all operators have run, because both bank choices above depend on
    // it. A shortened block swaps too.
    currentBank_ = previousBank;
}

// Asking for 300 samples renders two blocks and keeps 256 + 44. The other 212 are dropped, so the
// next call continues at sample 512. The channel index is not checked and must be below the
// channel count.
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
