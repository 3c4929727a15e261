// A single-file container of tagged byte blobs ("compartments"): a 40-byte header, the blobs back to
// back, and a directory of 24-byte entries at the end, the whole file protected by a checksum. Bank
// files are built on it. A compartment is addressed by (id, ordinal), the ordinal counting entries of
// that id in directory order.
//
// The file is never edited in place: every write streams the whole container into a temporary file
// beside it (the path followed by "_qd_tmp"), substituting or inserting the one compartment written,
// checksums it and renames it over the container only when all of that succeeded. A failed write
// leaves both the file and the in-memory directory as they were.
//
// Reading trusts nothing: the directory must lie inside the file, every entry must lie between the
// header and the end of the file, and a checksum mismatch is reported as such (the directory is still
// loaded when it is sound, so that damaged files can be repaired compartment by compartment). A bank
// container whose directory is damaged (an entry past the end, a tail cut off) opens with
// `kDirectoryDamaged` and the entries that can still be read, so that it can be repaired too; an entry
// that does not lie inside the file is kept with offset 0 (missing), so that no later entry of its id
// changes its ordinal.
//
// Several objects, in this process or in others (the program and plug-in instances share banks), may
// hold the same file. The directory in memory is a cache of the file's: every read and write first
// compares the file's identity (device, inode, size, times) with the one the directory was read from
// and reads the directory again when another writer has replaced the file. A write does this while it
// holds the temporary file's lock (see `QDSafeFileWriter`), which every writer of the file takes, so
// it copies compartments only from the file as it is now and never undoes another writer's change.
#pragma once

#include "QDResult.h"
#include "QDRiffPacker.h"
#include "QDSafeFileWriter.h"
#include "QDSmartPtr.h"

#include <array>
#include <cstdio>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace quendra {

class QDFilePacker {
public:
    struct qd_file_compartment {
        uint64_t offset = 0;
        uint64_t size = 0;
        uint32_t id = 0;
        uint32_t kind = 0;
    };

    static constexpr uint32_t kHeaderSize = 40;
    static constexpr uint32_t kEntrySize = 24;
    static constexpr uint32_t kBankType = QDRiffPacker::fourCC("cbnk");
    static constexpr uint32_t kKindRaw = 1;
    static constexpr uint32_t kKindRiff = 2;
    // `open` answers this when the stored checksum does not match the file's bytes.
    static constexpr QDResult kChecksumMismatch = 17;
    // `open` answers this for a bank container whose directory is damaged: the path is taken and the
    // directory holds the entries that lie inside the file.
    static constexpr QDResult kDirectoryDamaged = 20;
    // The name of the temporary file a write uses: the container's path followed by this.
    static constexpr const char* kTempSuffix = "_qd_tmp";

    QDFilePacker();
    virtual ~QDFilePacker();
    QDFilePacker(const QDFilePacker&) = delete;
    QDFilePacker& operator=(const QDFilePacker&) = delete;

    // 1 with the directory loaded; 18 no file; 28 unreadable; kDirectoryDamaged (see above); 14 not
    // a sound container (the directory stays empty and no path is taken); kChecksumMismatch when the checksum is asked for
    // and differs (the path is taken and the directory loaded, since its entries were checked).
    QDResult open(const std::string& path, bool verifyChecksum);
    // Writes a fresh empty container (40 bytes) there, replacing any file, and takes the path; the
    // directory is left as it was. Throws `QDException` 12 or 13 on failure.
    QDResult create(const std::string& path);
    void close();

    // Substitutes (replace; size 0 removes) or inserts (in front of the addressed compartment, or
    // appended when there is none) one compartment; 1, 9 (write failed, nothing changed) or 18.
    QDResult writeCompartment(uint32_t id, int32_t ordinal, uint32_t kind, bool insert, std::vector<uint8_t> data);

    // One compartment of a whole new directory written in one pass by `rewrite`.
    struct Blob {
        uint32_t id = 0;
        uint32_t kind = kKindRaw;
        std::vector<uint8_t> bytes;
    };
    // Replaces the whole container by these compartments in this order; 1, 9 or 18.
    QDResult rewrite(const std::vector<Blob>& blobs);
    // New bytes for an existing compartment, for `replaceCompartments`.
    struct Replacement {
        uint32_t id = 0;
        int32_t ordinal = 0;
        uint32_t kind = kKindRaw;
        std::vector<uint8_t> bytes;
    };
    // Substitutes several existing compartments in one write (all or none); addresses that name no
    // compartment are ignored; 1, 9 or 18.
    QDResult replaceCompartments(const std::vector<Replacement>& replacements);
    // True after an `open` that found the checksum wrong, until the next successful write.
    bool hasChecksumMismatch() const { return checksumMismatch_; }
    // True after an `open` that answered kDirectoryDamaged, until the next successful write.
    bool hasDamagedDirectory() const { return directoryDamaged_; }
    // The offset at which the directory begins (the end of the compartments when it is sound).
    uint64_t getDirectoryOffset() const { return directoryOffset_; }

