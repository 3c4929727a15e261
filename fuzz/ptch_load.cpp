// Fuzz target for the stored patch ("ptch"): a tree either parsed from raw bytes or assembled from a
// version, texts, operators of any class number with attribute payloads of any length and routes
// with arbitrary offsets and ports, is loaded into a layer of a voice that already plays a patch.
// A refused tree must leave the playing layer as it was; an accepted one is planned, activated and
// rendered for a few blocks with a note, then written back, and what it writes must read back and,
// after one reading has settled its values, write the same bytes again.
#include "QDDataBlock.h"
#include "QDOperatorChunkIds.h"
#include "QDOperatorClassIds.h"
#include "QDOperatorRegistry.h"
#include "QDPolyPatch.h"
#include "QDRenderEngineAttributes.h"
#include "QDRiffPacker.h"
#include "QDString.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace quendra;

namespace {

constexpr int32_t kBlock = 256;
constexpr uint32_t kPatch = QDRiffPacker::fourCC("ptch");

// The attributes are built on first use and never deleted: registering the operator classes is
// done once for all inputs, and no destructor runs for them at exit.
QDRenderEngineAttributes& engine()
{
    static QDRenderEngineAttributes* attributes = [] {
        auto* made = new QDRenderEngineAttributes();
        QDOperatorRegistry::registerAll(*made);
        return made;
    }();
    return *attributes;
}

// Hands out the input from front to back. The position never passes the size, so left() cannot
// wrap below zero. Once the input is used up, byte() gives 0 and bytes() an empty vector, which
// lets the assembling code read on without checks of its own.
class Reader {
public:
    Reader(const uint8_t* data, size_t size) : data(data), size(size) {}
    bool empty() const { return position >= size; }
    size_t left() const { return size - position; }
    uint8_t byte() { return position < size ? data[position++] : 0; }
    // A request is cut to what is left: asking for 100 with 30 left gives 30 bytes and empties the
    // reader.
    std::vector<uint8_t> bytes(size_t count)
    {
        count = std::min(count, left());
        std::vector<uint8_t> out(data + position, data + position + count);
        position += count;
        return out;
    }

private:
    const uint8_t* data;
    size_t size;
    size_t position = 0;
};

QDSmartPtr<QDRiffPacker> dataChunk(uint32_t id, const void* data, size_t length)
{
    return QDSmartPtr<QDRiffPacker>(new QDRiffPacker(id, data, static_cast<int32_t>(length)));
}

// Gives 0 to 19 items of 0 to 159 bytes. The text goes over as pointer and length, so zero bytes
// from the input reach QDString as well.
QDSmartPtr<QDRiffPacker> textList(Reader& in, uint32_t listId, uint32_t itemId)
{
    QDSmartPtr<QDRiffPacker> list(new QDRiffPacker(listId));
    const int32_t count = in.byte() % 20;
    for (int32_t i = 0; i < count; ++i) {
        const std::vector<uint8_t> text = in.bytes(in.byte() % 160);
        const std::string s(text.begin(), text.end());
        list->addChild(QDString(s.data(), static_cast<int32_t>(s.size())).writeRiff(itemId));
    }
    return list;
}

// Option bits 0x02, 0x04 and 0x08 add the version, the text lists and the flag; 0x40 changes the
// top id. Bits 0x20 and 0x80 count only along with 0x02. Options 0x07, for example, give version
// 1, 4, 0, 1 in 16 bytes and both lists; bit 0x01 is the caller's.
QDSmartPtr<QDRiffPacker> assemblePatch(Reader& in, uint8_t options)
{
    QDSmartPtr<QDRiffPacker> tree(new QDRiffPacker(options & 0x40 ? QDRiffPacker::fourCC("prst") : kPatch));
    if (options & 0x02) {
        int32_t version[4] = {1, 4, 0, 1};
        // The cast keeps the sign, so a byte of 0xFF becomes version number -1.
        if (options & 0x20)
            for (int32_t& v : version)
                v = static_cast<int8_t>(in.byte());
        // The 12-byte form leaves off the fourth number.
        tree->addChild(dataChunk(QDOperatorChunkIds::kVersion, version, options & 0x80 ? 12 : 16));
    }
    if (options & 0x04) {
        tree->addChild(textList(in, QDRiffPacker::fourCC("vana"), QDRiffPacker::fourCC("name")));
        tree->addChild(textList(in, QDRiffPacker::fourCC("vade"), QDRiffPacker::fourCC("desc")));
    }
    if (options & 0x08) {
        const int32_t flag = in.byte() & 1;
        tree->addChild(dataChunk(QDRiffPacker::fourCC("puse"), &flag, (in.byte() & 1) ? 4 : 2));
    }
    const int32_t count = in.byte() % 14;
    // Stops with the input, as an exhausted reader would otherwise go on adding operators made of
    // zeros.
    for (int32_t g = 0; g < count && !in.empty(); ++g) {
        QDSmartPtr<QDRiffPacker> op(new QDRiffPacker(QDOperatorChunkIds::kOperator));
        const uint8_t number = in.byte();
        // The low five bits pick the class, 0 to 31: number 0x45 gives class bits 5 and, through
        // 0x40, attributes. Numbers from 0xE0 up leave the class chunk out but still have
        // attributes, since they contain 0x40.
        if ((number & 0xE0) != 0xE0) {
            const int32_t classId = static_cast<int32_t>(QDOperatorClassIds::kBase) | (number & 0x1F);
            op->addChild(dataChunk(QDOperatorChunkIds::kClass, &classId, sizeof classId));
        }
        if (number & 0x40) {
            const std::vector<uint8_t> attr = in.bytes(in.byte());
            op->addChild(dataChunk(QDOperatorChunkIds::kAttributes, attr.data(), attr.size()));
        }
        const int32_t routes = in.byte() % 5;
        for (int32_t r = 0; r < routes; ++r) {
            const uint8_t shape = in.byte();
            // Braced initialisers are evaluated left to right, so the three bytes are taken in a
            // fixed order and an input replays the same way. Each field lies between -128 and 127.
            int32_t fields[6] = {
                0, 0, static_cast<int8_t>(in.byte()), static_cast<int8_t>(in.byte()), static_cast<int8_t>(in.byte()),
                0};
            // Shape 0x03 puts the largest 32-bit value here and 0x01 the smallest, which single
            // bytes cannot reach.
            if (shape & 0x01)
                fields[2] = shape & 0x02 ? 2147483647 : -2147483647 - 1;
            // The 20-byte form ends before the sixth field.
            op->addChild(dataChunk(QDRiffPacker::fourCC("rout"), fields, shape & 0x04 ? 20 : 24));
        }
        tree->addChild(op);
    }
    return tree;
}

// An empty pointer gives an empty vector, which the caller can tell from a packed tree. The buffer
// is sized by getPackedSize() before pack() writes into it.
std::vector<uint8_t> packed(const QDSmartPtr<QDRiffPacker>& tree)
{
    if (tree.isEmpty())
        return {};
    std::vector<uint8_t> bytes(static_cast<size_t>(tree->getPackedSize()));
    if (!tree->pack(bytes.data(), true))
        std::abort();
    return bytes;
}

QDResult loadBytes(QDPolyPatch& voice, const std::vector<uint8_t>& bytes, int32_t layer)
{
    QDSmartPtr<QDObject> block(new QDDataBlock(bytes.data(), static_cast<int32_t>(bytes.size())));
    return voice.loadLayer(block, layer);
}

void renderBlocks(QDPolyPatch& voice, int32_t blocks, const double* const* host)
{
    std::vector<double> left(kBlock), right(kBlock);
    double* channels[2] = {left.data(), right.data()};
    for (int32_t b = 0; b < blocks; ++b) {
        voice.render(2, host, 2, channels, kBlock, 0);
        volatile double sink = left[kBlock - 1] + right[0];
        (void)sink;
    }
}

// Without an output operator the index is negative and the last node is used instead; a layer with
// no nodes passes -1. The network is built before the layer is refreshed and switched on.
void play(QDPolyPatch& voice, int32_t layer)
{
    const int32_t out = voice.getOutputOperatorIndex(layer);
    voice.buildNetworkInfo(layer, out >= 0 ? out : voice.getNodeCount(layer) - 1);
    voice.refreshLayer(layer);
    voice.setLayerOn(layer, 0, true);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 8192)
        return 0;
    Reader in(data, size);
    const uint8_t options = in.byte();
    QDRenderEngineAttributes& attributes = engine();

