/*
 * Replaces a file by way of a locked temporary file that is renamed over it. The expected order is
 * `open`, any mix of `write`, `seek` and `read`, then `commit` or `discard`. The open stream
 * carries the state: its descriptor holds the lock, and a null stream makes the other operations
 * refuse or do nothing. Since the temporary file itself can be renamed or deleted while someone
 * waits for its lock, the code compares path and descriptor again after locking.
 */
#include "QDSafeFileWriter.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace quendra {

namespace {
std::atomic<int64_t> failAfterBytes{-1};
std::atomic<int64_t> bytesWritten{0};

// Link chains longer than this are taken as loops, as the system does.
constexpr int kMaxLinkHops = 40;

// Stops at the first path that is not a link, which may be a file that does not exist yet. A link
// that cannot be read ends the walk at the link itself.
std::string followLinks(const std::string& path)
{
    namespace fs = std::filesystem;
    fs::path current = path;
    for (int hop = 0; hop < kMaxLinkHops; ++hop) {
        std::error_code error;
        if (!fs::is_symlink(fs::symlink_status(current, error)))
            break;
        const fs::path link = fs::read_symlink(current, error);
        if (error)
            break;
        // A relative link counts from the folder that holds it: /a/b pointing to c/d leads to
        // /a/c/d.
        current = link.is_absolute() ? link : current.parent_path() / link;
    }
    return current.string();
}

// True when the path still names the file open on the descriptor.
bool pathNamesDescriptor(const std::string& path, int descriptor)
{
    struct stat atPath {};
    struct stat open {};
    return ::lstat(path.c_str(), &atPath) == 0 && ::fstat(descriptor, &open) == 0 && atPath.st_dev == open.st_dev
        && atPath.st_ino == open.st_ino;
}

// Opens the temporary file for writing without following a link planted at its name.
int openTemp(const std::string& path)
{
    // O_TRUNC is left out on purpose: another writer may still hold this file, so emptying it has
    // to wait for the lock.
    constexpr int kFlags = O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC;
    int descriptor = ::open(path.c_str(), kFlags, 0666);
    // A leftover we may not write (or a link) is removed and made afresh.
    if (descriptor < 0 && (errno == EACCES || errno == ELOOP || errno == EPERM)) {
        if (::unlink(path.c_str()) == 0)
            descriptor = ::open(path.c_str(), kFlags, 0666);
    }
    return descriptor;
}

} // namespace

QDFileIdentity QDFileIdentity::ofDescriptor(int descriptor)
{
    struct stat status {};
    if (descriptor < 0 || ::fstat(descriptor, &status) != 0)
        return {};
    QDFileIdentity identity;
    identity.device = static_cast<uint64_t>(status.st_dev);
    identity.inode = static_cast<uint64_t>(status.st_ino);
    identity.size = static_cast<uint64_t>(status.st_size);
    // Seconds and nanoseconds are joined into one number: 5 s and 7 ns become 5000000007.
    identity.modifiedNs = static_cast<int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
    identity.changedNs = static_cast<int64_t>(status.st_ctim.tv_sec) * 1000000000 + status.st_ctim.tv_nsec;
    return identity;
}

void QDSafeFileWriter::setFailAfterBytes(int64_t limit)
{
    bytesWritten.store(0);
    failAfterBytes.store(limit);
}

std::string QDSafeFileWriter::tempPathFor(const std::string& targetPath, const char* tempSuffix, TempName naming)
{
    // Following links first puts the temporary file in the real target's folder, where a rename
    // can replace it in one step. Writers that reach the target through a link and directly also
    // get the same name, and so the same lock. For /d/bank and the suffix .tmp the result is
    // /d/bank.tmp or /d/.bank.tmp.
    const std::string target = followLinks(targetPath);
    if (naming == TempName::beside)
        return target + tempSuffix;
    const std::filesystem::path path(target);
    return (path.parent_path() / ("." + path.filename().string() + tempSuffix)).string();
}

QDSafeFileWriter::QDSafeFileWriter(const std::string& targetPath, const char* tempSuffix, TempName naming)
    : targetPath_(followLinks(targetPath)), tempPath_(tempPathFor(targetPath, tempSuffix, naming))
{}

QDSafeFileWriter::~QDSafeFileWriter()
{
    if (!committed_)
        discard();
}

