#include "QDSafeFileWriter.h"

#include <atomic>
#include <filesystem>
#include <system_error>
#include <unistd.h>

namespace quendra {

namespace {
std::atomic<int64_t> failAfterBytes{-1};
std::atomic<int64_t> bytesWritten{0};
} // namespace

void QDSafeFileWriter::setFailAfterBytes(int64_t limit)
{
    bytesWritten.store(0);
    failAfterBytes.store(limit);
}

QDSafeFileWriter::QDSafeFileWriter(const std::string& targetPath, const char* tempSuffix)
    : targetPath_(targetPath), tempPath_(targetPath + tempSuffix)
{}

QDSafeFileWriter::~QDSafeFileWriter()
{
    if (!committed_)
        discard();
}

bool QDSafeFileWriter::open()
{
    namespace fs = std::filesystem;
    std::error_code error;
    if (fs::exists(fs::symlink_status(tempPath_, error)) && !fs::remove(tempPath_, error))
        return false;
    const fs::path parent = fs::path(tempPath_).parent_path();
    if (!parent.empty())
        fs::create_directories(parent, error);
    file_ = std::fopen(tempPath_.c_str(), "w+b");
    return file_ != nullptr;
}

bool QDSafeFileWriter::write(const void* bytes, uint64_t length)
{
    if (file_ == nullptr)
        return false;
    if (length == 0)
        return true;
    const int64_t limit = failAfterBytes.load();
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
    if (file_ == nullptr || std::fflush(file_) != 0)
        return false;
    return std::fread(bytes, 1, length, file_) == length;
}

bool QDSafeFileWriter::commit()
{
    if (file_ == nullptr)
        return false;
    bool ok = std::fflush(file_) == 0 && ::fsync(fileno(file_)) == 0;
    ok = std::fclose(file_) == 0 && ok;
    file_ = nullptr;
    if (!ok) {
        discard();
        return false;
    }
    std::error_code error;
    std::filesystem::rename(tempPath_, targetPath_, error);
    if (error) {
        discard();
        return false;
    }
    committed_ = true;
    return true;
}

void QDSafeFileWriter::discard()
{
    if (file_ != nullptr) {
        std::fclose(file_);
        file_ = nullptr;
    }
    std::error_code error;
    std::filesystem::remove(tempPath_, error);
}

} // namespace quendra
