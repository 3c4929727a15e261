// Fuzz target for the chunk-tree parser: any bytes, in the current or the older form, parsed with and
// without checksum verification. A tree that parses must pack, parse back and pack to the same bytes.
#include "QDRiffPacker.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace quendra;

namespace {

void walk(const QDRiffPacker& chunk)
{
    // Touch every data byte and child so a dangling or short buffer shows under AddressSanitizer.
    volatile uint8_t sink = 0;
    for (int32_t i = 0; i < chunk.getDataLength(); ++i)
        sink = static_cast<uint8_t>(sink + chunk.getConstData()[i]);
    for (int32_t i = 0; i < chunk.getChildCount(); ++i)
        walk(*chunk.childAt(i));
    (void)chunk.findDescendant(QDRiffPacker::fourCC("ver "));
}

void checkRoundTrip(const QDRiffPacker& parsed)
{
    const uint64_t size = parsed.getPackedSize();
    if (size > (1u << 24))
        return;
    for (bool withChecksum : {false, true}) {
        std::vector<uint8_t> bytes(size);
        if (!parsed.pack(bytes.data(), withChecksum))
            std::abort();
        QDRiffPacker again(bytes.data(), static_cast<int64_t>(bytes.size()), withChecksum);
        if (!again.isValid() || again.getPackedSize() != size)
            std::abort();
        std::vector<uint8_t> repacked(size);
        again.pack(repacked.data(), withChecksum);
        if (repacked != bytes)
            std::abort();
    }
    QDRiffPacker copy(parsed);
    if (copy.getPackedSize() != size)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    for (bool verify : {false, true}) {
        QDRiffPacker parsed(data, static_cast<int64_t>(size), verify);
        if (!parsed.isValid()) {
            if (parsed.getChunkId() != 0 || parsed.getChildCount() != 0 || parsed.getDataLength() != 0)
                std::abort();
            continue;
        }
        walk(parsed);
        checkRoundTrip(parsed);
    }
    return 0;
}
