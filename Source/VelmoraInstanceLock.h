// The standalone program's one-instance rule, per user: an exclusive lock on a file in the user's own
// settings folder, held for the life of the program. A second launch with the same settings folder
// finds it taken and ends; another user, or the same user with another HOME, has a folder of their own
// and never meets it. The lock goes with the process, however that ends.
#pragma once

#include <string>

namespace quendra {

class VelmoraInstanceLock {
public:
    static constexpr const char* kFileName = "qd_instance.lock";

    // Tries once, without waiting, to take the lock in `folder` (made if missing).
    explicit VelmoraInstanceLock(const std::string& folder);
    ~VelmoraInstanceLock();
    VelmoraInstanceLock(const VelmoraInstanceLock&) = delete;
    VelmoraInstanceLock& operator=(const VelmoraInstanceLock&) = delete;

    // False only when another holder has the lock. A folder or file that cannot be made leaves the
    // rule unenforced rather than refusing to start: the program then warns about its settings folder.
    bool mayRun() const { return !heldElsewhere_; }

private:
    int descriptor_ = -1;
    bool heldElsewhere_ = false;
};

} // namespace quendra