bool QDSafeFileWriter::open()
{
    namespace fs = std::filesystem;
    if (file_ != nullptr)
        return false;
    std::error_code error;
    const fs::path parent = fs::path(tempPath_).parent_path();
    // The error is not examined here; a folder that is still missing makes the opening below fail.
    if (!parent.empty())
        fs::create_directories(parent, error);
    for (;;) {
        const int descriptor = openTemp(tempPath_);
        if (descriptor < 0)
            return false;
        int locked = 0;
        // A signal can interrupt the wait, which is no reason to give up.
        do
            locked = ::flock(descriptor, LOCK_EX);
        while (locked != 0 && errno == EINTR);
        if (locked != 0) {
            ::close(descriptor);
            return false;
        }
        // The writer we waited for has renamed or deleted the file we locked: start on a fresh one.
        if (!pathNamesDescriptor(tempPath_, descriptor)) {
            ::close(descriptor);
            continue;
        }
        if (::ftruncate(descriptor, 0) != 0) {
            ::close(descriptor);
            return false;
        }
        // `fdopen` does not truncate, whatever its mode. From here on the stream owns the
        // descriptor, and closing it also releases the lock.
        file_ = ::fdopen(descriptor, "w+b");
        if (file_ == nullptr) {
            ::close(descriptor);
            return false;
        }
        return true;
    }
}

bool QDSafeFileWriter::write(const void* bytes, uint64_t length)
{
    if (file_ == nullptr)
        return false;
    if (length == 0)
        return true;
    const int64_t limit = failAfterBytes.load();
    // The whole length is counted before the test. With a limit of 10, a write of 6 passes and a
    // second one of 6 brings the count to 12 and fails without writing a byte. Reaching the limit
    // exactly still passes.
    if (limit >= 0 && bytesWritten.fetch_add(static_cast<int64_t>(length)) + static_cast<int64_t>(length) > limit)
        return false;
    return std::fwrite(bytes, 1, length, file_) == length;
}

bool QDSafeFileWriter::seek(uint64_t position)
{
    return file_ != nullptr && fseeko(file_, static_cast<off_t>(position), SEEK_SET) == 0;
}

bool QDSafeFileWriter::read(void* bytes, uint64_t length)
{
    // Reading starts at the current position, so callers seek first. The flush is required between
    // writing and reading on one stream, and going back to writing needs another `seek`.
    if (file_ == nullptr || std::fflush(file_) != 0)
        return false;
    return std::fread(bytes, 1, length, file_) == length;
}

bool QDSafeFileWriter::commit()
{
    if (file_ == nullptr)
        return false;
    const int descriptor = fileno(file_);
    bool ok = std::fflush(file_) == 0;
    struct stat target {};
    // Without an existing target the temporary file keeps its own permissions. The mask drops the
    // file type bits.
    if (ok && ::stat(targetPath_.c_str(), &target) == 0)
        ok = ::fchmod(descriptor, target.st_mode & 07777) == 0;
    // Syncing comes before the rename, so that after a crash the target's name does not point to
    // contents that never reached the disk.
    ok = ok && ::fsync(descriptor) == 0;
    // The rename happens while the lock is held, so a waiting writer finds the name free afterwards.
    ok = ok && ::rename(tempPath_.c_str(), targetPath_.c_str()) == 0;
    if (!ok) {
        discard();
        return false;
    }
    // Taken after the rename, which may alter the change time, and before the descriptor is
    // closed.
    committedIdentity_ = QDFileIdentity::ofDescriptor(descriptor);
    committed_ = true;
    std::fclose(file_);
    file_ = nullptr;
    return true;
}

void QDSafeFileWriter::discard()
{
    if (file_ == nullptr)
        return;
    // Deleted before the lock is released: a writer that waited sees the name gone.
    if (pathNamesDescriptor(tempPath_, fileno(file_)))
        ::unlink(tempPath_.c_str());
    std::fclose(file_);
    file_ = nullptr;
}

bool QDSafeFileWriter::removeLeftover(const std::string& tempPath)
{
    // O_NONBLOCK keeps the call from hanging if a pipe stands at this name. The lock request below
    // does not wait either, so a file in use is left alone.
    const int descriptor = ::open(tempPath.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (descriptor < 0)
        return false;
    bool removed = false;
    struct stat status {};
    if (::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) && ::flock(descriptor, LOCK_EX | LOCK_NB) == 0
        && pathNamesDescriptor(tempPath, descriptor))
        removed = ::unlink(tempPath.c_str()) == 0;
    ::close(descriptor);
    return removed;
}

} // namespace quendra
