// QDOperatorChunkIds: the chunk ids of the stored operator ("op  " and its children), as 32-bit
// four-character codes (first character most significant, so "ver " is 0x76657220).
#pragma once

#include <cstdint>

namespace quendra {

namespace QDOperatorChunkIds {

constexpr uint32_t fourCC(const char (&text)[5])
{
    return (static_cast<uint32_t>(static_cast<unsigned char>(text[0])) << 24)
        | (static_cast<uint32_t>(static_cast<unsigned char>(text[1])) << 16)
        | (static_cast<uint32_t>(static_cast<unsigned char>(text[2])) << 8)
        | static_cast<uint32_t>(static_cast<unsigned char>(text[3]));
}

inline constexpr uint32_t kOperator = fourCC("op  ");
inline constexpr uint32_t kClass = fourCC("clas");      // int32 class id
inline constexpr uint32_t kAttributes = fourCC("attr"); // the attribute block
inline constexpr uint32_t kGuid = fourCC("guid");       // int64 unique id
inline constexpr uint32_t kVersion = fourCC("ver ");    // int32 1, 4, 0, 1
inline constexpr uint32_t kEvolution = fourCC("evol");  // one byte, read only
inline constexpr uint32_t kInputs = fourCC("inpt");     // "insc", "cmap" per input
inline constexpr uint32_t kInputScale = fourCC("insc"); // double
inline constexpr uint32_t kControlMap = fourCC("cmap"); // int32, -1 for none

} // namespace QDOperatorChunkIds

} // namespace quendra
