// Status codes answered by the engine interfaces, the managers, the pools, the bank
// file manager and the file packer. Codes without a name here are answered bare.
#pragma once

#include <cstdint>

namespace quendra {

using QDResult = int32_t;

inline constexpr QDResult QD_OK = 1;                   // success
inline constexpr QDResult QD_NOT_FOUND = 6;            // not found (or, from the render engine, queued)
inline constexpr QDResult QD_CHANGED = 7;              // the value was stored; callers treat it as success
inline constexpr QDResult QD_FAILED = 9;               // refused or failed
inline constexpr QDResult QD_BAD_ARGUMENT = 11;        // null out-pointer, null buffer or invalid argument
inline constexpr QDResult QD_UNKNOWN_ID = 12;          // no object with that id
inline constexpr QDResult QD_OUT_OF_RANGE = 13;        // index out of range
inline constexpr QDResult QD_MALFORMED = 14;           // malformed stored data
inline constexpr QDResult QD_DECLINED = 15;            // declined
inline constexpr QDResult QD_WRONG_KIND = 16;          // a chunk tree or object of the wrong kind
inline constexpr QDResult QD_REJECTED = 17;            // a parameter value rejected
inline constexpr QDResult QD_NO_FILE = 18;             // no such file
inline constexpr QDResult QD_NOT_READY = 19;           // wrong state
inline constexpr QDResult QD_CREATE_FAILED = 22;       // nothing could be made or added
inline constexpr QDResult QD_OUT_OF_MEMORY = 23;       // out of memory
inline constexpr QDResult QD_BAD_PATCH_PARAMETER = 24; // a patch-parameter index out of range
inline constexpr QDResult QD_BAD_VERSION = 25;         // stored data of an unsupported version
inline constexpr QDResult QD_NO_ACCESS = 28;           // a file cannot be accessed
inline constexpr QDResult QD_UNKNOWN_TYPE = 31;        // an operator or parameter type that does not exist

} // namespace quendra
