#include "QDZeroedArray.h"

#include <cstdint>
#include <cstdlib>
#include <new>

#include <sys/mman.h>

namespace quendra {

namespace {

// The one threshold both sides read, so a size is always released the way it was made.
constexpr size_t kMappedBytes = QDZeroedArray<char>::kMappedBytes;

} // namespace

void* qdAllocateZeroedBytes(size_t count, size_t size)
{
    if (count == 0 || size == 0)
        return nullptr;
    if (count > SIZE_MAX / size)
        throw std::bad_alloc();
    const size_t bytes = count * size;
    if (bytes < kMappedBytes) {
        void* data = std::calloc(bytes, 1);
        if (data == nullptr)
            throw std::bad_alloc();
        return data;
    }
    void* data = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (data == MAP_FAILED)
        throw std::bad_alloc();
    return data;
}

void qdReleaseZeroedBytes(void* data, size_t bytes)
{
    if (data == nullptr)
        return;
    if (bytes < kMappedBytes)
        std::free(data);
    else
        munmap(data, bytes);
}

} // namespace quendra
