// The version record of the stored formats: major, minor, maintenance and build, as written into "ver "
// records by the writers of this system.
#pragma once

#include <array>
#include <cstdint>

namespace quendra {

class QDVersionInfo {
public:
    // 1, 4, 0, 1: major, minor, maintenance, build.
    static std::array<int32_t, 4> getVersion();
};

} // namespace quendra
