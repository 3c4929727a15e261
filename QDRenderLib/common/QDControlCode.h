// Control codes: a value in 0 ... 1 stored as a 32-bit integer, value x 2147483647 truncated toward
// zero, as control values and the attribute blocks of several operators hold it. One scale and one
// pair of conversions for every such code.
#pragma once

#include "QDMath.h"

#include <cstdint>

namespace quendra {

inline constexpr double kQDControlCodeScale = 2147483647.0;

// The code of a unit value; NaN and values whose code does not fit give the minimum 32-bit value.
inline int32_t qdEncodeControlCode(double unitValue) { return qdTruncToInt32(unitValue * kQDControlCodeScale); }

// The unit value of a code (a stored code may also be read as an unsigned word, hence the double).
inline double qdDecodeControlCode(double code) { return code / kQDControlCodeScale; }

} // namespace quendra
