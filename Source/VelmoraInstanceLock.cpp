/*
 * Holds an exclusive flock on a file in the given folder for as long as the descriptor stays open,
 * since closing it releases the lock.
 */
#include "VelmoraInstanceLock.h"

#include <cerrno>
#include <filesystem>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace quendra {

VelmoraInstanceLock::VelmoraInstanceLock(const std::string& folder)
{
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    const std::string path = folder + "/" + kFileName;
    descriptor_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (descriptor_ < 0)
        return;
    if (::flock(descriptor_, LOCK_EX | LOCK_NB) != 0) {
        // Only EWOULDBLOCK means another holder; after any other flock failure mayRun() stays
        // true.
        heldElsewhere_ = errno == EWOULDBLOCK;
        ::close(descriptor_);
        descriptor_ = -1;
    }
}

VelmoraInstanceLock::~VelmoraInstanceLock()
{
    if (descriptor_ >= 0)
        ::close(descriptor_);
}

} // namespace quendra
