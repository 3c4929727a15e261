// Writes a file so that a failed or interrupted save never harms the file it replaces: the bytes go
// to a temporary file beside the target, which is flushed to disk and only then renamed over the
// target in one step. Until `commit` succeeds the target keeps its previous contents; a writer that
// is destroyed without a successful commit deletes its temporary file.
//
// The target keeps what the user gave it: a symbolic link is followed, so the file it points to is
// replaced and the link stays a link, and the replacement takes the permission bits of the file it
// replaces.
//
// Writers of one target exclude each other, across processes too: `open` holds an advisory lock
// (flock) on the temporary file until the writer commits or discards, and a writer that waited finds
// the name gone or taken by a newer file and starts again on a fresh one. A caller that must read the
// target and write it back without losing another process's change (the bank container) does its
// reading after `open`, while it holds the lock. A leftover temporary file is reused only by a writer
// holding its lock, and `removeLeftover` deletes one only when no writer holds it.
//
// For tests, `setFailAfterBytes` makes every writer fail once the bytes written by all writers reach
// a limit, which stands in for a full disk at any point of a save.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace quendra {

// What tells one file from another at a path: device and inode, and size and change times, which
// differ once anyone has replaced or rewritten it.
struct QDFileIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
    uint64_t size = 0;
    int64_t modifiedNs = 0;
    int64_t changedNs = 0;

    // The identity of an open descriptor; all zero when it cannot be asked.
    static QDFileIdentity ofDescriptor(int descriptor);
    bool operator==(const QDFileIdentity& other) const = default;
};

class QDSafeFileWriter {
public:
    enum class TempName {
        beside, // the target's path followed by the suffix
        hidden  // the same in the target's folder, with a dot in front of the name
    };

    QDSafeFileWriter(const std::string& targetPath, const char* tempSuffix, TempName naming = TempName::beside);
    ~QDSafeFileWriter();
    QDSafeFileWriter(const QDSafeFileWriter&) = delete;
    QDSafeFileWriter& operator=(const QDSafeFileWriter&) = delete;

    // Creates missing parent folders, takes the lock of the temporary file (waiting while another
    // writer of the same target holds it) and opens it empty for reading and writing; false when any
    // of this fails.
    bool open();
    bool write(const void* bytes, uint64_t length);
    bool seek(uint64_t position);
    // Reads back what was written so far (flushing first); false when fewer bytes are there.
    bool read(void* bytes, uint64_t length);
    // Flushes, syncs, gives the file the target's permission bits and renames it over the target,
    // then releases the lock.
    bool commit();
    // Deletes and closes the temporary file; the target is left as it was.
    void discard();

    // The file replaced by `commit`: the target with every symbolic link followed.
    const std::string& getTargetPath() const { return targetPath_; }
    const std::string& getTempPath() const { return tempPath_; }
    // The identity of the file that `commit` put in place.
    const QDFileIdentity& getCommittedIdentity() const { return committedIdentity_; }

    // The path the writer would use as its temporary file for this target.
    static std::string tempPathFor(const std::string& targetPath, const char* tempSuffix, TempName naming);
    // Deletes a temporary file left behind by a killed save, unless a writer is using it; true when
    // one was deleted.
    static bool removeLeftover(const std::string& tempPath);

    // Test seam: writes fail once this many bytes have been written in total (negative: never).
    static void setFailAfterBytes(int64_t limit);

private:
    std::string targetPath_;
    std::string tempPath_;
    std::FILE* file_ = nullptr;
    bool committed_ = false;
    QDFileIdentity committedIdentity_;
};

} // namespace quendra
