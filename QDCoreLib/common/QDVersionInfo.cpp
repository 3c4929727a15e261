/*
 * Answers one fixed version number, by value, so callers share no state.
 */
#include "QDVersionInfo.h"

namespace quendra {

std::array<int32_t, 4> QDVersionInfo::getVersion() { return {1, 4, 0, 1}; }

} // namespace quendra
