// The patch bytes QDBankSlotWriter stores for one write, which the bank sharing test expects back: the
// text "WRITER:slot:write" padded with dots to a length that varies with the write.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quendra::test {

inline std::vector<uint8_t> bankSlotWriterBytes(const std::string& writer, int slot, int write)
{
    const std::string text = writer + ":" + std::to_string(slot) + ":" + std::to_string(write);
    std::vector<uint8_t> bytes(text.begin(), text.end());
    bytes.resize(bytes.size() + static_cast<size_t>(37 * (write % 29)), static_cast<uint8_t>('.'));
    return bytes;
}

} // namespace quendra::test
