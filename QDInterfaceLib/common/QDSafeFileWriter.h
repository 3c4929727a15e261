// Writes a file so that a failed or interrupted save never harms the file it replaces: the bytes go
// to a temporary file beside the target, which is flushed to disk and only then renamed over the
// target in one step. Until `commit` succeeds the target keeps its previous contents; a writer that
// is destroyed without a successful commit deletes its temporary file.
//
// For tests, `setFailAfterBytes` makes every writer fail once the bytes written by all writers reach
// a limit, which stands in for a full disk at any point of a save.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace quendra {

class QDSafeFileWriter {
public:
    // The temporary file is the target's path followed by the suffix.
    QDSafeFileWriter(const std::string& targetPath, const char* tempSuffix);
    ~QDSafeFileWriter();
    QDSafeFileWriter(const QDSafeFileWriter&) = delete;
    QDSafeFileWriter& operator=(const QDSafeFileWriter&) = delete;

    // Deletes a leftover temporary file, creates missing parent folders and opens a fresh temporary
    // file for reading and writing; false when any of this fails.
    bool open();
    bool write(const void* bytes, uint64_t length);
    bool seek(uint64_t position);
    // Reads back what was written so far (flushing first); false when fewer bytes are there.
    bool read(void* bytes, uint64_t length);
    // Flushes, syncs and closes the temporary file and renames it over the target.
    bool commit();
    // Closes and deletes the temporary file; the target is left as it was.
    void discard();

    const std::string& getTempPath() const { return tempPath_; }

    // Test seam: writes fail once this many bytes have been written in total (negative: never).
    static void setFailAfterBytes(int64_t limit);

private:
    std::string targetPath_;
    std::string tempPath_;
    std::FILE* file_ = nullptr;
    bool committed_ = false;
};

} // namespace quendra
