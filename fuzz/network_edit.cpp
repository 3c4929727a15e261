// Drives a two-layer network through a byte-coded sequence of edits (any indices, negative
// and out of range included) and checks after every plan build that the plan is sound:
// every node at most once, unique buffer numbers 0 .. count - 1, every input reading its
// source's output buffer, and every source read in the current block rendering earlier.
#include "QDNetwork.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <set>
#include <vector>

using namespace quendra;

namespace {

// Reads the fuzz input front to back without owning it, so the bytes must outlive the reader. Past
// the end it yields 0 instead of failing, so an edit cut off by the end of the input still runs
// with zero operands.
class ByteReader {
public:
    ByteReader(const uint8_t* bytes, size_t count) : data_(bytes), size_(count) {}
    bool atEnd() const { return position_ >= size_; }
    uint8_t next() { return position_ < size_ ? data_[position_++] : 0; }
    // Small signed values: mostly valid indices, sometimes negative or past the end.
    int32_t index() { return static_cast<int32_t>(static_cast<int8_t>(next())) % 24; }
    bool flag() { return (next() & 1) != 0; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t position_ = 0;
};

// Aborts in every build, unlike assert, which NDEBUG removes.
void check(bool condition)
{
    if (!condition)
        std::abort();
}

// Works in two passes: the first records where each slot sits in the plan and which buffers are
// taken, the second checks inputs against that table. They cannot be merged, because a feedback
// input may name a source that comes later in the plan.
void checkPlan(const QDNetwork& network, int32_t layer, const QDNetworkInfo& plan)
{
    std::vector<int32_t> positionOfSlot(static_cast<size_t>(network.getNodeCount(layer)), -1);
    std::set<int32_t> buffers;
    int32_t outputs = 0;
    for (int32_t index = 0; index < plan.getNodeCount(); ++index) {
        const QDNodeExecDesc* record = plan.getNodeExecDesc(index);
        check(record != nullptr);
        const int32_t slot = record->getNode();
        check(network.getNode(layer, slot) != nullptr);
        // Still -1 means the slot has not appeared yet; a second record for the same node fails
        // here.
        check(positionOfSlot[static_cast<size_t>(slot)] < 0);
        positionOfSlot[static_cast<size_t>(slot)] = index;
        outputs += record->getOutputCount();
        for (int32_t output = 0; output < record->getOutputCount(); ++output) {
            const int32_t buffer = record->getOutputBuffer(output);
            check(buffer >= 0 && buffer < plan.getBufferCount() && buffers.insert(buffer).second);
        }
    }
    // With every buffer number distinct and in range, equal totals leave no gaps: nodes with 2 and
    // 1 outputs must use exactly 0, 1 and 2.
    check(outputs == plan.getBufferCount());
    for (int32_t index = 0; index < plan.getNodeCount(); ++index) {
        const QDNodeExecDesc* record = plan.getNodeExecDesc(index);
        for (int32_t input = 0; input < record->getInputCount(); ++input) {
            const int32_t source = record->getInputSource(input);
            // A negative source marks an unconnected input, which must carry buffer -1 and no
            // feedback flag.
            if (source < 0) {
                check(record->getInputBuffer(input) == -1 && record->getFeedbackFlag(input) == 0);
                continue;
            }
            // A slot beyond the table makes at() throw, which also ends the run; -1 means the
            // source is missing from the plan.
            const int32_t sourceIndex = positionOfSlot.at(static_cast<size_t>(source));
            check(sourceIndex >= 0);
            const QDNodeExecDesc* sourceRecord = plan.getNodeExecDesc(sourceIndex);
            check(record->getInputBuffer(input) == sourceRecord->getOutputBuffer(record->getInputSourcePort(input)));
            // An unflagged input needs a strictly earlier source. At position 2, reading from
            // position 2 (itself) or 5 passes only with the flag set.
            check(record->getFeedbackFlag(input) == 1 || sourceIndex < index);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ByteReader in(data, size);
    auto network = std::make_unique<QDNetwork>(2);
    int operations = 0;
    while (!in.atEnd() && operations++ < 256) {
        // Gives -2 to 2, while only 0 and 1 are valid at the start: byte 200 is -56 as signed,
        // index() makes it -8, and the layer becomes -2.
        const int32_t layer = in.index() % 3;
        switch (in.next() % 16) {
        case 0:
        case 1: {
            auto* node = new QDNetNode();
            node->setPortCount(QD_PORT_INPUT, in.next() % 5);
            node->setPortCount(QD_PORT_OUTPUT, in.next() % 4);
            // The network owns the node once the layer is in range.
            network->addNode(layer, node);
            if (layer < 0 || layer >= network->getLayerCount())
                delete node; // refused: still ours
            break;
        }
        case 2: {
            // Separate declarators fix the order in which bytes are consumed; as call arguments,
            // their order would be unspecified.
            const int32_t s = in.index(), p = in.index(), d = in.index(), q = in.index();
            network->addRoute(layer, s, p, d, q, in.flag());
            break;
        }
        case 3: {
            const int32_t s = in.index(), p = in.index(), d = in.index(), q = in.index();
            network->removeRoute(layer, s, p, d, q);
            break;
        }
        case 4: {
            const int32_t start = in.index(), length = in.index();
            network->removeNodes(layer, QDIRange(start, length, true), in.flag());
            break;
        }
        case 5: {
            const int32_t from = in.index(), to = in.index();
            network->moveNode(layer, from, to);
            break;
        }
        case 6:
            network->compactLayer(layer);
            break;
        case 7:
            network->removeUnreachableNodes(layer, in.index());
            break;
        case 8:
            network->validateRoutes(layer, in.flag());
            break;
        case 9: {
            const int32_t root = in.index(), wanted = in.index();
            network->connectUnreachableNodes(layer, root, wanted);
            break;
        }
        case 10: {
            const int32_t slot = in.index();
            const bool empty = in.flag();
            QDNetNode* node = nullptr;
            if (!empty) {
                node = new QDNetNode();
                node->setPortCount(QD_PORT_INPUT, in.next() % 5);
                node->setPortCount(QD_PORT_OUTPUT, in.next() % 4);
            }
            network->setNode(layer, slot, node);
            // A slot past the current end counts as accepted, so only a negative slot or a bad
            // layer leaves the node here.
            if (node != nullptr && (layer < 0 || layer >= network->getLayerCount() || slot < 0))
                delete node; // refused: still ours
            break;
        }
        case 11: {
            const int32_t other = in.index();
            network->swapLayers(layer, other);
            break;
        }
        case 12:
            network->clearLayer(layer);
            break;
        case 13: {
            std::unique_ptr<QDObject> copy(network->clone());
            // The old network is destroyed and later edits run on the clone.
            network.reset(static_cast<QDNetwork*>(copy.release()));
            break;
        }
        case 14:
            // The target is always 0 or 1, even when the source layer is out of range: layer 2
            // gives 1, layer -1 gives 0.
            network->setNetworkInfo(1 - (layer & 1), network->getNetworkInfo(layer));
            break;
        default: {
            const int32_t root = in.index();
            const QDSmartPtr<QDNetworkInfo> plan = network->buildNetworkInfo(layer, root);
            // A plan must come back even for an invalid layer or root; its contents are checked
            // only when the layer exists.
            check(!plan.isEmpty());
            if (layer >= 0 && layer < network->getLayerCount())
                checkPlan(*network, layer, *plan);
            break;
        }
        }
    }
    return 0;
}
