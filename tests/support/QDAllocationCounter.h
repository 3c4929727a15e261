// Counts heap allocations, so a test can show that a render or a parameter change on the audio path
// allocates nothing:
//     const int64_t before = qdAllocationCount();
//     op.render(...);
//     EXPECT_EQ(qdAllocationCount(), before);
//
// The header replaces the global operator new and delete (the array and nothrow forms reach them),
// so include it in exactly one source file of a test executable, and only in tests: each test file
// is its own executable. Allocations of every thread are counted.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace quendra::test {

inline std::atomic<int64_t> qdAllocationCounter{0};

inline int64_t qdAllocationCount()
{
    return qdAllocationCounter.load(std::memory_order_relaxed);
}

} // namespace quendra::test

// The replacements pair malloc with free; GCC cannot see that they belong together once inlined.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

__attribute__((noinline)) void* operator new(std::size_t size)
{
    quendra::test::qdAllocationCounter.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

__attribute__((noinline)) void operator delete(void* p) noexcept
{
    std::free(p);
}

__attribute__((noinline)) void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}

#pragma GCC diagnostic pop