    std::vector<double> hostLeft(kBlock, 0.25), hostRight(kBlock, -0.25);
    const double* host[2] = {hostLeft.data(), hostRight.data()};

    // Layer 0 plays a patch of its own before the stored one is loaded over it.
    QDPolyPatch voice(&attributes);
    voice.setActive(true);
    voice.findOutputOperator(0, true);
    play(voice, 0);
    voice.noteOn(60, 1.0);
    renderBlocks(voice, 1, host);
    // Taken after the note and one block, so the comparison starts from the state in which the
    // load finds the layer.
    const std::vector<uint8_t> before = packed(voice.writeLayerRiff(0));

    QDResult result;
    if (options & 0x01) {
        const QDSmartPtr<QDRiffPacker> tree = assemblePatch(in, options);
        // Bit 0x10 sends the assembled tree through its packed bytes; otherwise the tree is handed
        // over directly, without packing or parsing in between.
        result = (options & 0x10) ? loadBytes(voice, packed(tree), 0) : voice.readLayerRiff(tree, 0);
    } else {
        const std::vector<uint8_t> stored = in.bytes(in.left());
        result = loadBytes(voice, stored, 0);
    }
    if (result != QD_OK) {
        if (!voice.isLayerOn(0) || packed(voice.writeLayerRiff(0)) != before)
            std::abort(); // a refused tree changed the playing layer
        renderBlocks(voice, 1, host);
        return 0;
    }

    play(voice, 0);
    voice.noteOn(64, 0.7);
    renderBlocks(voice, 3, host);
    voice.noteOff();
    renderBlocks(voice, 1, host);
    (void)voice.isFinished();

    const std::vector<uint8_t> written = packed(voice.writeLayerRiff(0));
    if (written.empty())
        return 0;
    // Layer 1 is read from what layer 0 wrote, and layer 2 from what layer 1 wrote. The bytes
    // compared are those of layers 1 and 2, because the first reading may still change values.
    if (loadBytes(voice, written, 1) != QD_OK)
        std::abort();
    const std::vector<uint8_t> settled = packed(voice.writeLayerRiff(1));
    if (loadBytes(voice, settled, 2) != QD_OK || packed(voice.writeLayerRiff(2)) != settled)
        std::abort();
    play(voice, 2);
    renderBlocks(voice, 2, host);
    // Rendering once more after the swap and the clearing shows whether the voice still depends on
    // what layer 0 held.
    voice.swapLayers(0, 3);
    voice.clearLayer(3);
    renderBlocks(voice, 1, host);
    return 0;
}
