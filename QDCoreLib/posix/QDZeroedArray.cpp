#include "QDZeroedArray.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include <sys/mman.h>

namespace quendra {

namespace {

// The one threshold both sides read, so a size is always released the way it was made.
constexpr size_t kMappedBytes = QDZeroedArray<char>::kMappedBytes;
// Smaller storage is cheap to zero-fill and is not kept.
constexpr size_t kRecycledMinimumBytes = 4096;
// The kept storage: at most this many bytes, of which only what owners wrote (and zeroed) is resident.
constexpr size_t kRecycledLimitBytes = size_t{64} << 20;

// Zeroed storage given back by owners, to be handed out again whole.
struct RecycledStorage {
    struct Entry {
        void* data;
        size_t bytes;
    };
    std::mutex lock;
    std::vector<Entry> entries;
    size_t bytes = 0;
};

RecycledStorage& recycled()
{
    // Never destroyed: arrays owned by static objects may be recycled while the process ends.
    static RecycledStorage* const storage = new RecycledStorage();
    return *storage;
}

void* takeRecycled(size_t bytes)
{
    RecycledStorage& storage = recycled();
    std::lock_guard<std::mutex> hold(storage.lock);
    for (size_t i = storage.entries.size(); i-- > 0;) {
        if (storage.entries[i].bytes == bytes) {
            void* data = storage.entries[i].data;
            storage.entries[i] = storage.entries.back();
            storage.entries.pop_back();
            storage.bytes -= bytes;
            return data;
        }
    }
    return nullptr;
}

} // namespace

void* qdAllocateZeroedBytes(size_t count, size_t size)
{
    if (count == 0 || size == 0)
        return nullptr;
    if (count > SIZE_MAX / size)
        throw std::bad_alloc();
    const size_t bytes = count * size;
    if (bytes >= kRecycledMinimumBytes)
        if (void* data = takeRecycled(bytes))
            return data;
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

void qdRecycleZeroedBytes(void* data, size_t bytes, size_t dirtyBytes)
{
    if (data == nullptr)
        return;
    if (bytes < kRecycledMinimumBytes) {
        qdReleaseZeroedBytes(data, bytes);
        return;
    }
    RecycledStorage& storage = recycled();
    bool room = false;
    {
        // Room is taken first, so that storage the bound would release is not zeroed in vain.
        std::lock_guard<std::mutex> hold(storage.lock);
        room = storage.bytes + bytes <= kRecycledLimitBytes;
        if (room)
            storage.bytes += bytes;
    }
    if (!room) {
        qdReleaseZeroedBytes(data, bytes);
        return;
    }
    std::memset(data, 0, dirtyBytes < bytes ? dirtyBytes : bytes);
    std::lock_guard<std::mutex> hold(storage.lock);
    try {
        storage.entries.push_back({data, bytes});
    }
    catch (const std::bad_alloc&) {
        storage.bytes -= bytes;
        qdReleaseZeroedBytes(data, bytes);
    }
}

} // namespace quendra
