/*
 * Reads and rewrites a container of tagged blobs through a cached directory. Streams are opened
 * per call and closed again, so between calls an object holds only the path, the cache and the
 * identity of the file the cache came from. The writing methods other than create describe the new
 * contents as a list of plan items, which writePlan turns into a complete new file. Lookups by id
 * and ordinal walk the cached directory, and the block and tree readers first compare it with the
 * file through syncWith.
 */
#include "QDFilePacker.h"

#include "QDException.h"
#include "QDSafeFileWriter.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <system_error>
#include <sys/stat.h>
#include <unistd.h>

namespace quendra {

namespace {

constexpr uint64_t kCopyPieceBytes = 512;
// Part of the file format, unlike the copy piece size: checksumBytes restarts its index with each
// block, so another block length would give other checksums for the same bytes.
constexpr uint64_t kChecksumBlockBytes = 128;
// This is 2^27 - 1 (seven hex digits), so a running checksum stays below 134217727.
constexpr uint32_t kChecksumModulus = 0x7FFFFFF;
constexpr std::array<uint32_t, 4> kWrittenVersion{1, 4, 0, 1};

// unique_ptr calls this only for a non-null pointer, so a failed fopen needs no special care.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using InputFile = std::unique_ptr<std::FILE, FileCloser>;

InputFile openInput(const std::string& path) { return InputFile(std::fopen(path.c_str(), "rb")); }

uint32_t readU32(const uint8_t* bytes)
{
    // Least significant byte first, whatever the host's byte order. The casts come before the
    // shifts because a byte of 128 or more shifted by 24 would not fit a signed int.
    return static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8)
        | (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
}

uint64_t readU64(const uint8_t* bytes)
{
    return static_cast<uint64_t>(readU32(bytes)) | (static_cast<uint64_t>(readU32(bytes + 4)) << 32);
}

void putU32(uint8_t* bytes, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<uint8_t>(value >> (8 * i));
}

void putU64(uint8_t* bytes, uint64_t value)
{
    putU32(bytes, static_cast<uint32_t>(value));
    putU32(bytes + 4, static_cast<uint32_t>(value >> 32));
}

// Leaves the stream at its end, so a caller has to seek before it reads.
bool fileSize(std::FILE* file, uint64_t& size)
{
    if (fseeko(file, 0, SEEK_END) != 0)
        return false;
    const off_t end = ftello(file);
    if (end < 0)
        return false;
    size = static_cast<uint64_t>(end);
    return true;
}

} // namespace

QDFilePacker::QDFilePacker() = default;

QDFilePacker::~QDFilePacker() { close(); }

// Adds each byte shifted left by its index modulo 8, plus the index modulo 32767, and reduces
// after each byte. The bytes 1, 2 from a running value of 0 give 1, then 1 + (2 << 1) + 1 = 6.
uint32_t QDFilePacker::checksumBytes(const uint8_t* bytes, uint32_t running, uint64_t length)
{
    uint32_t h = running;
    for (uint64_t j = 0; j < length; ++j) {
        // Bytes count as signed: 0xFF adds -1, which wraps in 32 bits before the modulus is taken.
        // Reading them as unsigned would change the checksum of any data with bytes above 127.
        const int32_t b = static_cast<int8_t>(bytes[j]);
        const uint32_t t = static_cast<uint32_t>(b) << (j % 8);
        h = h + t + static_cast<uint32_t>(j % 32767);
        h %= kChecksumModulus;
    }
    return h;
}

QDResult QDFilePacker::fileChecksum(const std::string& path, uint32_t& stored, uint32_t& computed)
{
    if (path.empty())
        return QD_MALFORMED;
    InputFile input = openInput(path);
    if (!input)
        return 27;
    return openFileChecksum(input.get(), stored, computed);
}

QDResult QDFilePacker::openFileChecksum(std::FILE* input, uint32_t& stored, uint32_t& computed)
{
    uint8_t block[kChecksumBlockBytes];
    if (fseeko(input, 0, SEEK_SET) != 0 || std::fread(block, 1, 4, input) != 4)
        return QD_MALFORMED;
    stored = readU32(block);
    uint32_t h = 0;
    for (;;) {
        // The first block starts at byte 4, after the stored checksum. A file that ends exactly on
        // a block boundary gives one last read of 0 bytes, which leaves h unchanged and ends the
        // loop.
        const size_t got = std::fread(block, 1, kChecksumBlockBytes, input);
        h = checksumBytes(block, h, got);
        if (got < kChecksumBlockBytes)
            break;
    }
    computed = h;
    return QD_OK;
}

// Header layout: checksum at 0, type at 4, directory offset at 8, four version numbers from 16,
// entry count at 32. Everything is collected in locals and the cache is assigned only after the
// last check that can reject the file.
QDResult QDFilePacker::loadDirectory(std::FILE* input, uint32_t& storedChecksum) const
{
    uint64_t length = 0;
    uint8_t header[kHeaderSize];
    if (!fileSize(input, length) || fseeko(input, 0, SEEK_SET) != 0
        || std::fread(header, 1, kHeaderSize, input) != kHeaderSize)
        return QD_MALFORMED;
    const uint32_t type = readU32(header + 4);
    const uint64_t directoryOffset = readU64(header + 8);
    const int32_t count = static_cast<int32_t>(readU32(header + 32));

    // The directory must lie after the header and inside the file, every entry between the header
    // and the end; sizes in 64 bits so that no count can wrap the product.
    bool sound = count >= 0 && directoryOffset >= kHeaderSize && directoryOffset <= length
        && static_cast<uint64_t>(count) * kEntrySize <= length - directoryOffset;
    std::vector<qd_file_compartment> entries;
    if (directoryOffset >= kHeaderSize && directoryOffset <= length
        && fseeko(input, static_cast<off_t>(directoryOffset), SEEK_SET) == 0) {
        // Of a damaged directory, the entries that can still be read and lie before it are kept.
        const uint64_t blobEnd = sound ? length : directoryOffset;
        // Limits the count to the entries that fit in the rest of the file. With length 200,
        // directory offset 100 and count 5, the 120 bytes needed exceed the 100 left, so the
        // directory is damaged and 4 entries are read. A negative count becomes a huge unsigned
        // one and is limited in the same way.
        const uint64_t readable =
            std::min<uint64_t>(static_cast<uint32_t>(count), (length - directoryOffset) / kEntrySize);
        entries.reserve(static_cast<size_t>(std::min<uint64_t>(readable, 1u << 16)));
        for (uint64_t i = 0; i < readable; ++i) {
            uint8_t raw[kEntrySize];
            if (std::fread(raw, 1, kEntrySize, input) != kEntrySize) {
                sound = false;
                break;
            }
            const qd_file_compartment entry{readU64(raw), readU64(raw + 8), readU32(raw + 16), readU32(raw + 20)};
            // The offset is tested against blobEnd before the subtraction, so the subtraction
            // cannot wrap and a huge size cannot pass as a small one.
            if (entry.offset < kHeaderSize || entry.offset > blobEnd || entry.size > blobEnd - entry.offset) {
                // Kept without bytes (offset 0: missing), so later entries of its id keep their ordinals.
                sound = false;
                entries.push_back({0, 0, entry.id, entry.kind});
                continue;
            }
            entries.push_back(entry);
        }
    }
    // Damage is tolerated in bank containers only; for other types the cache stays untouched.
    if (!sound && type != kBankType)
        return QD_MALFORMED;

    storedChecksum = readU32(header);
    fileType_ = type;
    directoryOffset_ = directoryOffset;
    for (int i = 0; i < 4; ++i)
        version_[static_cast<size_t>(i)] = readU32(header + 16 + 4 * i);
    directory_ = std::move(entries);
    directoryDamaged_ = !sound;
    // Taken from the open descriptor rather than the path, which may name a newer file by now.
    identity_ = QDFileIdentity::ofDescriptor(fileno(input));
    return sound ? QD_OK : kDirectoryDamaged;
}

// Const readers come through here too, so a read can replace directory_ and invalidate references
// or pointers into it that a caller got from getDirectory.
bool QDFilePacker::syncWith(std::FILE* input) const
{
    if (QDFileIdentity::ofDescriptor(fileno(input)) == identity_)
        return true;
    uint32_t storedChecksum = 0;
    if (loadDirectory(input, storedChecksum) == QD_MALFORMED)
        return false;
    // The file was written whole by another writer, which always sets its checksum.
    checksumMismatch_ = false;
    return true;
}

bool QDFilePacker::refreshDirectory() const
{
    if (path_.empty())
        return false;
    InputFile input = openInput(path_);
    return input && syncWith(input.get());
}

QDResult QDFilePacker::open(const std::string& path, bool verifyChecksum)
{
    directory_.clear();
    checksumMismatch_ = false;
    directoryDamaged_ = false;
    identity_ = {};
    std::error_code error;
    // The error_code overload reports a failed lookup as false instead of throwing; a folder at
    // the path also counts as no file.
    if (path.empty() || !std::filesystem::is_regular_file(path, error))
        return QD_NO_FILE;
    InputFile input = openInput(path);
    if (!input)
        return QD_NO_ACCESS;
    uint32_t storedChecksum = 0;
    const QDResult loaded = loadDirectory(input.get(), storedChecksum);
    // The checksum is taken from the same open file as the directory: another writer may rename a new
    // file over the path meanwhile, and that file's checksum says nothing of the directory read here.
    uint32_t stored = 0;
    uint32_t computed = 0;
    const bool checksumRead =
        !verifyChecksum || loaded != QD_OK || openFileChecksum(input.get(), stored, computed) == QD_OK;
    input.reset();
    if (loaded == QD_MALFORMED)
        return QD_MALFORMED;
    // Set before the two damage answers below, because a later repair through writePlan needs the
    // path.
    path_ = path;
    if (loaded == kDirectoryDamaged)
        return kDirectoryDamaged;
    // stored and storedChecksum are the same four bytes read at two moments; a difference means
    // the file changed between the directory read and the checksum pass.
    if (verifyChecksum && (!checksumRead || stored != storedChecksum || computed != stored)) {
        checksumMismatch_ = true;
        return kChecksumMismatch;
    }
    return QD_OK;
}

QDResult QDFilePacker::create(const std::string& path)
{
    QDSafeFileWriter writer(path, kTempSuffix);
    if (!writer.open())
        throw QDException(12, "Could not create file");
    uint8_t header[kHeaderSize] = {};
    putU32(header + 4, kBankType);
    // The directory starts right after the header and the count stays 0, which makes an empty
    // container.
    putU64(header + 8, kHeaderSize);
    for (int i = 0; i < 4; ++i)
        putU32(header + 16 + 4 * i, kWrittenVersion[static_cast<size_t>(i)]);
    if (!writer.write(header, kHeaderSize) || !writer.commit())
        throw QDException(13, "Could not write to file");
    version_ = kWrittenVersion;
    fileType_ = kBankType;
    path_ = path;
    identity_ = writer.getCommittedIdentity();
    return QD_OK;
}

// Type and version keep their old values here; getFileType and getVersion ignore them while the
// path is empty.
void QDFilePacker::close()
{
    path_.clear();
    directoryOffset_ = 0;
    directory_.clear();
    checksumMismatch_ = false;
    directoryDamaged_ = false;
    identity_ = {};
}

// Copies in pieces, so a large compartment never has to fit in memory: 1300 bytes go as 512, 512
// and 276. A read of 0 bytes while some are still due means the source ended early or failed, and
// the copy is given up.
bool QDFilePacker::copyEntry(std::FILE* input, const qd_file_compartment& entry, QDSafeFileWriter& output) const
{
    if (fseeko(input, static_cast<off_t>(entry.offset), SEEK_SET) != 0)
        return false;
    uint8_t piece[kCopyPieceBytes];
    uint64_t left = entry.size;
    while (left > 0) {
        const size_t want = static_cast<size_t>(std::min<uint64_t>(left, kCopyPieceBytes));
        const size_t got = std::fread(piece, 1, want, input);
        if (got == 0 || !output.write(piece, got))
            return false;
        left -= got;
    }
    return true;
}

// The steps depend on their order: open the temporary file, bring the cache up to date, make the
// plan, write blobs, directory and header, checksum the result, commit. For blobs of 10 and 6
// bytes the offsets are 40 and 50, the directory begins at 56 and the file is 56 + 48 = 104 bytes
// long.
QDResult QDFilePacker::writePlan(const PlanMaker& makePlan)
{
    if (path_.empty())
        return QD_NO_FILE;
    QDSafeFileWriter output(path_, kTempSuffix);
    if (!output.open())
        return QD_FAILED;
    // From here on no other writer can replace the file: the plan is made from its directory as it
    // is now, whoever wrote it last.
    InputFile input = openInput(path_);
    // A container that cannot be opened is acceptable only while the cached directory is empty:
    // then no plan item can point to an existing entry, and copyEntry is never called with a null
    // stream.
    if (input ? !syncWith(input.get()) : !directory_.empty())
        return QD_FAILED;
    // Items may point into directory_ and into the caller's buffers, so neither may change until
    // the blobs are written. directory_ is therefore replaced only at the end.
    const std::vector<PlanItem> plan = makePlan();

    // Zeros hold the header's place, since the directory offset and count are known only after the
    // blobs are written.
    uint8_t header[kHeaderSize] = {};
    if (!output.write(header, kHeaderSize))
        return QD_FAILED;
    uint64_t position = kHeaderSize;
    std::vector<qd_file_compartment> written;
    written.reserve(plan.size());
    for (const PlanItem& item : plan) {
        qd_file_compartment entry{position, 0, item.id, item.kind};
        if (item.source != nullptr) {
            // An entry kept as missing has size 0, so nothing is copied for it. It is written as
            // an empty compartment at the current position, which preserves the ordinals of later
            // entries with its id.
            if (!copyEntry(input.get(), *item.source, output))
                return QD_FAILED;
            entry.size = item.source->size;
        } else {
            if (!output.write(item.bytes->data(), item.bytes->size()))
                return QD_FAILED;
            entry.size = item.bytes->size();
        }
        position += entry.size;
        written.push_back(entry);
    }
    input.reset();

    std::vector<uint8_t> directory(written.size() * kEntrySize);
    for (size_t i = 0; i < written.size(); ++i) {
        uint8_t* raw = directory.data() + i * kEntrySize;
        putU64(raw, written[i].offset);
        putU64(raw + 8, written[i].size);
        putU32(raw + 16, written[i].id);
        putU32(raw + 20, written[i].kind);
    }
    if (!output.write(directory.data(), directory.size()))
        return QD_FAILED;

    putU32(header + 4, fileType_);
    putU64(header + 8, position);
    for (int i = 0; i < 4; ++i)
        putU32(header + 16 + 4 * i, kWrittenVersion[static_cast<size_t>(i)]);
    putU32(header + 32, static_cast<uint32_t>(written.size()));
    // Writes the finished header with its checksum field still 0, then moves to byte 4, where the
    // checksummed range begins.
    if (!output.seek(0) || !output.write(header, kHeaderSize) || !output.seek(4))
        return QD_FAILED;

    // The checksum covers bytes 4 to the end in blocks of 128, so it is computed from the file as
    // written, read back through the same stream.
    uint32_t h = 0;
    uint64_t left = position + directory.size() - 4;
    uint8_t block[kChecksumBlockBytes];
    while (left > 0) {
        const uint64_t want = std::min<uint64_t>(left, kChecksumBlockBytes);
        if (!output.read(block, want))
            return QD_FAILED;
        h = checksumBytes(block, h, want);
        left -= want;
    }
    uint8_t checksum[4];
    putU32(checksum, h);
    // The checksum goes in last because it covers everything after its own four bytes, including
    // the header fields just written.
    if (!output.seek(0) || !output.write(checksum, 4) || !output.commit())
        return QD_FAILED;

    // Reached only after a successful commit. A failure further up returns with these members
    // unchanged, except for what syncWith may have refreshed.
    directoryOffset_ = position;
    directory_ = std::move(written);
    identity_ = output.getCommittedIdentity();
    checksumMismatch_ = false;
    directoryDamaged_ = false;
    return QD_OK;
}

// In a directory A, B, A, inserting at (A, 1) gives A, B, new, A, and the old second A gets
// ordinal 2. A replace puts the new bytes in the entry's place, or drops the entry when data is
// empty. A replace that matches nothing still writes the whole container again with the same
// compartments and succeeds.
QDResult QDFilePacker::writeCompartment(uint32_t id, int32_t ordinal, uint32_t kind, bool insert,
                                        std::vector<uint8_t> data)
{
    return writePlan([&]() {
        std::vector<PlanItem> plan;
        plan.reserve(directory_.size() + 1);
        int32_t seen = 0;
        bool placed = false;
        for (const qd_file_compartment& entry : directory_) {
            // Compared before seen is raised, so seen is the ordinal of the current entry.
            const bool matched = entry.id == id && seen == ordinal;
            if (entry.id == id)
                ++seen;
            if (matched) {
                if (!data.empty())
                    plan.push_back({nullptr, id, kind, &data});
                if (!insert)
                    continue;
                placed = true;
            }
            plan.push_back({&entry, entry.id, entry.kind, nullptr});
        }
        if (insert && !placed)
            plan.push_back({nullptr, id, kind, &data});
        return plan;
    });
}

// The old directory contributes nothing to the plan, but writePlan still synchronises first, so
// this fails when another writer has left something that is no longer a container.
QDResult QDFilePacker::rewrite(const std::vector<Blob>& blobs)
{
    return writePlan([&blobs]() {
        std::vector<PlanItem> plan;
        plan.reserve(blobs.size());
        for (const Blob& blob : blobs)
            plan.push_back({nullptr, blob.id, blob.kind, &blob.bytes});
        return plan;
    });
}

// Ordinals are counted over the directory as it was before the call, so removing (x, 0) and
// replacing (x, 1) together addresses the first and second x of the old order. Empty bytes remove
// a compartment.
QDResult QDFilePacker::replaceCompartments(const std::vector<Replacement>& replacements)
{
    return writePlan([&]() {
        std::vector<PlanItem> plan;
        plan.reserve(directory_.size());
        // Parallel to ids: seen[k] is the number of entries with ids[k] met so far. For the ids x,
        // y, x the ordinals come out as 0, 0, 1.
        std::vector<int32_t> seen;
        std::vector<uint32_t> ids;
        for (const qd_file_compartment& entry : directory_) {
            size_t slot = 0;
            while (slot < ids.size() && ids[slot] != entry.id)
                ++slot;
            if (slot == ids.size()) {
                ids.push_back(entry.id);
                seen.push_back(0);
            }
            const int32_t ordinal = seen[slot]++;
            const Replacement* substitute = nullptr;
            // The search does not stop at a match, so of several replacements for one address the
            // last one counts.
            for (const Replacement& replacement : replacements)
                if (replacement.id == entry.id && replacement.ordinal == ordinal)
                    substitute = &replacement;
            if (substitute == nullptr)
                plan.push_back({&entry, entry.id, entry.kind, nullptr});
            else if (!substitute->bytes.empty())
                plan.push_back({nullptr, entry.id, substitute->kind, &substitute->bytes});
        }
        return plan;
    });
}

std::vector<uint8_t> QDFilePacker::readEntry(std::FILE* input, const qd_file_compartment& entry) const
{
    // Read from the descriptor itself: through the stream, each compartment read would allocate and
    // fill the stream's buffer only to copy the bytes out of it again.
    const int descriptor = fileno(input);
    struct stat status {};
    if (descriptor < 0 || ::fstat(descriptor, &status) != 0 || status.st_size < 0)
        throw QDException(13, "Compartment lies outside the file.");
    const auto length = static_cast<uint64_t>(status.st_size);
    // Checked before the buffer is allocated, so a wrong size in an entry cannot request more
    // memory than the file has bytes.
    if (entry.offset > length || entry.size > length - entry.offset)
        throw QDException(13, "Compartment lies outside the file.");
    // In a 32-bit process a compartment of a file past 4 GiB may not fit in memory at all: its size
    // cut to the width of size_t would read a different, shorter compartment.
    if (entry.size > std::numeric_limits<size_t>::max())
        throw QDException(13, "Compartment is too large.");
    std::vector<uint8_t> bytes(static_cast<size_t>(entry.size));
    size_t done = 0;
    // pread may deliver fewer bytes than asked, so it repeats from where it stopped. An
    // interrupted call is retried, while 0 means that the file became shorter after the size
    // check.
    while (done < bytes.size()) {
        const ssize_t got =
            ::pread(descriptor, bytes.data() + done, bytes.size() - done, static_cast<off_t>(entry.offset + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            throw QDException(13, "Compartment lies outside the file.");
        done += static_cast<size_t>(got);
    }
    return bytes;
}

std::vector<uint8_t> QDFilePacker::readCompartment(const qd_file_compartment& entry) const
{
    InputFile input = openInput(path_);
    if (!input)
        throw QDException(13, "No input stream.  File moved?");
    // Refuses instead of reloading, because the caller's entry belongs to the old directory and
    // its offset could point at other data in the new file. A default identity means that no file
    // has been recorded, and the comparison is skipped.
    if (identity_ != QDFileIdentity() && QDFileIdentity::ofDescriptor(fileno(input.get())) != identity_)
        throw QDException(13, "The file was changed by another program.");
    return readEntry(input.get(), entry);
}

QDFilePacker::qd_file_compartment QDFilePacker::findCompartment(uint32_t id, int32_t ordinal) const
{
    int32_t seen = 0;
    // seen++ runs only for entries with the right id, thanks to the short circuit. A negative
    // ordinal matches nothing and gives the zero entry.
    for (const qd_file_compartment& entry : directory_)
        if (entry.id == id && seen++ == ordinal)
            return entry;
    return {};
}

QDResult QDFilePacker::countCompartments(uint32_t id, int32_t& count) const
{
    count = countCompartments(id);
    return QD_OK;
}

// Counts the cached entries without looking at the file, and includes damaged ones kept with
// offset 0, so a counted compartment may still be unreadable.
int32_t QDFilePacker::countCompartments(uint32_t id) const
{
    int32_t count = 0;
    for (const qd_file_compartment& entry : directory_)
        count += entry.id == id ? 1 : 0;
    return count;
}

// When the compartment cannot be found, out keeps its earlier value; only a failed parse empties
// it.
QDResult QDFilePacker::readRiff(uint32_t id, int32_t ordinal, QDSmartPtr<QDRiffPacker>& out) const
{
    std::vector<uint8_t> bytes;
    const QDResult read = readBlockOf(id, ordinal, bytes);
    if (read != QD_OK)
        return read;
    QDSmartPtr<QDRiffPacker> tree(new QDRiffPacker(bytes.data(), static_cast<int64_t>(bytes.size()), false));
    if (!tree->isValid()) {
        out = QDSmartPtr<QDRiffPacker>();
        return QD_MALFORMED;
    }
    out = tree;
    return QD_OK;
}

QDResult QDFilePacker::readBlock(int32_t ordinal, std::vector<uint8_t>& out) const
{
    return readBlockOf(QDRiffPacker::fourCC("pdat"), ordinal, out);
}

QDResult QDFilePacker::readBlockOf(uint32_t id, int32_t ordinal, std::vector<uint8_t>& out) const
{
    if (path_.empty())
        return QD_NO_FILE;
    // One stream for the directory check and the read, so that both see the same file.
    InputFile input = openInput(path_);
    if (!input)
        throw QDException(13, "No input stream.  File moved?");
    if (!syncWith(input.get()))
        throw QDException(13, "The file was changed by another program and is no longer readable.");
    const qd_file_compartment entry = findCompartment(id, ordinal);
    // Covers both an unknown address and a damaged entry kept as missing; a real compartment
    // starts at 40 or later.
    if (entry.offset == 0)
        return QD_NO_FILE;
    out = readEntry(input.get(), entry);
    return QD_OK;
}

// A tree that fails to pack gives the same empty result as a null pointer.
std::vector<uint8_t> QDFilePacker::packTree(const QDSmartPtr<QDRiffPacker>& tree)
{
    if (tree.get() == nullptr)
        return {};
    std::vector<uint8_t> bytes(static_cast<size_t>(tree->getPackedSize()));
    if (!bytes.empty() && !tree->pack(bytes.data(), false))
        bytes.clear();
    return bytes;
}

QDResult QDFilePacker::insertRiff(uint32_t id, int32_t ordinal, const QDSmartPtr<QDRiffPacker>& tree)
{
    return writeCompartment(id, ordinal, kKindRiff, true, packTree(tree));
}

// A null tree packs to no bytes, which writeCompartment takes as a request to remove the
// compartment.
QDResult QDFilePacker::replaceRiff(uint32_t id, int32_t ordinal, const QDSmartPtr<QDRiffPacker>& tree)
{
    return writeCompartment(id, ordinal, kKindRiff, false, packTree(tree));
}

QDResult QDFilePacker::insertBlock(int32_t ordinal, const std::vector<uint8_t>& block)
{
    return writeCompartment(QDRiffPacker::fourCC("pdat"), ordinal, kKindRaw, true, block);
}

QDResult QDFilePacker::replaceBlock(int32_t ordinal, const std::vector<uint8_t>& block)
{
    return writeCompartment(QDRiffPacker::fourCC("pdat"), ordinal, kKindRaw, false, block);
}

bool QDFilePacker::exists() const
{
    std::error_code error;
    return !path_.empty() && std::filesystem::is_regular_file(path_, error);
}

std::array<uint32_t, 4> QDFilePacker::getVersion() const { return path_.empty() ? kWrittenVersion : version_; }

uint32_t QDFilePacker::getFileType() const { return path_.empty() ? 0 : fileType_; }

} // namespace quendra
