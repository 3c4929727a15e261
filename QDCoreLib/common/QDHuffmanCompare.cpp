/*
 * Orders two raw records by the unsigned word 12 bytes in, so counts 9 and 4 give -1.
 */
#include "QDHuffmanCompare.h"

#include <cstdint>
#include <cstring>

namespace quendra {

int qdHuffmanCompareCounts(const void* first, const void* second)
{
    uint32_t a = 0;
    uint32_t b = 0;
    // Copying the bytes puts no alignment demand on the records.
    std::memcpy(&a, static_cast<const unsigned char*>(first) + 3 * sizeof(uint32_t), sizeof(a));
    std::memcpy(&b, static_cast<const unsigned char*>(second) + 3 * sizeof(uint32_t), sizeof(b));
    if (a == b)
        return 0;
    return a < b ? 1 : -1;
}

} // namespace quendra
