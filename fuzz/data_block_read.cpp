// Fuzz target for the data block's reader: any chunk tree read as a "dblk" chunk, into an empty block
// and into one holding bytes and pending appends. The block read back from what it writes holds the
// same bytes, and a copy writes the same bytes as the block itself.
#include "QDDataBlock.h"
#include "QDRiffPacker.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace quendra;

namespace {

std::vector<uint8_t> written(QDDataBlock& block)
{
    const QDSmartPtr<QDRiffPacker> chunk = block.writeRiff();
    std::vector<uint8_t> bytes(static_cast<size_t>(chunk->getPackedSize()));
    if (!chunk->pack(bytes.data(), false))
        std::abort();
    return bytes;
}

void check(QDDataBlock& block, const QDSmartPtr<QDRiffPacker>& input)
{
    block.readRiff(input);
    if (block.getLength() < 0 || block.getLength() > block.getCapacity() || block.getTotalLength() != block.getLength())
        std::abort();
    const int32_t dataLength = input->getDataLength();
    if (dataLength > 0
        && (block.getLength() != dataLength
            || std::memcmp(block.setLengthAndGetData(block.getLength()), input->getConstData(), dataLength) != 0))
        std::abort();
    const std::vector<uint8_t> bytes = written(block);

    const QDSmartPtr<QDRiffPacker> stored(new QDRiffPacker(bytes.data(), static_cast<int64_t>(bytes.size()), false));
    if (!stored->isValid())
        std::abort();
    QDDataBlock again;
    again.readRiff(stored);
    if (again.getLength() != block.getLength() || written(again) != bytes)
        std::abort();

    QDDataBlock copy(block);
    if (written(copy) != bytes)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QDSmartPtr<QDRiffPacker> input(new QDRiffPacker(data, static_cast<int64_t>(size), false));
    if (!input->isValid())
        return 0;
    QDDataBlock empty;
    check(empty, input);

    // A block that already holds bytes and pending pieces: reading replaces or keeps, never mixes.
    const uint8_t filler[3] = {7, 8, 9};
    QDDataBlock busy(filler, 3);
    busy.appendCopy(filler, 3);
    busy.appendZeros(5);
    check(busy, input);
    return 0;
}
