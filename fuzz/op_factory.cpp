// Fuzz target for the operator factory: arbitrary "op  " chunks (a whole stored tree, or one assembled
// from a class number, optional "ver ", "inpt" and "evol" children and an "attr" payload of any
// length) go through the registry; whatever it makes is activated, driven through a script of
// parameter changes, attribute blocks, notes, resets and renders of a few blocks (with ordinary,
// huge and non-finite input samples), released, cloned, deactivated and rendered once more.
// Whatever an operator stores must read back into an operator of its class, and a stored form read
// back must store the same bytes again.
#include "QDControlValue.h"
#include "QDOperator.h"
#include "QDOperatorChunkIds.h"
#include "QDOperatorClassIds.h"
#include "QDOperatorRegistry.h"
#include "QDRenderEngineAttributes.h"
#include "QDRiffPacker.h"
#include "support/QDFuzzUntraced.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

using namespace quendra;

namespace {

constexpr int32_t kBlock = 256;
constexpr int32_t kMaxPorts = 64;
constexpr double kRates[8] = {44100.0, 48000.0, 22050.0, 96000.0, 192000.0, 8000.0, 44100.0, 88200.0};

QDRenderEngineAttributes& engine()
{
    static QDRenderEngineAttributes* attributes = [] {
        auto* made = new QDRenderEngineAttributes();
        QDOperatorRegistry::registerAll(*made);
        return made;
    }();
    return *attributes;
}

class Reader {
public:
    Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool empty() const { return position_ >= size_; }
    size_t left() const { return size_ - position_; }
    uint8_t byte() { return position_ < size_ ? data_[position_++] : 0; }
    int32_t int32()
    {
        uint32_t value = 0;
        for (int i = 0; i < 4; ++i)
            value |= static_cast<uint32_t>(byte()) << (8 * i);
        return static_cast<int32_t>(value);
    }
    double real()
    {
        uint64_t bits = 0;
        for (int i = 0; i < 8; ++i)
            bits |= static_cast<uint64_t>(byte()) << (8 * i);
        double value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
    std::vector<uint8_t> bytes(size_t count)
    {
        count = std::min(count, left());
        std::vector<uint8_t> out(data_ + position_, data_ + position_ + count);
        position_ += count;
        return out;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t position_ = 0;
};

QDSmartPtr<QDRiffPacker> dataChunk(uint32_t id, const void* data, size_t length)
{
    return QDSmartPtr<QDRiffPacker>(new QDRiffPacker(id, data, static_cast<int32_t>(length)));
}

// An "op  " chunk from a class number, flags, optional children and an attribute payload.
QDSmartPtr<QDRiffPacker> assembleChunk(Reader& in)
{
    QDSmartPtr<QDRiffPacker> chunk(new QDRiffPacker(QDOperatorChunkIds::kOperator));
    const uint8_t number = in.byte();
    const uint8_t flags = in.byte();
    const int32_t classId = static_cast<int32_t>(QDOperatorClassIds::kBase) | (number & 0x1F);
    if (flags & 0x01) {
        const size_t length = std::min<size_t>(flags & 0x02 ? 3 : 4, sizeof classId);
        chunk->addChild(dataChunk(QDOperatorChunkIds::kClass, &classId, length));
    }
    if (flags & 0x04) {
        const std::vector<uint8_t> version = in.bytes(in.byte() % 20);
        chunk->addChild(dataChunk(QDOperatorChunkIds::kVersion, version.data(), version.size()));
    }
    if (flags & 0x08) {
        const std::vector<uint8_t> evolution = in.bytes(1);
        chunk->addChild(dataChunk(QDOperatorChunkIds::kEvolution, evolution.data(), evolution.size()));
    }
    if (flags & 0x10) {
        QDSmartPtr<QDRiffPacker> inputs(new QDRiffPacker(QDOperatorChunkIds::kInputs));
        const int32_t count = in.byte() % 20;
        for (int32_t i = 0; i < count; ++i) {
            const double scale = in.real();
            const int32_t map = in.int32();
            inputs->addChild(dataChunk(QDOperatorChunkIds::kInputScale, &scale, sizeof scale));
            inputs->addChild(dataChunk(QDOperatorChunkIds::kControlMap, &map, sizeof map));
        }
        chunk->addChild(inputs);
    }
    if (flags & 0x20) {
        const std::vector<uint8_t> attr = in.bytes(in.byte());
        chunk->addChild(dataChunk(QDOperatorChunkIds::kAttributes, attr.data(), attr.size()));
    }
    return chunk;
}

std::vector<uint8_t> packed(const QDSmartPtr<QDRiffPacker>& chunk)
{
    std::vector<uint8_t> bytes(static_cast<size_t>(chunk->getPackedSize()));
    if (!chunk->pack(bytes.data(), false))
        std::abort();
    return bytes;
}

std::unique_ptr<QDOperator> reload(QDRenderEngineAttributes& attributes, const std::vector<uint8_t>& bytes)
{
    QDSmartPtr<QDRiffPacker> parsed(new QDRiffPacker(bytes.data(), static_cast<int64_t>(bytes.size()), false));
    if (!parsed->isValid())
        std::abort();
    return std::unique_ptr<QDOperator>(attributes.createOperator(parsed));
}

// Each input fills the ports at most once before its script and once per step.
constexpr int32_t kMaxSteps = 64;
constexpr int32_t kSignalLength = (kMaxSteps + 1) * kBlock;

// The sine of every port over all the blocks one input may fill, computed once: port p at sample n is
// sin(0.013 (p + 1) n).
const std::vector<double>& sines()
{
    static const std::vector<double> table = [] {
        std::vector<double> made(static_cast<size_t>(kMaxPorts) * kSignalLength);
        for (int32_t p = 0; p < kMaxPorts; ++p)
            for (int32_t n = 0; n < kSignalLength; ++n)
                made[static_cast<size_t>(p) * kSignalLength + n] = std::sin(0.013 * (p + 1) * n);
        return made;
    }();
    return table;
}

class Rig {
public:
    Rig()
    {
        for (auto& control : controls)
            table.append(&control);
        // The port buffers are kept between inputs (allocating and zeroing them per input cost more
        // than most operators' work); each input starts with silent outputs.
        static std::vector<double> inputStorage(static_cast<size_t>(kMaxPorts) * kBlock, 0.0);
        static std::vector<double> outputStorage(static_cast<size_t>(kMaxPorts) * kBlock, 0.0);
        inputStore = inputStorage.data();
        outputStore = outputStorage.data();
        std::fill(outputStorage.begin(), outputStorage.end(), 0.0);
        for (int32_t p = 0; p < kMaxPorts; ++p) {
            inputs[p] = inputStore + static_cast<size_t>(p) * kBlock;
            outputs[p] = outputStore + static_cast<size_t>(p) * kBlock;
        }
        fillInputs(0x11);
    }

    // Ordinary signals, with a few huge, negative-zero or non-finite samples when the selector asks.
    QD_FUZZ_UNTRACED void fillInputs(uint8_t selector)
    {
        const double amplitude = (selector & 0x03) == 3 ? 1e6 : 0.25 * ((selector & 0x03) + 1);
        const double* sine = sines().data() + phase;
        for (int32_t p = 0; p < kMaxPorts; ++p, sine += kSignalLength)
            for (int32_t i = 0; i < kBlock; ++i)
                input(p)[i] = amplitude * sine[i] + (p % 3 == 2 ? 0.5 : 0.0);
        phase = (phase + kBlock) % kSignalLength;
        if (selector & 0x04)
            input(selector % 4)[selector % kBlock] = std::numeric_limits<double>::quiet_NaN();
        if (selector & 0x08)
            input(1)[7] = std::numeric_limits<double>::infinity();
        if (selector & 0x10)
            input(2)[0] = -1e300;
    }

    double* input(int32_t port) { return inputStore + static_cast<size_t>(port) * kBlock; }

    void render(QDOperator& op, int32_t n)
    {
        const uint32_t id = op.getClassId();
        int32_t inputCount = std::min(op.getPortCount(QD_PORT_INPUT), kMaxPorts);
        int32_t outputCount = std::min(op.getPortCount(QD_PORT_OUTPUT), kMaxPorts);
        if (id == QDOperatorClassIds::kInput)
            inputCount = engine().getInputChannelCount();
        if (id == QDOperatorClassIds::kOutput) {
            outputCount = engine().getOutputChannelCount();
            std::fill(outputStore, outputStore + outputCount * kBlock, 0.0);
        }
        op.render(inputCount, inputs, outputCount, outputs, n, nullptr);
        readOutputs(outputCount, n);
    }

    // Reads every rendered sample, so that ASan sees each one.
    QD_FUZZ_UNTRACED void readOutputs(int32_t outputCount, int32_t n) const
    {
        volatile double sink = 0.0;
        for (int32_t p = 0; p < outputCount; ++p)
            for (int32_t i = 0; i < n; ++i)
                sink = sink + outputs[p][i];
    }

    QDControlValue controls[4];
    QDVector<QDControlValue*> table;
    QDControlValue pitch;
    double* inputStore = nullptr;
    double* outputStore = nullptr;
    const double* inputs[kMaxPorts];
    double* outputs[kMaxPorts];
    int32_t phase = 0;
};

void setControl(QDControlValue& control, double value)
{
    control.storeValue(value);
    control.pollChange();
}

// One step of the script that drives a made operator.
void step(QDOperator& op, Rig& rig, Reader& in, int32_t n)
{
    const uint8_t code = in.byte();
    const int32_t index = static_cast<int8_t>(in.byte()) % 8;
    switch (code % 12) {
    case 0:
        op.setRealParameter(index, in.real());
        break;
    case 1:
        op.setIntegerParameter(index, in.int32());
        break;
    case 2:
        op.setEnumerationParameter(index, in.int32());
        break;
    case 3:
        op.setBooleanParameter(index, (in.byte() & 1) != 0);
        break;
    case 4: {
        // A whole attribute block of arbitrary bytes, as a stored payload would give it.
        const int32_t size = op.getAttributeBlockSize();
        if (size > 0 && size < (1 << 20)) {
            std::vector<uint8_t> block(static_cast<size_t>(size), 0);
            const std::vector<uint8_t> given = in.bytes(static_cast<size_t>(size));
            std::copy(given.begin(), given.end(), block.begin());
            op.setAttributes(block.data());
        }
        break;
    }
    case 5: {
        const int32_t count = in.byte() % 40 - 2;
        std::vector<double> values(static_cast<size_t>(std::max(count, 0)) * 2 + 2);
        for (double& v : values)
            v = static_cast<int8_t>(in.byte()) / 64.0;
        if (code & 0x80)
            op.setBreakpointParameter(index, count, values.data());
        else
            op.setValueArrayParameter(index, count, values.data());
        break;
    }
    case 6:
        op.noteEvent(in.byte() % 128, static_cast<int8_t>(in.byte()) / 100.0);
        break;
    case 7:
        op.releaseVoice();
        (void)op.isVoiceFinished();
        break;
    case 8:
        op.reset();
        break;
    case 9:
        setControl(rig.controls[index & 3], in.real());
        break;
    case 10:
        rig.fillInputs(in.byte());
        break;
    default:
        rig.render(op, n);
        break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2 || size > 8192)
        return 0;
    Reader in(data, size);
    const uint8_t options = in.byte();
    QDRenderEngineAttributes& attributes = engine();
    attributes.setEngineSampleRate(kRates[(options >> 1) & 7]);
    const int32_t blockLength = (options >> 4) == 0 ? kBlock : (options >> 4) * 16;

    QDSmartPtr<QDRiffPacker> chunk;
    if (options & 1) {
        chunk = assembleChunk(in);
    } else {
        // A stored tree: two length bytes, then that many bytes of it.
        const size_t length = static_cast<size_t>(in.byte()) | (static_cast<size_t>(in.byte()) << 8);
        const std::vector<uint8_t> stored = in.bytes(length);
        chunk = QDSmartPtr<QDRiffPacker>(new QDRiffPacker(stored.data(), static_cast<int64_t>(stored.size()), false));
        if (!chunk->isValid())
            return 0;
    }
    std::unique_ptr<QDOperator> op(attributes.createOperator(chunk));
    if (!op)
        return 0;

    Rig rig;
    setControl(rig.controls[0], 0.5);
    setControl(rig.controls[1], -0.25);
    setControl(rig.pitch, 0.4);
    op->setControlValueTable(&rig.table);
    op->setPitchControl(&rig.pitch);
    rig.render(*op, blockLength); // before activation
    op->setActive(true);
    op->startVoice(0.8);
    op->noteEvent(60, 0.9);
    for (int32_t steps = 0; steps < kMaxSteps && !in.empty(); ++steps)
        step(*op, rig, in, blockLength);
    for (int32_t b = 0; b < 3; ++b)
        rig.render(*op, blockLength);
    op->noteEvent(60, 0.0);
    op->releaseVoice();
    rig.render(*op, blockLength);
    (void)op->isVoiceFinished();

    // What it stores reads back into an operator of its class, and a stored form read back stores
    // the same bytes again (values may settle on the first reading, never drift on every one).
    const std::vector<uint8_t> written = packed(op->writeRiff());
    std::unique_ptr<QDOperator> back = reload(attributes, written);
    if (!back || back->getClassId() != op->getClassId())
        std::abort();
    const std::vector<uint8_t> settled = packed(back->writeRiff());
    std::unique_ptr<QDOperator> again = reload(attributes, settled);
    if (!again || packed(again->writeRiff()) != settled)
        std::abort();

    std::unique_ptr<QDOperator> copy(static_cast<QDOperator*>(op->clone()));
    copy->setControlValueTable(&rig.table);
    rig.render(*copy, blockLength); // a copy starts inactive
    copy->setActive(true);
    rig.render(*copy, blockLength);
    op->setActive(false);
    rig.render(*op, blockLength);
    op->reset();
    return 0;
}