    // The entry's bytes; throws `QDException` 13 when the file cannot be opened, is shorter than the
    // entry says, or was replaced by another writer since the directory was read (the entry may no
    // longer describe it; `refreshDirectory` first).
    std::vector<uint8_t> readCompartment(const qd_file_compartment& entry) const;
    // The matching entry, or an all-zero entry (offset 0) when there is none.
    qd_file_compartment findCompartment(uint32_t id, int32_t ordinal) const;
    QDResult countCompartments(uint32_t id, int32_t& count) const;
    int32_t countCompartments(uint32_t id) const;
    const std::vector<qd_file_compartment>& getDirectory() const { return directory_; }

    // 1 parsed, 14 no valid chunk tree (out emptied), 18 no path or no such compartment.
    QDResult readRiff(uint32_t id, int32_t ordinal, QDSmartPtr<QDRiffPacker>& out) const;
    // The ordinal-th "pdat" compartment as it is; 1 or 18.
    QDResult readBlock(int32_t ordinal, std::vector<uint8_t>& out) const;
    QDResult insertRiff(uint32_t id, int32_t ordinal, const QDSmartPtr<QDRiffPacker>& tree);
    QDResult replaceRiff(uint32_t id, int32_t ordinal, const QDSmartPtr<QDRiffPacker>& tree);
    QDResult insertBlock(int32_t ordinal, const std::vector<uint8_t>& block);
    QDResult replaceBlock(int32_t ordinal, const std::vector<uint8_t>& block);

    std::string getPath() const { return path_; }
    bool exists() const;
    // The version read from the header; 1.4.0.1 when no path is set.
    std::array<uint32_t, 4> getVersion() const;
    // The type read from the header; 0 when no path is set.
    uint32_t getFileType() const;

    // The running checksum continued over the bytes, the index restarting at 0.
    static uint32_t checksumBytes(const uint8_t* bytes, uint32_t running, uint64_t length);
    // stored = the first 4 bytes, computed = checksum of bytes 4 to the end; 1, 14 (empty path or a
    // file shorter than 4 bytes) or 27 (cannot be opened).
    static QDResult fileChecksum(const std::string& path, uint32_t& stored, uint32_t& computed);
    // The same, of a file already open (read from its start).
    static QDResult openFileChecksum(std::FILE* input, uint32_t& stored, uint32_t& computed);
    // The stored form of a tree without checksum; empty for an empty pointer.
    static std::vector<uint8_t> packTree(const QDSmartPtr<QDRiffPacker>& tree);

protected:
    // Reads the directory again when another writer replaced the file; false when the file cannot
    // be read or is no longer a container.
    bool refreshDirectory() const;

private:
    // One item of a write plan: an existing entry copied from the file, or new bytes.
    struct PlanItem {
        const qd_file_compartment* source = nullptr;
        uint32_t id = 0;
        uint32_t kind = 0;
        const std::vector<uint8_t>* bytes = nullptr;
    };
    using PlanMaker = std::function<std::vector<PlanItem>()>;
    // Takes the write lock, brings the directory up to date and writes the plan made from it.
    QDResult writePlan(const PlanMaker& makePlan);
    bool copyEntry(std::FILE* input, const qd_file_compartment& entry, QDSafeFileWriter& output) const;
    // Reads header and directory from the stream into the cache; 1, kDirectoryDamaged or 14 (the
    // cache is then left as it was).
    QDResult loadDirectory(std::FILE* input, uint32_t& storedChecksum) const;
    // loadDirectory unless the stream is the file the cache was read from; false on 14.
    bool syncWith(std::FILE* input) const;
    std::vector<uint8_t> readEntry(std::FILE* input, const qd_file_compartment& entry) const;
    // The bytes of (id, ordinal) read from the file as it is now; 1 or 18.
    QDResult readBlockOf(uint32_t id, int32_t ordinal, std::vector<uint8_t>& out) const;

    // The cache of the file's header and directory, and the identity of the file it was read from.
    mutable std::array<uint32_t, 4> version_{1, 4, 0, 1};
    mutable uint32_t fileType_ = 0;
    std::string path_;
    mutable uint64_t directoryOffset_ = 0;
    mutable std::vector<qd_file_compartment> directory_;
    mutable QDFileIdentity identity_;
    mutable bool checksumMismatch_ = false;
    mutable bool directoryDamaged_ = false;
};

} // namespace quendra
