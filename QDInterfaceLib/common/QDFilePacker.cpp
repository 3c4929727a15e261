#include "QDFilePacker.h"

#include "QDException.h"
#include "QDSafeFileWriter.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <system_error>

namespace quendra {

namespace {

constexpr uint64_t kCopyPieceBytes = 512;
constexpr uint64_t kChecksumBlockBytes = 128;
constexpr uint32_t kChecksumModulus = 0x7FFFFFF;
constexpr std::array<uint32_t, 4> kWrittenVersion{1, 4, 0, 1};

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using InputFile = std::unique_ptr<std::FILE, FileCloser>;

InputFile openInput(const std::string& path) { return InputFile(std::fopen(path.c_str(), "rb")); }

uint32_t readU32(const uint8_t* bytes)
{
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

uint32_t QDFilePacker::checksumBytes(const uint8_t* bytes, uint32_t running, uint64_t length)
{
    uint32_t h = running;
    for (uint64_t j = 0; j < length; ++j) {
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
    uint8_t block[kChecksumBlockBytes];
    if (std::fread(block, 1, 4, input.get()) != 4)
        return QD_MALFORMED;
    stored = readU32(block);
    uint32_t h = 0;
    for (;;) {
        const size_t got = std::fread(block, 1, kChecksumBlockBytes, input.get());
        h = checksumBytes(block, h, got);
        if (got < kChecksumBlockBytes)
            break;
    }
    computed = h;
    return QD_OK;
}

QDResult QDFilePacker::open(const std::string& path, bool verifyChecksum)
{
    directory_.clear();
    checksumMismatch_ = false;
    std::error_code error;
    if (path.empty() || !std::filesystem::is_regular_file(path, error))
        return QD_NO_FILE;
    InputFile input = openInput(path);
    if (!input)
        return QD_NO_ACCESS;
    uint8_t header[kHeaderSize];
    if (std::fread(header, 1, kHeaderSize, input.get()) != kHeaderSize)
        return QD_MALFORMED;
    const uint32_t storedChecksum = readU32(header);
    fileType_ = readU32(header + 4);
    directoryOffset_ = readU64(header + 8);
    for (int i = 0; i < 4; ++i)
        version_[static_cast<size_t>(i)] = readU32(header + 16 + 4 * i);
    const int32_t count = static_cast<int32_t>(readU32(header + 32));

    // The directory must lie after the header and inside the file; sizes in 64 bits so that no
    // count can wrap the product.
    uint64_t length = 0;
    if (count < 0 || !fileSize(input.get(), length) || directoryOffset_ < kHeaderSize || directoryOffset_ > length)
        return QD_MALFORMED;
    const uint64_t directoryBytes = static_cast<uint64_t>(count) * kEntrySize;
    if (directoryBytes > length - directoryOffset_)
        return QD_MALFORMED;

    std::vector<qd_file_compartment> entries;
    entries.reserve(static_cast<size_t>(count));
    if (fseeko(input.get(), static_cast<off_t>(directoryOffset_), SEEK_SET) != 0)
        return QD_MALFORMED;
    for (int32_t i = 0; i < count; ++i) {
        uint8_t raw[kEntrySize];
        if (std::fread(raw, 1, kEntrySize, input.get()) != kEntrySize)
            return QD_MALFORMED;
        qd_file_compartment entry{readU64(raw), readU64(raw + 8), readU32(raw + 16), readU32(raw + 20)};
        if (entry.offset < kHeaderSize || entry.offset > length || entry.size > length - entry.offset)
            return QD_MALFORMED;
        entries.push_back(entry);
    }
    input.reset();

    path_ = path;
    directory_ = std::move(entries);
    if (verifyChecksum) {
        uint32_t stored = 0;
        uint32_t computed = 0;
        if (fileChecksum(path, stored, computed) != QD_OK || stored != storedChecksum || computed != stored) {
            checksumMismatch_ = true;
            return kChecksumMismatch;
        }
    }
    return QD_OK;
}

QDResult QDFilePacker::create(const std::string& path)
{
    QDSafeFileWriter writer(path, "_qd_tmp");
    if (!writer.open())
        throw QDException(12, "Could not create file");
    uint8_t header[kHeaderSize] = {};
    putU32(header + 4, kBankType);
    putU64(header + 8, kHeaderSize);
    for (int i = 0; i < 4; ++i)
        putU32(header + 16 + 4 * i, kWrittenVersion[static_cast<size_t>(i)]);
    if (!writer.write(header, kHeaderSize) || !writer.commit())
        throw QDException(13, "Could not write to file");
    version_ = kWrittenVersion;
    fileType_ = kBankType;
    path_ = path;
    return QD_OK;
}

void QDFilePacker::close()
{
    path_.clear();
    directoryOffset_ = 0;
    directory_.clear();
    checksumMismatch_ = false;
}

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

QDResult QDFilePacker::writePlan(const std::vector<PlanItem>& plan)
{
    if (path_.empty())
        return QD_NO_FILE;
    QDSafeFileWriter output(path_, "_qd_tmp");
    if (!output.open())
        return QD_FAILED;
    InputFile input;
    for (const PlanItem& item : plan)
        if (item.source != nullptr && !input) {
            input = openInput(path_);
            if (!input)
                return QD_FAILED;
        }

    uint8_t header[kHeaderSize] = {};
    if (!output.write(header, kHeaderSize))
        return QD_FAILED;
    uint64_t position = kHeaderSize;
    std::vector<qd_file_compartment> written;
    written.reserve(plan.size());
    for (const PlanItem& item : plan) {
        qd_file_compartment entry{position, 0, item.id, item.kind};
        if (item.source != nullptr) {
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
    if (!output.seek(0) || !output.write(checksum, 4) || !output.commit())
        return QD_FAILED;

    directoryOffset_ = position;
    directory_ = std::move(written);
    checksumMismatch_ = false;
    return QD_OK;
}

QDResult QDFilePacker::writeCompartment(uint32_t id, int32_t ordinal, uint32_t kind, bool insert,
                                        std::vector<uint8_t> data)
{
    if (path_.empty())
        return QD_NO_FILE;
    std::vector<PlanItem> plan;
    plan.reserve(directory_.size() + 1);
    int32_t seen = 0;
    bool placed = false;
    for (const qd_file_compartment& entry : directory_) {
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
    return writePlan(plan);
}

QDResult QDFilePacker::rewrite(const std::vector<Blob>& blobs)
{
    std::vector<PlanItem> plan;
    plan.reserve(blobs.size());
    for (const Blob& blob : blobs)
        plan.push_back({nullptr, blob.id, blob.kind, &blob.bytes});
    return writePlan(plan);
}

QDResult QDFilePacker::replaceCompartments(const std::vector<Replacement>& replacements)
{
    if (path_.empty())
        return QD_NO_FILE;
    std::vector<PlanItem> plan;
    plan.reserve(directory_.size());
    std::vector<int32_t> seen;
    std::vector<uint32_t> ids;
    for (const qd_file_compartment& entry : directory_) {
        int32_t ordinal = 0;
        size_t slot = 0;
        while (slot < ids.size() && ids[slot] != entry.id)
            ++slot;
        if (slot == ids.size()) {
            ids.push_back(entry.id);
            seen.push_back(0);
        }
        ordinal = seen[slot]++;
        const Replacement* substitute = nullptr;
        for (const Replacement& replacement : replacements)
            if (replacement.id == entry.id && replacement.ordinal == ordinal)
                substitute = &replacement;
        if (substitute == nullptr)
            plan.push_back({&entry, entry.id, entry.kind, nullptr});
        else if (!substitute->bytes.empty())
            plan.push_back({nullptr, entry.id, substitute->kind, &substitute->bytes});
    }
    return writePlan(plan);
}

std::vector<uint8_t> QDFilePacker::readCompartment(const qd_file_compartment& entry) const
{
    InputFile input = openInput(path_);
    if (!input)
        throw QDException(13, "No input stream.  File moved?");
    uint64_t length = 0;
    if (!fileSize(input.get(), length) || entry.offset > length || entry.size > length - entry.offset
        || fseeko(input.get(), static_cast<off_t>(entry.offset), SEEK_SET) != 0)
        throw QDException(13, "Compartment lies outside the file.");
    // In a 32-bit process a compartment of a file past 4 GiB may not fit in memory at all: its size
    // cut to the width of size_t would read a different, shorter compartment.
    if (entry.size > std::numeric_limits<size_t>::max())
        throw QDException(13, "Compartment is too large.");
    std::vector<uint8_t> bytes(static_cast<size_t>(entry.size));
    if (!bytes.empty() && std::fread(bytes.data(), 1, bytes.size(), input.get()) != bytes.size())
        throw QDException(13, "Compartment lies outside the file.");
    return bytes;
}

QDFilePacker::qd_file_compartment QDFilePacker::findCompartment(uint32_t id, int32_t ordinal) const
{
    int32_t seen = 0;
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

int32_t QDFilePacker::countCompartments(uint32_t id) const
{
    int32_t count = 0;
    for (const qd_file_compartment& entry : directory_)
        count += entry.id == id ? 1 : 0;
    return count;
}

QDResult QDFilePacker::readRiff(uint32_t id, int32_t ordinal, QDSmartPtr<QDRiffPacker>& out) const
{
    const qd_file_compartment entry = findCompartment(id, ordinal);
    if (path_.empty() || entry.offset == 0)
        return QD_NO_FILE;
    const std::vector<uint8_t> bytes = readCompartment(entry);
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
    const qd_file_compartment entry = findCompartment(QDRiffPacker::fourCC("pdat"), ordinal);
    if (path_.empty() || entry.offset == 0)
        return QD_NO_FILE;
    out = readCompartment(entry);
    return QD_OK;
}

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
